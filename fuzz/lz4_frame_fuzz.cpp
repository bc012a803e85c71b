// The LZ4 frame reader on arbitrary files, fed whole and in pieces whose sizes
// come from the first byte: the same verdict and content either way.
#include <cstdlib>
#include <vector>

#include "lz4_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    namespace f = qorzp::formats::lz4frame;
    const size_t piece = data[0] % 64 + 1;
    ++data;
    --size;
    std::vector<uint8_t> whole;
    std::string error;
    const bool ok = f::decompress(data, size, &whole, &error);

    f::FrameReader r;
    std::vector<uint8_t> split;
    bool failed = false;
    for (size_t pos = 0; pos < size && !failed; pos += piece)
        failed = r.feed(data + pos, std::min(piece, size - pos), split) == f::ReadStatus::Error;
    const bool splitOk = !failed && r.finish() == f::ReadStatus::End;
    if (ok != splitOk) std::abort();
    if (ok && whole != split) std::abort();
    if (!ok && error.empty()) std::abort();
    return 0;
}
