// Range sorter of the forward transform: multikey (three-way radix) quicksort of
// rotation starts that already agree in their first `depth` bytes, finished by a
// Shell sort for small ranges and for deep ones.
//
// Partitioning looks at one byte per level while the shared prefix is short and
// at four bytes (one big-endian word) per level from depth 6 on, so long common
// prefixes cost a quarter of the passes. Once the depth reaches 14 the remaining
// ranges are usually small, and a Shell sort with full rotation comparisons
// finishes them; those comparisons are charged to the work limit, which is what
// stops a very repetitive block from taking quadratic time (the caller then
// switches to prefix doubling). With the limit switched off, partitioning goes
// on at any depth.
#include <immintrin.h>

#include <cstring>

#include "blocksort/bwt_sort.h"
#include "core/bytes.h"
#include "core/cpu.h"

namespace qorzp::blocksort {

using core::load64;

namespace {

// Ranges of at least this many entries are partitioned; smaller ones go to the
// Shell sort.
constexpr int64_t kPartitionMinEntries = 12;
// Past this depth, ranges are Shell-sorted under the work limit.
constexpr uint32_t kShellSortDepth = 14;
// From this depth on, partition keys are 4-byte words.
constexpr uint32_t kWordKeyDepth = 6;

// Gap sequence of the Shell sort: nine fixed gaps, then each three times the one
// before, closed by the largest signed 32-bit value.
struct GapTable {
    int64_t gap[22];
};
constexpr GapTable makeGaps() {
    GapTable t{};
    const int64_t fixed[9] = {1, 4, 10, 23, 57, 132, 301, 701, 1750};
    for (int i = 0; i < 9; ++i) t.gap[i] = fixed[i];
    for (int i = 9; i < 21; ++i) t.gap[i] = t.gap[i - 1] * 3;
    t.gap[21] = 2147483647;
    return t;
}
constexpr GapTable kGaps = makeGaps();
static_assert(kGaps.gap[9] == 5250 && kGaps.gap[20] == 930021750);

inline uint32_t loadBigEndian32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

// Partition key of rotation p at depth d (d < n): one byte below depth 6, else
// the four bytes at d..d+3 (cyclically) as a big-endian word.
inline uint32_t keyAt(const uint8_t* doubled, uint32_t n, uint32_t p, uint32_t d) {
    if (d < kWordKeyDepth) return doubled[p + d];
    uint32_t q = p + d;
    if (q >= n) q -= n;  // q + 3 < n + 3 <= 2n: inside the doubled block
    return loadBigEndian32(doubled + q);
}

// Compares `len` bytes of two rotations. *charged receives the bytes found equal
// before the deciding difference, counted in whole words over the part that is
// compared word by word (len rounded down to a multiple of 4) and byte by byte in
// the tail; a full match charges len.
inline int compareRotations(const uint8_t* a, const uint8_t* b, uint32_t len, uint32_t* charged) {
    uint32_t i = 0;
    while (i + 8 <= len) {
        const uint64_t x = load64(a + i) ^ load64(b + i);
        if (x != 0) {
            i += static_cast<uint32_t>(__builtin_ctzll(x)) >> 3;
            goto differ;
        }
        i += 8;
    }
    while (i < len) {
        if (a[i] != b[i]) goto differ;
        ++i;
    }
    *charged = len;
    return 0;
differ:
    *charged = i < (len & ~3u) ? (i & ~3u) : i;
    return a[i] < b[i] ? -1 : 1;
}

// Gapped insertion sorts of entry[0..count), ordered by compare(a, b, &charged)
// (below, at or above zero as rotation a sorts before, with or after b; charged
// as compareRotations does). Returns false as soon as the limit goes negative
// (the entry being moved is put back first, so the range stays a permutation).
template <typename Entry, typename Compare>
bool gappedInsertionSorts(Entry* entry, int64_t count, Compare compare, WorkLimit& limit) {
    const int64_t span = count - 1;
    if (span < 1) return true;
    const bool charging = limit.remaining >= 0;
    int g = 0;
    while (g + 1 < 22 && kGaps.gap[g + 1] <= span) ++g;
    for (; g >= 0; --g) {
        const int64_t gap = kGaps.gap[g];
        for (int64_t i = gap; i < count; ++i) {
            const Entry v = entry[i];
            int64_t j = i;
            while (j - gap >= 0) {
                const Entry u = entry[j - gap];
                uint32_t charged;
                const int order = compare(u, v, &charged);
                if (charging) {
                    limit.remaining -= charged;
                    if (limit.remaining < 0) {
                        entry[j] = v;
                        return false;
                    }
                }
                if (order <= 0) break;
                entry[j] = u;
                j -= gap;
            }
            entry[j] = v;
        }
    }
    if (!charging) limit.remaining = -1;
    return true;
}

// The Shell sort of index[lo..hi], comparing rotations from `depth`.
bool shellSort(const uint8_t* doubled, uint32_t n, uint32_t* index, int64_t lo, int64_t hi, uint32_t depth,
               WorkLimit& limit) {
    const uint32_t len = n - depth;
    const uint8_t* const from = doubled + depth;
    return gappedInsertionSorts(
        index + lo, hi - lo + 1,
        [=](uint32_t a, uint32_t b, uint32_t* charged) { return compareRotations(from + a, from + b, len, charged); },
        limit);
}

// The same Shell sort over cached entries (key word in the high half, rotation
// start in the low half) whose words hold bytes depth..depth+3 of their
// rotations, len >= 4 of them to compare. A difference in those bytes decides a
// comparison without reading the block; its charge is then the same as the
// full comparison's, since it counts only bytes before the first difference.
bool shellSortCached(const uint8_t* doubled, uint32_t n, uint64_t* entry, int64_t count, uint32_t depth,
                     WorkLimit& limit) {
    const uint32_t len = n - depth;
    const uint8_t* const from = doubled + depth;
    return gappedInsertionSorts(
        entry, count,
        [=](uint64_t a, uint64_t b, uint32_t* charged) {
            const uint32_t ka = static_cast<uint32_t>(a >> 32), kb = static_cast<uint32_t>(b >> 32);
            if (ka != kb) {
                const uint32_t i = static_cast<uint32_t>(__builtin_clz(ka ^ kb)) >> 3;
                *charged = i < (len & ~3u) ? (i & ~3u) : i;
                return ka < kb ? -1 : 1;
            }
            return compareRotations(from + static_cast<uint32_t>(a), from + static_cast<uint32_t>(b), len, charged);
        },
        limit);
}

// Puts a and b in order without a branch.
inline void orderPair(uint64_t& a, uint64_t& b) {
    const uint64_t low = a < b ? a : b, high = a < b ? b : a;
    a = low;
    b = high;
}

// Sorts up to eight cached entries (key word in the high half) by key when no
// two keys are the same, and says whether it did; otherwise the entries are
// left as they were. Distinct words order their rotations, and every
// comparison the Shell sort would make is then settled by the words before any
// byte is charged, so the result and the charge are the Shell sort's. The
// entries stay in registers through an eight-input sorting network (missing
// ones padded with all-ones words, which sort last), with no branch on the
// keys, whose outcomes the processor cannot foresee.
inline bool sortEightByDistinctWords(uint64_t* part, int64_t count) {
    uint64_t v0 = part[0], v1 = part[1];
    uint64_t v2 = count > 2 ? part[2] : ~uint64_t{0}, v3 = count > 3 ? part[3] : ~uint64_t{0};
    uint64_t v4 = count > 4 ? part[4] : ~uint64_t{0}, v5 = count > 5 ? part[5] : ~uint64_t{0};
    uint64_t v6 = count > 6 ? part[6] : ~uint64_t{0}, v7 = count > 7 ? part[7] : ~uint64_t{0};
    orderPair(v0, v2), orderPair(v1, v3), orderPair(v4, v6), orderPair(v5, v7);
    orderPair(v0, v4), orderPair(v1, v5), orderPair(v2, v6), orderPair(v3, v7);
    orderPair(v0, v1), orderPair(v2, v3), orderPair(v4, v5), orderPair(v6, v7);
    orderPair(v2, v4), orderPair(v3, v5);
    orderPair(v1, v4), orderPair(v3, v6);
    orderPair(v1, v2), orderPair(v3, v4), orderPair(v5, v6);
    const uint64_t v[8] = {v0, v1, v2, v3, v4, v5, v6, v7};
    bool repeated = false;
    for (int64_t i = 1; i < count; ++i) repeated |= v[i] >> 32 == v[i - 1] >> 32;
    if (repeated) return false;
    for (int64_t i = 0; i < count; ++i) part[i] = v[i];
    return true;
}

inline uint32_t median3(uint32_t a, uint32_t b, uint32_t c) {
    if (a > b) {
        const uint32_t t = a;
        a = b;
        b = t;
    }
    if (b > c) b = c;
    return a > b ? a : b;
}

struct Range {
    int64_t lo, hi;
    uint32_t depth;
    uint32_t cachedDepth;  // depth of the four bytes cached for this range's entries, or kNotCached
};
constexpr uint32_t kNotCached = 0xFFFFFFFFu;

// With the smallest part always taken next, each nesting level at most halves
// the range and leaves at most two entries behind: 2 * 32 + 1 entries cover any
// 32-bit range.
constexpr int kStackEntries = 72;

// Ranges of at most this many entries are sorted on a local copy that carries
// each entry's key word, kept on the stack (larger ones get theirs in the spill
// area where it has room). The block is far larger than the processor's nearer
// caches: gathered in one tight loop the key loads overlap each other, and the
// four bytes of one load serve up to four single-byte levels. The copy also
// gives the partition room to spill, so it needs no branch on the keys, whose
// outcomes are as good as random.
constexpr int64_t kCachedEntries = 2048;

// Three-way partition of index[r.lo..r.hi] on keyOf(slot): keys equal to the
// pivot (median of the first, middle and last key) are parked at both ends while
// scanning inwards, then swapped into the middle. Yields the sizes of the less
// and greater parts.
template <typename KeyOf>
inline void partition(uint32_t* index, const Range& r, KeyOf keyOf, int64_t* lessCount, int64_t* greaterCount) {
    auto swap = [&](int64_t a, int64_t b) {
        const uint32_t t = index[a];
        index[a] = index[b];
        index[b] = t;
    };
    const uint32_t pivot = median3(keyOf(r.lo), keyOf((r.lo + r.hi) >> 1), keyOf(r.hi));
    int64_t a = r.lo, b = r.lo, c = r.hi, e = r.hi;
    for (;;) {
        while (b <= c) {
            const uint32_t k = keyOf(b);
            if (k > pivot) break;
            if (k == pivot) swap(a++, b);
            ++b;
        }
        while (b <= c) {
            const uint32_t k = keyOf(c);
            if (k < pivot) break;
            if (k == pivot) swap(c, e--);
            --c;
        }
        if (b > c) break;
        swap(b++, c--);
    }
    *lessCount = b - a;
    *greaterCount = e - c;
    int64_t s = a - r.lo < *lessCount ? a - r.lo : *lessCount;
    for (int64_t i = 0; i < s; ++i) swap(r.lo + i, b - s + i);
    s = r.hi - e < *greaterCount ? r.hi - e : *greaterCount;
    for (int64_t i = 0; i < s; ++i) swap(b + i, r.hi - s + 1 + i);
}

// Three-way partition of part[0..count) on keyOf(entry), pivot the median of
// the first, middle and last key, through a spill area of count entries at
// spill. One pass without branches on the keys. Less entries are
// compacted in place (never past the entry being read), equal ones collect at
// the front of the spill area and greater ones at its back; each entry is
// stored to all three places and only its own class's count moves on, so the
// copies that do not count lie past the collected ones and are overwritten
// later. The other two classes then join the less one. Yields the sizes of
// the less and greater parts.
// The collections of one partition through a spill area so far.
struct Spilled {
    int64_t less = 0, equal = 0, greater = 0;
};

template <typename Entry, typename KeyOf>
inline uint32_t pivotOf(const Entry* part, int64_t count, KeyOf keyOf) {
    return median3(keyOf(part[0]), keyOf(part[(count - 1) >> 1]), keyOf(part[count - 1]));
}

// The partition's entries from..count-1, one at a time.
template <typename Entry, typename KeyOf>
inline void spillEach(Entry* part, int64_t from, int64_t count, Entry* spill, KeyOf keyOf, uint32_t pivot,
                      Spilled& s) {
    Entry* const spillBack = spill + count - 1;
    for (int64_t i = from; i < count; ++i) {
        const Entry e = part[i];
        const uint32_t k = keyOf(e);
        const int64_t isLess = k < pivot, isGreater = k > pivot;
        part[s.less] = e;
        spill[s.equal] = e;
        spillBack[-s.greater] = e;
        s.less += isLess;
        s.greater += isGreater;
        s.equal += 1 - isLess - isGreater;
    }
}

// Moves the equal and greater collections back behind the less one.
template <typename Entry>
inline void joinSpilled(Entry* part, int64_t count, const Entry* spill, const Spilled& s, int64_t* lessCount,
                        int64_t* greaterCount) {
    std::memcpy(part + s.less, spill, static_cast<size_t>(s.equal) * sizeof(Entry));
    std::memcpy(part + count - s.greater, spill + count - s.greater, static_cast<size_t>(s.greater) * sizeof(Entry));
    *lessCount = s.less;
    *greaterCount = s.greater;
}

template <typename Entry, typename KeyOf>
inline void partitionBySpill(Entry* part, int64_t count, Entry* spill, KeyOf keyOf, int64_t* lessCount,
                             int64_t* greaterCount) {
    Spilled s;
    spillEach(part, 0, count, spill, keyOf, pivotOf(part, count, keyOf), s);
    joinSpilled(part, count, spill, s, lessCount, greaterCount);
}

}  // namespace

void partitionCachedPlain(uint64_t* part, int64_t count, uint64_t* spill, uint32_t shift, uint32_t mask,
                          int64_t* lessCount, int64_t* greaterCount) {
    partitionBySpill(part, count, spill, [=](uint64_t e) { return static_cast<uint32_t>(e >> shift) & mask; },
                     lessCount, greaterCount);
}

namespace {

// Lane selections of the four-entry partition step, indexed by a 4-bit mask of
// the entries that belong to a class: as pairs of 32-bit lane numbers, the
// entries of the mask in order from lane 0 up (front), or from lane 3 down
// (back, for the class that collects downwards).
struct LaneSelections {
    uint32_t front[16][8];
    uint32_t back[16][8];
    uint8_t count[16];
};
constexpr LaneSelections makeLaneSelections() {
    LaneSelections t{};
    for (uint32_t mask = 0; mask < 16; ++mask) {
        uint32_t k = 0;
        for (uint32_t lane = 0; lane < 4; ++lane) {
            if ((mask >> lane & 1) == 0) continue;
            t.front[mask][2 * k] = 2 * lane;
            t.front[mask][2 * k + 1] = 2 * lane + 1;
            t.back[mask][2 * (3 - k)] = 2 * lane;
            t.back[mask][2 * (3 - k) + 1] = 2 * lane + 1;
            ++k;
        }
        t.count[mask] = static_cast<uint8_t>(k);
    }
    return t;
}
constexpr LaneSelections kLanes = makeLaneSelections();
static_assert(kLanes.count[11] == 3 && kLanes.front[10][0] == 2 && kLanes.back[1][6] == 0);

// Copies k entries between areas that do not overlap, 32 bytes at a time (the
// last piece overlapping the one before it).
__attribute__((target("avx2"))) inline void copyEntries(uint64_t* dst, const uint64_t* src, int64_t k) {
    if (k < 4) {
        for (int64_t j = 0; j < k; ++j) dst[j] = src[j];
        return;
    }
    for (int64_t j = 0; j + 4 < k; j += 4)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + j)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k - 4),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k - 4)));
}

}  // namespace

