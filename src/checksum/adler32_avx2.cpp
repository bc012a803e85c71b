// Adler-32 with AVX2, 32 bytes per vector.
//
// Over a stretch of v vectors, the byte at offset j of vector k adds to s2 with
// weight 32 * (v - 1 - k) + (32 - j), and 32 - j splits into 8 * (3 - j / 8) +
// (8 - j % 8). The three parts come from three cheap accumulations:
//  - 32 * (v - 1 - k): vpsadbw gives each vector's byte sums in four 64-bit
//    lanes; adding the running byte sum into a second accumulator before each
//    vector counts every vector's sum once for each vector after it.
//  - 8 * (3 - j / 8): the four sad lanes are exactly the four 8-byte groups, so
//    the per-lane byte sums, weighted 24, 16, 8 and 0 once per stretch, give it.
//  - 8 - j % 8: vpmaddubsw with weights 8..1 gives 16-bit sums of neighbouring
//    weighted bytes, at most 255 * (8 + 7) = 3825, so eight vectors' worth add up
//    in 16-bit lanes (30600 < 32767) before vpmaddwd widens them to 32 bits.
// The sums of the first two parts live in 64-bit lanes and the widened third
// part grows by at most 2 * 30600 per lane and group, so a stretch can be long:
// 8192 vectors (256 KiB) keep every lane below 2^32 (the third part reaches
// 1024 * 61200), and the stretch's s2 gain, below 255 * (2^18)^2 / 2 plus
// 65520 * 2^18, fits easily in 64 bits. The sums are reduced modulo 65521 once per
// stretch, so the reduction costs nothing measurable.
// The loads are aligned to 32 bytes (a short byte lead-in), so none of them
// straddles a cache line; the tail under 32 bytes goes to the SSE2 kernel.
#include <immintrin.h>

#include "checksum/checksum.h"

#define QOR_TARGET_AVX2 __attribute__((target("avx2")))

namespace qorzp::checksum {

namespace {

constexpr uint32_t kModAdler = 65521;
constexpr size_t kVectorsPerStretch = 8192;
constexpr size_t kVectorsPerWiden = 8;  // 16-bit sums of 8 vectors stay below 2^15
constexpr size_t kAlignFrom = 256;      // below this the lead-in is not worth it

QOR_TARGET_AVX2 inline uint64_t sumOf64BitLanes(__m256i v) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(s)) + static_cast<uint64_t>(_mm_extract_epi64(s, 1));
}

QOR_TARGET_AVX2 inline uint64_t sumOf32BitLanes(__m256i v) {
    const __m256i zero = _mm256_setzero_si256();
    return sumOf64BitLanes(_mm256_add_epi64(_mm256_unpacklo_epi32(v, zero), _mm256_unpackhi_epi32(v, zero)));
}

// Folds one vector into the accumulators and advances p.
QOR_TARGET_AVX2 inline void step(const uint8_t*& p, __m256i& byteSums, __m256i& priorByteSums, __m256i& pairSums) {
    const __m256i groupWeights = _mm256_setr_epi8(8, 7, 6, 5, 4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2,
                                                  1, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    priorByteSums = _mm256_add_epi64(priorByteSums, byteSums);
    byteSums = _mm256_add_epi64(byteSums, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
    pairSums = _mm256_add_epi16(pairSums, _mm256_maddubs_epi16(bytes, groupWeights));
    p += 32;
}

}  // namespace

QOR_TARGET_AVX2 uint32_t adler32Avx2(uint32_t adler, const uint8_t* p, size_t n) {
    uint64_t s1 = (adler & 0xFFFF) % kModAdler;
    uint64_t s2 = (adler >> 16) % kModAdler;
    if (n >= kAlignFrom) {
        for (; reinterpret_cast<uintptr_t>(p) & 31; ++p, --n) {
            s1 += *p;
            s2 += s1;
        }
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    while (n >= 32) {
        size_t vectors = n / 32;
        if (vectors > kVectorsPerStretch) vectors = kVectorsPerStretch;
        __m256i byteSums = zero, priorByteSums = zero, weighted = zero;
        // 16-bit pair sums are widened after every full group and after the
        // last partial one.
        size_t done = 0;
        for (; done + kVectorsPerWiden <= vectors; done += kVectorsPerWiden) {
            __m256i pairSums = zero;
            for (size_t k = 0; k < kVectorsPerWiden; ++k) step(p, byteSums, priorByteSums, pairSums);
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(pairSums, ones));
        }
        if (done < vectors) {
            __m256i pairSums = zero;
            for (; done < vectors; ++done) step(p, byteSums, priorByteSums, pairSums);
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(pairSums, ones));
        }
        alignas(32) uint64_t groupSums[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(groupSums), byteSums);
        s2 += s1 * 32 * vectors + 32 * sumOf64BitLanes(priorByteSums) + 24 * groupSums[0] + 16 * groupSums[1] +
              8 * groupSums[2] + sumOf32BitLanes(weighted);
        s1 += groupSums[0] + groupSums[1] + groupSums[2] + groupSums[3];
        s1 %= kModAdler;
        s2 %= kModAdler;
        n -= vectors * 32;
    }
    return adler32Portable(static_cast<uint32_t>(s2 << 16 | s1), p, n);
}

}  // namespace qorzp::checksum
