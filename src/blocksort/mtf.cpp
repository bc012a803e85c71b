// Move-to-front coding and symbol-set reduction, the renumbering stages between
// the block sort and the zero-run coder.
//
// The forward coder's state holds, for every byte value, its position in the
// list; the inverse coder's holds the list itself. One identity state serves
// both directions, as the identity list and the identity position table are the
// same 256 bytes. The forward coder turns its position table into the list,
// codes on its front 16 entries and on the positions of the others, and turns
// the list back; only a table that is no permutation (which no sequence of
// calls makes) is coded on the table itself, by a compare-and-increment sweep
// over all 256 positions. Where the processor has AVX2 the list coder sweeps 32
// positions at a step and gathers the bytes to code by shuffles; both kernels
// give the same codes and the same final state. The inverse coder reads the
// value at the coded position and shifts the front of the list back by one.
//
// Reduction renumbers the bytes of a block to their rank among the values in use
// (dense from 0), and expansion maps ranks back, both through a 256-entry map
// built from the in-use table.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "blocksort/mtf.h"
#include "blocksort/mtf_list.h"
#include "core/api.h"
#include "core/cpu.h"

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

// Tables of 256 positions biased by 0x80, so that the signed byte compare of
// SSE2 orders them as unsigned values (adding one commutes with the bias).

// Adds one to every position below `limit` (both biased).
inline void bumpBelow(uint8_t* biased, uint8_t limit) {
    const __m128i bound = _mm_set1_epi8(static_cast<char>(limit));
    for (int k = 0; k < kAlphabet; k += 16) {
        __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(biased + k));
        v = _mm_sub_epi8(v, _mm_cmpgt_epi8(bound, v));
        _mm_store_si128(reinterpret_cast<__m128i*>(biased + k), v);
    }
}

// Sets biased[value] by a whole-block store: after a byte store into a block,
// the next sweep's load of it could not be served by one earlier store and
// would wait for both to reach the cache.
inline void setEntry(uint8_t* biased, uint8_t value, uint8_t entry) {
    __m128i* const block = reinterpret_cast<__m128i*>(biased + (value & ~15));
    const __m128i only = _mm_load_si128(reinterpret_cast<const __m128i*>(kOneByte.bytes[value & 15]));
    _mm_store_si128(block, _mm_or_si128(_mm_andnot_si128(only, _mm_load_si128(block)),
                                        _mm_and_si128(only, _mm_set1_epi8(static_cast<char>(entry)))));
}

// Coding over the position table: any state.
class SweepCoder {
public:
    explicit SweepCoder(const uint8_t* state) {
        for (int v = 0; v < kAlphabet; ++v) biased_[v] = static_cast<uint8_t>(state[v] ^ 0x80);
    }
    void copyTo(uint8_t* state) const {
        for (int v = 0; v < kAlphabet; ++v) state[v] = static_cast<uint8_t>(biased_[v] ^ 0x80);
    }
    // The position of s; then every value in front of it moves back one place
    // (position + 1 where position < position[s]; s itself is not below its
    // own position) and s goes to position 0. The byte coded next is not used.
    uint8_t code(uint8_t s, uint8_t) {
        const uint8_t position = static_cast<uint8_t>(biased_[s] ^ 0x80);
        bumpBelow(biased_, biased_[s]);
        setEntry(biased_, s, 0x80);
        return position;
    }

private:
    alignas(16) uint8_t biased_[kAlphabet];
};

// The sweeps of the list coder below, for a byte that leaves the back of the
// list: every back position below `bound` moves back one place, and the entry
// of `evicted`, the byte the front pushes out, becomes the head of the back
// (biased 0x80).
struct SseSweep {
    static void leave(uint8_t* biased, uint8_t bound, uint8_t evicted) {
        bumpBelow(biased, bound);
        setEntry(biased, evicted, 0x80);
    }
};

// kIota[v] = v, to tell a block's entries apart by value.
struct Iota {
    alignas(32) uint8_t bytes[kAlphabet];
};
constexpr Iota makeIota() {
    Iota t{};
    for (int v = 0; v < kAlphabet; ++v) t.bytes[v] = static_cast<uint8_t>(v);
    return t;
}
constexpr Iota kIota = makeIota();

#define QOR_TARGET_AVX2 __attribute__((target("avx2,popcnt")))

