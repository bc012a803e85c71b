// Zero-run coding of move-to-front output.
//
// After move-to-front most bytes of a block are 0. A run of r zeros is written as
// the digits of r in bijective base 2 with the two symbols RUNA (0) and RUNB (1),
// least significant digit first: r = sum of (d_i + 1) * 2^i. Every non-zero byte
// b becomes the symbol b + 1, so symbols run from 0 to 256 and the end-of-block
// symbol, which the caller appends, sits above them.
//
// k digits express runs of 2^k - 1 to 2^(k+1) - 2 zeros, so a run never needs
// more symbols than it has bytes, and a run of up to 2^21 - 2 zeros plus the
// symbol after it always fits in 21 slots: while more than 20 slots are free the
// encoder writes without testing the space.
#include <cstring>

#include "core/api.h"

namespace qorzp::blocksort {
namespace {

// Longest run that k digits can express, 2^(k+1) - 2 (k RUNB digits).
constexpr uint32_t longestRun(int k) { return (uint32_t{2} << k) - 2; }
static_assert(longestRun(19) == 1048574 && longestRun(20) == 2097150);

// Number of digits of a run of r >= 1 zeros: the k with 2^k - 1 <= r <= 2^(k+1) - 2.
inline int runDigits(uint32_t r) { return 31 - __builtin_clz(r + 1); }

inline uint16_t* writeRun(uint32_t r, uint16_t* out, uint32_t* freq) {
    while (r > 0) {
        const uint32_t digit = (r - 1) & 1;
        *out++ = static_cast<uint16_t>(digit);
        ++freq[digit];
        r = (r - 1) >> 1;
    }
    return out;
}

QorStatus encodeZ1Z2(const uint8_t** ppSrc, int32_t* pSrcLen, uint16_t* pDst, int32_t* pDstLen, uint32_t* freq) {
    const uint8_t* const src = *ppSrc;
    const int32_t len = *pSrcLen;
    uint16_t* out = pDst;
    uint16_t* const end = pDst + *pDstLen;
    int32_t pos = 0;       // next input byte
    int32_t consumed = 0;  // input bytes whose symbols are written

    // Main phase: counted in two local sets, alternating by input position, so
    // that a repeated symbol does not wait on its own increment.
    uint32_t local[2][257] = {};
    while (pos < len && end - out > 20) {
        const uint8_t byte = src[pos];
        if (byte != 0) {
            const uint16_t symbol = static_cast<uint16_t>(byte + 1);
            *out++ = symbol;
            ++local[pos & 1][symbol];
            ++pos;
            continue;
        }
        const int32_t runStart = pos;
        while (pos + 8 <= len) {
            uint64_t word;
            std::memcpy(&word, src + pos, 8);
            if (word != 0) break;
            pos += 8;
        }
        while (pos < len && src[pos] == 0) ++pos;
        const uint32_t run = static_cast<uint32_t>(pos - runStart);
        if (run > longestRun(20)) {
            pos = runStart;  // left to the tested path below
            break;
        }
        out = writeRun(run, out, local[0]);
    }
    for (int s = 0; s < 257; ++s) freq[s] += local[0][s] + local[1][s];  // symbols 0 .. 256
    consumed = pos;

    while (pos < len) {
        // Skip the zeros of a run eight at a time.
        const int32_t runStart = pos;
        while (pos + 8 <= len) {
            uint64_t word;
            std::memcpy(&word, src + pos, 8);
            if (word != 0) break;
            pos += 8;
        }
        while (pos < len && src[pos] == 0) ++pos;
        const uint32_t run = static_cast<uint32_t>(pos - runStart);
        const ptrdiff_t free = end - out;
        if (free > 20 && run <= longestRun(20)) {
            // Main phase: the digits and the symbol after them always fit.
            out = writeRun(run, out, freq);
            consumed = pos;
            if (pos == len) break;
            const uint16_t symbol = static_cast<uint16_t>(src[pos] + 1);
            *out++ = symbol;
            ++freq[symbol];
            consumed = ++pos;
            continue;
        }
        // Tested phase.
        const int digits = run > 0 ? runDigits(run) : 0;
        if (digits > free) {
            // Only a prefix of the run fits: as many zeros as `free` RUNB digits hold.
            const uint32_t prefix = longestRun(static_cast<int>(free));
            out = writeRun(prefix, out, freq);
            consumed = runStart + static_cast<int32_t>(prefix);
            break;
        }
        out = writeRun(run, out, freq);
        consumed = pos;
        if (pos == len) break;
        if (out == end) break;
        const uint16_t symbol = static_cast<uint16_t>(src[pos] + 1);
        *out++ = symbol;
        ++freq[symbol];
        consumed = ++pos;
    }
    *ppSrc = src + consumed;
    *pSrcLen = len - consumed;
    *pDstLen = static_cast<int32_t>(out - pDst);
    return consumed < len ? qorStatusDstFull : qorStatusOk;
}

QorStatus decodeZ1Z2(const uint16_t** ppSrc, int32_t* pSrcLen, uint8_t* pDst, int32_t* pDstLen) {
    const uint16_t* const src = *ppSrc;
    const int32_t len = *pSrcLen;
    const uint64_t capacity = static_cast<uint64_t>(*pDstLen);
    uint64_t written = 0;
    int32_t pos = 0;
    bool full = false;
    while (pos < len) {
        // Collect the run digits up to the next symbol; a run longer than the free
        // space stops the call before its digits (the sum stays below 2^33 here).
        int32_t next = pos;
        uint64_t run = 0;
        uint64_t weight = 1;
        const uint64_t free = capacity - written;
        while (next < len && src[next] < 2) {
            run += (src[next] + 1u) * weight;
            weight <<= 1;
            ++next;
            if (run > free) break;
        }
        if (run > free) {
            full = true;
            break;
        }
        if (run > 0) {
            std::memset(pDst + written, 0, run);
            written += run;
        }
        pos = next;
        if (pos == len) break;
        if (written == capacity) {
            full = true;
            break;
        }
        pDst[written++] = static_cast<uint8_t>(src[pos] - 1);
        ++pos;
    }
    *ppSrc = src + pos;
    *pSrcLen = len - pos;
    *pDstLen = static_cast<int32_t>(written);
    return (full || pos < len) ? qorStatusDstFull : qorStatusOk;
}

}  // namespace
}  // namespace qorzp::blocksort

