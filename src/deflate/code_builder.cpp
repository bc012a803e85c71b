// Code tables and the dynamic block header for a Deflate block, built from
// symbol counts.
//
// Code lengths come from a plain Huffman construction over a sorted list: the
// two lightest nodes merge, and the new node goes in before the first node at
// least as heavy. The exact order of equal weights decides which of several
// optimal trees comes out, so the sort is a fixed procedure (a median-of-three
// quicksort with a selection sort for short ranges) rather than any sort.
// Lengths over the limit are handled by flattening: every weight grows by the
// attempt number t until the tree fits (at most 4096 attempts).
//
// Counts near 2^32 are clamped to 2^31 - 1 as weights and the merged weights
// are summed in 64 bits, so huge counts still give a sound tree.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/api.h"
#include "deflate/deflate_codes.h"
#include "qorzp.h"

namespace qorzp::deflate {
namespace {

constexpr int kMaxSymbols = kLiteralLengthSymbols;
constexpr int kAttempts = 4096;

struct Entry {
    int32_t weight;
    uint16_t symbol;
};

void selectionSort(Entry* e, int lo, int hi) {
    while (hi > lo) {
        // The heaviest entry, the last of several equal ones; picked without
        // branches, as which entry wins is data.
        int largest = lo;
        int32_t heaviest = e[lo].weight;
        for (int k = lo + 1; k <= hi; ++k) {
            const bool heavier = e[k].weight >= heaviest;
            largest = heavier ? k : largest;
            heaviest = heavier ? e[k].weight : heaviest;
        }
        std::swap(e[largest], e[hi]);
        --hi;
    }
}

// Sorts by increasing weight; the procedure fixes where equal weights end up.
void sortEntries(Entry* e, int count) {
    if (count <= 1) return;
    struct Range {
        int lo, hi;
    };
    Range stack[64];
    int depth = 0;
    int lo = 0, hi = count - 1;
    for (;;) {
        if (hi - lo + 1 <= 9) {
            selectionSort(e, lo, hi);
            if (depth == 0) return;
            --depth;
            lo = stack[depth].lo;
            hi = stack[depth].hi;
            continue;
        }
        if (e[lo].weight < e[lo + 1].weight) std::swap(e[lo], e[lo + 1]);
        // Median of three: the lightest of (lo, mid, hi) goes to lo, the median
        // to mid, the heaviest to hi.
        const int mid = lo + (hi - lo + 1) / 2;
        const bool loLighter = e[lo].weight <= e[mid].weight;
        const Entry a = loLighter ? e[lo] : e[mid];
        const Entry b = loLighter ? e[mid] : e[lo];
        Entry c;
        if (a.weight <= e[hi].weight) {
            e[lo] = a;
            c = e[hi];
        } else {
            e[lo] = e[hi];
            c = a;
        }
        if (c.weight < b.weight) {
            e[mid] = c;
            e[hi] = b;
        } else {
            e[mid] = b;
            e[hi] = c;
        }
        const int32_t pivot = e[mid].weight;
        // Partition lo + 1..hi around the pivot. Scanning i up past weights up to
        // the pivot and j down past heavier ones, swapping where both stop until
        // they meet, pairs the k-th heavier entry from the left with the k-th
        // lighter one from the right for as long as the first lies before the
        // second. With n entries no heavier than the pivot, those are the heavier
        // entries of lo + 1..lo + n and the lighter ones of lo + n + 1..hi, and the
        // scans meet at lo + n + 1 (at hi when none is heavier). The pairs are
        // gathered without branches, which the scans' exits would mispredict, and
        // swapped in the same order.
        int notHeavier = 0;
        for (int x = lo + 1; x <= hi; ++x) notHeavier += e[x].weight <= pivot;
        const int split = lo + notHeavier;
        int16_t heavier[kMaxSymbols], lighter[kMaxSymbols];
        int pairs = 0;
        for (int x = lo + 1; x <= split; ++x) {
            heavier[pairs] = static_cast<int16_t>(x);
            pairs += e[x].weight > pivot;
        }
        int found = 0;
        for (int x = hi; x > split; --x) {
            lighter[found] = static_cast<int16_t>(x);
            found += e[x].weight <= pivot;
        }
        for (int k = 0; k < pairs; ++k) std::swap(e[heavier[k]], e[lighter[k]]);
        const int m = split < hi ? split + 1 : hi;
        int k = m - 1;
        while (k > lo && e[k].weight == pivot) --k;
        // Entries k + 1 .. m - 1 hold the pivot and are in place; the smaller part
        // is sorted next, the larger waits on the stack.
        if (k - lo >= hi - m) {
            if (m != hi) stack[depth++] = {lo, k};
            if (m == hi) {
                hi = k;
            } else {
                lo = m;
            }
        } else {
            if (k != lo) stack[depth++] = {m, hi};
            if (k == lo) {
                lo = m;
            } else {
                hi = k;
            }
        }
    }
}

// Huffman code lengths of `count` entries (already sorted, each weight raised by
// `raise`); returns the longest. The lengths are written only when the longest
// is within `limit` or when `always` is set, so an attempt that does not fit
// costs the merges alone.
//
// The two lightest nodes merge, and the new node goes before the first node at
// least as heavy. Merged weights only grow from one merge to the next, so the
// list is the sorted leaves interleaved with the merged nodes in the order they
// were made, except that a merged node goes before every node of its weight:
// before leaves of that weight, and before the merged nodes of that weight made
// earlier. The lightest node is therefore the next leaf or, among the merged
// nodes of the lightest weight not yet taken, the newest, whichever is lighter
// (the merged node when they weigh the same). Once a node of such a run of equal
// weights has been taken, every node made later weighs more (weights are at
// least 1), so the rest of the run is taken from the top down; a run not yet
// started may still grow, so its top is looked up anew each time.
//
// Leaves are nodes 0..count-1 and merged nodes follow from count + 1 on, so
// every node's weight is in one array. Each queue ends on a weight above any
// real one (the slot between them, and the slot after the newest merged node),
// so neither needs a bound check: a queue that is used up is never the lighter.
// Each merged node records its height (the longest path below it), so the
// longest code is the root's height; the lengths then follow from one pass over
// the parent links.
int treeDepths(const Entry* sorted, int count, int32_t raise, int limit, bool always, uint16_t* lengths) {
    if (count == 1) {
        lengths[sorted[0].symbol] = 1;  // a lone symbol still needs a one-bit code
        return 1;
    }
    constexpr int64_t kBeyond = INT64_MAX;
    int64_t weight[2 * kMaxSymbols + 1];
    uint16_t height[2 * kMaxSymbols + 1];
    int16_t parent[2 * kMaxSymbols + 1];
    for (int k = 0; k < count; ++k) {
        weight[k] = static_cast<int64_t>(sorted[k].weight) + raise;
        height[k] = 0;
    }
    const int first = count + 1;  // the first merged node
    weight[count] = kBeyond;
    height[count] = 0;
    weight[first] = kBeyond;
    int leaf = 0;            // next leaf
    int next = first;        // next merged node to be made
    int runBottom = first;   // the run being taken: runBottom..runTop, from the
    int runTop = first - 1;  // top down (empty when runTop < runBottom)
    int runEnd = first;      // first merged node above the runs taken or started
    auto lightest = [&]() -> int {
        if (runTop >= runBottom) {
            if (weight[runTop] <= weight[leaf]) return runTop--;
            return leaf++;
        }
        if (weight[runEnd] <= weight[leaf]) {
            const int64_t w = weight[runEnd];
            int top = runEnd;
            while (weight[top + 1] == w) ++top;
            runBottom = runEnd;
            runTop = top - 1;
            runEnd = top + 1;
            return top;
        }
        return leaf++;
    };
    for (int merges = 0; merges < count - 1; ++merges) {
        const int a = lightest();
        const int b = lightest();
        weight[next] = weight[a] + weight[b];
        weight[next + 1] = kBeyond;
        height[next] = static_cast<uint16_t>(std::max(height[a], height[b]) + 1);
        parent[a] = parent[b] = static_cast<int16_t>(next);
        ++next;
    }
    const int root = next - 1;
    const int longest = height[root];
    if (longest > limit && !always) return longest;
    // Depths reuse the height slots: every parent comes after its children.
    uint16_t* depth = height;
    depth[root] = 0;
    for (int node = root - 1; node >= first; --node) depth[node] = static_cast<uint16_t>(depth[parent[node]] + 1);
    for (int k = 0; k < count; ++k) lengths[sorted[k].symbol] = static_cast<uint16_t>(depth[parent[k]] + 1);
    return longest;
}

// Code lengths within `limit` for symbols 0..n-1; with usedOnly, symbols of count
// 0 get length 0, otherwise every symbol gets a code. Returns the longest length
// (0 when no symbol has a code); above `limit` when no attempt fitted, the lengths
// then being those of the last attempt.
//
// From attempt 1 on, every weight is its count plus the attempt number. Adding
// the same number to every weight changes no comparison the sort makes, so
// unless a weight is clamped the sorted order of attempt 1 serves every later
// attempt with its weights raised.
int buildLengths(const uint32_t* counts, int n, int limit, bool usedOnly, uint16_t* lengths) {
    Entry entries[kMaxSymbols];
    uint32_t largest = 0;
    for (int s = 0; s < n; ++s) largest = std::max(largest, counts[s]);
    const bool shiftable = static_cast<uint64_t>(largest) + kAttempts <= INT32_MAX;
    if (usedOnly)
        for (int s = 0; s < n; ++s) lengths[s] = 0;
    int m = 0;
    int longest = 0;
    for (int t = 0; t < kAttempts; ++t) {
        int32_t raise = 0;
        if (t <= 1 || !shiftable) {
            m = 0;
            for (int s = 0; s < n; ++s) {
                if (usedOnly && counts[s] == 0) continue;
                const uint64_t w = std::min<uint64_t>(static_cast<uint64_t>(counts[s]) + t, INT32_MAX);
                entries[m++] = {w == 0 ? 1 : static_cast<int32_t>(w), static_cast<uint16_t>(s)};
            }
            if (m == 0) return 0;
            sortEntries(entries, m);
        } else {
            raise = t - 1;
        }
        longest = treeDepths(entries, m, raise, limit, t == kAttempts - 1, lengths);
        if (longest <= limit) return longest;
    }
    return longest;
}

// Each byte with its bits in reverse order.
constexpr auto kReversedByte = [] {
    std::array<uint8_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b)
        for (uint32_t k = 0; k < 8; ++k) t[b] |= static_cast<uint8_t>(((b >> k) & 1u) << (7 - k));
    return t;
}();

// The low `length` bits of code in reverse order. Up to 16 bits (every valid
// code) the two bytes are reversed by table and the result moved down.
uint32_t reverseBits(uint32_t code, uint32_t length) {
    if (length <= 16) {
        const uint32_t r = (static_cast<uint32_t>(kReversedByte[code & 255]) << 8) | kReversedByte[(code >> 8) & 255];
        return length == 0 ? 0 : r >> (16 - length);
    }
    uint32_t r = 0;
    for (uint32_t k = 0; k < length; ++k) r |= ((code >> k) & 1u) << (length - 1 - k);
    return r;
}

// Canonical codes of the lengths (none above `longest`), bit-reversed. Lengths
// of a failed build may exceed 15; their codes are computed the same way and cut
// to 16 bits.
void canonicalCodes(const uint16_t* lengths, int n, int longest, uint32_t* codes) {
    uint32_t lengthCount[kMaxSymbols + 1];
    for (int len = 0; len <= longest; ++len) lengthCount[len] = 0;
    for (int s = 0; s < n; ++s) ++lengthCount[lengths[s]];
    lengthCount[0] = 0;
    uint32_t nextCode[kMaxSymbols + 1];
    uint32_t code = 0;
    for (int len = 1; len <= longest; ++len) {
        code = (code + lengthCount[len - 1]) << 1;
        nextCode[len] = code;
    }
    if (longest <= 16) {
        // Reversed over 16 bits and moved down by 16 - len, the "code" of a
        // length-0 symbol comes out as 0 (its counter stays far below 2^16), so
        // those need no test.
        nextCode[0] = 0;
        for (int s = 0; s < n; ++s) {
            const uint32_t len = lengths[s];
            const uint32_t c = nextCode[len]++;
            const uint32_t r = (static_cast<uint32_t>(kReversedByte[c & 255]) << 8) | kReversedByte[(c >> 8) & 255];
            codes[s] = r >> (16 - len);
        }
        return;
    }
    for (int s = 0; s < n; ++s) {
        const uint32_t len = lengths[s];
        codes[s] = len == 0 ? 0 : reverseBits(nextCode[len]++, std::min<uint32_t>(len, 32));
    }
}

bool buildTable(const uint32_t* counts, int n, int limit, QorDeflateTableEntry* table) {
    uint16_t lengths[kMaxSymbols];
    uint32_t codes[kMaxSymbols];
    const int longest = buildLengths(counts, n, limit, false, lengths);
    canonicalCodes(lengths, n, longest, codes);
    for (int s = 0; s < n; ++s) table[s] = {static_cast<uint16_t>(codes[s]), lengths[s]};
    return longest <= limit;
}

// Bits packed least significant first into a byte array. Whole 32-bit groups
// are stored as they fill (no put is longer than 32 bits), the rest at close, so
// no byte past the last bit is written.
struct HeaderBits {
    uint8_t* dst;
    uint64_t bits = 0;
    uint32_t count = 0;
    int32_t bytes = 0;
    int32_t total = 0;