// 32 entries a step, the evicted entry set in the same pass: a separate
// store into a block the sweep has just written would have the next sweep's
// load wait for both stores.
struct Avx2Sweep {
    QOR_TARGET_AVX2 static void leave(uint8_t* biased, uint8_t bound, uint8_t evicted) {
        const __m256i limit = _mm256_set1_epi8(static_cast<char>(bound));
        const __m256i out = _mm256_set1_epi8(static_cast<char>(evicted));
        const __m256i head = _mm256_set1_epi8(static_cast<char>(0x80));
        for (int k = 0; k < kAlphabet; k += 32) {
            __m256i* const block = reinterpret_cast<__m256i*>(biased + k);
            const __m256i values = _mm256_load_si256(reinterpret_cast<const __m256i*>(kIota.bytes + k));
            __m256i v = _mm256_load_si256(block);
            v = _mm256_sub_epi8(v, _mm256_cmpgt_epi8(limit, v));
            v = _mm256_blendv_epi8(v, head, _mm256_cmpeq_epi8(values, out));
            _mm256_store_si256(block, v);
        }
    }
};

// Coding for a position table that is a permutation (as every state reached
// from the initial one is). The front 16 entries of the list stay in a
// register: finding s there and moving it to the front is a compare and a
// blend, with no trip through memory, and after the block sort almost every
// byte is found there. The other 240 entries are kept as a table of their
// positions behind the front: a byte found there is looked up, not searched
// for, and moving it to the front is one fixed sweep over the table, with no
// branch that depends on how deep the byte was. The table entries of the bytes
// in the front are stale (the sweeps keep moving them, within the range of
// back positions) and never read: the front register tells which bytes those
// are, and a byte pushed out of the front has its entry set.
//
// The lookup of a byte would wait for the sweep just before it to be stored.
// So each call also reads the entry of the byte the caller codes next, before
// its own sweep, and the next call brings that entry up to date from what the
// sweep did (a back position below the bound moved back one; the evicted byte
// is at the head) instead of reading it again.
template <typename Sweep>
class ListCoder {
public:
    explicit ListCoder(const uint8_t* list) {
        front_ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(list));
        for (int p = 0; p < 16; ++p) biased_[list[p]] = 0x80;
        for (int p = 16; p < kAlphabet; ++p) biased_[list[p]] = static_cast<uint8_t>((p - 16) ^ 0x80);
    }
    void copyTo(uint8_t* list) const {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(list), front_);
        bool inFront[kAlphabet] = {};
        for (int p = 0; p < 16; ++p) inFront[list[p]] = true;
        for (int v = 0; v < kAlphabet; ++v)
            if (!inFront[v]) list[16 + (biased_[v] ^ 0x80)] = static_cast<uint8_t>(v);
    }
    // Codes s; `next` is the byte the caller expects to code next (any byte
    // will do, a right guess saves a wait).
    [[gnu::always_inline]] uint8_t code(uint8_t s, uint8_t next) {
        uint8_t entry;
        if (s == aheadFor_)
            entry = s == lastEvicted_
                        ? 0x80
                        : static_cast<uint8_t>(ahead_ + (static_cast<int8_t>(ahead_) < lastBound_ ? 1 : 0));
        else
            entry = biased_[s];
        ahead_ = biased_[next];
        aheadFor_ = next;
        const __m128i hit = _mm_cmpeq_epi8(front_, _mm_set1_epi8(static_cast<char>(s)));
        const int hits = _mm_movemask_epi8(hit);
        if (hits != 0) {
            // Bytes 0..p, p the hit: in each 8-byte half the hit and the bytes
            // below it (or the whole half, if the hit is not in it), the upper
            // half only if the lower one holds no hit.
            const __m128i zero = _mm_setzero_si128();
            const __m128i halves = _mm_or_si128(hit, _mm_sub_epi64(hit, _mm_set1_epi64x(1)));
            const __m128i zeroWords = _mm_cmpeq_epi32(hit, zero);
            const __m128i zeroHalves = _mm_and_si128(zeroWords, _mm_shuffle_epi32(zeroWords, _MM_SHUFFLE(2, 3, 0, 1)));
            const __m128i keep = _mm_or_si128(_mm_shuffle_epi32(zeroHalves, _MM_SHUFFLE(0, 0, 0, 0)),
                                              _mm_set_epi32(0, 0, -1, -1));
            const __m128i through = _mm_and_si128(halves, keep);
            front_ = _mm_or_si128(_mm_or_si128(_mm_and_si128(through, _mm_slli_si128(front_, 1)),
                                               _mm_andnot_si128(through, front_)),
                                  _mm_cvtsi32_si128(s));
            lastBound_ = -128;  // nothing in the back moved
            lastEvicted_ = -1;
            return static_cast<uint8_t>(__builtin_ctz(static_cast<unsigned>(hits)));
        }
        // Every value behind the front and ahead of s moves back one place; the
        // last front entry comes in at the head of the back, and s leaves it.
        const uint8_t evicted = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(front_, 15)));
        Sweep::leave(biased_, entry, evicted);
        lastBound_ = static_cast<int8_t>(entry);
        lastEvicted_ = evicted;
        front_ = _mm_or_si128(_mm_slli_si128(front_, 1), _mm_cvtsi32_si128(s));
        return static_cast<uint8_t>((entry ^ 0x80) + 16);
    }

