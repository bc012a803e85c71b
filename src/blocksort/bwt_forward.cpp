// Forward Burrows-Wheeler transform: the last column of the sorted cyclic
// rotations of a block, and the row of the unrotated block (primary index).
//
// Blocks of 100 bytes or more take the bucket strategy. Rotations are bucketed by
// their first two bytes. Each position is typed S (its rotation is smaller than
// the next one) or L (larger). Only the S positions whose successor is L are
// sorted by comparison, and only in buckets (a, b) with a < b, where they all
// sit; their first two bytes are never compared since the bucket already fixes
// them. Two linear passes then derive every other position from a sorted one:
// walking the S buckets from the top down places each S predecessor at the end
// of its bucket, and walking everything from the bottom up places each L
// predecessor at the front of its row. Each pass writes the last column of the
// positions of its own type on the way.
//
// Comparison sorting runs under a work limit. When a very repetitive block uses
// it up, the caller's choice decides: give up with a warning, or start again
// with prefix doubling, whose cost does not depend on repetition. Small blocks
// sort all their rotations with the range sorter under the same kind of limit.
//
// All scratch lives in the caller's buffer, laid out from its first 64-byte
// boundary (sizes in bytes):
//   bucket strategy:  doubled block 2n | pair-start table 65,536 x 4 |
//                     pair-boundary table 65,537 x 4 | rotation index 4n,
//                     each region on a 64-byte boundary: 6n + 524,484 in all;
//   prefix doubling:  doubled block 2n | four arrays of 4n on 8-byte boundaries,
//                     at most 63 + 2n + 7 + 16n, within 18n + 80;
//   small blocks:     doubled block 2n | rotation index 4n on an 8-byte boundary,
//                     at most 6n + 70, which fits even the doubling size of the
//                     tiniest blocks (18n + 80 for n = 1).
#include <emmintrin.h>

#include <cstring>

#include "blocksort/bwt_sort.h"
#include "core/api.h"
#include "core/bytes.h"
#include "core/memory.h"

