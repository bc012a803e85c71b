// Multi-table Huffman encoder of block-sorted symbols.
//
// A block's symbols (zero-run output plus the end-of-block symbol) are cut into
// groups of 50; each group is coded with one of 2 to 6 tables, named by its
// selector. The tables start as a cut of the alphabet into ranges of roughly
// equal frequency and are refined four times: every group picks the table that
// codes it in the fewest bits, then every table is rebuilt from the symbols of
// the groups that picked it.
//
// A table is built without a heap: the symbols are sorted by weight once, the
// tree is merged as if in place in that array (the merged node slides right
// past lighter-or-equal entries; two queues give the same order in linear
// time), depths are read back by walking the merges in reverse, and lengths
// over 17 bits are folded back by moving leaves up while splitting the deepest
// leaves of 16 bits or less, which keeps the code complete.
// Codes are canonical: by length, then by symbol.
//
// The bit accumulator is the caller's: 32 pending bits left-aligned plus their
// count. Complete bytes leave it before each append, as far as the output allows.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "core/api.h"
#include "core/memory.h"

namespace qorzp::blocksort {
namespace {

constexpr int kMaxTables = 6;
constexpr int kMaxAlphabet = 258;
constexpr int kGroupSize = 50;
constexpr int kMaxCodeLength = 17;
constexpr int kRefinementPasses = 4;
constexpr int kCounterSets = 4;
// Length every symbol has in a table before the first refinement, unless the
// table's initial range holds it (length 0 there).
constexpr uint8_t kOutsideRangeLength = 15;

// The fixed part ends after the length array (the struct's own size adds tail
// padding); the selectors follow directly.
constexpr uint32_t kFixedSize = offsetof(QorHuffEncodeState, lengthArray) + sizeof(QorHuffEncodeState::lengthArray);
static_assert(kFixedSize == 7780);
static_assert(offsetof(QorHuffEncodeState, codes) == 16);
static_assert(offsetof(QorHuffEncodeState, codeArray) == 40);
static_assert(offsetof(QorHuffEncodeState, lengthArray) == 6232);

inline uint8_t* selectorArray(QorHuffEncodeState* state) { return reinterpret_cast<uint8_t*>(state) + kFixedSize; }

int tableCountFor(int32_t n) {
    if (n < 200) return 2;
    if (n < 600) return 3;
    if (n < 1200) return 4;
    if (n < 2400) return 5;
    return 6;
}

// Symbols outside the alphabet (never written by the zero-run stage) are coded
// with the last slot, whose length is 0 unless the alphabet reaches it.
inline int slotOf(uint16_t symbol) { return symbol < kMaxAlphabet ? symbol : kMaxAlphabet - 1; }

// Ascending sort of (weight, symbol) pairs by signed weight. The procedure fixes
// the order of equal weights, which decides the tree and so the code lengths:
// median-of-three partitions down to ranges of 9, finished by selecting the
// first largest weight to the top.
void sortByWeight(int32_t* weight, uint16_t* symbol, int count) {
    auto swap = [&](int a, int b) {
        const int32_t w = weight[a];
        weight[a] = weight[b];
        weight[b] = w;
        const uint16_t s = symbol[a];
        symbol[a] = symbol[b];
        symbol[b] = s;
    };
    struct Range {
        int lo, hi;
    };
    Range stack[64];  // the smaller part is always sorted first: depth <= log2(258)
    int top = 0;
    int lo = 0, hi = count - 1;
    for (;;) {
        if (hi - lo + 1 <= 9) {
            while (hi > lo) {
                int largest = lo;
                for (int k = lo + 1; k <= hi; ++k)
                    if (weight[k] > weight[largest]) largest = k;
                swap(largest, hi);
                --hi;
            }
            if (top == 0) return;
            --top;
            lo = stack[top].lo;
            hi = stack[top].hi;
            continue;
        }
        const int mid = lo + (hi - lo + 1) / 2;
        if (weight[lo] > weight[mid]) swap(lo, mid);
        if (weight[lo] > weight[hi]) swap(lo, hi);
        if (weight[mid] > weight[hi]) swap(mid, hi);
        const int32_t pivot = weight[mid];
        int i = lo + 1, j = hi;
        for (;;) {
            while (i < j && weight[i] <= pivot) ++i;
            while (j > i && weight[j] > pivot) --j;
            if (i == j) break;
            swap(i, j);
        }
        // Entries just below the meeting point equal to the pivot are in place.
        const int meet = i;
        int leftEnd = meet - 1;
        while (leftEnd > lo && weight[leftEnd] == pivot) --leftEnd;
        const int leftCount = leftEnd - lo + 1;
        const int rightCount = hi - meet + 1;
        if (leftCount < rightCount) {
            if (leftCount == 1) {
                lo = meet;
            } else {
                stack[top++] = {meet, hi};
                hi = leftEnd;
            }
        } else {
            if (rightCount == 1) {
                hi = leftEnd;
            } else {
                stack[top++] = {lo, leftEnd};
                lo = meet;
            }
        }
    }
}

// Rebuilds one table's code lengths (1 .. 17 bits) and canonical codes from the
// symbol counters of the groups that chose it.
void buildTable(const uint32_t* counters, int alphaSize, uint8_t* lengths, uint32_t* codes) {
    int32_t sortWeight[kMaxAlphabet];
    uint16_t leafOrder[kMaxAlphabet];
    for (int s = 0; s < alphaSize; ++s) {
        sortWeight[s] = static_cast<int32_t>(counters[s] != 0 ? counters[s] : 1);
        leafOrder[s] = static_cast<uint16_t>(s);
    }
    sortByWeight(sortWeight, leafOrder, alphaSize);

    // The tree merges the two first entries of the sorted list, i and i + 1;
    // the new node is named by the symbol of entry i + 1 and goes right past the
    // entries of weight <= its own. The list therefore stays ordered by weight,
    // with leaves before nodes of equal weight and nodes in the order they were
    // made; nodes are made in order of weight. So the list is the merge of two
    // sorted queues, the leaves and the nodes, taking the leaf on a tie, and
    // each step takes its two entries from the queue heads.
    uint16_t name[kMaxAlphabet];    // the first entry of each merge
    uint16_t parent[kMaxAlphabet];  // the second entry's name: the new node's
    uint64_t nodeWeight[kMaxAlphabet];
    uint16_t nodeName[kMaxAlphabet];
    int leaf = 0, nodeHead = 0, nodeTail = 0;
    auto take = [&](uint64_t* weight) {
        if (leaf < alphaSize && (nodeHead == nodeTail || static_cast<uint64_t>(sortWeight[leaf]) <= nodeWeight[nodeHead])) {
            *weight = static_cast<uint32_t>(sortWeight[leaf]);
            return leafOrder[leaf++];
        }
        *weight = nodeWeight[nodeHead];
        return nodeName[nodeHead++];
    };
    for (int i = 0; i + 1 < alphaSize; ++i) {
        uint64_t first, second;
        name[i] = take(&first);
        const uint16_t representative = take(&second);
        parent[i] = representative;
        nodeWeight[nodeTail] = first + second;
        nodeName[nodeTail++] = representative;
    }

    // Undo the merges from the root: each splits the node named by the parent
    // into the two children one level deeper.
    int depth[kMaxAlphabet] = {};
    int levelCount[kMaxAlphabet + 2] = {};
    int maxLength = 0;
    for (int i = alphaSize - 2; i >= 0; --i) {
        const int d = ++depth[parent[i]];
        depth[name[i]] = d;
        --levelCount[d - 1];
        levelCount[d] += 2;
        if (d > maxLength) maxLength = d;
    }

    if (maxLength > kMaxCodeLength) {
        // Fold every level beyond 17 into its parent level; each pair of leaves
        // that moves up is paid for by splitting the deepest leaf of 16 bits or less.
        for (int k = maxLength; k > kMaxCodeLength; --k) {
            const int c = levelCount[k];
            if (c <= 0) continue;
            const int pairs = (c + 1) / 2;
            for (int p = 0; p < pairs; ++p) {
                int level = kMaxCodeLength - 1;
                while (level > 0 && levelCount[level] <= 0) --level;
                --levelCount[level];
                levelCount[level + 1] += 2;
            }
            levelCount[k - 1] += pairs;
            levelCount[k] = 0;
        }
        // Lighter symbols take the longer codes, in leaf order.
        int next = 0;
        for (int level = kMaxCodeLength; level >= 1 && next < alphaSize; --level)
            for (int c = 0; c < levelCount[level] && next < alphaSize; ++c) depth[leafOrder[next++]] = level;
    }

    int lengthCount[kMaxCodeLength + 1] = {};
    for (int s = 0; s < alphaSize; ++s) {
        lengths[s] = static_cast<uint8_t>(depth[s]);
        ++lengthCount[depth[s]];
    }
    uint32_t nextCode[kMaxCodeLength + 1] = {};
    for (int l = 2; l <= kMaxCodeLength; ++l) nextCode[l] = (nextCode[l - 1] + lengthCount[l - 1]) << 1;
    for (int s = 0; s < alphaSize; ++s) codes[s] = depth[s] > 0 ? nextCode[depth[s]]++ : 0;
}

// Initial tables: the alphabet cut into consecutive ranges of roughly equal
// frequency, the first range (from symbol 0) going to the last table. Every
// second range from the second one on gives its last symbol back to the next.
void initialTables(int alphaSize, const uint32_t* freq, int32_t n, int tableCount, uint8_t* lengths) {
    for (int t = 0; t < tableCount; ++t)
        std::memset(lengths + t * kMaxAlphabet, kOutsideRangeLength, static_cast<size_t>(alphaSize));
    int64_t remaining = n;
    int start = 0;
    for (int part = tableCount; part > 0; --part) {
        const int64_t target = remaining / part;
        int end = start - 1;
        int64_t gathered = 0;
        while (gathered < target && end < alphaSize - 1) gathered += freq[++end];
        if (end >= start && part != tableCount && part != 1 && (tableCount - part) % 2 == 1 &&
            gathered != static_cast<int64_t>(freq[end])) {
            gathered -= freq[end];
            --end;
        }
        for (int s = start; s <= end; ++s) lengths[(part - 1) * kMaxAlphabet + s] = 0;
        start = end + 1;
        remaining -= gathered;
    }
}

// One refinement pass: every group picks its cheapest table and its symbols are
// counted for that table. kClamp: some symbol lies outside the alphabet and
// needs slotOf.
template <bool kClamp>
void choose(const uint16_t* src, int32_t n, int groups, int tableCount, const uint8_t* lengths,
            uint8_t* selectors, bool firstPass, int32_t (*counters)[kMaxTables][kMaxAlphabet]) {
    static_assert(kCounterSets == 4);
    // The lengths of one symbol in all tables side by side, so that a group's
    // cost in every table is one saturating vector sum per symbol (lanes of
    // missing tables saturate, so they never win).
    alignas(16) uint16_t lane[kMaxAlphabet][8];
    for (int s = 0; s < kMaxAlphabet; ++s)
        for (int t = 0; t < 8; ++t) lane[s][t] = t < tableCount ? lengths[t * kMaxAlphabet + s] : 0xFFFF;
    auto slot = [](uint16_t symbol) { return kClamp ? slotOf(symbol) : symbol; };
    auto laneOf = [&](uint16_t symbol) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(lane[slot(symbol)]));
    };
    for (int g = 0; g < groups; ++g) {
        const int32_t from = g * kGroupSize;
        const int32_t last = from + kGroupSize < n ? from + kGroupSize : n;
        // Sums of non-negative terms saturate the same in any grouping.
        __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
        int32_t i = from;
        if (last - from == kGroupSize) {
            // A whole group: a fixed count the loop is unrolled for.
#pragma GCC unroll 25
            for (int k = 0; k < kGroupSize; k += 2) {
                even = _mm_adds_epu16(even, laneOf(src[from + k]));
                odd = _mm_adds_epu16(odd, laneOf(src[from + k + 1]));
            }
            i = last;
        }
        for (; i + 1 < last; i += 2) {
            even = _mm_adds_epu16(even, laneOf(src[i]));
            odd = _mm_adds_epu16(odd, laneOf(src[i + 1]));
        }
        if (i < last) even = _mm_adds_epu16(even, laneOf(src[i]));
        const __m128i cost = _mm_adds_epu16(even, odd);
        uint32_t costs[kMaxTables] = {
            static_cast<uint32_t>(_mm_extract_epi16(cost, 0)), static_cast<uint32_t>(_mm_extract_epi16(cost, 1)),
            static_cast<uint32_t>(_mm_extract_epi16(cost, 2)), static_cast<uint32_t>(_mm_extract_epi16(cost, 3)),
            static_cast<uint32_t>(_mm_extract_epi16(cost, 4)), static_cast<uint32_t>(_mm_extract_epi16(cost, 5))};
        // The first cheapest table, chosen without branches (which would
        // follow the data).
        int best = 0;
        uint32_t bestCost = costs[0];
        for (int t = 1; t < kMaxTables; ++t) {
            const bool cheaper = t < tableCount && costs[t] < bestCost;
            bestCost = cheaper ? costs[t] : bestCost;
            best = cheaper ? t : best;
        }
        // After the first pass the counts are changes to the previous pass's
        // totals: only a group that picks another table moves its symbols.
        const int previous = firstPass ? -1 : selectors[g];
        selectors[g] = static_cast<uint8_t>(best);
        if (best == previous) continue;
        const auto count = [&](int table, int32_t step) {
            int32_t* const set0 = counters[0][table];
            int32_t* const set1 = counters[1][table];
            int32_t* const set2 = counters[2][table];
            int32_t* const set3 = counters[3][table];
            int32_t k = from;
            for (; k + 3 < last; k += 4) {
                set0[slot(src[k])] += step;
                set1[slot(src[k + 1])] += step;
                set2[slot(src[k + 2])] += step;
                set3[slot(src[k + 3])] += step;
            }
            for (; k < last; ++k) set0[slot(src[k])] += step;
        };
        count(best, 1);
        if (previous >= 0) count(previous, -1);
    }
}

