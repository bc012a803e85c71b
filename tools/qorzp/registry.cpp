// The formats of the tool. Each entry adapts one compressor of formats/ to the
// tool's Encoder/Decoder interface; a format appears here once it is complete.
#include <algorithm>
#include <cstring>

#include "qorzp/codec.h"
#include "qorzp/formats_list.h"

namespace qorzp::tool {

const std::vector<Format>& allFormats() {
    static const std::vector<Format> formats = [] {
        std::vector<Format> list;
        addDeflateFormats(list);
        addBzip2Format(list);
        addLz4Format(list);
        addLzopFormat(list);
        addLzssFormat(list);
        return list;
    }();
    return formats;
}

const Format* findFormat(const std::string& name) {
    for (const auto& f : allFormats())
        if (f.name == name) return &f;
    return nullptr;
}

const Format* detectFormat(const uint8_t* head, size_t size) {
    for (const auto& f : allFormats())
        if (f.detect && f.detect(head, size)) return &f;
    return nullptr;
}

}  // namespace qorzp::tool
