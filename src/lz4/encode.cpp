// LZ4 block encoders with a single-probe hash table.
//
// Each probed position looks up the one earlier position that last had the same
// hash of its 5 bytes and takes it as soon as the first 4 bytes agree. The parse
// is fixed, so the same input always gives the same block:
//  - the first match is searched position by position for a while (16 positions
//    with the 16-bit table, 63 with the 32-bit one), then with a step that
//    grows by one every 16 (64) probes;
//  - after each match, if the literal run before it was short, the next 48
//    positions are scanned densely in triples (three hashes read, then the
//    three positions stored, then the three candidates tested), and past them,
//    or at once after a long literal run, the search continues with a step that
//    starts at 2 and grows by one every 64 probes;
//  - matches are measured forwards (the first up to 5 bytes before the end, the
//    others up to 12 before it, as the block format's end rules need) and, all
//    but the first, extended backwards over equal bytes;
//  - positions inside a match are not entered in the table.
// The accelerated search probes at a fixed step instead (the acceleration, plus
// one every 64 probes), in groups of four, and re-enters the two positions
// around the end of each match.
//
// Blocks are written as the format defines them; the bounded encoder keeps
// 8 bytes of margin at the end of its output and finishes the block with the
// longest final literal run that still fits.
#include "lz4/encode.h"

#include <algorithm>
#include <cstring>

#include "core/api.h"
#include "core/memory.h"
#include "lz4/bytes.h"

namespace qorzp::lz4 {
namespace {

// The caller's table seen as 16-bit (narrow) or 32-bit (wide) entries holding
// positions counted from the source start. The table is plain bytes in the
// caller's memory, so entries are read and written without alignment demands.
template <typename Entry, int Bits>
struct PositionTable {
    static constexpr bool kWide = sizeof(Entry) == 4;
    uint8_t* bytes;
    int32_t get(uint32_t h) const {
        Entry e;
        std::memcpy(&e, bytes + h * sizeof(Entry), sizeof(Entry));
        return static_cast<int32_t>(e);
    }
    void put(uint32_t h, int32_t position) const {
        const Entry e = static_cast<Entry>(position);
        std::memcpy(bytes + h * sizeof(Entry), &e, sizeof(Entry));
    }
    uint32_t hash(const uint8_t* p) const { return hash5<Bits>(p); }
};

// Number of extension bytes the block-size estimates count for a length n
// (the full match length, or a literal run): none below 15, then one per 255.
inline int64_t extensionEstimate(int64_t n) { return n < 15 ? 0 : (n - 15) / 255 + 1; }

inline uint8_t* writeLengthBytes(uint8_t* op, size_t rest) {
    const size_t full = rest / 255;
    std::memset(op, 255, full);
    op += full;
    *op++ = static_cast<uint8_t>(rest - full * 255);
    return op;
}

// Writes the literals with 8-byte blocks; the last block may run up to 7 bytes
// past them, which is always inside the block (an offset and a final literal
// run of at least 5 bytes follow) or inside a bounded encoder's capacity.
// The first block is written even for an empty run, so the common short run
// costs no test of its length.
inline void copyLiterals(uint8_t* op, const uint8_t* src, size_t n) {
    copy8(op, src);
    if (n <= 8) return;
    uint8_t* const end = op + n;
    op += 8;
    src += 8;
    for (; end - op >= 16; op += 16, src += 16) copy16(op, src);
    for (; op < end; op += 8, src += 8) copy8(op, src);
}

// Positions and lengths in the search are held in 64 bits, so addresses are
// formed from them without widening.
using Pos = std::ptrdiff_t;

class Encoder {
public:
    Encoder(const uint8_t* src, Pos srcLen, uint8_t* dst, Pos capacity)
        : src_(src), srcLen_(srcLen), dst_(dst), op_(dst), capacity_(capacity) {}

