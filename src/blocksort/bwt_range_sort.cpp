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
#include <cstring>

#include "blocksort/bwt_sort.h"

namespace qorzp::blocksort {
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

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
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

// Gapped insertion sorts of index[lo..hi], comparing from `depth`. Returns false
// as soon as the limit goes negative (the entry being moved is put back first,
// so the range stays a permutation).
bool shellSort(const uint8_t* doubled, uint32_t n, uint32_t* index, int64_t lo, int64_t hi, uint32_t depth,
               WorkLimit& limit) {
    const int64_t span = hi - lo;
    if (span < 1) return true;
    const uint32_t len = n - depth;
    const bool charging = limit.remaining >= 0;
    int g = 0;
    while (g + 1 < 22 && kGaps.gap[g + 1] <= span) ++g;
    for (; g >= 0; --g) {
        const int64_t gap = kGaps.gap[g];
        for (int64_t i = lo + gap; i <= hi; ++i) {
            const uint32_t v = index[i];
            const uint8_t* vBytes = doubled + v + depth;
            int64_t j = i;
            while (j - gap >= lo) {
                const uint32_t u = index[j - gap];
                uint32_t charged;
                const int order = compareRotations(doubled + u + depth, vBytes, len, &charged);
                if (charging) {
                    limit.remaining -= charged;
                    if (limit.remaining < 0) {
                        index[j] = v;
                        return false;
                    }
                }
                if (order <= 0) break;
                index[j] = u;
                j -= gap;
            }
            index[j] = v;
        }
    }
    if (!charging) limit.remaining = -1;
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

inline void swapRuns(uint32_t* index, int64_t a, int64_t b, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t t = index[a + i];
        index[a + i] = index[b + i];
        index[b + i] = t;
    }
}

struct Range {
    int64_t lo, hi;
    uint32_t depth;
};

// With the smallest part always taken next, each nesting level at most halves
// the range and leaves at most two entries behind: 2 * 32 + 1 entries cover any
// 32-bit range.
constexpr int kStackEntries = 72;

}  // namespace

bool rangeSort(const uint8_t* doubled, uint32_t n, uint32_t* index, int64_t lo, int64_t hi, uint32_t depth,
               WorkLimit& limit) {
    Range stack[kStackEntries];
    int top = 0;
    stack[top++] = {lo, hi, depth};
    while (top > 0) {
        Range r = stack[--top];
        for (;;) {
            // Rotations equal in all n bytes are identical: nothing left to order.
            if (r.depth >= n) break;
            if (r.hi - r.lo + 1 < kPartitionMinEntries ||
                (r.depth >= kShellSortDepth && limit.remaining >= 0)) {
                if (!shellSort(doubled, n, index, r.lo, r.hi, r.depth, limit)) return false;
                break;
            }
            const uint32_t d = r.depth;
            const uint32_t step = d < kWordKeyDepth ? 1 : 4;
            const uint32_t pivot = median3(keyAt(doubled, n, index[r.lo], d),
                                           keyAt(doubled, n, index[(r.lo + r.hi) >> 1], d),
                                           keyAt(doubled, n, index[r.hi], d));
            // Three-way partition: keys equal to the pivot are parked at both
            // ends while scanning inwards, then swapped into the middle.
            int64_t a = r.lo, b = r.lo, c = r.hi, e = r.hi;
            for (;;) {
                while (b <= c) {
                    const uint32_t k = keyAt(doubled, n, index[b], d);
                    if (k > pivot) break;
                    if (k == pivot) {
                        const uint32_t t = index[a];
                        index[a++] = index[b];
                        index[b] = t;
                    }
                    ++b;
                }
                while (b <= c) {
                    const uint32_t k = keyAt(doubled, n, index[c], d);
                    if (k < pivot) break;
                    if (k == pivot) {
                        const uint32_t t = index[e];
                        index[e--] = index[c];
                        index[c] = t;
                    }
                    --c;
                }
                if (b > c) break;
                const uint32_t t = index[b];
                index[b++] = index[c];
                index[c--] = t;
            }
            const int64_t lessCount = b - a;
            const int64_t greaterCount = e - c;
            int64_t s = a - r.lo < lessCount ? a - r.lo : lessCount;
            swapRuns(index, r.lo, b - s, s);
            s = r.hi - e < greaterCount ? r.hi - e : greaterCount;
            swapRuns(index, b, r.hi - s + 1, s);

            if (lessCount == 0 && greaterCount == 0) {
                r.depth = d + step;
                continue;
            }
            Range parts[3] = {{r.lo, r.lo + lessCount - 1, d},
                              {r.lo + lessCount, r.hi - greaterCount, d + step},
                              {r.hi - greaterCount + 1, r.hi, d}};
            // Largest first onto the stack, so the smallest is taken next.
            for (int i = 0; i < 3; ++i)
                for (int j = i + 1; j < 3; ++j)
                    if (parts[j].hi - parts[j].lo > parts[i].hi - parts[i].lo) {
                        const Range t = parts[i];
                        parts[i] = parts[j];
                        parts[j] = t;
                    }
            for (const Range& part : parts)
                if (part.hi - part.lo >= 1) stack[top++] = part;
            break;
        }
    }
    return true;
}

}  // namespace qorzp::blocksort