namespace qorzp::blocksort {
namespace {

using core::load64;

constexpr uint32_t kSmallBlockLimit = 100;  // blocks below this size sort all rotations directly
constexpr uint32_t kPairs = 65536;          // bucket per (first byte, second byte)
// Slots ahead at which the induced passes prefetch the byte before a position
// (the slot's entry may not be final yet; a stale hint costs nothing). Runs of
// one byte interleave their positions over the whole row, so the bytes come
// from the second-level cache at best: the hint goes out well ahead.
constexpr uint32_t kPrefetchDistance = 64;

// Buffer terms reported by the size queries, in 32-bit arithmetic:
// 64 alignment slack + 2n + 64 + 262,144 + 262,148 + 64 + 4n.
constexpr uint32_t bucketBufferSize(uint32_t n) { return 6 * n + 524484; }
// Doubled block and four 4n arrays, plus alignment slack.
constexpr uint32_t doublingBufferSize(uint32_t n) { return 18 * n + 80; }
constexpr uint32_t largerBufferSize(uint32_t n) {
    return static_cast<int32_t>(bucketBufferSize(n)) > static_cast<int32_t>(doublingBufferSize(n))
               ? bucketBufferSize(n)
               : doublingBufferSize(n);
}
static_assert(largerBufferSize(100) == 525084 && largerBufferSize(50000) == 900080);

// Largest block whose work buffer, doubling sorter included, has a size that is
// a positive signed 32-bit number. Beyond it the size formulas wrap around and
// would report a buffer too small for the sort, so such blocks are refused.
constexpr uint32_t kLargestBlock = 119304642;
static_assert(uint64_t{18} * kLargestBlock + 80 <= 0x7FFFFFFF && uint64_t{18} * (kLargestBlock + 1) + 80 > 0x7FFFFFFF);

enum class SortMode : uint32_t {
    limitedOrWarn = 0,    // bucket strategy under the limit, else qorStatusSortLimitReached
    unlimited = 1,        // bucket strategy without a limit
    doublingOnly = 2,     // prefix doubling
    limitedOrDouble = 3,  // bucket strategy under the limit, else prefix doubling
};

inline uint8_t* alignUp(uint8_t* p, uintptr_t alignment) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<uint8_t*>((v + alignment - 1) & ~(alignment - 1));
}

// Copies the block twice into the start of the buffer and returns the copy.
uint8_t* doubleBlock(const uint8_t* src, uint32_t n, uint8_t* buffer) {
    uint8_t* doubled = alignUp(buffer, 64);
    core::copyBytes(src, doubled, static_cast<int32_t>(n));
    core::copyBytes(src, doubled + n, static_cast<int32_t>(n));
    return doubled;
}

// Arrays placed after the doubled block, 8-byte aligned (the doubling sorter
// uses two of its arrays as one of 64-bit words for a while).
inline uint32_t* arraysAfter(uint8_t* doubled, uint32_t n) {
    return reinterpret_cast<uint32_t*>(alignUp(doubled + 2 * static_cast<size_t>(n), 8));
}

void copyUnchanged(const uint8_t* doubled, uint32_t n, uint8_t* dst, int32_t* primaryIndex) {
    core::copyBytes(doubled, dst, static_cast<int32_t>(n));
    *primaryIndex = 0;
}

// Sorts the whole block by prefix doubling and writes the output.
void transformByDoubling(uint8_t* doubled, uint32_t n, uint8_t* dst, int32_t* primaryIndex) {
    uint32_t* arrays = arraysAfter(doubled, n);
    const DoublingArrays a = {arrays, reinterpret_cast<int32_t*>(arrays + n), arrays + 2 * size_t{n},
                              arrays + 3 * size_t{n}};
    if (!doublingSort(doubled, n, a)) {
        copyUnchanged(doubled, n, dst, primaryIndex);
        return;
    }
    emitLastColumn(doubled, n, a.index, dst, primaryIndex);
}

// Blocks below 100 bytes: range sort of every rotation, prefix doubling if the
// limit runs out.
void transformSmall(uint8_t* doubled, uint32_t n, uint8_t* dst, int32_t* primaryIndex, int64_t limit) {
    uint32_t* index = arraysAfter(doubled, n);
    for (uint32_t i = 0; i < n; ++i) index[i] = i;
    WorkLimit work{limit};
    if (!rangeSort(doubled, n, index, 0, static_cast<int64_t>(n) - 1, 0, SpillArea{nullptr, 0}, work)) {
        transformByDoubling(doubled, n, dst, primaryIndex);
        return;
    }
    emitLastColumn(doubled, n, index, dst, primaryIndex);
}

// Bits of 64 positions base..base+63: bit i set where T[base + i] < T[base + i + 1]
// (*less) or where the two are equal (*equal). Reads T[base .. base + 64].
inline void compareNext(const uint8_t* t, uint32_t base, uint64_t* less, uint64_t* equal) {
    uint64_t lt = 0, eq = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + base + 16 * part));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + base + 16 * part + 1));
        const __m128i same = _mm_cmpeq_epi8(a, b);
        const __m128i notAbove = _mm_cmpeq_epi8(_mm_min_epu8(a, b), a);  // a <= b
        eq |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(same))) << (16 * part);
        lt |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(same, notAbove))))
              << (16 * part);
    }
    *less = lt;
    *equal = eq;
}

// Types of 64 positions from the bits of compareNext and the type of the
// position above the top bit (as bit `top`, bits above it clear): a position is
// S where its byte is below the next one, or equal to it with the next position
// S. The equal runs pass the type down in six doubling steps.
inline uint64_t typesOf(uint64_t less, uint64_t equal) {
    uint64_t s = less, pass = equal;
    for (int step = 1; step < 64; step *= 2) {
        s |= pass & (s >> step);
        pass &= pass >> step;
    }
    return s;
}

// Bit i of x moved to bit 63 - i.
inline uint64_t mirrored(uint64_t x) {
    x = __builtin_bswap64(x);
    x = (x >> 4 & 0x0F0F0F0F0F0F0F0Full) | (x & 0x0F0F0F0F0F0F0F0Full) << 4;
    x = (x >> 2 & 0x3333333333333333ull) | (x & 0x3333333333333333ull) << 2;
    return (x >> 1 & 0x5555555555555555ull) | (x & 0x5555555555555555ull) << 1;
}

