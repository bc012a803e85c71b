// CRC-32 and the bzip2 CRC with PCLMULQDQ: eight 16-byte accumulators folded
// 1024 bits forward per step (the method is described in crc_fold_x86.h).
#include "checksum/crc_fold_x86.h"

namespace qorzp::checksum {

namespace {

template <bool kMsbFirst>
QOR_TARGET_PCLMUL uint32_t foldPclmul(uint32_t reg, const uint8_t* p, size_t n) {
    if (n < fold::kFoldFrom) {
        return kMsbFirst ? crc32Bz2Portable(reg, p, n) : crc32Portable(reg, p, n);
    }
    __m128i x[fold::kLanes];
    for (size_t i = 0; i < fold::kLanes; ++i) x[i] = fold::loadChunk<kMsbFirst>(p + 16 * i, i == 0 ? reg : 0);
    p += fold::kStride;
    n -= fold::kStride;
    const __m128i k1024 = fold::constantPair<kMsbFirst, 8 * fold::kStride>();
    for (; n >= fold::kStride; n -= fold::kStride, p += fold::kStride) {
        for (size_t i = 0; i < fold::kLanes; ++i) x[i] = fold::foldInto(x[i], k1024, fold::loadChunk<kMsbFirst>(p + 16 * i));
    }
    return fold::finish<kMsbFirst>(x, p, n);
}

}  // namespace

uint32_t crc32Pclmul(uint32_t reg, const uint8_t* p, size_t n) {
    return foldPclmul<false>(reg, p, n);
}

uint32_t crc32Bz2Pclmul(uint32_t swappedReg, const uint8_t* p, size_t n) {
    return foldPclmul<true>(swappedReg, p, n);
}

}  // namespace qorzp::checksum