    // Token and literals of the sequence whose match starts at p; returns where
    // the token is so the match nibble can be added.
    uint8_t* writeLiterals(Pos p) {
        const size_t literalRun = static_cast<size_t>(p - anchor_);
        uint8_t* const token = op_++;
        if (literalRun >= kNibbleMax) {
            *token = kNibbleMax << 4;
            op_ = writeLengthBytes(op_, literalRun - kNibbleMax);
        } else {
            *token = static_cast<uint8_t>(literalRun << 4);
        }
        copyLiterals(op_, src_ + anchor_, literalRun);
        op_ += literalRun;
        return token;
    }

    void writeMatch(uint8_t* token, Pos p, Pos offset, Pos length) {
        store16(op_, static_cast<uint16_t>(offset));
        op_ += 2;
        const size_t rest = static_cast<size_t>(length) - kMinMatch;
        if (rest >= kNibbleMax) {
            *token |= kNibbleMax;
            op_ = writeLengthBytes(op_, rest - kNibbleMax);
        } else {
            *token |= static_cast<uint8_t>(rest);
        }
        anchor_ = p + length;
    }

    void writeSequence(Pos p, Pos offset, Pos length) { writeMatch(writeLiterals(p), p, offset, length); }

    int64_t outPos() const { return op_ - dst_; }

    // The first sequence of the bounded encoder: dropped when even its literals
    // leave no room; when its match-length bytes would pass the margin the match
    // is shortened to a length whose bytes end 6 bytes before the capacity end.
    // Returns false when the sequence was dropped.
    bool writeFirstBounded(Pos p, Pos offset, Pos length) {
        const int64_t margin = static_cast<int64_t>(capacity_) - 8;
        const int64_t literalRun = p - anchor_;
        if (outPos() + 1 + literalRun + literalRun / 255 > margin) return false;
        uint8_t* const sequenceStart = op_;
        uint8_t* const token = writeLiterals(p);
        const int64_t offsetPos = outPos();
        const int64_t extension = (static_cast<int64_t>(length) + 236) / 255;
        if (offsetPos + extension > margin) {
            const int64_t r = margin - (offsetPos + 2);
            if (r < -1) {
                op_ = sequenceStart;
                return false;
            }
            length = static_cast<Pos>(r * 255 + 524 + kMinMatch);
        }
        // The block must stay a valid block once the final run is cut to the
        // room left: its last match has to start at least 12 bytes before its
        // end and be followed by at least 5 literals. Later sequences always
        // leave room for 8 literals; the first one is dropped when it would not.
        const int64_t rest = static_cast<int64_t>(length) - kMinMatch;
        const int64_t after = offsetPos + 2 + (rest < kNibbleMax ? 0 : (rest - kNibbleMax) / 255 + 1);
        const int64_t needed = std::max<int64_t>(5, 12 - length);
        if (static_cast<int64_t>(capacity_) - after - 1 < needed) {
            op_ = sequenceStart;
            return false;
        }
        writeMatch(token, p, offset, length);
        return true;
    }

    // Any later sequence of the bounded encoder is written only if its estimated
    // size leaves the 8-byte margin.
    bool fitsBounded(Pos p, Pos length) const {
        const int64_t literalRun = p - anchor_;
        return outPos() + literalRun + 3 + extensionEstimate(literalRun) + extensionEstimate(length) <
               static_cast<int64_t>(capacity_) - 8;
    }

    EncodeResult finish() {
        const size_t literalRun = static_cast<size_t>(srcLen_ - anchor_);
        writeFinalRun(literalRun);
        return {static_cast<int32_t>(srcLen_), static_cast<int32_t>(outPos())};
    }

    // The bounded finish: the longest final literal run, within the input left,
    // whose token, length bytes and literals fit in the room left.
    EncodeResult finishBounded() {
        const int64_t room = static_cast<int64_t>(capacity_) - outPos();
        int64_t run = std::min<int64_t>(srcLen_ - anchor_, room - 1);
        if (run >= 15 && run + 2 + (run - 15) / 255 > room) {
            // Largest run of 15 or more with run + (run - 15) / 255 <= room - 2,
            // or 14 when there is none (room is at least 16 here).
            const int64_t target = room - 2;
            if (target < 15) {
                run = 14;
            } else {
                run = target - (target - 15) / 256;
                while (run + (run - 15) / 255 > target) --run;
                while (run + 1 + (run + 1 - 15) / 255 <= target) ++run;
            }
        }
        writeFinalRun(static_cast<size_t>(run));
        return {static_cast<int32_t>(anchor_ + run), static_cast<int32_t>(outPos())};
    }