// The same partition four entries at a step. Each class's entries of a step are
// gathered to one end of a vector and stored whole; the lanes past them land
// where later entries of that class go, or in the gap between the equal and
// greater collections, which stays wide enough while at least eight entries
// are left. The last few entries take the plain steps.
__attribute__((target("avx2"))) void partitionCachedAvx2(uint64_t* part, int64_t count, uint64_t* spill,
                                                         uint32_t shift, uint32_t mask, int64_t* lessCount,
                                                         int64_t* greaterCount) {
    const auto keyOf = [=](uint64_t e) { return static_cast<uint32_t>(e >> shift) & mask; };
    const uint32_t pivot = pivotOf(part, count, keyOf);
    uint64_t* const spillBack = spill + count - 1;
    Spilled s;
    const __m256i pivots = _mm256_set1_epi64x(pivot);
    const __m256i masks = _mm256_set1_epi64x(mask);
    const __m128i shifts = _mm_cvtsi32_si128(static_cast<int>(shift));
    int64_t i = 0;
    for (; i + 8 <= count; i += 4) {
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(part + i));
        // Keys fit in 32 bits, so the signed 64-bit compares order them.
        const __m256i keys = _mm256_and_si256(_mm256_srl_epi64(e, shifts), masks);
        const uint32_t below =
            static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(pivots, keys))));
        const uint32_t above =
            static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(keys, pivots))));
        const uint32_t same = 15 & ~(below | above);
        const __m256i lessLanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLanes.front[below]));
        const __m256i equalLanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLanes.front[same]));
        const __m256i greaterLanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLanes.back[above]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(part + s.less), _mm256_permutevar8x32_epi32(e, lessLanes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(spill + s.equal), _mm256_permutevar8x32_epi32(e, equalLanes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(spillBack - s.greater - 3),
                            _mm256_permutevar8x32_epi32(e, greaterLanes));
        s.less += kLanes.count[below];
        s.equal += kLanes.count[same];
        s.greater += kLanes.count[above];
    }
    spillEach(part, i, count, spill, keyOf, pivot, s);
    if (s.less == 0 && s.greater == 0) {
        // All keys equal: the steps overwrote only the first four entries, the
        // rest still stand in their order.
        copyEntries(part, spill, count < 4 ? count : 4);
    } else {
        copyEntries(part + s.less, spill, s.equal);
        copyEntries(part + count - s.greater, spill + count - s.greater, s.greater);
    }
    *lessCount = s.less;
    *greaterCount = s.greater;
}