// Types every position (S: its rotation is smaller than the next one) from the
// top down, 64 at a time, and stores each S position followed by an L position
// at the front of its bucket (a, b), a < b, in falling position order.
// successorS is the type of position 0 (the one after n - 1). Needs n >= 64
// (the doubled block then holds every byte read).
void storeStarPositions(const uint8_t* t, uint32_t n, bool successorS, uint32_t* pairStart, uint32_t* index) {
    uint32_t base = (n - 1) & ~63u;
    uint32_t top = n - base;  // positions in the topmost group, 1..64
    uint64_t above = successorS ? 1 : 0;
    for (;;) {
        uint64_t less, equal;
        compareNext(t, base, &less, &equal);
        uint64_t types, stars;
        if (top == 64) {
            types = typesOf(less | (equal & (above << 63)), equal);
            stars = types & ~((types >> 1) | (above << 63));
        } else {
            const uint64_t inside = (uint64_t{1} << top) - 1;
            types = typesOf((less & inside) | (above << top), equal & inside);
            stars = types & ~(types >> 1) & inside;
        }
        // Taken from the top position down, as the lowest bit of the mirrored
        // mask: clearing that bit is the only step from one star to the next.
        for (uint64_t fromTop = mirrored(stars); fromTop != 0; fromTop &= fromTop - 1) {
            const uint32_t i = base + 63 - static_cast<uint32_t>(__builtin_ctzll(fromTop));
            index[pairStart[(uint32_t{t[i]} << 8) | t[i + 1]]++] = i;
        }
        if (base == 0) break;
        above = types & 1;
        base -= 64;
        top = 64;
    }
}

// One row a of the type S pass: walks down from slot rowLast to the end of
// bucket (a, a), which follows as it fills, and returns where that end is.
// The end is kept in a register: a run of byte a would otherwise chain every
// store and every step through memory. Every slot visited is final, so its
// last column byte, read here anyway, is written here too (and the primary
// index noted). kNearStart: the row starts below slot kPrefetchDistance, so
// the prefetch needs a bound.
template <bool kNearStart>
inline uint32_t walkTypeS(const uint8_t* t, uint32_t n, uint32_t* index, uint32_t* pairBound, uint8_t* dst,
                          int32_t* primaryIndex, uint32_t a, uint32_t rowLast, uint32_t walkEnd) {
    const uint8_t* const before = t + n - 1;  // before[p] = T[p - 1], T[n - 1] for p = 0
    for (uint32_t slot = rowLast; slot > walkEnd;) {
        --slot;
        // The predecessor bytes are scattered over the block: ask for them
        // well before they are needed.
        if (!kNearStart || slot >= kPrefetchDistance) __builtin_prefetch(before + index[slot - kPrefetchDistance]);
        const uint32_t p = index[slot];
        const uint32_t c = before[p];
        dst[slot] = static_cast<uint8_t>(c);
        if (p == 0) *primaryIndex = static_cast<int32_t>(slot);
        if (c == a) {
            index[--walkEnd] = p == 0 ? n - 1 : p - 1;
        } else if (c < a) {
            uint32_t& bucketEnd = pairBound[(c << 8) | (a + 1)];
            index[--bucketEnd] = p == 0 ? n - 1 : p - 1;
        }
    }
    return walkEnd;
}

// The type L pass over one row: its type L part, at the front, is read and
// its last column written; its type S part, whose last column the type S pass
// wrote, only hands on the type L predecessors (bytes above the row's).
struct InducedL {
    const uint8_t* t;
    uint32_t n;
    uint32_t* index;
    uint32_t* pairStart;
    uint8_t* dst;
    int32_t* primaryIndex;

    static uint32_t before(uint32_t p, uint32_t n) { return p == 0 ? n - 1 : p - 1; }

    // kNearEnd: the row ends within kPrefetchDistance of the array's end, so
    // the prefetch needs a bound.
    template <bool kNearEnd>
    void row(uint32_t c, uint32_t slot, uint32_t rowEnd) const {
        const uint8_t* const previous = t + n - 1;  // previous[p] = T[p - 1], T[n - 1] for p = 0
        // Next free slot of the row itself, in a register for the same reason
        // as the type S walk's lower end: it is also this loop's bound.
        uint32_t ownNext = pairStart[c << 8];
        for (; slot < rowEnd && slot < ownNext; ++slot) {
            if (!kNearEnd || slot + kPrefetchDistance < n)
                __builtin_prefetch(previous + index[slot + kPrefetchDistance]);
            const uint32_t p = index[slot];
            if (p == 0) *primaryIndex = static_cast<int32_t>(slot);
            const uint32_t byte = previous[p];
            dst[slot] = static_cast<uint8_t>(byte);
            if (byte == c)
                index[ownNext++] = before(p, n);
            else if (byte > c)
                index[pairStart[byte << 8]++] = before(p, n);
        }
        pairStart[c << 8] = ownNext;
        handOnAbove(c, slot, rowEnd);
    }

