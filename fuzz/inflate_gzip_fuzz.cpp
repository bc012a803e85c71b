// gzip decompression of arbitrary bytes: the streaming decompressor in small
// pieces and the one-call decompressor must give the same verdict and output.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "inflate.h"

// Decodes everything after the seed byte twice: in one call into whole, then through a
// Decompressor given at most 61 bytes of input and 4096 bytes of room per feed. The one-call pass
// runs first because its output size decides whether the streaming pass runs at all. Verdicts must
// match in every compared run, bytes only when both accept.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint32_t seed = data[0];
    ++data;
    --size;
    std::vector<uint8_t> whole;
    const bool okWhole = qorzp::formats::decompress(qorzp::formats::Container::Gzip, data, size, whole);
    if (whole.size() > (1u << 22)) return 0;

    qorzp::formats::Decompressor d(qorzp::formats::Container::Gzip);
    std::vector<uint8_t> out, buf(4096);
    bool failed = false;
    size_t stalls = 0;
    while (!failed && stalls < 3) {
        seed = seed * 1103515245u + 12345u;
        const size_t inPiece = std::min<size_t>(size, 1 + (seed >> 16) % 61);
        const uint8_t* in = data;
        size_t inLen = inPiece;
        uint8_t* o = buf.data();
        size_t outLen = 1 + (seed >> 8) % 4096;
        failed = d.feed(in, inLen, o, outLen) == qorzp::formats::InflateStatus::Error;
        out.insert(out.end(), buf.data(), o);
        const size_t used = inPiece - inLen;
        data += used;
        size -= used;
        // Output can still be pending once the input is used up, so feeding goes on with empty
        // pieces until three calls in a row neither consume nor produce.
        stalls = (used == 0 && o == buf.data()) ? stalls + 1 : 0;
    }
    const bool okStream = !failed && d.finish() == qorzp::formats::InflateStatus::End;
    if (okStream != okWhole || (okWhole && out != whole)) {
        std::fprintf(stderr, "streaming and one-call decompression disagree\n");
        std::abort();
    }
    return 0;
}