namespace {

// After a partition: the same range one step deeper if nothing was split off,
// else the parts with two or more entries onto the stack, smallest on top.
inline bool splitParts(Range& r, int64_t lessCount, int64_t greaterCount, uint32_t step, Range* stack, int& top) {
    if (lessCount == 0 && greaterCount == 0) {
        r.depth += step;
        return false;
    }
    Range parts[3] = {{r.lo, r.lo + lessCount - 1, r.depth, r.cachedDepth},
                      {r.lo + lessCount, r.hi - greaterCount, r.depth + step, r.cachedDepth},
                      {r.hi - greaterCount + 1, r.hi, r.depth, r.cachedDepth}};
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (parts[j].hi - parts[j].lo > parts[i].hi - parts[i].lo) {
                const Range t = parts[i];
                parts[i] = parts[j];
                parts[j] = t;
            }
    for (const Range& part : parts)
        if (part.hi - part.lo >= 1) stack[top++] = part;
    return true;
}

class RangeSorter {
public:
    RangeSorter(const uint8_t* doubled, uint32_t n, uint32_t* index, const SpillArea& spill, WorkLimit& limit)
        : doubled_(doubled),
          n_(n),
          index_(index),
          spill_(spill.entry),
          spillEntries_(spill.entries),
          words_(spill.words),
          wordCount_(spill.wordCount),
          limit_(limit),
          wide_(core::cpuHasAvx2()) {
        // The spill area as 64-bit words, from its first 8-byte boundary.
        const int64_t skip = reinterpret_cast<uintptr_t>(spill_) & 4 ? 1 : 0;
        spillWords_ = reinterpret_cast<uint64_t*>(spill_ + skip);
        spillWordCount_ = spillEntries_ > skip ? (spillEntries_ - skip) / 2 : 0;
    }

