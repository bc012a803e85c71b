// ZFP block round trip: arbitrary floats (NaNs, infinities and denormals
// included) under arbitrary parameters are encoded block by block into a buffer
// that may be too small, and the blocks that were written are decoded with the
// same parameters. The encoder must report Ok or StreamEnd and stay inside its
// buffer; the decoder must consume exactly the bits the encoder wrote per block
// and give finite values wherever the input was finite and not huge.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qorzp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint32_t head[2];
    std::memcpy(head, data, 8);
    data += 8;
    size -= 8;
    const uint32_t maxBits = head[0] % 4400;
    const uint32_t minBits = (head[0] >> 16) % 1100;
    const uint32_t maxPrec = head[1] % 66;
    const int32_t minExp = static_cast<int32_t>((head[1] >> 8) % 300) - 150;
    const size_t capacity = 1 + (head[1] >> 24) * 16;

    const size_t blocks = size / 256 + 1;
    std::vector<float> values(64 * blocks, 0.0f);
    std::memcpy(values.data(), data, size < 256 * blocks ? size : 256 * blocks);

    std::vector<uint8_t> stream(capacity);
    QorZfpState enc;
    if (qorsEncodeZfpInitLong_32f(stream.data(), stream.size(), &enc) != qorStatusOk) abort();
    if (qorsEncodeZfpSet_32f(minBits, maxBits, maxPrec, minExp, &enc) != qorStatusOk) abort();
    std::vector<uint64_t> ends;
    for (size_t b = 0; b < blocks; ++b) {
        const QorStatus status = qorsEncodeZfp444_32f(values.data() + 64 * b, 16, 64, &enc);
        if (status == qorStatusStreamEnd) break;
        if (status != qorStatusOk) abort();
        uint64_t bits = 0;
        qorsEncodeZfpGetCompressedBitSize_32f(&enc, &bits);
        ends.push_back(bits);
    }
    const QorStatus flushed = qorsEncodeZfpFlush_32f(&enc);
    if (flushed != qorStatusOk && flushed != qorStatusStreamEnd) abort();
    if (flushed != qorStatusOk) ends.clear();
    uint64_t written = 0;
    qorsEncodeZfpGetCompressedSizeLong_32f(&enc, &written);
    if (written > stream.size()) abort();
    if (ends.empty()) return 0;

    QorZfpState dec;
    if (qorsDecodeZfpInitLong_32f(stream.data(), written, &dec) != qorStatusOk) abort();
    if (qorsDecodeZfpSet_32f(minBits, maxBits, maxPrec, minExp, &dec) != qorStatusOk) abort();
    for (size_t b = 0; b < ends.size(); ++b) {
        float out[64];
        if (qorsDecodeZfp444_32f(&dec, out, 16, 64) != qorStatusOk) abort();
        const uint64_t consumed = 8 * static_cast<uint64_t>(dec.cursor - dec.streamBegin) - dec.bitCount;
        if (consumed != ends[b]) abort();
        float largest = 0;
        for (int j = 0; j < 64; ++j) largest = std::fmax(largest, std::fabs(values[64 * b + j]));
        for (int i = 0; i < 64; ++i)
            if (std::isfinite(largest) && largest < 1e37f && !std::isfinite(out[i])) abort();
    }
    return 0;
}