QORZP_EXPORT QorStatus qorsEncodeZ1Z2_BZ2_8u16u(const uint8_t** ppSrc, int32_t* pSrcLen, uint16_t* pDst,
                                                int32_t* pDstLen, uint32_t* pFreq) {
    QOR_REQUIRE_NOT_NULL(ppSrc, pSrcLen, pDst, pDstLen);
    QOR_REQUIRE_NOT_NULL(*ppSrc, pFreq);
    QOR_REQUIRE(*pSrcLen >= 1, qorStatusBadSize);
    QOR_REQUIRE(*pDstLen >= 1, qorStatusBadSize);
    return qorzp::blocksort::encodeZ1Z2(ppSrc, pSrcLen, pDst, pDstLen, pFreq);
}

QORZP_EXPORT QorStatus qorsDecodeZ1Z2_BZ2_16u8u(const uint16_t** ppSrc, int32_t* pSrcLen, uint8_t* pDst,
                                                int32_t* pDstLen) {
    QOR_REQUIRE_NOT_NULL(ppSrc, pSrcLen, pDst, pDstLen);
    QOR_REQUIRE_NOT_NULL(*ppSrc);
    QOR_REQUIRE(*pSrcLen >= 1, qorStatusBadSize);
    QOR_REQUIRE(*pDstLen >= 1, qorStatusBadSize);
    return qorzp::blocksort::decodeZ1Z2(ppSrc, pSrcLen, pDst, pDstLen);
}
