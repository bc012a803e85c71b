// Move-to-front coding and symbol-set reduction, the renumbering stages between
// the block sort and the zero-run coder.
//
// The forward coder keeps, for every byte value, its position in the list rather
// than the list itself: coding s reads position[s], then every value in front of
// s moves one place back, which is a compare-and-increment over all 256
// positions (16 per SSE2 step), and s goes to the front. The inverse coder keeps
// the list: it reads the value at the coded position and shifts the front of the
// list back by one. One identity state serves both directions, as the identity
// list and the identity position table are the same 256 bytes.
//
// Reduction renumbers the bytes of a block to their rank among the values in use
// (dense from 0), and expansion maps ranks back, both through a 256-entry map
// built from the in-use table.
#include <emmintrin.h>

#include <cstring>

#include "core/api.h"

namespace qorzp::blocksort {
namespace {

constexpr int kAlphabet = 256;

void mtfForward(const uint8_t* src, uint8_t* dst, int32_t len, uint8_t* state) {
    // Positions are kept biased by 0x80 so that the signed byte compare of SSE2
    // orders them as unsigned values; adding one commutes with the bias.
    alignas(16) uint8_t biased[kAlphabet];
    for (int i = 0; i < kAlphabet; ++i) biased[i] = static_cast<uint8_t>(state[i] ^ 0x80);
    for (int32_t i = 0; i < len; ++i) {
        const uint8_t s = src[i];  // read before the write: src may equal dst
        const uint8_t position = static_cast<uint8_t>(biased[s] ^ 0x80);
        dst[i] = position;
        if (position == 0) continue;
        // Every value in front of s moves back one place: position + 1 where
        // position < position[s]; s itself is not below its own position.
        const __m128i limit = _mm_set1_epi8(static_cast<char>(biased[s]));
        for (int k = 0; k < kAlphabet; k += 16) {
            __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(biased + k));
            v = _mm_sub_epi8(v, _mm_cmpgt_epi8(limit, v));
            _mm_store_si128(reinterpret_cast<__m128i*>(biased + k), v);
        }
        biased[s] = 0x80;  // position 0
    }
    for (int i = 0; i < kAlphabet; ++i) state[i] = static_cast<uint8_t>(biased[i] ^ 0x80);
}

void mtfInverse(const uint8_t* src, uint8_t* dst, int32_t len, uint8_t* state) {
    uint8_t list[kAlphabet];
    std::memcpy(list, state, kAlphabet);
    for (int32_t i = 0; i < len; ++i) {
        const uint32_t r = src[i];
        const uint8_t s = list[r];
        std::memmove(list + 1, list, r);
        list[0] = s;
        dst[i] = s;
    }
    std::memcpy(state, list, kAlphabet);
}

void reduce(const uint8_t* inUse, uint8_t* data, int32_t len, uint32_t* dictSize) {
    uint8_t map[kAlphabet];
    uint32_t sum = 0;
    for (int c = 0; c < kAlphabet; ++c) {
        map[c] = static_cast<uint8_t>(sum);  // rank of c among the values in use
        sum += inUse[c];
    }
    for (int32_t i = 0; i < len; ++i) data[i] = map[data[i]];
    *dictSize = sum;
}

// The number of values in use, and the expansion map: entry k is the k-th
// smallest value in use; ranks beyond the values in use map to 0.
uint32_t expansionMap(const uint8_t* inUse, uint8_t* map) {
    std::memset(map, 0, kAlphabet);
    uint32_t sum = 0;
    for (int c = 0; c < kAlphabet; ++c) {
        if (inUse[c] != 0 && sum < kAlphabet) map[sum] = static_cast<uint8_t>(c);
        sum += inUse[c];
    }
    return sum;
}

}  // namespace
}  // namespace qorzp::blocksort

using namespace qorzp::blocksort;

static_assert(sizeof(QorMtfState) == 256);

QORZP_EXPORT QorStatus qorsMTFGetSize_8u(uint32_t* pSize) {
    QOR_REQUIRE_NOT_NULL(pSize);
    *pSize = sizeof(QorMtfState);
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsMTFInit_8u(QorMtfState* pMtfState) {
    QOR_REQUIRE_NOT_NULL(pMtfState);
    for (int i = 0; i < 256; ++i) pMtfState->entry[i] = static_cast<uint8_t>(i);
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsMTFFwd_8u(const uint8_t* pSrc, uint8_t* pDst, int32_t len, QorMtfState* pMtfState) {
    QOR_REQUIRE_NOT_NULL(pSrc, pDst, pMtfState);
    QOR_REQUIRE(len >= 1, qorStatusBadSize);
    mtfForward(pSrc, pDst, len, pMtfState->entry);
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsMTFInv_8u(const uint8_t* pSrc, uint8_t* pDst, int32_t len, QorMtfState* pMtfState) {
    QOR_REQUIRE_NOT_NULL(pSrc, pDst, pMtfState);
    QOR_REQUIRE(len >= 1, qorStatusBadSize);
    mtfInverse(pSrc, pDst, len, pMtfState->entry);
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsReduceDictionary_8u_I(const uint8_t* pInUse, uint8_t* pSrcDst, int32_t len,
                                                 uint32_t* pDictSize) {
    QOR_REQUIRE_NOT_NULL(pInUse, pSrcDst, pDictSize);
    QOR_REQUIRE(len >= 1, qorStatusBadSize);
    reduce(pInUse, pSrcDst, len, pDictSize);
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsExpandDictionary_8u_I(const uint8_t* pInUse, uint8_t* pSrcDst, uint32_t len,
                                                 int32_t dictSize) {
    QOR_REQUIRE_NOT_NULL(pInUse, pSrcDst);
    QOR_REQUIRE(static_cast<int32_t>(len) >= 1, qorStatusBadSize);
    QOR_REQUIRE(dictSize >= 1, qorStatusBadSize);
    uint8_t map[256];
    QOR_REQUIRE(expansionMap(pInUse, map) == static_cast<uint32_t>(dictSize), qorStatusBadData);
    for (uint32_t i = 0; i < len; ++i) pSrcDst[i] = map[pSrcDst[i]];
    return qorStatusOk;
}