QorStatus encodeHuffInit(int alphaSize, const uint32_t* freq, const uint16_t* src, int32_t n,
                         QorHuffEncodeState* state) {
    const int tableCount = tableCountFor(n);
    const int groups = (n + kGroupSize - 1) / kGroupSize;
    uint8_t* const selectors = selectorArray(state);
    uint8_t* const lengths = state->lengthArray;
    core::zeroFill(state->lengthArray, sizeof state->lengthArray);
    core::zeroFill(state->codeArray, sizeof state->codeArray);
    state->alphaSize = static_cast<uint32_t>(alphaSize);
    state->tableCount = static_cast<uint32_t>(tableCount);
    state->codes = state->codeArray;
    state->codeLengths = state->lengthArray;
    state->selectors = selectors;
    initialTables(alphaSize, freq, n, tableCount, lengths);

    // The zero-run stage only writes symbols inside the alphabet; others are
    // clamped, on a slower path.
    uint16_t highest = 0;
    for (int32_t i = 0; i < n; ++i) highest = src[i] > highest ? src[i] : highest;
    const bool clamp = highest >= kMaxAlphabet;

    // Four sets of counters, taken in turn by symbol position, so that runs of
    // one symbol (run digits above all) do not wait on their own increments.
    // After the first pass they hold changes, added to the running totals.
    int32_t counters[kCounterSets][kMaxTables][kMaxAlphabet];
    uint32_t totals[kMaxTables][kMaxAlphabet] = {};
    for (int pass = 0; pass < kRefinementPasses; ++pass) {
        std::memset(counters, 0, sizeof counters);
        if (clamp)
            choose<true>(src, n, groups, tableCount, lengths, selectors, pass == 0, counters);
        else
            choose<false>(src, n, groups, tableCount, lengths, selectors, pass == 0, counters);
        for (int t = 0; t < tableCount; ++t) {
            for (int s = 0; s < kMaxAlphabet; ++s)
                totals[t][s] += static_cast<uint32_t>(counters[0][t][s] + counters[1][t][s] + counters[2][t][s] +
                                                      counters[3][t][s]);
            buildTable(totals[t], alphaSize, lengths + t * kMaxAlphabet, state->codeArray + t * kMaxAlphabet);
        }
    }
    state->selectorCount = static_cast<uint32_t>(groups);
    return qorStatusOk;
}

