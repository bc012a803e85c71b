// Prefix-doubling sorter of cyclic rotations, the fallback of the forward
// transform whose cost does not depend on how repetitive the block is.
//
// After the pass with step h every rotation carries a rank that orders it by its
// first 2h bytes (the rank is the first slot of its group of rotations still
// equal so far). A group is refined by sorting its members on the rank of the
// rotation h bytes further on. Ranks are updated as soon as a group splits, which
// only ever refines the order, so later groups of the same pass may profit.
// Sorted slots are merged into runs (stored as minus their length at the run's
// first slot) so that later passes skip them in one step.
#include <cstring>

#include "blocksort/bwt_sort.h"

namespace qorzp::blocksort {
namespace {

// Ranges longer than this are partitioned; shorter ones are finished by
// selection (moving the largest remaining key to the end).
constexpr int64_t kSelectionMaxSpan = 8;
// The larger part is stacked and the smaller one taken next, so the stack holds
// at most log2(n) entries.
constexpr int kStackEntries = 32;

template <typename Key>
inline void swapSlots(uint32_t* index, Key* key, int64_t a, int64_t b) {
    const uint32_t ti = index[a];
    index[a] = index[b];
    index[b] = ti;
    const Key tk = key[a];
    key[a] = key[b];
    key[b] = tk;
}

// Sorts slots lo..hi of (index, key) by key: three-way quicksort with the middle
// key as pivot.
template <typename Key>
void sortByKey(uint32_t* index, Key* key, int64_t lo, int64_t hi) {
    struct Span {
        int64_t lo, hi;
    } stack[kStackEntries];
    int top = 0;
    stack[top++] = {lo, hi};
    while (top > 0) {
        Span s = stack[--top];
        while (s.hi - s.lo > kSelectionMaxSpan) {
            const Key pivot = key[(s.lo + s.hi) >> 1];
            // Dijkstra's partition: [lo, lt) less, [lt, i) equal, (gt, hi] greater.
            int64_t lt = s.lo, i = s.lo, gt = s.hi;
            while (i <= gt) {
                if (key[i] < pivot)
                    swapSlots(index, key, lt++, i++);
                else if (key[i] > pivot)
                    swapSlots(index, key, i, gt--);
                else
                    ++i;
            }
            const Span less = {s.lo, lt - 1}, greater = {gt + 1, s.hi};
            const bool lessSmaller = less.hi - less.lo < greater.hi - greater.lo;
            const Span big = lessSmaller ? greater : less;
            s = lessSmaller ? less : greater;
            if (big.hi > big.lo) stack[top++] = big;
        }
        for (int64_t end = s.hi; end > s.lo; --end) {
            int64_t largest = s.lo;
            for (int64_t i = s.lo + 1; i <= end; ++i)
                if (key[i] > key[largest]) largest = i;
            swapSlots(index, key, largest, end);
        }
    }
}

inline uint64_t loadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

}  // namespace

bool doublingSort(const uint8_t* doubled, uint32_t n, const DoublingArrays& arrays) {
    uint32_t* const index = arrays.index;
    int32_t* const groupLength = arrays.groupLength;
    uint32_t* const rank = arrays.rank;
    uint32_t* const key = arrays.key;

    uint32_t count[256] = {};
    for (uint32_t i = 0; i < n; ++i) ++count[doubled[i]];
    int values = 0;
    for (uint32_t c : count) values += c != 0;
    if (values < 2) return false;

    // Groups by first byte, in ascending byte order.
    uint32_t groupStart[256];
    uint32_t sum = 0;
    for (int c = 0; c < 256; ++c) {
        groupStart[c] = sum;
        if (count[c] != 0) groupLength[sum] = static_cast<int32_t>(count[c]);
        sum += count[c];
    }
    {
        uint32_t next[256];
        for (int c = 0; c < 256; ++c) next[c] = groupStart[c];
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t c = doubled[i];
            rank[i] = groupStart[c];
            index[next[c]++] = i;
        }
    }

