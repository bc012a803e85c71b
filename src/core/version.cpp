// The version query: a pointer to one constant record, the same on every call.
#include "core/api.h"

namespace {

constexpr QorLibraryVersion kVersion = {
    2022,                      // versionMain
    3,                         // versionUpdate
    0,                         // versionPatch
    264276913,                 // revision, 0x0FC08BB1
    {'w', '5', '\0', '\0'},    // variantCode: the processor variant of this build
    "qorZP SSE3 (w5)",         // libraryName
    "2022.3.0 (r0x0fc08bb1)",  // versionText: main.update.patch (r0x<revision>)
    "Sep 19 2025",             // dateText
};

}  // namespace

QORZP_EXPORT const QorLibraryVersion* qorzpGetLibVersion(void) {
    return &kVersion;
}