    Pos anchor() const { return anchor_; }

private:
    void writeFinalRun(size_t literalRun) {
        if (literalRun >= kNibbleMax) {
            *op_++ = kNibbleMax << 4;
            op_ = writeLengthBytes(op_, literalRun - kNibbleMax);
        } else {
            *op_++ = static_cast<uint8_t>(literalRun << 4);
        }
        std::memcpy(op_, src_ + anchor_, literalRun);
        op_ += literalRun;
    }

    const uint8_t* const src_;
    const Pos srcLen_;
    uint8_t* const dst_;
    uint8_t* op_;
    const Pos capacity_;
    Pos anchor_ = 0;
};

// Where a candidate may lie, besides the source before the probe: nowhere
// (the block encoders), in the caller's bytes right before the source (a
// prefix), or in a dictionary of its own standing right before the source.
enum class Reach { Source, Prefix, Separate };

struct SearchSetup {
    int32_t virtualStart = 0;  // table entries are positions counted from virtual 0 = source index -virtualStart
    int32_t stepwiseEnd = 64;  // first match: positions 1 .. stepwiseEnd - 1 one by one,
    uint32_t firstStep = 64;   // then from stepwiseEnd with k = firstStep, advancing k >> firstShift
    int firstShift = 6;
    const uint8_t* dict = nullptr;  // Separate: the dictionary
    int32_t dictSize = 0;
};

// The table seen through candidates: positions are source indexes (negative
// ones lie before the source), entries are virtual positions. The probe, the
// test of a candidate, the measure of a match and its backward extension are
// the only places that know where a candidate's bytes are.
template <typename Table, Reach R>
class Candidates {
public:
    static constexpr bool kWide = Table::kWide;

    Candidates(const uint8_t* src, int32_t srcLen, uint8_t* tableBytes, const SearchSetup& setup)
        : src_(src), srcLen_(srcLen), table_{tableBytes}, setup_(setup) {}

    uint32_t hash(Pos p) const { return table_.hash(src_ + p); }
    // The source index an entry names; entries that cannot name a usable
    // position come out far below any candidate that is tested.
    Pos get(uint32_t h) const {
        if constexpr (R == Reach::Source) return table_.get(h);  // cleared by this call: always usable
        const int64_t c = static_cast<int64_t>(table_.get(h)) - setup_.virtualStart;
        return c < -(int64_t{1} << 30) ? -(1 << 30) : static_cast<Pos>(c);
    }
    void put(uint32_t h, Pos p) const { table_.put(h, R == Reach::Source ? p : p + setup_.virtualStart); }

    // A candidate qualifies when its first 4 bytes agree with the probe's and,
    // with 32-bit entries, it lies within the offset range. (16-bit tables only
    // serve sources below 64 KiB, where every distance fits.) A dictionary
    // candidate must start at least 8 bytes before the dictionary end.
    bool qualifies(Pos p, Pos c) const {
        if constexpr (R == Reach::Source) {
            if (load32(src_ + c) != load32(src_ + p)) return false;
            return !kWide || p - c <= kMaxOffset;
        }
        if (kWide && p - c > kMaxOffset) return false;
        if constexpr (R == Reach::Separate) {
            if (c < 0) {
                if (c > -8 || c < -setup_.dictSize) return false;
                return load32(setup_.dict + (setup_.dictSize + c)) == load32(src_ + p);
            }
        }
        if constexpr (R == Reach::Prefix) {
            if (c < -setup_.virtualStart) return false;
        }
        return load32(src_ + c) == load32(src_ + p);
    }