    // The first passes, while groups are large, are the costliest: instead of
    // doubling from one byte, order each first-byte group by its first 8 bytes
    // read straight from the doubled block (one sort in place of three passes).
    // The rank and key arrays, back to back, hold the 64-bit keys meanwhile; the
    // ranks are set afterwards from the groups.
    uint64_t firstStep = 1;
    if (n >= 8) {
        uint64_t* const wide = reinterpret_cast<uint64_t*>(rank);
        for (int c = 0; c < 256; ++c) {
            if (count[c] < 2) continue;
            const uint32_t start = groupStart[c], end = start + count[c];
            for (uint32_t k = start; k < end; ++k) wide[k] = loadBigEndian64(doubled + index[k]);
            sortByKey(index, wide, start, end - 1);
            uint32_t first = start;
            while (first < end) {
                uint32_t last = first + 1;
                while (last < end && wide[last] == wide[first]) ++last;
                groupLength[first] = static_cast<int32_t>(last - first);
                first = last;
            }
        }
        for (uint32_t slot = 0; slot < n;) {
            const uint32_t end = slot + static_cast<uint32_t>(groupLength[slot]);
            for (uint32_t k = slot; k < end; ++k) rank[index[k]] = slot;
            slot = end;
        }
        firstStep = 8;
    }

    const int32_t allSorted = -static_cast<int32_t>(n);
    for (uint64_t h = firstStep; h <= n; h *= 2) {
        if (groupLength[0] == allSorted) break;
        uint32_t runStart = 0, runLength = 0;  // pending run of sorted slots
        uint32_t slot = 0;
        while (slot < n) {
            const int32_t length = groupLength[slot];
            if (length < 0 || length == 1) {
                const uint32_t span = length < 0 ? static_cast<uint32_t>(-length) : 1;
                if (runLength == 0) runStart = slot;
                runLength += span;
                slot += span;
                continue;
            }
            if (runLength != 0) {
                groupLength[runStart] = -static_cast<int32_t>(runLength);
                runLength = 0;
            }
            const uint32_t end = slot + static_cast<uint32_t>(length);
            uint32_t differing = 0;
            for (uint32_t k = slot; k < end; ++k) {
                // h <= n, so one subtraction wraps the position.
                uint64_t next = index[k] + h;
                if (next >= n) next -= n;
                key[k] = rank[next];
                differing |= key[k] ^ key[slot];
            }
            // A group whose rotations all agree for h more bytes stays as it is
            // (the usual case in repetitive blocks).
            if (differing == 0) {
                slot = end;
                continue;
            }
            sortByKey(index, key, slot, end - 1);
            // Split into runs of equal keys: each run is a new group (or a sorted
            // single slot), ranked by its first slot.
            uint32_t first = slot;
            while (first < end) {
                uint32_t last = first + 1;
                while (last < end && key[last] == key[first]) ++last;
                // The run at the group's first slot keeps its rank.
                if (first != slot)
                    for (uint32_t k = first; k < last; ++k) rank[index[k]] = first;
                if (last - first >= 2) {
                    if (runLength != 0) {
                        groupLength[runStart] = -static_cast<int32_t>(runLength);
                        runLength = 0;
                    }
                    groupLength[first] = static_cast<int32_t>(last - first);
                } else {
                    if (runLength == 0) runStart = first;
                    ++runLength;
                }
                first = last;
            }
            slot = end;
        }
        if (runLength != 0) groupLength[runStart] = -static_cast<int32_t>(runLength);
    }
    return true;
}

void emitLastColumn(const uint8_t* block, uint32_t n, const uint32_t* index, uint8_t* lastColumn,
                    int32_t* primaryIndex) {
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t p = index[k];
        if (p == 0) {
            *primaryIndex = static_cast<int32_t>(k);
            lastColumn[k] = block[n - 1];
        } else {
            lastColumn[k] = block[p - 1];
        }
    }
}

}  // namespace qorzp::blocksort
