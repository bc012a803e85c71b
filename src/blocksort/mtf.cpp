// Move-to-front coding and symbol-set reduction, the renumbering stages between
// the block sort and the zero-run coder.
//
// The forward coder keeps, for every byte value, its position in the list rather
// than the list itself: coding s reads position[s], then every value in front of
// s moves one place back, which is a compare-and-increment over all 256
// positions (16 per SSE2 step; only as many as the values coded can reach), and
// s goes to the front. The inverse coder keeps the list: it reads the value at
// the coded position and shifts the front of the list back by one. One identity state serves both directions, as the identity
// list and the identity position table are the same 256 bytes.
//
// Reduction renumbers the bytes of a block to their rank among the values in use
// (dense from 0), and expansion maps ranks back, both through a 256-entry map
// built from the in-use table.
#include <emmintrin.h>

#include <cstring>

#include "blocksort/mtf_list.h"
#include "core/api.h"

namespace qorzp::blocksort {
namespace {

constexpr int kAlphabet = 256;

// oneByte[k]: byte k set.
struct OneByteMasks {
    alignas(16) uint8_t bytes[16][16];
};
constexpr OneByteMasks makeOneByteMasks() {
    OneByteMasks m{};
    for (int k = 0; k < 16; ++k) m.bytes[k][k] = 0xFF;
    return m;
}
constexpr OneByteMasks kOneByte = makeOneByteMasks();

// Values below `width` (a multiple of 16) are the only ones whose positions a
// call can change, when every byte coded lies below it, the values below it hold
// the positions below it and the others the rest: a coded byte's position then
// stays below `width`, and no value at or above `width` is ever in front of it.
// For a reduced block this is the dictionary size rounded up, so the sweep need
// not cover all 256 positions.
int sweepWidth(const uint8_t* src, int32_t len, const uint8_t* state) {
    __m128i highest = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 16 <= len; i += 16)
        highest = _mm_max_epu8(highest, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), highest);
    int top = 0;
    for (uint8_t b : lanes) top = b > top ? b : top;
    for (; i < len; ++i) top = src[i] > top ? src[i] : top;
    for (int width = (top + 16) & ~15; width < kAlphabet; width += 16) {
        bool closed = true;
        for (int v = 0; v < kAlphabet && closed; ++v) closed = (v < width) == (state[v] < width);
        if (closed) return width;
    }
    return kAlphabet;
}

void mtfForward(const uint8_t* src, uint8_t* dst, int32_t len, uint8_t* state) {
    const int width = sweepWidth(src, len, state);
    // Positions are kept biased by 0x80 so that the signed byte compare of SSE2
    // orders them as unsigned values; adding one commutes with the bias.
    alignas(16) uint8_t biased[kAlphabet];
    for (int i = 0; i < kAlphabet; ++i) biased[i] = static_cast<uint8_t>(state[i] ^ 0x80);
    // Codes one byte: its position, then every value in front of it moves back
    // one place (position + 1 where position < position[s]; s itself is not
    // below its own position) and s goes to position 0. A byte already at
    // position 0 changes nothing.
    auto code = [&](uint8_t s) {
        const uint8_t position = static_cast<uint8_t>(biased[s] ^ 0x80);
        const __m128i limit = _mm_set1_epi8(static_cast<char>(biased[s]));
        for (int k = 0; k < width; k += 16) {
            __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(biased + k));
            v = _mm_sub_epi8(v, _mm_cmpgt_epi8(limit, v));
            _mm_store_si128(reinterpret_cast<__m128i*>(biased + k), v);
        }
        // s goes to position 0 by a whole-block store as well: after a byte
        // store into the block, the next sweep's load of it could not be served
        // by one earlier store and would wait for both to reach the cache.
        __m128i* const block = reinterpret_cast<__m128i*>(biased + (s & ~15));
        const __m128i only = _mm_load_si128(reinterpret_cast<const __m128i*>(kOneByte.bytes[s & 15]));
        _mm_store_si128(block, _mm_or_si128(_mm_andnot_si128(only, _mm_load_si128(block)),
                                            _mm_and_si128(only, _mm_set1_epi8(static_cast<char>(0x80)))));
        return position;
    };
    // A byte equal to the one before is at position 0 and codes as 0; after the
    // block sort most bytes are. So the input goes in windows of 16: the window
    // is coded as zeros, and only the bytes that differ from the one before go
    // through the list. The input is read before the window is written, as src
    // may equal dst.
    int32_t i = 0;
    uint8_t previous = src[0];
    dst[0] = code(previous);
    for (i = 1; i + 16 <= len; i += 16) {
        alignas(16) uint8_t window[16];
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_store_si128(reinterpret_cast<__m128i*>(window), bytes);
        const __m128i before = _mm_or_si128(_mm_slli_si128(bytes, 1), _mm_cvtsi32_si128(previous));
        uint32_t changes = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, before))) & 0xFFFF;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_setzero_si128());
        while (changes != 0) {
            const int k = __builtin_ctz(changes);
            changes &= changes - 1;
            dst[i + k] = code(window[k]);
        }
        previous = window[15];
    }
    for (; i < len; ++i) dst[i] = code(src[i]);
    for (int v = 0; v < kAlphabet; ++v) state[v] = static_cast<uint8_t>(biased[v] ^ 0x80);
}

void mtfInverse(const uint8_t* src, uint8_t* dst, int32_t len, uint8_t* state) {
    alignas(16) uint8_t list[kAlphabet];
    std::memcpy(list, state, kAlphabet);
    for (int32_t i = 0; i < len; ++i) dst[i] = moveBlocksToFront(list, src[i]);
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
