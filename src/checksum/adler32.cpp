// Adler-32 (RFC 1950).
//
// s1 is the byte sum and s2 the sum of the s1 values, both modulo 65521, the
// largest prime below 2^16. Reducing after every byte would be slow, so the sums
// run unreduced as long as s2 cannot pass 2^32 - 1. Starting from reduced values,
// n more bytes of 255 give s2 <= 65520 + n * 65520 + 255 * n * (n + 1) / 2, which
// stays below 2^32 for n <= 5552. The vector loop works in 16-byte blocks, so it
// reduces after every 346 blocks (5536 bytes, the largest multiple of 16 not above
// 5552); the at most 15 lead-in bytes before the first block still fit the bound.
//
// One 16-byte block adds sum(b) to s1 and 16 * s1 + sum((16 - i) * b[i]) to s2.
// The vector loop keeps four 32-bit lanes for each of s1, the weighted byte sums
// and the running total of s1 values taken before each block (the 16 * s1 term),
// and folds them into s1 and s2 at the end of each stretch.
#include <emmintrin.h>

#include "checksum/checksum.h"
#include "core/api.h"

namespace qorzp::checksum {

namespace {

constexpr uint32_t kModAdler = 65521;
constexpr size_t kBlocksPerStretch = 346;  // 346 * 16 = 5536 bytes
constexpr size_t kByteOnlyBelow = 31;

inline void stepBytes(uint32_t& s1, uint32_t& s2, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        s1 += p[i];
        s2 += s1;
    }
}

inline uint32_t horizontalSum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Sums `blocks` aligned 16-byte blocks into s1 and s2 (left unreduced).
void sumBlocks(uint32_t& s1, uint32_t& s2, const uint8_t* p, size_t blocks) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i byteSums = _mm_cvtsi32_si128(static_cast<int>(s1));
    __m128i weightedSums = _mm_cvtsi32_si128(static_cast<int>(s2));
    __m128i priorByteSums = zero;
    for (size_t b = 0; b < blocks; ++b, p += 16) {
        const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
        priorByteSums = _mm_add_epi32(priorByteSums, byteSums);
        byteSums = _mm_add_epi32(byteSums, _mm_sad_epu8(bytes, zero));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        weightedSums = _mm_add_epi32(weightedSums, _mm_madd_epi16(low, weightsLow));
        weightedSums = _mm_add_epi32(weightedSums, _mm_madd_epi16(high, weightsHigh));
    }
    s1 = horizontalSum(byteSums);
    s2 = horizontalSum(weightedSums) + (horizontalSum(priorByteSums) << 4);
}

}  // namespace

uint32_t adler32Bytewise(uint32_t adler, const uint8_t* p, size_t n) {
    uint32_t s1 = adler & 0xFFFF, s2 = adler >> 16;
    for (size_t i = 0; i < n; ++i) {
        s1 = (s1 + p[i]) % kModAdler;
        s2 = (s2 + s1) % kModAdler;
    }
    return (s2 % kModAdler) << 16 | (s1 % kModAdler);
}

uint32_t adler32Portable(uint32_t adler, const uint8_t* p, size_t n) {
    uint32_t s1 = (adler & 0xFFFF) % kModAdler;
    uint32_t s2 = (adler >> 16) % kModAdler;
    if (n < kByteOnlyBelow) {
        stepBytes(s1, s2, p, n);
        return (s2 % kModAdler) << 16 | (s1 % kModAdler);
    }
    const size_t lead = (16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15;
    stepBytes(s1, s2, p, lead);
    p += lead;
    n -= lead;
    while (n >= 16) {
        size_t blocks = n / 16;
        if (blocks > kBlocksPerStretch) blocks = kBlocksPerStretch;
        sumBlocks(s1, s2, p, blocks);
        s1 %= kModAdler;
        s2 %= kModAdler;
        p += blocks * 16;
        n -= blocks * 16;
    }
    stepBytes(s1, s2, p, n);
    return (s2 % kModAdler) << 16 | (s1 % kModAdler);
}

}  // namespace qorzp::checksum

QORZP_EXPORT QorStatus qorsAdler32_8u(const uint8_t* pSrc, int32_t len, uint32_t* pAdler) {
    QOR_REQUIRE_NOT_NULL(pAdler);
    if (pSrc == nullptr) {
        *pAdler = 1;  // a null source asks for the start value
        return qorStatusOk;
    }
    const size_t n = len > 0 ? static_cast<size_t>(len) : 0;
    *pAdler = qorzp::checksum::adler32Dispatch(*pAdler, pSrc, n);
    return qorStatusOk;
}
