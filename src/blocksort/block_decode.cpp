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
#include "core/api.h"

namespace qorzp::blocksort {
namespace {

constexpr int32_t kMaxBlock = (1 << 24) - 1;

// The work buffer comes with any alignment.
typedef uint32_t __attribute__((aligned(1), may_alias)) UnalignedWord;

// frontMask[k]: bytes 0..k set. Blending the list with itself shifted up by one
// byte under this mask moves entries 0..k-1 up one place and clears entry 0.
struct FrontMasks {
    alignas(16) uint8_t bytes[16][16];
};
constexpr FrontMasks makeFrontMasks() {
    FrontMasks m{};
    for (int k = 0; k < 16; ++k)
        for (int i = 0; i < 16; ++i) m.bytes[k][i] = i <= k ? 0xFF : 0;
    return m;
}
constexpr FrontMasks kFrontMasks = makeFrontMasks();

// Moves list[pos] to the front, shifting list[0 .. pos-1] up by one. The list
// is handled as aligned 16-byte blocks: each block below the one holding pos
// shifts up by a byte and takes the top byte of the block under it, and the
// block holding pos is blended so that entries above pos stay. Loads and stores
// always cover the same aligned blocks, so every load is served by the store
// before it.
inline uint8_t moveToFront(uint8_t* list, uint32_t pos) {
    __m128i* const blocks = reinterpret_cast<__m128i*>(list);
    const uint8_t byte = list[pos];
    const uint32_t top = pos >> 4;
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kFrontMasks.bytes[pos & 15]));
    __m128i current = _mm_load_si128(blocks + top);
    if (top == 0) {
        const __m128i moved = _mm_or_si128(_mm_and_si128(mask, _mm_slli_si128(current, 1)), _mm_andnot_si128(mask, current));
        _mm_store_si128(blocks, _mm_or_si128(moved, _mm_cvtsi32_si128(byte)));
        return byte;
    }
    __m128i below = _mm_load_si128(blocks + top - 1);
    const __m128i shifted = _mm_or_si128(_mm_slli_si128(current, 1), _mm_srli_si128(below, 15));
    _mm_store_si128(blocks + top, _mm_or_si128(_mm_and_si128(mask, shifted), _mm_andnot_si128(mask, current)));
    for (uint32_t i = top - 1; i > 0; --i) {
        current = below;
        below = _mm_load_si128(blocks + i - 1);
        _mm_store_si128(blocks + i, _mm_or_si128(_mm_slli_si128(current, 1), _mm_srli_si128(below, 15)));
    }
    _mm_store_si128(blocks, _mm_or_si128(_mm_slli_si128(below, 1), _mm_cvtsi32_si128(byte)));
    return byte;
}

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
            for (int64_t k = 0; k < run; ++k) entry[length + k] = byte;
            length += static_cast<int32_t>(run);
            continue;
        }
        if (length == capacity) {
            *pDstLen = length;
            return qorStatusBadData;
        }
        entry[length++] = moveToFront(list, (symbol - 1) & 0xFF);
        ++i;
    }
    // A primary index past the block would point at rows that do not exist.
    if (index >= length) {
        *pDstLen = length;
        return qorStatusBadData;
    }

    walk::buildLinks(
        static_cast<uint32_t>(length), [&](uint32_t k) { return entry[k] & 0xFF; },
        [&](uint32_t slot, uint32_t k, uint32_t) { entry[slot] |= k << 8; });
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
