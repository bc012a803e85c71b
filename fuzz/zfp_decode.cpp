// The ZFP block decoder on arbitrary streams under arbitrary parameters: the
// first 16 bytes give minBits, maxBits, maxPrec and minExp (every bit pattern
// allowed, small values made likely), one byte the strides, the rest is the
// stream. Blocks are decoded until the stream ends; every call must return Ok or
// StreamEnd, read only the stream and write only the 64 output elements.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qorzp.h"

namespace {

uint32_t take32(const uint8_t*& p, size_t& n) {
    uint32_t v = 0;
    const size_t k = n < 4 ? n : 4;
    std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
}

// Mostly the ranges the coder is meant for, sometimes anything.
uint32_t shape(uint32_t raw, uint32_t usual) {
    return (raw >> 28) == 0xF ? raw : raw % usual;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    size_t n = size;
    const uint32_t minBits = shape(take32(p, n), 1200);
    const uint32_t maxBits = shape(take32(p, n), 4400);
    const uint32_t maxPrec = shape(take32(p, n), 70);
    const int32_t minExp = static_cast<int32_t>(shape(take32(p, n), 400)) - 200;
    const uint8_t layout = n ? *p : 0;
    if (n) ++p, --n;
    if (n == 0) return 0;

    // The stream in a buffer of its own exact size, so any read past it is caught.
    std::vector<uint8_t> stream(p, p + n);
    QorZfpState state;
    if (qorsDecodeZfpInitLong_32f(stream.data(), stream.size(), &state) != qorStatusOk) abort();
    if (qorsDecodeZfpSet_32f(minBits, maxBits, maxPrec, minExp, &state) != qorStatusOk) abort();

    // Rows and planes forwards or backwards, packed or spread.
    const int32_t rowFloats = (layout & 1 ? -1 : 1) * (layout & 4 ? 5 : 4);
    const int32_t planeFloats = (layout & 2 ? -1 : 1) * (layout & 8 ? 23 : 16);
    const int32_t span = 3 * (std::abs(rowFloats) + std::abs(planeFloats)) + 4;
    std::vector<float> out(static_cast<size_t>(span));
    float* origin = out.data() + (rowFloats < 0 ? 3 * -rowFloats : 0) + (planeFloats < 0 ? 3 * -planeFloats : 0);

    for (int block = 0; block < 512; ++block) {
        const QorStatus status = qorsDecodeZfp444_32f(&state, origin, 4 * rowFloats, 4 * planeFloats);
        if (status == qorStatusStreamEnd) break;
        if (status != qorStatusOk) abort();
        uint64_t loaded = 0;
        qorsDecodeZfpGetDecompressedSizeLong_32f(&state, &loaded);
        if (loaded > stream.size() || state.bitCount < 0 || state.bitCount > 64) abort();
    }
    return 0;
}