    bool probe(Pos p, Pos& candidate) const {
        const uint32_t h = hash(p);
        candidate = get(h);
        put(h, p);
        return qualifies(p, candidate);
    }

    // Length of the match at p with candidate c whose first 4 bytes agree:
    // up to 7 from the first 8 bytes; when all 8 agree, as far as the bytes
    // agree but no further than endMargin bytes before the end (8 when fewer
    // than 9 bytes lie before that limit). A dictionary match also stops at
    // the dictionary end.
    Pos measure(Pos p, Pos c, Pos endMargin) const {
        const uint8_t* const ref = src_ + c;
        const Pos most = srcLen_ - endMargin - p;
        if constexpr (R == Reach::Separate) {
            if (c < 0) return measureStepwise(src_ + p, setup_.dict + (setup_.dictSize + c), std::min(most, -c));
        }
        // The last probes, whose limit may cut a match below 12 bytes, take
        // the rule step by step; the test depends on p alone, so it costs no
        // wait on the loads below.
        if (most < 12) [[unlikely]]
            return measureStepwise(src_ + p, ref, most);
        // With 12 or more bytes before the limit, bytes 4 to 11 of both lie in
        // the source, and they settle every length below 12 at once: the
        // common short match needs no branch on whether its first 8 bytes
        // agree, which is hard to predict.
        const uint8_t* const at = src_ + p;
        const uint64_t diff = load64(at + 4) ^ load64(ref + 4);
        if (diff != 0) return 4 + equalBytes(diff);
        return countFrom(at, ref, 12, most);
    }

    // Extends the match at p (candidate c) backwards while the bytes before
    // both agree, no further than the anchor and the start of the candidate's
    // own buffer (the source, or the dictionary).
    void extendBackwards(Pos anchor, Pos& p, Pos& c, Pos& length) const {
        if constexpr (R == Reach::Separate) {
            if (c < 0) {
                const uint8_t* const dict = setup_.dict + setup_.dictSize;  // dict[c] is the candidate
                while (p > anchor && setup_.dictSize + c > 0 && src_[p - 1] == dict[c - 1]) {
                    --p;
                    --c;
                    ++length;
                }
                return;
            }
        }
        while (p > anchor && c > 0 && src_[p - 1] == src_[c - 1]) {
            --p;
            --c;
            ++length;
        }
    }

private:
    // Equal leading bytes of two words whose xor is diff (not 0); counted as
    // unsigned, so it widens to a position for free.
    static Pos equalBytes(uint64_t diff) { return static_cast<uint32_t>(__builtin_ctzll(diff)) >> 3; }

    // The rule above read in order: the first 8 bytes, then 8 at a time and
    // byte by byte up to the limit. Used where the limit is close and for a
    // candidate in a separate dictionary, which may start as little as 8
    // bytes before the dictionary end.
    static Pos measureStepwise(const uint8_t* at, const uint8_t* ref, Pos most) {
        const uint64_t diff = load64(at) ^ load64(ref);
        if (diff != 0) return equalBytes(diff);
        if (most < 9) return 8;
        return countFrom(at, ref, 8, most);
    }

    // Equal bytes from `length` on, which are known to agree before it, up to
    // the limit `most`.
    static Pos countFrom(const uint8_t* at, const uint8_t* ref, Pos length, Pos most) {
        while (length + 8 <= most) {
            const uint64_t diff = load64(at + length) ^ load64(ref + length);
            if (diff != 0) return length + equalBytes(diff);
            length += 8;
        }
        while (length < most && at[length] == ref[length]) ++length;
        return length;
    }