    void put(uint32_t value, uint32_t length) {
        bits |= static_cast<uint64_t>(value) << count;
        count += length;
        total += static_cast<int32_t>(length);
        if (count >= 32) {
            const uint32_t low = static_cast<uint32_t>(bits);
            std::memcpy(dst + bytes, &low, 4);
            bytes += 4;
            bits >>= 32;
            count -= 32;
        }
    }
    void close() {
        while (count > 0) {
            dst[bytes++] = static_cast<uint8_t>(bits);
            bits >>= 8;
            count = count > 8 ? count - 8 : 0;
        }
    }
};

struct Item {
    uint8_t symbol;
    uint8_t extra;
};

constexpr uint8_t kExtraBitsOf[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Run-length items of one table's code lengths (no run crosses tables).
int runLengthItems(const QorDeflateTableEntry* table, int n, Item* items) {
    int count = 0;
    int previous = -1;
    auto lengthAt = [table](int i) { return std::min<int>(table[i].codeLength, 15); };
    for (int i = 0; i < n;) {
        const int len = lengthAt(i);
        if (len == 0) {
            int r = 1;
            while (r < 138 && i + r < n && lengthAt(i + r) == 0) ++r;
            if (r >= 11) {
                items[count++] = {18, static_cast<uint8_t>(r - 11)};
            } else if (r >= 3) {
                items[count++] = {17, static_cast<uint8_t>(r - 3)};
            } else {
                for (int k = 0; k < r; ++k) items[count++] = {0, 0};
            }
            previous = -1;
            i += r;
        } else if (len != previous) {
            items[count++] = {static_cast<uint8_t>(len), 0};
            previous = len;
            ++i;
        } else {
            int r = 1;
            while (r < 6 && i + r < n && lengthAt(i + r) == len) ++r;
            if (r >= 3) {
                items[count++] = {16, static_cast<uint8_t>(r - 3)};
            } else {
                for (int k = 0; k < r; ++k) items[count++] = {static_cast<uint8_t>(len), 0};
            }
            i += r;
        }
    }
    return count;
}

}  // namespace
}  // namespace qorzp::deflate

