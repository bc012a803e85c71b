// One-pass decode of a block's symbols into its bytes: zero runs, inverse
// move-to-front over the byte values in use, and the inverse Burrows-Wheeler
// transform.
//
// The work buffer holds one 32-bit entry per byte: the byte of the last column
// in the low 8 bits and, once the column is complete, the link to the row that
// follows in the upper 24 bits (hence blocks of at most 2^24 - 1 bytes). The
// links come from one counting pass (rows starting with byte b follow the rows
// of smaller bytes, in last-column order); reading the block is then a walk
// along them from the primary index, one dependent load per byte.
#include <emmintrin.h>

#include "blocksort/bwt_walk.h"
#include "blocksort/mtf_list.h"
#include "core/api.h"

namespace qorzp::blocksort {
namespace {

constexpr int32_t kMaxBlock = (1 << 24) - 1;

// The work buffer comes with any alignment.
typedef uint32_t __attribute__((aligned(1), may_alias)) UnalignedWord;

QorStatus decodeBlock(const uint16_t* src, int32_t srcLen, uint8_t* dst, int32_t* pDstLen, int32_t index,
                      uint32_t dictSize, const uint8_t* inUse, uint8_t* buffer) {
    // The move-to-front list holds the byte values themselves, starting as the
    // values in use in ascending order; positions past the dictionary stand
    // for byte 0.
    alignas(16) uint8_t list[256] = {};
    uint32_t used = 0;
    for (int c = 0; c < 256; ++c)
        if (inUse[c]) list[used++] = static_cast<uint8_t>(c);
    if (used != dictSize) return qorStatusBadData;

    UnalignedWord* const entry = reinterpret_cast<UnalignedWord*>(buffer);
    const int32_t capacity = *pDstLen;
    int32_t length = 0;
    int32_t i = 0;
    while (i < srcLen) {
        const uint32_t symbol = src[i];
        if (symbol < 2) {
            // RUNA/RUNB digits, least significant first: sum of (d + 1) * 2^k.
            int64_t run = 0;
            int64_t weight = 1;
            const int64_t free = capacity - length;
            while (i < srcLen && src[i] < 2) {
                run += (src[i] + 1) * weight;
                weight <<= 1;
                ++i;
                if (run > free) {
                    *pDstLen = length;
                    return qorStatusBadData;
                }
            }
            const uint8_t byte = list[0];
            // Four entries per store; the caller's buffer may have any alignment.
            const __m128i four = _mm_set1_epi32(byte);
            int64_t k = 0;
            for (; k + 4 <= run; k += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(entry + length + k), four);
            for (; k < run; ++k) entry[length + k] = byte;
            length += static_cast<int32_t>(run);
            continue;
        }
        if (length == capacity) {
            *pDstLen = length;
            return qorStatusBadData;
        }
        entry[length++] = moveBlocksToFront(list, (symbol - 1) & 0xFF);
        ++i;
    }
    // A primary index past the block would point at rows that do not exist.
    if (index >= length) {
        *pDstLen = length;
        return qorStatusBadData;
    }

    walk::buildLinks(
        static_cast<uint32_t>(length), [entry](uint32_t k) { return entry[k] & 0xFF; },
        [entry](uint32_t slot, uint32_t k, uint32_t) { entry[slot] |= k << 8; });
    walk::walkBlock(buffer, static_cast<uint32_t>(length), entry[index] >> 8, dst);
    *pDstLen = length;
    return qorStatusOk;
}

}  // namespace
}  // namespace qorzp::blocksort

QORZP_EXPORT QorStatus qorsDecodeBlockGetSize_BZ2_8u(uint32_t blockSize, uint32_t* pSize) {
    QOR_REQUIRE_NOT_NULL(pSize);
    QOR_REQUIRE(blockSize <= static_cast<uint32_t>(qorzp::blocksort::kMaxBlock), qorStatusBadSize);
    *pSize = 4 * blockSize;
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsDecodeBlock_BZ2_16u8u(const uint16_t* pSrc, int32_t srcLen, uint8_t* pDst,
                                                 int32_t* pDstLen, int32_t index, uint32_t dictSize,
                                                 const uint8_t* pInUse, uint8_t* pBuffer) {
    QOR_REQUIRE_NOT_NULL(pSrc, pDst, pDstLen, pInUse);
    QOR_REQUIRE_NOT_NULL(pBuffer);
    QOR_REQUIRE(srcLen >= 1, qorStatusBadSize);
    QOR_REQUIRE(*pDstLen <= qorzp::blocksort::kMaxBlock, qorStatusBadSize);
    QOR_REQUIRE(index >= 0, qorStatusBadSize);
    QOR_REQUIRE(index < *pDstLen, qorStatusBadSize);
    QOR_REQUIRE(dictSize <= 256, qorStatusBadSize);
    return qorzp::blocksort::decodeBlock(pSrc, srcLen, pDst, pDstLen, index, dictSize, pInUse, pBuffer);
}