// The caller's accumulator, widened to 64 bits for the duration of a call. Bits
// beyond 64 pending (only possible once the output is full) are dropped; the
// count keeps rising so that the loss is reported.
struct BitWriter {
    uint64_t bits;     // pending bits, left-aligned
    uint64_t count;    // number of pending bits
    uint8_t* out;
    uint8_t* end;

    BitWriter(uint32_t code, uint32_t codeLenBits, uint8_t* dst, int32_t dstLen)
        : bits(static_cast<uint64_t>(code) << 32), count(codeLenBits), out(dst), end(dst + dstLen) {
        // Keep only the pending bits of the word.
        if (count == 0)
            bits = 0;
        else if (count < 32)
            bits &= ~uint64_t{0} << (64 - count);
    }

    // Complete bytes leave the accumulator before each append, as far as the
    // output allows.
    void flush() {
        while (count >= 8 && out < end) {
            *out++ = static_cast<uint8_t>(bits >> 56);
            bits <<= 8;
            count -= 8;
        }
    }

    void put(uint32_t value, int length) {
        flush();
        if (length == 0) return;
        if (count + length <= 64) bits |= static_cast<uint64_t>(value) << (64 - count - length);
        count += length;
    }

    QorStatus finish(uint32_t* pCode, uint32_t* pCodeLenBits, int32_t* pDstLen, uint8_t* dst) const {
        *pCode = static_cast<uint32_t>(bits >> 32);
        *pCodeLenBits = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
        *pDstLen = static_cast<int32_t>(out - dst);
        return count > 32 ? qorStatusDstFull : qorStatusOk;
    }
};

