// CRC-32 and the bzip2 CRC with 256-bit VPCLMULQDQ: each AVX2 register holds
// two consecutive 16-byte accumulators, eight registers move 256 bytes per step,
// so every 128-bit lane is folded 2048 bits forward. At the end the eight
// registers are folded pairwise 1024 bits into four, split into the eight
// 128-bit accumulators of the narrow kernel and finished there
// (crc_fold_x86.h describes the folding).
#include <immintrin.h>

#include "checksum/crc_fold_x86.h"

#define QOR_TARGET_VPCLMUL __attribute__((target("vpclmulqdq,pclmul,avx2")))

namespace qorzp::checksum {

namespace {

constexpr size_t kWide = 8;
constexpr size_t kWideStride = kWide * 32;

template <bool kMsbFirst, unsigned d>
QOR_TARGET_VPCLMUL inline __m256i wideConstants() {
    return _mm256_broadcastsi128_si256(fold::constantPair<kMsbFirst, d>());
}

template <bool kMsbFirst>
QOR_TARGET_VPCLMUL inline __m256i loadWide(const uint8_t* p) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if constexpr (kMsbFirst) v = _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(fold::byteReverseMask()));
    return v;
}

QOR_TARGET_VPCLMUL inline __m256i foldWide(__m256i acc, __m256i k, __m256i next) {
    const __m256i a = _mm256_clmulepi64_epi128(acc, k, 0x00);
    const __m256i b = _mm256_clmulepi64_epi128(acc, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(a, b), next);
}

template <bool kMsbFirst>
QOR_TARGET_VPCLMUL uint32_t foldVpclmul(uint32_t reg, const uint8_t* p, size_t n) {
    if (n < 2 * kWideStride) {
        return kMsbFirst ? crc32Bz2Pclmul(reg, p, n) : crc32Pclmul(reg, p, n);
    }
    __m256i y[kWide];
    for (size_t i = 0; i < kWide; ++i) y[i] = loadWide<kMsbFirst>(p + 32 * i);
    // The running register enters the first four message bytes.
    __m128i first = fold::loadChunk<kMsbFirst>(p, reg);
    y[0] = _mm256_inserti128_si256(y[0], first, 0);
    p += kWideStride;
    n -= kWideStride;
    const __m256i k2048 = wideConstants<kMsbFirst, 8 * kWideStride>();
    for (; n >= kWideStride; n -= kWideStride, p += kWideStride) {
        for (size_t i = 0; i < kWide; ++i) y[i] = foldWide(y[i], k2048, loadWide<kMsbFirst>(p + 32 * i));
    }
    const __m256i k1024 = wideConstants<kMsbFirst, 1024>();
    __m128i x[fold::kLanes];
    for (size_t i = 0; i < kWide / 2; ++i) {
        const __m256i merged = foldWide(y[i], k1024, y[i + kWide / 2]);
        x[2 * i] = _mm256_castsi256_si128(merged);
        x[2 * i + 1] = _mm256_extracti128_si256(merged, 1);
    }
    return fold::finish<kMsbFirst>(x, p, n);
}

}  // namespace

uint32_t crc32Vpclmul(uint32_t reg, const uint8_t* p, size_t n) {
    return foldVpclmul<false>(reg, p, n);
}

uint32_t crc32Bz2Vpclmul(uint32_t swappedReg, const uint8_t* p, size_t n) {
    return foldVpclmul<true>(swappedReg, p, n);
}

}  // namespace qorzp::checksum