    // Type S part: predecessors whose byte is above c, found 16 last column
    // bytes at a time (a run of byte c has none), stored in slot order.
    void handOnAbove(uint32_t c, uint32_t slot, uint32_t rowEnd) const {
        const __m128i floor = _mm_set1_epi8(static_cast<char>(c));
        const auto store = [&](uint32_t at) {
            index[pairStart[uint32_t{dst[at]} << 8]++] = before(index[at], n);
        };
        for (; slot + 16 <= rowEnd; slot += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + slot));
            // Zero where the byte is at most c.
            const __m128i excess = _mm_subs_epu8(bytes, floor);
            uint32_t above = 0xFFFFu ^ static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(excess, _mm_setzero_si128())));
            while (above != 0) {
                store(slot + static_cast<uint32_t>(__builtin_ctz(above)));
                above &= above - 1;
            }
        }
        for (; slot < rowEnd; ++slot)
            if (dst[slot] > c) store(slot);
    }
};

// How the bucket strategy may treat the output before it writes it.
enum class OutputUse {
    untouched,  // it must stay unwritten if the limit runs out
    scratch,    // it is written in full in any case: until the passes, the sorts may use it
};

// The bucket strategy. Returns false when the work limit ran out; dst is then
// unwritten unless the caller let the sorts use it.
bool transformByBuckets(uint8_t* doubled, uint32_t n, uint8_t* dst, int32_t* primaryIndex, WorkLimit& work,
                        OutputUse output) {
    const uint8_t* const t = doubled;
    uint32_t* const pairStart = reinterpret_cast<uint32_t*>(alignUp(doubled + 2 * size_t{n}, 64));
    uint32_t* const pairBound = pairStart + kPairs;  // 65,537 entries; the last ends row 255
    uint32_t* const index = reinterpret_cast<uint32_t*>(alignUp(reinterpret_cast<uint8_t*>(pairBound + kPairs + 1), 64));
    const bool limited = work.remaining >= 0;

    // Count cyclic byte pairs, then turn the counts into bucket starts. Even and
    // odd positions count in separate tables (the pair-start table is free until
    // the starts are copied there): in a run of one pair, every count would
    // otherwise wait for the one before. Eight positions inside a run of one
    // byte count in a single step.
    core::zeroFill(pairBound, static_cast<int32_t>((kPairs + 1) * sizeof(uint32_t)));
    core::zeroFill(pairStart, static_cast<int32_t>(kPairs * sizeof(uint32_t)));
    const auto pairAt = [t](uint32_t i) { return (uint32_t{t[i]} << 8) | t[i + 1]; };
    uint32_t at = 0;
    for (; at + 8 < n; at += 8) {  // reads up to t[at + 8], inside the doubled block
        if (load64(t + at) == load64(t + at + 1)) {
            pairBound[pairAt(at)] += 8;
            continue;
        }
        for (uint32_t i = at; i < at + 8; i += 2) {
            ++pairBound[pairAt(i)];
            ++pairStart[pairAt(i + 1)];
        }
    }
    for (; at < n; ++at) ++pairBound[pairAt(at)];
    int first = -1, last = 0;
    uint32_t sum = 0;
    for (uint32_t pair = 0; pair < kPairs; ++pair) {
        const uint32_t count = pairBound[pair] + pairStart[pair];
        if (count != 0) {
            if (first < 0) first = static_cast<int>(pair >> 8);
            last = static_cast<int>(pair >> 8);
        }
        pairBound[pair] = sum;
        sum += count;
    }
    pairBound[(last + 1) << 8] = n;
    if (first == last) {  // one byte value repeated: every rotation is the same
        copyUnchanged(doubled, n, dst, primaryIndex);
        return true;
    }
    core::copyBytes(pairBound + (first << 8), pairStart + (first << 8),
                    static_cast<int32_t>((last - first + 1) * 256 * sizeof(uint32_t)));

    // Type of position 0: compare rotation 0 with rotation 1, i.e. T[0] with the
    // first following byte that differs from it.
    uint32_t k = 1;
    while (t[k] == t[0]) ++k;
    storeStarPositions(t, n, t[k] > t[0], pairStart, index);

    // Sort the stored positions of every bucket (a, b), a < b, past their first
    // two bytes. Until the induced passes, the front of each row, buckets (a, b)
    // with b <= a, holds no sorted position; the largest such stretch serves the
    // sorts as spill area.
    SpillArea spill{index, 0};
    for (int a = first; a <= last; ++a) {
        const uint32_t rowFirst = pairBound[static_cast<uint32_t>(a) << 8];
        const uint32_t freeEnd = a < 255 ? pairBound[(static_cast<uint32_t>(a) << 8) | static_cast<uint32_t>(a + 1)]
                                         : pairBound[static_cast<uint32_t>(a + 1) << 8];
        if (freeEnd - rowFirst > spill.entries) spill = {index + rowFirst, freeEnd - rowFirst};
    }
    if (output == OutputUse::scratch) {
        uint8_t* const words = alignUp(dst, 8);
        spill.words = reinterpret_cast<uint64_t*>(words);
        spill.wordCount = static_cast<int64_t>(dst + n >= words ? (dst + n - words) / 8 : 0);
    }
    for (int a = first; a < last; ++a) {
        for (int b = a + 1; b <= last; ++b) {
            const uint32_t bucket = (static_cast<uint32_t>(a) << 8) | static_cast<uint32_t>(b);
            const uint32_t lo = pairBound[bucket];
            const uint32_t count = pairStart[bucket] - lo;
            if (count < 2) continue;
            rangeSort(t, n, index, lo, static_cast<int64_t>(lo) + count - 1, 2, spill, work);
            if (limited && work.remaining < 0) return false;
        }
    }

    // Type S, top down, writing the last column of the type S positions: each
    // visited S position's predecessor j, if T[j] <= a, is S and goes to the end
    // of bucket (T[j], a). The lower end of the walk follows bucket (a, a) down
    // as it fills.
    for (int a = last - 1; a >= first; --a) {
        const uint32_t row = static_cast<uint32_t>(a);
        const uint32_t rowLast = pairBound[(row + 1) << 8];
        uint32_t* const ownEnd = &pairBound[(row << 8) | (row + 1)];
        // The walk stays inside the row: where the row starts far enough up,
        // the slots prefetched from are never below the index array.
        if (pairBound[row << 8] >= kPrefetchDistance)
            *ownEnd = walkTypeS<false>(t, n, index, pairBound, dst, primaryIndex, row, rowLast, *ownEnd);
        else
            *ownEnd = walkTypeS<true>(t, n, index, pairBound, dst, primaryIndex, row, rowLast, *ownEnd);
    }

    // Type L, bottom up, writing the rest of the last column: each visited position's
    // predecessor j with T[j] >= c goes to the front of row T[j]. The row's type L
    // part comes first and is complete when the walk leaves it (its next free
    // slot then meets the walk). In the type S part that follows, a predecessor
    // with T[j] = c is type S too and would land on a slot of row c already
    // visited, so only T[j] > c is stored there: a long run of one byte then
    // does not chain its stores through the row's next free slot.
    for (int c = first; c <= last; ++c) {
        const uint32_t row = static_cast<uint32_t>(c);
        const uint32_t rowFirst = pairBound[row << 8];
        const uint32_t rowEnd = pairBound[(row + 1) << 8];
        const InducedL pass{t, n, index, pairStart, dst, primaryIndex};
        // Slots are prefetched from up to the end of the index array, so only
        // the last rows need the bound.
        if (rowEnd + kPrefetchDistance <= n)
            pass.row<false>(row, rowFirst, rowEnd);
        else
            pass.row<true>(row, rowFirst, rowEnd);
    }
    return true;
}

