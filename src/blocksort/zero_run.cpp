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
#include <emmintrin.h>

#include <cstring>

#include "core/api.h"

namespace qorzp::blocksort {
namespace {

// Longest run that k digits can express, 2^(k+1) - 2 (k RUNB digits).
constexpr uint32_t longestRun(int k) { return (uint32_t{2} << k) - 2; }
static_assert(longestRun(19) == 1048574 && longestRun(20) == 2097150);

// Number of digits of a run of r >= 1 zeros: the k with 2^k - 1 <= r <= 2^(k+1) - 2.
inline int runDigits(uint32_t r) { return 31 - __builtin_clz(r + 1); }

inline uint16_t* writeDigits(uint32_t r, uint16_t* out) {
    while (r > 0) {
        *out++ = static_cast<uint16_t>((r - 1) & 1);
        r = (r - 1) >> 1;
    }
    return out;
}

inline uint16_t* writeRun(uint32_t r, uint16_t* out, uint32_t* freq) {
    uint16_t* const end = writeDigits(r, out);
    for (uint16_t* p = out; p < end; ++p) ++freq[*p];
    return end;
}

QorStatus encodeZ1Z2(const uint8_t** ppSrc, int32_t* pSrcLen, uint16_t* pDst, int32_t* pDstLen, uint32_t* freq) {
    const uint8_t* const src = *ppSrc;
    const int32_t len = *pSrcLen;
    uint16_t* out = pDst;
    uint16_t* const end = pDst + *pDstLen;
    int32_t pos = 0;       // next input byte
    int32_t consumed = 0;  // input bytes whose symbols are written

    // Main phase, over blocks of 64 bytes: the stretches of non-zero bytes are
    // found by one compare per 16 bytes and visited in order. The run of zeros
    // before each is written from the bits of its length plus one (digit i is
    // bit i, up to the top bit) with one store of eight digits, the stretch's
    // symbols by stores of eight; slots past the run or the stretch (seven at
    // most) are overwritten by what follows. The symbols the phase wrote are
    // counted afterwards, in one pass over them. The phase keeps kMainRoom
    // slots of room (20 digits and a stretch of 64 symbols fit, with the seven
    // a store may write beyond) and leaves at least 256 bytes of input, so
    // whatever the last store wrote past the end lies inside the room and gets
    // overwritten below (at least eight more symbols, or the output filled).
    constexpr ptrdiff_t kMainRoom = 96;
    int32_t runStart = 0;  // first zero of the pending run
    const __m128i zero = _mm_setzero_si128();
    const __m128i digitBits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
    const __m128i one = _mm_set1_epi16(1);
    bool stopped = false;
    for (int32_t w = 0; !stopped && len - w >= 64 + 256; w += 64) {
        uint64_t nonZero0 = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + w + 16 * k));
            nonZero0 |= static_cast<uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)) & 0xFFFF) << (16 * k);
        }
        uint64_t nonZero = nonZero0;
        while (nonZero != 0) {
            const int offset = __builtin_ctzll(nonZero);
            const int32_t p = w + offset;
            const uint32_t run = static_cast<uint32_t>(p - runStart);
            if (end - out <= kMainRoom || run > longestRun(20)) {
                stopped = true;  // left to the paths below, from the run's start
                break;
            }
            const uint32_t lengthPlusOne = run + 1;
            if (lengthPlusOne < 256) {
                const __m128i bits = _mm_and_si128(_mm_set1_epi16(static_cast<short>(lengthPlusOne)), digitBits);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi16(_mm_cmpeq_epi16(bits, zero), one));
                out += runDigits(run);
            } else {
                out = writeDigits(run, out);
            }
            // The non-zero bytes from p on, up to the next zero or the end of
            // the block, become their symbols by eight-slot stores (slots past
            // the stretch are overwritten like the digits' above).
            const uint64_t zerosFrom = ~(nonZero0 >> offset);  // none if the block is non-zero from p on
            const int stretch = zerosFrom == 0 ? 64 - offset : __builtin_ctzll(zerosFrom);
            for (int k = 0; k < stretch; k += 8) {
                const __m128i bytesAt = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + p + k));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_add_epi16(_mm_unpacklo_epi8(bytesAt, zero), one));
            }
            out += stretch;
            nonZero = offset + stretch >= 64 ? 0 : nonZero & ~uint64_t{0} << (offset + stretch);
            runStart = p + stretch;
        }
    }
    // Four sets of counts, taken in turn, so that a repeated symbol does not
    // wait on its own increment.
    uint32_t local[4][257] = {};
    const uint16_t* counted = pDst;
    for (; out - counted >= 4; counted += 4) {
        ++local[0][counted[0]];
        ++local[1][counted[1]];
        ++local[2][counted[2]];
        ++local[3][counted[3]];
    }
    for (; counted < out; ++counted) ++local[0][*counted];
    for (int s = 0; s < 257; ++s) freq[s] += local[0][s] + local[1][s] + local[2][s] + local[3][s];  // symbols 0 .. 256
    pos = runStart;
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