    const uint8_t* const src_;
    const Pos srcLen_;
    const Table table_;
    const SearchSetup setup_;  // a copy: the table stores cannot alias it
};

template <typename Table, bool Bounded, Reach R>
EncodeResult plainSearch(const uint8_t* src, Pos srcLen, uint8_t* dst, Pos capacity, uint8_t* tableBytes,
                         const SearchSetup& setup) {
    const Candidates<Table, R> table(src, srcLen, tableBytes, setup);
    Encoder out(src, srcLen, dst, capacity);
    const auto finish = [&] { return Bounded ? out.finishBounded() : out.finish(); };
    // Last probe position + 1: a match must leave room for the final literals.
    const Pos limit = srcLen - 20;
    // A separate dictionary keeps every match 12 bytes from the end, the first
    // one included, and its bounded form applies one rule to every sequence.
    constexpr bool kSeparate = R == Reach::Separate;

    // First match: position by position at first, then with a growing step.
    Pos p = 1;
    Pos c = 0;
    {
        const Pos stepwiseEnd = setup.stepwiseEnd;
        const int shift = setup.firstShift;
        bool found = false;
        for (; p < stepwiseEnd; ++p) {
            if (p >= limit) return finish();
            if (table.probe(p, c)) {
                found = true;
                break;
            }
        }
        for (uint32_t k = setup.firstStep; !found; ++k) {
            if (p >= limit) return finish();
            if (table.probe(p, c)) break;
            p += static_cast<Pos>(k >> shift);
        }
    }
    Pos length = table.measure(p, c, kSeparate ? 12 : 5);
    Pos literalRun = p;
    if constexpr (Bounded && kSeparate) {
        if (!out.fitsBounded(p, length)) return finish();
        out.writeSequence(p, p - c, length);
    } else if constexpr (Bounded) {
        if (!out.writeFirstBounded(p, p - c, length)) return finish();
    } else {
        out.writeSequence(p, p - c, length);
    }

    for (;;) {
        const Pos anchor = out.anchor();
        bool found = false;
        Pos sparseFrom = anchor;
        if (literalRun <= 63) {
            // Dense scan in triples: all three entries are read before the three
            // positions are stored, and the candidates are tested in order.
            for (Pos t = anchor; t < anchor + 48; t += 3) {
                if (t >= limit) return finish();
                const uint32_t h0 = table.hash(t);
                const uint32_t h1 = table.hash(t + 1);
                const uint32_t h2 = table.hash(t + 2);
                const Pos c0 = table.get(h0);
                const Pos c1 = table.get(h1);
                const Pos c2 = table.get(h2);
                table.put(h0, t);
                table.put(h1, t + 1);
                table.put(h2, t + 2);
                if (table.qualifies(t, c0)) {
                    p = t, c = c0, found = true;
                } else if (table.qualifies(t + 1, c1)) {
                    p = t + 1, c = c1, found = true;
                } else if (table.qualifies(t + 2, c2)) {
                    p = t + 2, c = c2, found = true;
                }
                if (found) break;
            }
            sparseFrom = anchor + 48;
        }
        if (!found) {
            p = sparseFrom;
            for (uint32_t k = 128;; ++k) {
                if (p >= limit) return finish();
                if (table.probe(p, c)) break;
                p += static_cast<Pos>(k >> 6);
            }
        }
        length = table.measure(p, c, 12);
        table.extendBackwards(anchor, p, c, length);
        literalRun = p - anchor;
        if constexpr (Bounded) {
            if (!out.fitsBounded(p, length)) return finish();
        }
        out.writeSequence(p, p - c, length);
    }
}

template <typename Entry, int Bits>
EncodeResult acceleratedSearch(const uint8_t* src, Pos srcLen, uint8_t* dst, uint8_t* tableBytes,
                               Pos acceleration) {
    using Table = PositionTable<Entry, Bits>;
    const SearchSetup setup;
    const Candidates<Table, Reach::Source> table(src, srcLen, tableBytes, setup);
    Encoder out(src, srcLen, dst, 0);
    const Pos limit = srcLen - 20;
    if (srcLen < 22) return out.finish();

    const int64_t step = acceleration;
    Pos p = 1;
    Pos c = 0;
    int64_t q = 2;  // where the next search starts
    bool found = table.probe(1, c);
    for (;;) {
        if (!found) {
            // Probe j of this search is followed by a step of acceleration + j / 64,
            // taken four probes at a time while the fourth is before the limit.
            int64_t j = 0;
            while (!found) {
                const int64_t advance = step + j / 64;
                if (q + 3 * advance < limit) {
                    for (int i = 0; i < 4; ++i, q += advance) {
                        if (table.probe(q, c)) {
                            found = true;
                            break;
                        }
                    }
                    if (!found) j += 4;
                    continue;
                }
                // The 32-bit table stops here; the 16-bit one probes the last
                // positions one at a time.
                if (Table::kWide) return out.finish();
                while (q < limit) {
                    if (table.probe(q, c)) {
                        found = true;
                        break;
                    }
                    q += step + j / 64;
                    ++j;
                }
                if (!found) return out.finish();
            }
            p = q;
        }
        Pos length = table.measure(p, c, 5);
        table.extendBackwards(out.anchor(), p, c, length);
        out.writeSequence(p, p - c, length);

        const Pos anchor = out.anchor();
        if (anchor + 1 >= limit) return out.finish();
        // Re-enter a position just inside the match, then try the two positions
        // right after it before searching again.
        table.put(table.hash(anchor - 2), anchor - 2);
        if (table.probe(anchor, c)) {
            p = anchor;
            found = true;
        } else if (table.probe(anchor + 1, c)) {
            p = anchor + 1;
            found = true;
        } else {
            found = false;
            q = anchor + 2;
        }
    }
}

}  // namespace

EncodeResult encodePlain(const uint8_t* src, int32_t srcLen, uint8_t* dst, int32_t capacity, bool bounded,
                         uint8_t* table) {
    using Narrow = PositionTable<uint16_t, 12>;
    using Wide = PositionTable<int32_t, 12>;
    if (srcLen < kWideTableFrom) {
        // 16 positions one by one, then a step growing every 16 probes.
        const SearchSetup setup{0, 17, 16, 4, nullptr, 0};
        return bounded ? plainSearch<Narrow, true, Reach::Source>(src, srcLen, dst, capacity, table, setup)
                       : plainSearch<Narrow, false, Reach::Source>(src, srcLen, dst, capacity, table, setup);
    }
    const SearchSetup setup;
    return bounded ? plainSearch<Wide, true, Reach::Source>(src, srcLen, dst, capacity, table, setup)
                   : plainSearch<Wide, false, Reach::Source>(src, srcLen, dst, capacity, table, setup);
}

EncodeResult encodeWithHistory(const uint8_t* src, int32_t srcIdx, int32_t srcLen, uint8_t* dst, int32_t capacity,
                               bool bounded, uint8_t* table, const uint8_t* dict, int32_t dictSize) {
    using Wide = PositionTable<int32_t, 12>;
    SearchSetup setup;
    setup.virtualStart = srcIdx;
    if (dict == nullptr) {
        // The unbounded encoder probes virtual positions up to 63 one by one,
        // the bounded one the first 63 source positions.
        if (!bounded) setup.stepwiseEnd = srcIdx >= 63 ? 1 : 64 - srcIdx;
        return bounded ? plainSearch<Wide, true, Reach::Prefix>(src, srcLen, dst, capacity, table, setup)
                       : plainSearch<Wide, false, Reach::Prefix>(src, srcLen, dst, capacity, table, setup);
    }
    setup.dict = dict;
    setup.dictSize = dictSize;
    return bounded ? plainSearch<Wide, true, Reach::Separate>(src, srcLen, dst, capacity, table, setup)
                   : plainSearch<Wide, false, Reach::Separate>(src, srcLen, dst, capacity, table, setup);
}

EncodeResult encodeAccelerated(const uint8_t* src, int32_t srcLen, uint8_t* dst, uint8_t* table,
                               int32_t acceleration) {
    if (srcLen < kWideTableFrom) return acceleratedSearch<uint16_t, 13>(src, srcLen, dst, table, acceleration);
    return acceleratedSearch<int32_t, 12>(src, srcLen, dst, table, acceleration);
}

}  // namespace qorzp::lz4