private:
    __m128i front_;
    // The entry of aheadFor_ as it was before the last call's sweep, and what
    // that sweep did: its bound (biased, signed) and the byte it evicted.
    int aheadFor_ = -1;
    uint8_t ahead_ = 0;
    int lastBound_ = -128;
    int lastEvicted_ = -1;
    alignas(32) uint8_t biased_[kAlphabet];
};

// A byte equal to the one before is at position 0 and codes as 0, changing
// nothing; after the block sort most bytes are. So the input goes in windows of
// 16: the window is coded as zeros, and only the bytes that differ from the one
// before go through the coder. The input is read before the window is written,
// as src may equal dst.
template <typename Coder>
[[gnu::always_inline]] inline void codeWindows(const uint8_t* src, uint8_t* dst, int32_t len, Coder& coder) {
    int32_t i = 0;
    uint8_t previous = src[0];
    dst[0] = coder.code(previous, src[len > 1 ? 1 : 0]);
    for (i = 1; i + 16 <= len; i += 16) {
        alignas(16) uint8_t window[17];
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_store_si128(reinterpret_cast<__m128i*>(window), bytes);
        window[16] = src[i + 16 < len ? i + 16 : i];
        const __m128i before = _mm_or_si128(_mm_slli_si128(bytes, 1), _mm_cvtsi32_si128(previous));
        uint32_t changes = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, before))) & 0xFFFF;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_setzero_si128());
        while (changes != 0) {
            const int k = __builtin_ctz(changes);
            changes &= changes - 1;
            dst[i + k] = coder.code(window[k], window[changes != 0 ? __builtin_ctz(changes) : 16]);
        }
        previous = window[15];
    }
    for (; i < len; ++i) dst[i] = coder.code(src[i], src[i + 1 < len ? i + 1 : i]);
}

// compact[m]: the indices of the set bits of m in order; expand[m][k]: for a
// set bit k, its rank among the set bits of m, else 0x80 (a shuffle gives 0).
struct ShuffleTables {
    alignas(8) uint8_t compact[256][8];
    alignas(8) uint8_t expand[256][8];
};
constexpr ShuffleTables makeShuffleTables() {
    ShuffleTables t{};
    for (int m = 0; m < 256; ++m) {
        int rank = 0;
        for (int k = 0; k < 8; ++k) {
            t.compact[m][k] = 0x80;
            t.expand[m][k] = 0x80;
        }
        for (int k = 0; k < 8; ++k)
            if (m >> k & 1) {
                t.compact[m][rank] = static_cast<uint8_t>(k);
                t.expand[m][k] = static_cast<uint8_t>(rank++);
            }
    }
    return t;
}
constexpr ShuffleTables kShuffle = makeShuffleTables();

// The shuffle control for a 16-bit mask from the two 8-entry rows of `rows`,
// the upper row's entries raised by `upper`.
QOR_TARGET_AVX2 inline __m128i shuffleControl(const uint8_t (*rows)[8], uint32_t mask, int upper) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[mask & 0xFF])),
                              _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[mask >> 8])),
                                           _mm_set1_epi8(static_cast<char>(upper))));
}

// The windows of codeWindows, a piece of up to kPiece bytes at a time in three
// passes: the bytes that differ from the one before are gathered by shuffles
// (and each window's mask kept), then coded in one run in which the coder
// always knows the byte that comes next, then spread back over their windows
// with zeros between them. No branch depends on how many bytes of a window
// change.
constexpr int kPiece = 4096;

