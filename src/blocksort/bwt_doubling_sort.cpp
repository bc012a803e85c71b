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
#include <cstring>

#include "blocksort/bwt_sort.h"
#include "core/bytes.h"

namespace qorzp::blocksort {

using core::load64;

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

// Slots ahead at which the induced passes prefetch.
constexpr uint32_t kInducePrefetch = 24;

// The induced passes: from the star rotations in order (sortedStar[0..stars)),
// every rotation of the cyclic sequence seq[0..len) (values below `names`) is
// placed in sa[0..len). The star ones go to the ends of their buckets; a left
// to right walk puts each type L predecessor at the front of its bucket, and a
// right to left walk each type S predecessor at the end of its bucket (writing
// over the star entries in their final order). bucket holds `names` entries;
// counts, if not null, the number of occurrences of each value (else they are
// counted for each pass).
template <typename Symbol>
void induceFromStars(const Symbol* seq, uint32_t len, const Types& types, const uint32_t* sortedStar, uint32_t stars,
                     uint32_t* sa, uint32_t* bucket, const uint32_t* counts, uint32_t names) {
    const auto bucketBounds = [&](bool ends) {
        if (counts == nullptr) {
            for (uint32_t v = 0; v < names; ++v) bucket[v] = 0;
            for (uint32_t i = 0; i < len; ++i) ++bucket[seq[i]];
        }
        uint32_t sum = 0;
        for (uint32_t v = 0; v < names; ++v) {
            const uint32_t c = counts == nullptr ? bucket[v] : counts[v];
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
    // The symbol and type before each visited rotation lie anywhere in the
    // sequence: they are asked for a few slots ahead (an entry there may still
    // change; a stale hint costs nothing).
    const auto prefetchBefore = [&](uint32_t p) {
        __builtin_prefetch(seq + p - 1);
        __builtin_prefetch(types.bits + ((p - 1) >> 3));
    };
    bucketBounds(false);
    // Only type L and star rotations are met here, so the predecessor's type
    // follows from the two symbols: j is L exactly when seq[j] >= seq[p] (after
    // a star position by definition, after an L one by the rule of types). The
    // symbol at p shares a cache line with the one before it almost always.
    for (uint32_t k = 0; k < len; ++k) {
        if (k + kInducePrefetch < len) __builtin_prefetch(seq + sa[k + kInducePrefetch] - 1);
        const uint32_t p = sa[k];
        if (p == kEmpty) continue;
        const uint32_t j = p == 0 ? len - 1 : p - 1;
        if (seq[j] >= seq[p]) sa[bucket[seq[j]]++] = j;
    }
    bucketBounds(true);
    if constexpr (sizeof(Symbol) == 1) {
        // Over bytes, the bucket ends are a small table: p is type S exactly
        // when its slot lies in the part of its bucket this walk has filled
        // (every S rotation is placed before the walk reaches it), so the
        // type bits need not be read. j is S when seq[j] < seq[p], or equal
        // with p S.
        for (uint32_t k = len; k-- > 0;) {
            if (k >= kInducePrefetch) __builtin_prefetch(seq + sa[k - kInducePrefetch] - 1);
            const uint32_t p = sa[k];
            if (p == kEmpty) continue;
            const uint32_t j = p == 0 ? len - 1 : p - 1;
            const uint32_t c = seq[p], before = seq[j];
            if (before < c || (before == c && k >= bucket[c])) sa[--bucket[before]] = j;
        }
    } else {
        for (uint32_t k = len; k-- > 0;) {
            if (k >= kInducePrefetch) prefetchBefore(sa[k - kInducePrefetch]);
            const uint32_t p = sa[k];
            if (p == kEmpty) continue;
            const uint32_t j = p == 0 ? len - 1 : p - 1;
            if (types.s(j)) sa[--bucket[seq[j]]] = j;
        }
    }
}

// Numbers the pieces of the cyclic sequence seq[0..len) (values below
// `alphabet`, occurring counts[v] times, or null) whose star positions, in
// order of position, are star[0..stars): equal pieces get equal numbers, and
// unequal ones are numbered in the order of their rotations. One pair of induced passes from the star positions in any
// order leaves every rotation ordered by its first piece (the (symbol, type)
// pairs up to the next star position), so the star positions come out with
// equal pieces side by side; each is then compared with the one before it.
// Pieces are equal exactly when they have the same length and the same
// symbols, samePiece(a, b, length) (types follow from the symbols, the last
// position of a piece being type S). Scratch: sa and bucket (len and alphabet
// entries), byPiece (stars entries), and pieceLength and nameAt, each
// indexed by star position / 2 (no two star positions are adjacent); nameAt may
// be sa, which is done with by then. Writes the numbers in star order to
// number[0..stars) and returns how many there are.
template <typename Symbol, typename SamePiece>
uint32_t numberPieces(const Symbol* seq, uint32_t len, uint32_t alphabet, const uint32_t* counts, const Types& types,
                      const uint32_t* star, uint32_t stars, uint32_t* sa, uint32_t* bucket, uint32_t* byPiece,
                      uint32_t* pieceLength, uint32_t* nameAt, uint32_t* number, SamePiece samePiece) {
    induceFromStars(seq, len, types, star, stars, sa, bucket, counts, alphabet);
    // Star or not is as good as random: the store is unconditional (byPiece has
    // room for one more entry).
    uint32_t k = 0;
    for (uint32_t i = 0; i < len; ++i) {
        byPiece[k] = sa[i];
        k += types.star(sa[i]);
    }
    for (uint32_t i = 0; i < stars; ++i)
        pieceLength[star[i] >> 1] = (i + 1 < stars ? star[i + 1] : star[0] + len) - star[i];
    uint32_t names = 0;
    uint32_t previous = byPiece[0];
    nameAt[previous >> 1] = 0;
    for (uint32_t i = 1; i < stars; ++i) {
        const uint32_t p = byPiece[i];
        const uint32_t length = pieceLength[p >> 1];
        if (length != pieceLength[previous >> 1] || !samePiece(previous, p, length)) ++names;
        nameAt[p >> 1] = names;
        previous = p;
    }
    for (uint32_t i = 0; i < stars; ++i) number[i] = nameAt[star[i] >> 1];
    return names + 1;
}

// Sorts the rotations of seq[0..len) (numbers below `names`, every one
// occurring) the way doublingSort sorts the block's: cut into pieces at the star
// positions, pieces numbered, the number sequence sorted (cut again, level by
// level, while there is room, then doubled over), the rest induced over one
// bucket per number. The result goes to sorted[0..len), which must be followed
// by len more free entries; rankArea and keyArea hold n >= 2 len entries each.
// Returns false, having changed nothing the caller needs, when the sequence is
// too short to gain or the buckets do not fit.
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

    // Number the pieces: rotation order of the induced passes in rankArea, star
    // positions by piece behind it, piece lengths in sorted[0..len/2] and the
    // numbers by position in rankArea[0..len/2].
    const uint32_t names2 =
        numberPieces(seq, len, names, nullptr, types, star, len2, rankArea, keyArea, rankArea + len, sorted, rankArea,
                     sequence, [&](uint32_t a, uint32_t b, uint32_t length) {
                         for (uint32_t d = 0; d <= length; ++d) {
                             uint32_t qa = a + d, qb = b + d;
                             if (qa >= len) qa -= len;
                             if (qb >= len) qb -= len;
                             if (seq[qa] != seq[qb]) return false;
                         }
                         return true;
                     });

    // The rotations of the piece-number sequence: cut once more in the same way
    // where there is room (into sorted[0..len2), the arrays ending before this
    // level's type bits), else by prefix doubling in rankArea.
    const uint32_t* order = sorted;
    uint32_t* sortedStar = rankArea;
    if (!sortByPieces(sequence, len2, names2, sorted, n - typeBytes / 4 - 1, rankArea, keyArea)) {
        order = doubleSequence(sequence, len2, names2, rankArea, reinterpret_cast<int32_t*>(rankArea + len2),
                               rankArea + 2 * len2, rankArea + 3 * len2);
        sortedStar = rankArea + 2 * len2;
    }
    for (uint32_t k = 0; k < len2; ++k) sortedStar[k] = star[order[k]];

    induceFromStars(seq, len, types, sortedStar, len2, sorted, keyArea, nullptr, names);
    return true;
}

// Whether bytes[a..a+count) and bytes[b..b+count) agree, both inside
// bytes[0..size): word by word, the last word masked to what is left where a
// whole word can still be read.
inline bool sameBytes(const uint8_t* bytes, uint32_t size, uint32_t a, uint32_t b, uint32_t count) {
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8)
        if (load64(bytes + a + i) != load64(bytes + b + i)) return false;
    if (i == count) return true;
    const uint32_t rest = count - i;
    if (a + i + 8 <= size && b + i + 8 <= size)
        return ((load64(bytes + a + i) ^ load64(bytes + b + i)) << (8 * (8 - rest))) == 0;
    return std::memcmp(bytes + a + i, bytes + b + i, rest) == 0;
}

}  // namespace