namespace {

using namespace qorzp::lz4;

// The part of the table a source of srcLen bytes uses with the plain search:
// 4096 16-bit entries below 64 KiB, 4096 32-bit entries from there on.
void clearForPlainSearch(uint8_t* table, int32_t srcLen) {
    qorzp::core::zeroFill(table, srcLen < kWideTableFrom ? kHashTableBytes / 2 : kHashTableBytes);
}

QorStatus encodeUnbounded(const uint8_t* pSrc, int32_t srcLen, uint8_t* pDst, int32_t* pDstLen,
                          uint8_t* pHashTable) {
    QOR_REQUIRE_NOT_NULL(pHashTable);
    clearForPlainSearch(pHashTable, srcLen);
    QOR_REQUIRE_NOT_NULL(pSrc, pDst, pDstLen, pHashTable);
    QOR_REQUIRE(srcLen >= 1, qorStatusBadSize);
    *pDstLen = encodePlain(pSrc, srcLen, pDst, 0, false, pHashTable).written;
    return qorStatusOk;
}

}  // namespace

QORZP_EXPORT QorStatus qorsEncodeLZ4HashTableGetSize_8u(int32_t* pSize) {
    QOR_REQUIRE_NOT_NULL(pSize);
    *pSize = kHashTableBytes;
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsEncodeLZ4HashTableInit_8u(uint8_t* pHashTable, int32_t srcLen) {
    QOR_REQUIRE_NOT_NULL(pHashTable);
    QOR_REQUIRE(srcLen >= 1, qorStatusBadSize);
    clearForPlainSearch(pHashTable, srcLen);
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsEncodeLZ4_8u(const uint8_t* pSrc, int32_t srcLen, uint8_t* pDst, int32_t* pDstLen,
                                        uint8_t* pHashTable) {
    return encodeUnbounded(pSrc, srcLen, pDst, pDstLen, pHashTable);
}

QORZP_EXPORT QorStatus qorsEncodeLZ4Safe_8u(const uint8_t* pSrc, int32_t* pSrcLen, uint8_t* pDst, int32_t* pDstLen,
                                            uint8_t* pHashTable) {
    QOR_REQUIRE_NOT_NULL(pSrcLen);
    QOR_REQUIRE_NOT_NULL(pHashTable);
    clearForPlainSearch(pHashTable, *pSrcLen);
    QOR_REQUIRE_NOT_NULL(pSrc, pDst, pDstLen, pHashTable);
    QOR_REQUIRE(*pSrcLen >= 1, qorStatusBadSize);
    QOR_REQUIRE(*pDstLen >= 1, qorStatusBadSize);
    const EncodeResult r = encodePlain(pSrc, *pSrcLen, pDst, *pDstLen, true, pHashTable);
    const QorStatus status = r.consumed == *pSrcLen ? qorStatusOk : qorStatusDstFull;
    *pSrcLen = r.consumed;
    *pDstLen = r.written;
    return status;
}

QORZP_EXPORT QorStatus qorsEncodeLZ4Fast_8u(const uint8_t* pSrc, int32_t srcLen, uint8_t* pDst, int32_t* pDstLen,
                                            uint8_t* pHashTable, int32_t acceleration) {
    if (acceleration == 1) return encodeUnbounded(pSrc, srcLen, pDst, pDstLen, pHashTable);
    QOR_REQUIRE_NOT_NULL(pSrc, pDst, pDstLen, pHashTable);
    QOR_REQUIRE(srcLen >= 1, qorStatusBadSize);
    QOR_REQUIRE(acceleration >= 1, qorStatusOutOfRange);
    // Both layouts of the accelerated search fill the whole table: 4096 32-bit
    // entries, or 8192 16-bit ones for sources below 64 KiB.
    qorzp::core::zeroFill(pHashTable, kHashTableBytes);
    *pDstLen = encodeAccelerated(pSrc, srcLen, pDst, pHashTable, acceleration).written;
    return qorStatusOk;
}
