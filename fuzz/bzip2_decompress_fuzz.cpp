// The bzip2 decompressor of formats/ on arbitrary files, fed in two pieces split
// where the first byte says: it must either decode or throw bzip2::Error, and a
// file it decodes must decode the same through the separate block stages.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bzip2.h"

namespace bz = qorzp::formats::bzip2;

namespace {

bool decode(const uint8_t* data, size_t size, size_t split, bz::BlockPath path, std::vector<uint8_t>* out) {
    try {
        const bz::Sink sink = [&](const uint8_t* p, size_t n) {
            out->insert(out->end(), p, p + n);
            if (out->size() > (64u << 20)) throw bz::Error("output limit of the fuzz target");
        };
        bz::Decompressor d(path);
        d.update(data, split, sink);
        d.update(data + split, size - split, sink);
        d.finish(sink);
        return true;
    } catch (const bz::Error&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t split = (data[0] * size) / 256;
    std::vector<uint8_t> a, b;
    const bool okA = decode(data + 1, size - 1, split > size - 1 ? size - 1 : split, bz::BlockPath::onePass, &a);
    const bool okB = decode(data + 1, size - 1, 0, bz::BlockPath::separateStages, &b);
    if (okA != okB || (okA && a != b)) abort();
    return 0;
}