QorStatus packHuffContext(uint32_t* pCode, uint32_t* pCodeLenBits, uint8_t* pDst, int32_t* pDstLen,
                          QorHuffEncodeState* state) {
    BitWriter w(*pCode, *pCodeLenBits, pDst, *pDstLen);
    w.flush();
    const uint32_t tableCount = state->tableCount < kMaxTables ? state->tableCount : kMaxTables;
    const uint32_t alphaSize = state->alphaSize < kMaxAlphabet ? state->alphaSize : kMaxAlphabet;
    const uint32_t selectorCount = state->selectorCount;
    w.put(tableCount, 3);
    w.put(selectorCount & 0x7FFF, 15);

    // Selectors are sent move-to-front coded over the table list, in unary.
    uint8_t* const selectors = selectorArray(state);
    uint8_t* const mtfValues = selectors + selectorCount;
    uint8_t list[kMaxTables] = {0, 1, 2, 3, 4, 5};
    for (uint32_t g = 0; g < selectorCount; ++g) {
        const uint8_t table = selectors[g];
        int pos = 0;
        while (pos < kMaxTables - 1 && list[pos] != table) ++pos;
        for (int k = pos; k > 0; --k) list[k] = list[k - 1];
        list[0] = table;
        mtfValues[g] = static_cast<uint8_t>(pos);
        // pos one-bits and the closing zero-bit.
        w.put(((1u << pos) - 1) << 1, pos + 1);
    }

    // Code lengths: the first in 5 bits, then each symbol's difference from the
    // previous one as pairs 1,0 (one longer) or 1,1 (one shorter), closed by 0.
    for (uint32_t t = 0; t < tableCount; ++t) {
        const uint8_t* lengths = state->lengthArray + t * kMaxAlphabet;
        int current = lengths[0];
        w.put(static_cast<uint32_t>(current), 5);
        for (uint32_t s = 0; s < alphaSize; ++s) {
            while (current < lengths[s]) {
                w.put(2, 2);
                ++current;
            }
            while (current > lengths[s]) {
                w.put(3, 2);
                --current;
            }
            w.put(0, 1);
        }
    }
    return w.finish(pCode, pCodeLenBits, pDstLen, pDst);
}