// Work limit of the range sorts: per byte of block, 100 (or 110 for small blocks
// in the standard entry point) below 99,900 bytes and 25 from there on.
int64_t workLimitFor(uint32_t n, bool standardEntry) {
    if (n < kSmallBlockLimit) return int64_t{standardEntry ? 110 : 100} * n;
    return int64_t{n < 99900 ? 100 : 25} * n;
}

QorStatus forwardStandard(const uint8_t* src, uint8_t* dst, uint32_t n, int32_t* primaryIndex, uint8_t* buffer) {
    uint8_t* doubled = doubleBlock(src, n, buffer);
    if (n < kSmallBlockLimit) {
        transformSmall(doubled, n, dst, primaryIndex, workLimitFor(n, true));
        return qorStatusOk;
    }
    WorkLimit work{workLimitFor(n, true)};
    if (!transformByBuckets(doubled, n, dst, primaryIndex, work, OutputUse::scratch))
        transformByDoubling(doubled, n, dst, primaryIndex);
    return qorStatusOk;
}

QorStatus forwardSelected(const uint8_t* src, uint8_t* dst, uint32_t n, int32_t* primaryIndex, uint8_t* buffer,
                          uint32_t sortMode) {
    if (n < kSmallBlockLimit) {
        uint8_t* doubled = doubleBlock(src, n, buffer);
        transformSmall(doubled, n, dst, primaryIndex, workLimitFor(n, false));
        return qorStatusOk;
    }
    if (sortMode > static_cast<uint32_t>(SortMode::limitedOrDouble)) return qorStatusOk;
    uint8_t* doubled = doubleBlock(src, n, buffer);
    switch (static_cast<SortMode>(sortMode)) {
        case SortMode::doublingOnly:
            transformByDoubling(doubled, n, dst, primaryIndex);
            return qorStatusOk;
        case SortMode::unlimited: {
            WorkLimit work{-1};
            transformByBuckets(doubled, n, dst, primaryIndex, work, OutputUse::scratch);
            return qorStatusOk;
        }
        case SortMode::limitedOrWarn: {
            WorkLimit work{workLimitFor(n, false)};
            return transformByBuckets(doubled, n, dst, primaryIndex, work, OutputUse::untouched) ? qorStatusOk
                                                                           : qorStatusSortLimitReached;
        }
        case SortMode::limitedOrDouble: {
            WorkLimit work{workLimitFor(n, false)};
            if (!transformByBuckets(doubled, n, dst, primaryIndex, work, OutputUse::scratch))
                transformByDoubling(doubled, n, dst, primaryIndex);
            return qorStatusOk;
        }
    }
    return qorStatusOk;
}