// The rotations are not doubled over directly. The block is cut at its star
// positions (type S after type L) into pieces, each running up to and including
// the next star position; the pieces are numbered (numberPieces), and the
// rotations of the sequence of piece numbers are sorted. Their order is the
// order of the star rotations: comparing two star rotations (byte, type) pair by
// pair, the first differing pair decides, and equal pieces hand the comparison
// on to the next star positions. A repetitive block has about a third as many
// star positions as bytes, and its shared prefixes are as many times shorter in
// pieces. The number sequence is cut the same way once more where there is room
// (sortByPieces), and prefix doubling sorts what is left. The other rotations
// follow from the star ones by the two induced passes over byte buckets.
//
// Layout (each array n 32-bit entries, m <= n / 2 star positions, since no two
// are adjacent): the type bits first sit at the end of the index array, star
// positions in groupLength[0..m); numbering the pieces uses rank, key and the
// first half of index. Then the piece-number sequence goes to
// groupLength[m..2m), the type bits move to the second copy of the block (no
// longer read), and the sequence is sorted into index[0..m) (cut once more) or
// rank[0..m) (doubling on rank and key). Finally the sorted star positions go
// to key[0..m) and the induced passes fill index.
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

    // Number the pieces. The rotation order of the induced passes goes to rank,
    // the star positions by piece to key, piece lengths to index[0..n/2) (the
    // type bits sit behind n/2 + n/32 entries) and the numbers by position to
    // rank[0..n/2); the piece-number sequence follows the star positions.
    uint32_t* const sequence = star + m;
    uint32_t bucket[256];
    const uint32_t names = numberPieces(doubled, n, 256, count, types, star, m, rank, bucket, key, index, rank, sequence,
                                        [&](uint32_t a, uint32_t b, uint32_t length) {
                                            return sameBytes(doubled, 2 * n, a, b, length + 1);
                                        });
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
    induceFromStars(doubled, n, finalTypes, sortedStar, m, index, bucket, count, 256);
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