// Bytes the fast path of the symbol coder gathers before copying them out.
constexpr ptrdiff_t kStageSize = 4096;

QorStatus encodeHuff(uint32_t* pCode, uint32_t* pCodeLenBits, const uint16_t** ppSrc, int32_t* pSrcLen,
                     uint8_t* pDst, int32_t* pDstLen, QorHuffEncodeState* state) {
    if (*pSrcLen <= 0) {
        // Nothing to code: nothing is written, not even pending bytes.
        *pDstLen = 0;
        return qorStatusOk;
    }
    BitWriter w(*pCode, *pCodeLenBits, pDst, *pDstLen);
    const uint16_t* const src = *ppSrc;
    const int32_t n = *pSrcLen;
    const uint8_t* const selectors = selectorArray(state);
    const int32_t lastGroup = state->selectorCount > 0 ? static_cast<int32_t>(state->selectorCount) - 1 : -1;
    const uint32_t tableCount = state->tableCount;
    if (lastGroup < 0) {
        // A record without groups codes nothing it could read selectors for.
        *ppSrc = src + n;
        *pSrcLen = 0;
        return w.finish(pCode, pCodeLenBits, pDstLen, pDst);
    }
    int32_t i = 0;
    // Fast path, for all but the last symbol: the codes go into a staging
    // buffer, and the complete bytes leave the accumulator by one 8-byte store,
    // with no branch, after every three codes (7 pending bits and three codes
    // of at most 17 bits fit in 64). The bytes are copied out a piece at a time
    // while the output has room for all a piece can make. The last symbol goes
    // through the exact path, so that the pending bits left for the caller are
    // the same as with byte-wise flushing.
    // Each table's codes left-aligned in 64 bits, beside their lengths (a
    // group naming a table past the count is coded with table 0). A record
    // with a length over 17 bits, which the init never makes, is coded by the
    // exact path alone.
    uint64_t leftCodes[kMaxTables][kMaxAlphabet];
    const uint32_t tables = tableCount < kMaxTables ? tableCount : kMaxTables;
    bool lengthsFit = true;
    for (uint32_t t = 0; t < (tables > 0 ? tables : 1); ++t)
        for (int s = 0; s < kMaxAlphabet; ++s) {
            const uint32_t length = state->lengthArray[t * kMaxAlphabet + s];
            lengthsFit = lengthsFit && length <= kMaxCodeLength;
            leftCodes[t][s] = length == 0 || length > kMaxCodeLength
                                  ? 0
                                  : static_cast<uint64_t>(state->codeArray[t * kMaxAlphabet + s]) << (64 - length);
        }
    w.flush();
    if (w.count < 8 && n > 1 && lengthsFit) {
        alignas(8) uint8_t stage[kStageSize + 8];
        uint64_t bits = w.bits;
        uint32_t count = static_cast<uint32_t>(w.count);
        while (i < n - 1) {
            const ptrdiff_t room = w.end - w.out < kStageSize ? w.end - w.out : kStageSize;
            const int64_t reach = i + (room - 8) * 8 / kMaxCodeLength;
            const int32_t pieceEnd = reach < n - 1 ? static_cast<int32_t>(reach) : n - 1;
            if (pieceEnd <= i) break;
            size_t used = 0;
            const auto flush = [&] {
                const uint64_t out = __builtin_bswap64(bits);
                std::memcpy(stage + used, &out, 8);
                used += count >> 3;
                bits <<= count & ~7u;
                count &= 7;
            };
            while (i < pieceEnd) {
                int32_t group = i / kGroupSize;
                if (group > lastGroup) group = lastGroup;
                uint32_t table = selectors[group];
                if (table >= tables) table = 0;
                const uint64_t* const codes = leftCodes[table];
                const uint8_t* const lengths = state->lengthArray + table * kMaxAlphabet;
                const auto append = [&](uint16_t symbol) {
                    const int slot = slotOf(symbol);
                    bits |= codes[slot] >> count;
                    count += lengths[slot];
                };
                int32_t groupEnd = (group + 1) * kGroupSize;
                if (group == lastGroup || groupEnd > pieceEnd) groupEnd = pieceEnd;
                for (; i + 3 <= groupEnd; i += 3) {
                    append(src[i]);
                    append(src[i + 1]);
                    append(src[i + 2]);
                    flush();
                }
                for (; i < groupEnd; ++i) {
                    append(src[i]);
                    flush();
                }
            }
            std::memcpy(w.out, stage, used);
            w.out += used;
        }
        w.bits = bits;
        w.count = count;
    }
    for (; i < n; ++i) {
        int32_t group = i / kGroupSize;
        if (group > lastGroup) group = lastGroup;
        uint32_t table = selectors[group];
        if (table >= tableCount || table >= kMaxTables) table = 0;
        const int slot = slotOf(src[i]);
        w.put(state->codeArray[table * kMaxAlphabet + slot], state->lengthArray[table * kMaxAlphabet + slot]);
    }
    *ppSrc = src + n;
    *pSrcLen = 0;
    return w.finish(pCode, pCodeLenBits, pDstLen, pDst);
}

}  // namespace
}  // namespace qorzp::blocksort