uint32_t bufferSizeFor(uint32_t n) { return largerBufferSize(n); }

bool selectSortBufferSize(uint32_t n, uint32_t sortMode, uint32_t* size) {
    switch (sortMode) {
        case 0:
        case 1: *size = bucketBufferSize(n); return true;
        case 2: *size = doublingBufferSize(n); return true;
        case 3: *size = largerBufferSize(n); return true;
        default: return false;
    }
}

}  // namespace
}  // namespace qorzp::blocksort

using namespace qorzp::blocksort;

QORZP_EXPORT QorStatus qorsBWTFwdGetSize_8u(int32_t n, uint32_t* pSize) {
    QOR_REQUIRE_NOT_NULL(pSize);
    QOR_REQUIRE(n >= 1 && static_cast<uint32_t>(n) <= kLargestBlock, qorStatusBadSize);
    *pSize = bufferSizeFor(static_cast<uint32_t>(n));
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsBWTFwdGetBufSize_SelectSort_8u(uint32_t n, uint32_t* pSize, uint32_t sortMode) {
    QOR_REQUIRE_NOT_NULL(pSize);
    QOR_REQUIRE(n != 0 && n <= kLargestBlock, qorStatusBadSize);
    // An unknown mode is not an error; the size is simply left as it was.
    selectSortBufferSize(n, sortMode, pSize);
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsBWTFwd_8u(const uint8_t* pSrc, uint8_t* pDst, int32_t n, int32_t* pIndex,
                                     uint8_t* pBuffer) {
    QOR_REQUIRE_NOT_NULL(pSrc, pDst, pIndex, pBuffer);
    QOR_REQUIRE(n >= 1 && static_cast<uint32_t>(n) <= kLargestBlock, qorStatusBadSize);
    return forwardStandard(pSrc, pDst, static_cast<uint32_t>(n), pIndex, pBuffer);
}

QORZP_EXPORT QorStatus qorsBWTFwd_SelectSort_8u(const uint8_t* pSrc, uint8_t* pDst, uint32_t n, int32_t* pIndex,
                                                uint8_t* pBuffer, uint32_t sortMode) {
    QOR_REQUIRE_NOT_NULL(pSrc, pDst, pIndex, pBuffer);
    QOR_REQUIRE(n != 0 && n <= kLargestBlock, qorStatusBadSize);
    return forwardSelected(pSrc, pDst, n, pIndex, pBuffer, sortMode);
}