template <typename Coder>
QOR_TARGET_AVX2 void codePieces(const uint8_t* src, uint8_t* dst, int32_t len, Coder& coder) {
    alignas(16) uint8_t changed[kPiece + 16];
    alignas(16) uint8_t codes[kPiece + 16];
    uint16_t masks[kPiece / 16];
    uint8_t previous = src[0];
    dst[0] = coder.code(previous, src[len > 1 ? 1 : 0]);
    int32_t i = 1;
    while (i + 16 <= len) {
        const int windows = std::min((len - i) / 16, kPiece / 16);
        const int32_t end = i + 16 * windows;
        int count = 0;
        __m128i before0 = _mm_cvtsi32_si128(previous);
        for (int w = 0; w < windows; ++w) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16 * w));
            const __m128i before = _mm_or_si128(_mm_slli_si128(bytes, 1), before0);
            before0 = _mm_srli_si128(bytes, 15);
            const uint32_t mask = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, before))) & 0xFFFF;
            masks[w] = static_cast<uint16_t>(mask);
            const __m128i packed = _mm_shuffle_epi8(bytes, shuffleControl(kShuffle.compact, mask, 8));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(changed + count), packed);
            count += __builtin_popcount(mask & 0xFF);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(changed + count), _mm_srli_si128(packed, 8));
            count += __builtin_popcount(mask >> 8);
        }
        previous = src[end - 1];
        changed[count] = src[end < len ? end : end - 1];
        for (int j = 0; j < count; ++j) codes[j] = coder.code(changed[j], changed[j + 1]);
        for (int w = 0, used = 0; w < windows; ++w) {
            const uint32_t mask = masks[w];
            const int lower = __builtin_popcount(mask & 0xFF);
            const __m128i some = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + used));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16 * w),
                             _mm_shuffle_epi8(some, shuffleControl(kShuffle.expand, mask, lower)));
            used += lower + __builtin_popcount(mask >> 8);
        }
        i = end;
    }
    for (; i < len; ++i) dst[i] = coder.code(src[i], src[i + 1 < len ? i + 1 : i]);
}

// The list of a position table, or false if the table is no permutation.
bool listOf(const uint8_t* state, uint8_t* list) {
    bool seen[kAlphabet] = {};
    for (int v = 0; v < kAlphabet; ++v) {
        if (seen[state[v]]) return false;
        seen[state[v]] = true;
        list[state[v]] = static_cast<uint8_t>(v);
    }
    return true;
}

void positionsOf(const uint8_t* list, uint8_t* state) {
    for (int p = 0; p < kAlphabet; ++p) state[list[p]] = static_cast<uint8_t>(p);
}

void mtfForwardSweep(const uint8_t* src, uint8_t* dst, int32_t len, uint8_t* state) {
    SweepCoder coder(state);
    codeWindows(src, dst, len, coder);
    coder.copyTo(state);
}

QOR_TARGET_AVX2 void codeListAvx2(const uint8_t* src, uint8_t* dst, int32_t len, uint8_t* list) {
    ListCoder<Avx2Sweep> coder(list);
    codePieces(src, dst, len, coder);
    coder.copyTo(list);
}

}  // namespace

void mtfForwardBaseline(const uint8_t* src, uint8_t* dst, int32_t len, uint8_t* state) {
    uint8_t list[kAlphabet];
    if (!listOf(state, list)) return mtfForwardSweep(src, dst, len, state);
    ListCoder<SseSweep> coder(list);
    codeWindows(src, dst, len, coder);
    coder.copyTo(list);
    positionsOf(list, state);
}

bool mtfForwardAvx2Available() { return core::cpuHasAvx2() && __builtin_cpu_supports("popcnt"); }

void mtfForwardAvx2(const uint8_t* src, uint8_t* dst, int32_t len, uint8_t* state) {
    uint8_t list[kAlphabet];
    if (!listOf(state, list)) return mtfForwardSweep(src, dst, len, state);
    codeListAvx2(src, dst, len, list);
    positionsOf(list, state);
}

namespace {

void mtfForward(const uint8_t* src, uint8_t* dst, int32_t len, uint8_t* state) {
    if (mtfForwardAvx2Available())
        mtfForwardAvx2(src, dst, len, state);
    else
        mtfForwardBaseline(src, dst, len, state);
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
    // With every value in use the map is the identity.
    bool identity = true;
    for (int c = 0; c < kAlphabet; ++c) identity = identity && map[c] == c;
    if (!identity)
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