    // The range sorter proper, reading keys from the block. Ranges that are
    // small enough move to the cached variant, which sorts them the same way.
    bool sort(Range first) {
        Range stack[kStackEntries];
        int top = 0;
        stack[top++] = first;
        while (top > 0) {
            Range r = stack[--top];
            for (;;) {
                if (ends(r)) {
                    if (!finish(r)) return false;
                    break;
                }
                if (n_ >= 16) {
                    const int64_t count = r.hi - r.lo + 1;
                    if (count <= kCachedEntries) {
                        uint64_t local[2 * kCachedEntries];
                        if (!sortCached(r, local, local + kCachedEntries)) return false;
                        break;
                    }
                    // A larger range whose copy and its spill fit in the free
                    // areas is sorted there the same way: each of its passes then
                    // streams through the copy instead of reading a scattered
                    // byte per entry.
                    uint64_t* copy = nullptr;
                    uint64_t* copySpill = nullptr;
                    if (2 * count <= spillWordCount_) {
                        copy = spillWords_;
                        copySpill = spillWords_ + count;
                    } else if (2 * count <= wordCount_) {
                        copy = words_;
                        copySpill = words_ + count;
                    } else if (count <= wordCount_ && count <= spillWordCount_) {
                        copy = words_;
                        copySpill = spillWords_;
                    }
                    if (copy != nullptr) {
                        if (!sortCached(r, copy, copySpill)) return false;
                        break;
                    }
                }
                const uint32_t d = r.depth;
                const uint8_t* const doubled = doubled_;
                const uint32_t* const index = index_;
                const uint32_t n = n_;
                int64_t less, greater;
                const int64_t count = r.hi - r.lo + 1;
                if (count <= spillEntries_) {
                    // The key loads have no branch waiting on them here, so they
                    // overlap however scattered the rotations are.
                    uint32_t* const part = index_ + r.lo;
                    partitionBySpill(part, count, spill_, [=](uint32_t p) { return keyAt(doubled, n, p, d); }, &less,
                                     &greater);
                } else {
                    partition(index_, r, [=](int64_t slot) { return keyAt(doubled, n, index[slot], d); }, &less,
                              &greater);
                }
                if (splitParts(r, less, greater, d < kWordKeyDepth ? 1 : 4, stack, top)) break;
            }
        }
        return true;
    }

private:
    // Whether r has nothing left to partition: its rotations agree in all n
    // bytes (so they are identical), or it is small or deep enough for the
    // Shell sort.
    bool ends(const Range& r) const {
        return r.depth >= n_ || r.hi - r.lo + 1 < kPartitionMinEntries ||
               (r.depth >= kShellSortDepth && limit_.remaining >= 0);
    }
    // Finishes a range that ends; false when the Shell sort used up the limit.
    bool finish(const Range& r) { return r.depth >= n_ || shellSort(doubled_, n_, index_, r.lo, r.hi, r.depth, limit_); }