QORZP_EXPORT QorStatus qorsEncodeHuffGetSize_BZ2_16u8u(int32_t n, uint32_t* pSize) {
    QOR_REQUIRE_NOT_NULL(pSize);
    QOR_REQUIRE(n >= 1, qorStatusBadSize);
    *pSize = static_cast<uint32_t>((n + 49) / 50) * 2 + qorzp::blocksort::kFixedSize;
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsEncodeHuffInit_BZ2_16u8u(int32_t alphaSize, const uint32_t* pFreq, const uint16_t* pSrc,
                                                    int32_t n, QorHuffEncodeState* pHuffState) {
    QOR_REQUIRE_NOT_NULL(pFreq, pSrc, pHuffState);
    QOR_REQUIRE(alphaSize >= 1, qorStatusBadSize);
    QOR_REQUIRE(alphaSize <= 258, qorStatusBadSize);
    QOR_REQUIRE(n >= 1, qorStatusBadSize);
    return qorzp::blocksort::encodeHuffInit(alphaSize, pFreq, pSrc, n, pHuffState);
}

QORZP_EXPORT QorStatus qorsPackHuffContext_BZ2_16u8u(uint32_t* pCode, uint32_t* pCodeLenBits, uint8_t* pDst,
                                                     int32_t* pDstLen, QorHuffEncodeState* pHuffState) {
    QOR_REQUIRE_NOT_NULL(pDst, pDstLen, pCode, pCodeLenBits);
    QOR_REQUIRE_NOT_NULL(pHuffState);
    QOR_REQUIRE(*pDstLen >= 1, qorStatusBadSize);
    return qorzp::blocksort::packHuffContext(pCode, pCodeLenBits, pDst, pDstLen, pHuffState);
}

QORZP_EXPORT QorStatus qorsEncodeHuff_BZ2_16u8u(uint32_t* pCode, uint32_t* pCodeLenBits, const uint16_t** ppSrc,
                                                int32_t* pSrcLen, uint8_t* pDst, int32_t* pDstLen,
                                                QorHuffEncodeState* pHuffState) {
    QOR_REQUIRE_NOT_NULL(pCode, pCodeLenBits, ppSrc, pSrcLen);
    QOR_REQUIRE_NOT_NULL(*ppSrc, pDst, pDstLen, pHuffState);
    QOR_REQUIRE(*pDstLen >= 1, qorStatusBadSize);
    return qorzp::blocksort::encodeHuff(pCode, pCodeLenBits, ppSrc, pSrcLen, pDst, pDstLen, pHuffState);
}
