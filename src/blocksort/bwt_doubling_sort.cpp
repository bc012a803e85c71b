// Prefix-doubling sorter of cyclic rotations, the fallback of the forward
// transform whose cost does not depend on how repetitive the block is.
//
// The doubling runs on a shorter sequence: the block cut into pieces at its
// star positions (see doublingSort), each piece replaced by its number. After
// the pass with step h every rotation of that sequence carries a rank that
// orders it by its first 2h symbols (the rank is the first slot of its group of
// rotations still equal so far). A group is refined by sorting its members on
// the rank of the rotation h symbols further on. Ranks are updated as soon as a
// group splits, which only ever refines the order, so later groups of the same
// pass may profit. Sorted slots are merged into runs (stored as minus their
// length at the run's first slot) so that later passes skip them in one step.
#include <algorithm>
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

// Refines groups by prefix doubling until every rotation of the n-entry sequence
// is ranked. On entry index holds the entries grouped by their first symbol,
// groupLength each group's size at its first slot (1 for a sorted slot), and
// rank each entry's group (its first slot).
void refinePasses(uint32_t n, uint32_t* index, int32_t* groupLength, uint32_t* rank, uint32_t* key) {
    const int32_t allSorted = -static_cast<int32_t>(n);
    for (uint64_t h = 1; h <= n; h *= 2) {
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
            // A group whose rotations all agree for h more symbols stays as it is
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
}

// Position types, one bit per position: 1 for type S (the rotation is smaller
// than the next one), 0 for type L.
struct Types {
    const uint8_t* bits;
    uint32_t n;
    bool s(uint32_t p) const {
        if (p >= n) p -= n;
        return (bits[p >> 3] >> (p & 7)) & 1;
    }
    // Type S after type L: the start of a piece.
    bool star(uint32_t p) const {
        if (p >= n) p -= n;
        return s(p) && !s(p == 0 ? n - 1 : p - 1);
    }
};

// Compares the pieces starting at star positions a and b: the (byte, type)
// pairs from the start up to and including the next star position, type L
// before type S on equal bytes (of two rotations with the same first byte, the
// type L one is the smaller). Returns <0, 0 or >0. Equal pieces end together:
// a star position is a type S pair after a type L one, so it lies at the same
// offset in both.
int comparePieces(const uint8_t* doubled, const Types& types, uint32_t a, uint32_t b) {
    if (a == b) return 0;
    for (uint32_t d = 0;; ++d) {
        const uint8_t ca = doubled[a + d], cb = doubled[b + d];
        if (ca != cb) return ca < cb ? -1 : 1;
        const bool sa = types.s(a + d), sb = types.s(b + d);
        if (sa != sb) return sa ? 1 : -1;
        if (d > 0 && sa && types.star(a + d)) return 0;
    }
}

// Sorts the rotations of seq[0..len) (numbers below `names`, every one
// occurring) by prefix doubling from groups by first number. The arrays take
// len entries each; returns the sorted rotation starts (in index).
const uint32_t* doubleSequence(const uint32_t* seq, uint32_t len, uint32_t names, uint32_t* index,
                               int32_t* groupLength, uint32_t* rank, uint32_t* key) {
    uint32_t* const start = key;  // per number: its first slot
    for (uint32_t v = 0; v < names; ++v) start[v] = 0;
    for (uint32_t i = 0; i < len; ++i) ++start[seq[i]];
    uint32_t sum = 0;
    for (uint32_t v = 0; v < names; ++v) {
        const uint32_t c = start[v];
        groupLength[sum] = static_cast<int32_t>(c);
        start[v] = sum;
        sum += c;
    }
    for (uint32_t i = 0; i < len; ++i) rank[i] = start[seq[i]];
    for (uint32_t i = 0; i < len; ++i) index[start[seq[i]]++] = i;
    refinePasses(len, index, groupLength, rank, key);
    return index;
}

// Sort entry of a piece: its leading symbols and how its piece ends, then its
// number among the star positions.
struct PieceEntry {
    uint64_t key;
    uint32_t more;
    uint32_t ordinal;
};

// comparePieces for a cyclic sequence of numbers.
int compareNumberPieces(const uint32_t* seq, uint32_t len, const Types& types, uint32_t a, uint32_t b) {
    if (a == b) return 0;
    for (uint32_t d = 0;; ++d) {
        uint32_t qa = a + d, qb = b + d;
        if (qa >= len) qa -= len;
        if (qb >= len) qb -= len;
        if (seq[qa] != seq[qb]) return seq[qa] < seq[qb] ? -1 : 1;
        const bool sa = types.s(qa), sb = types.s(qb);
        if (sa != sb) return sa ? 1 : -1;
        if (d > 0 && sa && types.star(qa)) return 0;
    }
}

// Types of a cyclic sequence with at least two distinct values.
template <typename Symbol>
void classify(const Symbol* seq, uint32_t len, uint8_t* bits) {
    const uint32_t bytes = (len + 7) / 8;
    for (uint32_t i = 0; i < bytes; ++i) bits[i] = 0;
    uint32_t d = 1;
    while (seq[d] == seq[0]) ++d;
    bool nextS = seq[d] > seq[0];
    if (nextS) bits[0] |= 1;
    for (uint32_t i = len - 1; i > 0; --i) {
        const Symbol c = seq[i], next = seq[i + 1 == len ? 0 : i + 1];
        const bool isS = c < next || (c == next && nextS);
        if (isS) bits[i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
        nextS = isS;
    }
}

// The induced passes: from the star rotations in order (sortedStar[0..stars)),
// every rotation of the cyclic sequence seq[0..len) (values below `names`) is
// placed in sa[0..len). The star ones go to the ends of their buckets; a left
// to right walk puts each type L predecessor at the front of its bucket, and a
// right to left walk each type S predecessor at the end of its bucket (writing
// over the star entries in their final order). bucket holds `names` entries.
template <typename Symbol>
void induceFromStars(const Symbol* seq, uint32_t len, const Types& types, const uint32_t* sortedStar, uint32_t stars,
                     uint32_t* sa, uint32_t* bucket, uint32_t names) {
    const auto bucketBounds = [&](bool ends) {
        for (uint32_t v = 0; v < names; ++v) bucket[v] = 0;
        for (uint32_t i = 0; i < len; ++i) ++bucket[seq[i]];
        uint32_t sum = 0;
        for (uint32_t v = 0; v < names; ++v) {
            const uint32_t c = bucket[v];
            bucket[v] = ends ? sum + c : sum;
            sum += c;
        }
    };
    constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    for (uint32_t k = 0; k < len; ++k) sa[k] = kEmpty;
    bucketBounds(true);
    for (uint32_t k = stars; k-- > 0;) {
        const uint32_t p = sortedStar[k];
        sa[--bucket[seq[p]]] = p;
    }
    bucketBounds(false);
    for (uint32_t k = 0; k < len; ++k) {
        const uint32_t p = sa[k];
        if (p == kEmpty) continue;
        const uint32_t j = p == 0 ? len - 1 : p - 1;
        if (!types.s(j)) sa[bucket[seq[j]]++] = j;
    }
    bucketBounds(true);
    for (uint32_t k = len; k-- > 0;) {
        const uint32_t p = sa[k];
        if (p == kEmpty) continue;
        const uint32_t j = p == 0 ? len - 1 : p - 1;
        if (types.s(j)) sa[--bucket[seq[j]]] = j;
    }
}

// Sorts the rotations of seq[0..len) (numbers below `names`, every one
// occurring) the way doublingSort sorts the block's: cut into pieces at the star
// positions, pieces numbered, the number sequence doubled over, the rest
// induced over one bucket per number. The result goes to sorted[0..len), which
// must be followed by len more free entries (room for `n` entries in all);
// rankArea and keyArea hold n entries each. Returns false, having changed
// nothing the caller needs, when the sequence is too short to gain or the
// buckets do not fit.
bool sortByPieces(const uint32_t* seq, uint32_t len, uint32_t names, uint32_t* sorted, uint32_t n,
                  uint32_t* rankArea, uint32_t* keyArea) {
    constexpr uint32_t kShortest = 16;
    const uint32_t typeBytes = (len + 7) / 8;
    if (len < kShortest || names < 2 || uint64_t{names} + typeBytes / 4 + 1 > n) return false;
    uint8_t* const typeBits = reinterpret_cast<uint8_t*>(keyArea + n) - typeBytes;
    classify(seq, len, typeBits);
    const Types types{typeBits, len};

    // Star positions and piece sequence behind the result (len2 <= len / 2).
    uint32_t* const star = sorted + len;
    uint32_t len2 = 0;
    for (uint32_t i = 0; i < len; ++i)
        if (types.star(i)) star[len2++] = i;
    uint32_t* const sequence = star + len2;

    // Pieces keyed by their first w numbers, packed at as few bits as the
    // numbers need, and where they end within those (see doublingSort for why
    // this orders them): 3 bits of ending, 93 bits of numbers, at most 8.
    uint32_t bits = 1;
    while (bits < 32 && (names - 1) >> bits != 0) ++bits;
    const uint32_t w = 93 / bits < 8 ? 93 / bits : 8;
    PieceEntry* const entries = reinterpret_cast<PieceEntry*>(rankArea);
    for (uint32_t i = 0; i < len2; ++i) {
        const uint32_t p = star[i];
        const uint32_t length = i + 1 < len2 ? star[i + 1] - p : star[0] + len - p;
        __extension__ unsigned __int128 packed = 0;
        uint32_t q = p;
        for (uint32_t d = 0; d < w; ++d) {
            packed = packed << bits | seq[q];
            if (++q == len) q = 0;
        }
        packed = packed << 3 | (length < w ? w - length : 0);
        packed <<= 96 - (w * bits + 3);
        entries[i] = {static_cast<uint64_t>(packed >> 32), static_cast<uint32_t>(packed), i};
    }
    const uint32_t endingShift = 96 - (w * bits + 3);
    const auto endsWithin = [&](const PieceEntry& e) {
        const unsigned __int128 packed = (static_cast<unsigned __int128>(e.key) << 32) | e.more;
        return ((packed >> endingShift) & 7) != 0;
    };
    const auto less = [&](const PieceEntry& a, const PieceEntry& b) {
        if (a.key != b.key) return a.key < b.key;
        if (a.more != b.more) return a.more < b.more;
        return !endsWithin(a) && compareNumberPieces(seq, len, types, star[a.ordinal], star[b.ordinal]) < 0;
    };
    std::sort(entries, entries + len2, less);
    uint32_t names2 = 0;
    sequence[entries[0].ordinal] = 0;
    for (uint32_t i = 1; i < len2; ++i) {
        if (less(entries[i - 1], entries[i])) ++names2;
        sequence[entries[i].ordinal] = names2;
    }
    ++names2;

    const uint32_t* const order = doubleSequence(sequence, len2, names2, rankArea,
                                                 reinterpret_cast<int32_t*>(rankArea + len2), rankArea + 2 * len2,
                                                 rankArea + 3 * len2);
    uint32_t* const sortedStar = rankArea + 2 * len2;
    for (uint32_t k = 0; k < len2; ++k) sortedStar[k] = star[order[k]];

    induceFromStars(seq, len, types, sortedStar, len2, sorted, keyArea, names);
    return true;
}

inline uint64_t loadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

}  // namespace

// The rotations are not doubled over directly. The block is cut at its star
// positions (type S after type L) into pieces, each running up to and including
// the next star position; the pieces are sorted and numbered, and the rotations
// of the sequence of piece numbers are sorted. Their order is the order of the
// star rotations: comparing two star rotations (byte, type) pair by pair, the
// first differing pair decides, and equal pieces hand the comparison on to the
// next star positions. A repetitive block has about a third as many star
// positions as bytes, and its shared prefixes are as many times shorter in
// pieces. The number sequence is cut the same way once more where there is room
// (sortByPieces), and prefix doubling sorts what is left. The other rotations
// follow from the star ones by the two induced passes over byte buckets.
//
// Layout (each array n 32-bit entries, m <= n / 2 star positions, since no two
// are adjacent): the type bits first sit at the end of the index array, star
// positions in groupLength[0..m), the sort entries of the pieces in rank and
// key. Then the piece-number sequence goes to groupLength[m..2m), the type bits
// move to the second copy of the block (no longer read), and the sequence is
// sorted into index[0..m) (cut once more) or rank[0..m) (doubling on rank and
// key). Finally the sorted star positions go to key[0..m) and the induced
// passes fill index.
bool doublingSort(uint8_t* doubled, uint32_t n, const DoublingArrays& arrays) {
    uint32_t* const index = arrays.index;
    uint32_t* const star = reinterpret_cast<uint32_t*>(arrays.groupLength);
    uint32_t* const rank = arrays.rank;
    uint32_t* const key = arrays.key;

    uint32_t count[256] = {};
    for (uint32_t i = 0; i < n; ++i) ++count[doubled[i]];
    int values = 0;
    for (uint32_t c : count) values += c != 0;
    if (values < 2) return false;

    // Types, cyclically: position 0's type from the first byte that differs from
    // T[0] (there is one), then downwards from n - 1.
    const uint32_t typeBytes = (n + 7) / 8;
    uint8_t* const typeBits = reinterpret_cast<uint8_t*>(index + n) - typeBytes;
    classify(doubled, n, typeBits);
    const Types types{typeBits, n};

    uint32_t m = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (types.star(i)) star[m++] = i;

    // Sort and number the pieces. Each star position is keyed by the first 8
    // bytes of its rotation, which orders rotations just as the pieces do
    // wherever they differ, and then by where its piece ends within those bytes:
    // on equal bytes, a piece ending at offset e < 8 (type S there) is larger
    // than one going on (type L there), and two ending at the same offset are
    // equal. Only pieces going past the 8 bytes are compared pair by pair. Two
    // pieces that are equal but whose rotations differ in the first 8 bytes get
    // different numbers, which is just as good: what matters is that equal
    // numbers mean equal pieces and that the numbers follow the rotations'
    // order. The entries fill the rank and key arrays (16m <= 8n bytes).
    struct Entry {
        uint64_t key;
        uint32_t ending;   // 8 - e for a piece ending at offset e < 8, else 0
        uint32_t ordinal;  // index into the star positions
    };
    Entry* const entries = reinterpret_cast<Entry*>(rank);
    const auto entryFor = [&](uint32_t i) -> Entry {
        const uint32_t p = star[i];
        uint64_t k;
        if (n >= 8) {
            k = loadBigEndian64(doubled + p);
        } else {
            k = 0;
            for (uint32_t d = 0; d < 8; ++d) k = k << 8 | doubled[(p + d) % n];
        }
        const uint32_t length = i + 1 < m ? star[i + 1] - p : star[0] + n - p;
        return {k, length < 8 ? 8 - length : 0, i};
    };
    const auto less = [&](const Entry& a, const Entry& b) {
        if (a.key != b.key) return a.key < b.key;
        if (a.ending != b.ending) return a.ending < b.ending;
        return a.ending == 0 && comparePieces(doubled, types, star[a.ordinal], star[b.ordinal]) < 0;
    };
    // With room for a counter per byte pair behind the star positions, the
    // entries are first distributed by their first two bytes, and only each
    // pair's entries are sorted.
    constexpr uint32_t kPairs = 65536;
    if (n - m >= kPairs + 1) {
        uint32_t* const pairStart = star + m;
        for (uint32_t c = 0; c <= kPairs; ++c) pairStart[c] = 0;
        for (uint32_t i = 0; i < m; ++i) ++pairStart[(uint32_t{doubled[star[i]]} << 8 | doubled[star[i] + 1]) + 1];
        for (uint32_t c = 1; c <= kPairs; ++c) pairStart[c] += pairStart[c - 1];
        for (uint32_t i = 0; i < m; ++i) {
            const uint32_t pair = uint32_t{doubled[star[i]]} << 8 | doubled[star[i] + 1];
            entries[pairStart[pair]++] = entryFor(i);
        }
        // pairStart[c] is now the end of pair c's entries.
        uint32_t begin = 0;
        for (uint32_t c = 0; c < kPairs; ++c) {
            const uint32_t end = pairStart[c];
            if (end - begin >= 2) std::sort(entries + begin, entries + end, less);
            begin = end;
        }
    } else {
        for (uint32_t i = 0; i < m; ++i) entries[i] = entryFor(i);
        std::sort(entries, entries + m, less);
    }
    uint32_t* const sequence = star + m;
    uint32_t names = 0;
    sequence[entries[0].ordinal] = 0;
    for (uint32_t i = 1; i < m; ++i) {
        if (less(entries[i - 1], entries[i])) ++names;
        sequence[entries[i].ordinal] = names;
    }
    ++names;
    std::memcpy(doubled + n, typeBits, typeBytes);
    const Types finalTypes{doubled + n, n};

    // The rotations of the piece-number sequence, sorted: by one more round of
    // cutting into pieces where there is room for it, else by prefix doubling.
    const uint32_t* seqIndex = index;
    if (!sortByPieces(sequence, m, names, index, n, rank, key))
        seqIndex = doubleSequence(sequence, m, names, rank, reinterpret_cast<int32_t*>(rank + m), key, key + m);

    // Sorted star positions, then the induced passes over byte buckets.
    uint32_t* const sortedStar = key;
    for (uint32_t k = 0; k < m; ++k) sortedStar[k] = star[seqIndex[k]];
    uint32_t bucket[256];
    induceFromStars(doubled, n, finalTypes, sortedStar, m, index, bucket, 256);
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