    // Whether the cached bytes of r serve as its keys at its depth: single bytes
    // from the four cached ones, or the cached word itself at word depth.
    static bool cacheServes(const Range& r) {
        if (r.cachedDepth == kNotCached) return false;
        if (r.depth < kWordKeyDepth) return r.depth >= r.cachedDepth && r.depth <= r.cachedDepth + 3;
        return r.depth == r.cachedDepth;
    }

    // The same loop over a range, on a copy of its entries in `local` that
    // carries each one's cached key word (reloaded whenever a part goes past
    // what it holds), with as many words at `spill` for the partitions. Entries go back to the rotation index as
    // their part ends: before the Shell sort, which works there, or alone.
    bool sortCached(Range first, uint64_t* local, uint64_t* spill) {
        // entry[i - first.lo] for slot i: key word in the high half, rotation
        // start in the low half; spill[i - first.lo] its spill word.
        uint64_t* const entry = local;
        for (int64_t i = first.lo; i <= first.hi; ++i) entry[i - first.lo] = index_[i];
        Range stack[kStackEntries];
        int top = 0;
        first.cachedDepth = kNotCached;
        stack[top++] = first;
        // Slots lo..hi of the rotation index from the copy.
        const auto writeBack = [&](int64_t lo, int64_t hi) {
            for (int64_t i = lo; i <= hi; ++i) index_[i] = static_cast<uint32_t>(entry[i - first.lo]);
        };
        while (top > 0) {
            Range r = stack[--top];
            for (;;) {
                const uint32_t d = r.depth;
                uint64_t* const part = entry + (r.lo - first.lo);
                const int64_t count = r.hi - r.lo + 1;
                if (ends(r)) {
                    // The Shell sort runs on the copy with the words holding the
                    // four bytes at its depth.
                    if (d < n_ && n_ - d >= 4) {
                        if (r.cachedDepth != d) cacheWords(part, count, d);
                        if (count <= 8 && sortEightByDistinctWords(part, count)) {
                            // Nothing charged; a limit already run out reads -1
                            // after a Shell sort.
                            if (limit_.remaining < 0) limit_.remaining = -1;
                        } else if (!shellSortCached(doubled_, n_, part, count, d, limit_)) {
                            // The rest of the copy is a permutation of its part of
                            // the index too, so the whole range stays one.
                            writeBack(first.lo, first.hi);
                            return false;
                        }
                        writeBack(r.lo, r.hi);
                        break;
                    }
                    writeBack(r.lo, r.hi);
                    if (!finish(r)) {
                        writeBack(first.lo, first.hi);
                        return false;
                    }
                    break;
                }
                if (!cacheServes(r)) {
                    cacheWords(part, count, d);
                    r.cachedDepth = d;
                }
                int64_t less, greater;
                // Byte keys from the cached word, or the word itself.
                const uint32_t shift = d < kWordKeyDepth ? 32 + 24 - 8 * (d - r.cachedDepth) : 32;
                const uint32_t mask = d < kWordKeyDepth ? 0xFF : 0xFFFFFFFF;
                uint64_t* const partSpill = spill + (r.lo - first.lo);
                if (wide_)
                    partitionCachedAvx2(part, count, partSpill, shift, mask, &less, &greater);
                else
                    partitionCachedPlain(part, count, partSpill, shift, mask, &less, &greater);
                // Parts of one entry are final and leave the loop here.
                if (less == 1) writeBack(r.lo, r.lo);
                if (greater == 1) writeBack(r.hi, r.hi);
                if (count - less - greater == 1) writeBack(r.lo + less, r.lo + less);
                if (splitParts(r, less, greater, d < kWordKeyDepth ? 1 : 4, stack, top)) break;
            }
        }
        return true;
    }

