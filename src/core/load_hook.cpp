// The library's load hook. Loading or unloading the library runs only the
// language runtime's start-up and tear-down; the hook itself does nothing and
// reports success for every reason it is called with.
#include "core/memory.h"

namespace qorzp::core {

enum class LoadReason { processAttach, processDetach, threadAttach, threadDetach };

bool onLoad(LoadReason) {
    return true;
}

}  // namespace qorzp::core

namespace {

__attribute__((constructor)) void libraryAttached() {
    (void)qorzp::core::onLoad(qorzp::core::LoadReason::processAttach);
}

__attribute__((destructor)) void libraryDetached() {
    (void)qorzp::core::onLoad(qorzp::core::LoadReason::processDetach);
}

}  // namespace