using namespace qorzp::deflate;

QORZP_EXPORT QorStatus qorsDeflateLZ77FastestGenHuffTable_8u(const uint32_t* pLitLenFreq, const uint32_t* pDistFreq,
                                                             QorDeflateTableEntry* pLitLenCodes,
                                                             QorDeflateTableEntry* pDistCodes) {
    QOR_REQUIRE_NOT_NULL(pLitLenFreq, pDistFreq, pLitLenCodes, pDistCodes);
    const bool litLenFitted = buildTable(pLitLenFreq, kLiteralLengthSymbols, 15, pLitLenCodes);
    const bool distFitted = buildTable(pDistFreq, kDistanceSymbols, 9, pDistCodes);
    return litLenFitted && distFitted ? qorStatusOk : qorStatusCodeTooLong;
}

QORZP_EXPORT QorStatus qorsDeflateLZ77FastestGenHeader_8u(const QorDeflateTableEntry* pLitLenCodes,
                                                          const QorDeflateTableEntry* pDistCodes, uint8_t* pHeader,
                                                          int32_t* pHeaderBytes, int32_t* pHeaderBits) {
    QOR_REQUIRE_NOT_NULL(pLitLenCodes, pDistCodes, pHeader, pHeaderBytes, pHeaderBits);
    Item items[kLiteralLengthSymbols + kDistanceSymbols];
    int itemCount = runLengthItems(pLitLenCodes, kLiteralLengthSymbols, items);
    itemCount += runLengthItems(pDistCodes, kDistanceSymbols, items + itemCount);

    uint32_t counts[19] = {};
    for (int k = 0; k < itemCount; ++k) ++counts[items[k].symbol];
    uint16_t lengths[19];
    const int longest = buildLengths(counts, 19, 7, true, lengths);
    uint32_t codes[19];
    canonicalCodes(lengths, 19, longest, codes);

    // Code-length-code lengths are sent in a fixed order, up to the last nonzero
    // one; the format sends at least four.
    int sent = 4;
    for (int k = 0; k < 19; ++k)
        if (lengths[kCodeLengthOrder[k]] != 0) sent = std::max(sent, k + 1);

    HeaderBits out{pHeader};
    out.put(1, 1);   // BFINAL
    out.put(2, 2);   // BTYPE: dynamic codes
    out.put(29, 5);  // HLIT: 286 literal/length codes
    out.put(29, 5);  // HDIST: 30 distance codes
    out.put(static_cast<uint32_t>(sent - 4), 4);
    for (int k = 0; k < sent; ++k) out.put(lengths[kCodeLengthOrder[k]], 3);
    for (int k = 0; k < itemCount; ++k) {
        const Item& item = items[k];
        // A code is at most 7 bits and its extra bits at most 7: one put.
        out.put(codes[item.symbol] | static_cast<uint32_t>(item.extra) << lengths[item.symbol],
                lengths[item.symbol] + kExtraBitsOf[item.symbol]);
    }
    out.close();
    *pHeaderBits = out.total;
    *pHeaderBytes = (out.total + 7) / 8;
    return qorStatusOk;
}