    // Key words of part[0..count) at depth d: bytes d..d+3 of each rotation
    // as a big-endian word.
    void cacheWords(uint64_t* part, int64_t count, uint32_t d) const {
        // Below word depth, p + d + 3 < n + 9 <= 2n: no wrap needed.
        if (d < kWordKeyDepth) {
            for (int64_t i = 0; i < count; ++i) {
                const uint32_t p = static_cast<uint32_t>(part[i]);
                part[i] = uint64_t{loadBigEndian32(doubled_ + p + d)} << 32 | p;
            }
        } else {
            for (int64_t i = 0; i < count; ++i) {
                const uint32_t p = static_cast<uint32_t>(part[i]);
                part[i] = uint64_t{keyAt(doubled_, n_, p, d)} << 32 | p;
            }
        }
    }

    const uint8_t* doubled_;
    uint32_t n_;
    uint32_t* index_;
    uint32_t* spill_;
    int64_t spillEntries_;
    uint64_t* words_;
    int64_t wordCount_;
    uint64_t* spillWords_;
    int64_t spillWordCount_;
    WorkLimit& limit_;
    bool wide_;  // the cached partition runs four entries at a step
};

}  // namespace

bool rangeSort(const uint8_t* doubled, uint32_t n, uint32_t* index, int64_t lo, int64_t hi, uint32_t depth,
               const SpillArea& spill, WorkLimit& limit) {
    return RangeSorter(doubled, n, index, spill, limit).sort({lo, hi, depth, kNotCached});
}

}  // namespace qorzp::blocksort
