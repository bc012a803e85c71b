// Decoding tables of Inflate: the two layouts that the table builder writes into
// QorInflateState::tables and the decoder reads, the Deflate length and distance
// alphabets, and the builder itself, written as constexpr code so that the
// built-in table of fixed-code blocks is computed by the compiler from the fixed
// code lengths.
//
// Deflate sends Huffman codes most significant bit first inside a stream read
// least significant bit first, so a table indexed by the next n stream bits holds
// a code of length L at every index whose low L bits are the reversed code.
//
// General layout (tableKind 1, and the fixed table): 10-bit primary lookups. A
// length or distance code whose extra bits still fit in those 10 bits is entered
// once per extra-bit value with the exact value, so most matches decode without a
// separate extra-bit read. Codes longer than 10 bits hang off link entries into
// sub-tables indexed by their remaining bits in canonical (most significant
// first) order.
//
// Compact layout (tableKind 2): one level, 2^litMax and 2^distMax entries, for
// blocks whose codes are all short; never merges extra bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "qorzp.h"

namespace qorzp::inflate {

constexpr uint32_t kMaxCodeLength = 15;
constexpr uint32_t kPrimaryBits = 10;
constexpr uint32_t kPrimarySize = 1u << kPrimaryBits;
constexpr uint32_t kLitSecondarySize = 512;
constexpr uint32_t kDistSecondarySize = 256;
constexpr uint32_t kMaxLitCount = 288;
constexpr uint32_t kMaxDistCount = 30;
constexpr uint32_t kEndOfBlock = 256;
// The compact layout is used when every literal/length code has at most 11 bits
// and every distance code at most 10: 2^11 u16 entries + 1024 info bytes + 2^10
// u16 bases = 7168 bytes, the size of the tables area.
constexpr uint32_t kCompactLitMax = 11;
constexpr uint32_t kCompactDistMax = 10;
constexpr uint32_t kTablesSize = 7168;

// Literal/length info byte of the general layout.
constexpr uint8_t kInfoLength = 0x80;       // bits 4-6: extra bits still to read
constexpr uint8_t kInfoEndOfBlock = 0x60;
constexpr uint8_t kInfoInvalid = 0x70;
constexpr uint8_t kInfoKindMask = 0x70;

// Compact literal/length entry: kind in bits 4-7.
constexpr uint16_t kCompactEndOfBlock = 0x00F0;
constexpr uint16_t kCompactInvalid = 0x0070;
constexpr uint16_t kCompactLength = 0x0080;

// Length symbols 257..285: base lengths 3..258 and their extra-bit counts. After
// eight single lengths, each group of four codes doubles the step (one more extra
// bit); 285 is the single length 258.
constexpr uint32_t lengthExtraBits(uint32_t symbol) {
    const uint32_t code = symbol - 257;
    return (code < 8 || code == 28) ? 0 : code / 4 - 1;
}
constexpr uint32_t lengthBase(uint32_t symbol) {
    const uint32_t code = symbol - 257;
    if (code < 8) return code + 3;
    if (code == 28) return 258;
    return ((4 + (code & 3)) << lengthExtraBits(symbol)) + 3;
}
// Distance symbols 0..29: after four single distances, each pair of codes doubles
// the step. Symbols 30 and 31 exist only in the fixed code and are invalid.
constexpr uint32_t distanceExtraBits(uint32_t symbol) { return symbol < 4 ? 0 : symbol / 2 - 1; }
constexpr uint32_t distanceBase(uint32_t symbol) {
    return symbol < 4 ? symbol + 1 : ((2 + (symbol & 1)) << distanceExtraBits(symbol)) + 1;
}
static_assert(lengthBase(265) == 11 && lengthBase(284) == 227 && lengthExtraBits(284) == 5);
static_assert(distanceBase(29) == 24577 && distanceExtraBits(29) == 13);

// Bit reversal of up to 16 bits, a byte at a time.
constexpr struct ByteReversal {
    uint8_t v[256];
    constexpr ByteReversal() : v{} {
        for (uint32_t x = 0; x < 256; ++x) {
            uint32_t r = 0;
            for (uint32_t i = 0; i < 8; ++i) r |= ((x >> i) & 1u) << (7 - i);
            v[x] = static_cast<uint8_t>(r);
        }
    }
} kByteReversal{};

constexpr uint32_t reverseBits(uint32_t value, uint32_t width) {
    const uint32_t r16 = static_cast<uint32_t>(kByteReversal.v[value & 0xFF]) << 8 | kByteReversal.v[(value >> 8) & 0xFF];
    return r16 >> (16 - width);
}

// The general layout as the tables area holds it: each part's primary entries
// followed by its secondary ones, so a sub-table at position p starts at index
// 1024 + p of its part. Byte offsets 0, 1536, 3072 and 5632 within `tables`.
// The record is plain caller memory, so the type is declared as aliasing it.
struct __attribute__((may_alias)) GeneralTables {
    uint8_t litSymbol[kPrimarySize + kLitSecondarySize];
    uint8_t litInfo[kPrimarySize + kLitSecondarySize];
    uint16_t distValue[kPrimarySize + kDistSecondarySize];
    uint8_t distInfo[kPrimarySize + kDistSecondarySize];
};
static_assert(offsetof(GeneralTables, litInfo) == 1536);
static_assert(offsetof(GeneralTables, distValue) == 3072);
static_assert(offsetof(GeneralTables, distInfo) == 5632);
static_assert(sizeof(GeneralTables) == 6912);

using GeneralTablesView = GeneralTables;
using U16Alias = uint16_t __attribute__((may_alias));

// The code lengths of one part counted per length. The first and the second
// half of the symbols are counted apart, so that two chains of counter updates
// run side by side, and sortByLength places them the same way.
struct LengthCounts {
    uint32_t low[kMaxCodeLength + 1];   // symbols [0, half)
    uint32_t high[kMaxCodeLength + 1];  // symbols [half, count)
    uint32_t half;
    uint32_t maxLength;  // the longest length present, 0 for none
    constexpr uint32_t operator[](uint32_t l) const { return low[l] + high[l]; }
};

// Four consecutive lengths as one word, for skipping runs of unused symbols
// (whole ranges of the byte alphabet in most blocks).
constexpr uint64_t fourLengths(const uint16_t* p) {
    if (std::is_constant_evaluated())
        return p[0] | uint64_t{p[1]} << 16 | uint64_t{p[2]} << 32 | uint64_t{p[3]} << 48;
    uint64_t v = 0;
    __builtin_memcpy(&v, p, 8);
    return v;
}

// Counts one part's lengths in a single pass, four symbols of each half at a
// time, skipping groups that are all unused. Lengths above 15 are outside the
// Deflate alphabet and are refused (false); they are told by the OR of all
// lengths, so the counters are indexed by the low 4 bits only.
constexpr bool countLengths(const uint16_t* lengths, uint32_t count, LengthCounts& c) {
    c = LengthCounts{};
    const uint32_t half = count / 2;
    c.half = half;
    uint64_t any = 0;
    uint32_t s = 0;
    for (; s + 4 <= half; s += 4) {
        const uint64_t group = fourLengths(lengths + s) | fourLengths(lengths + half + s);
        if (group == 0) continue;
        any |= group;
        for (uint32_t k = s; k < s + 4; ++k) {
            ++c.low[lengths[k] & kMaxCodeLength];
            ++c.high[lengths[half + k] & kMaxCodeLength];
        }
    }
    for (; s < half; ++s) {
        any |= lengths[s] | lengths[half + s];
        ++c.low[lengths[s] & kMaxCodeLength];
        ++c.high[lengths[half + s] & kMaxCodeLength];
    }
    if (count & 1) {
        any |= lengths[count - 1];
        ++c.high[lengths[count - 1] & kMaxCodeLength];
    }
    if (any & ~uint64_t{0x000F000F000F000F}) return false;
    for (uint32_t l = 1; l <= kMaxCodeLength; ++l)
        if (c[l] != 0) c.maxLength = l;
    return true;
}

// Tests a counted code for completeness: `left` starts at one code of length 0
// and doubles per length. Over-subscribed (left < 0) and incomplete codes are
// refused, except the one-code code of length 1. An all-zero code is accepted
// only when allowEmpty.
constexpr bool checkCode(const LengthCounts& c, bool allowEmpty) {
    if (c.maxLength == 0) return allowEmpty;
    int32_t left = 1;
    for (uint32_t l = 1; l <= c.maxLength; ++l) {
        left = 2 * left - static_cast<int32_t>(c[l]);
        if (left < 0) return false;
    }
    if (left == 0) return true;
    return c.maxLength == 1 && c[1] == 1;
}

// Symbols with a nonzero length sorted by length, stably (a counting sort
// whose two halves are placed side by side like they were counted). `sorted`
// has room for kMaxLitCount + 2 entries (the last is a scratch slot for unused
// symbols); symbols of length l end up at [first[l], first[l + 1]). Returns
// their number.
constexpr uint32_t sortByLength(const uint16_t* lengths, uint32_t count, const LengthCounts& c, uint16_t* sorted,
                                uint32_t (&first)[kMaxCodeLength + 2]) {
    const uint32_t half = c.half;
    uint32_t lowAt[kMaxCodeLength + 1] = {}, highAt[kMaxCodeLength + 1] = {};
    uint32_t used = 0;
    first[0] = 0;
    for (uint32_t l = 1; l <= kMaxCodeLength; ++l) {
        first[l] = used;
        lowAt[l] = used;
        highAt[l] = used + c.low[l];
        used += c[l];
    }
    first[kMaxCodeLength + 1] = used;
    lowAt[0] = highAt[0] = kMaxLitCount + 1;  // unused symbols go to the scratch slot
    auto place = [&](uint32_t s) {
        sorted[lowAt[lengths[s]]] = static_cast<uint16_t>(s);
        lowAt[lengths[s]] += lengths[s] != 0;
        sorted[highAt[lengths[half + s]]] = static_cast<uint16_t>(half + s);
        highAt[lengths[half + s]] += lengths[half + s] != 0;
    };
    uint32_t s = 0;
    for (; s + 4 <= half; s += 4) {
        if ((fourLengths(lengths + s) | fourLengths(lengths + half + s)) == 0) continue;
        for (uint32_t k = s; k < s + 4; ++k) place(k);
    }
    for (; s < half; ++s) place(s);
    if ((count & 1) && lengths[count - 1] != 0) sorted[highAt[lengths[count - 1]]] = static_cast<uint16_t>(count - 1);
    return used;
}

// Canonical codes of RFC 1951 (3.2.2): consecutive within a length, in symbol
// order, each length starting after the last code of the previous one.
constexpr void canonicalCodes(const uint16_t* lengths, uint32_t count, uint16_t* codes) {
    uint32_t perLength[kMaxCodeLength + 1] = {};
    for (uint32_t s = 0; s < count; ++s) ++perLength[lengths[s]];
    perLength[0] = 0;
    uint32_t next[kMaxCodeLength + 1] = {};
    uint32_t code = 0;
    for (uint32_t l = 1; l <= kMaxCodeLength; ++l) {
        code = (code + perLength[l - 1]) << 1;
        next[l] = code;
    }
    for (uint32_t s = 0; s < count; ++s)
        codes[s] = lengths[s] ? static_cast<uint16_t>(next[lengths[s]]++) : 0;
}

// Entry of one literal/length or distance symbol in the general layout, before
// merging: value (symbol byte or distance), extra-bit count.
struct SymbolEntry {
    uint32_t value;
    uint32_t extraBits;
    uint8_t kind;  // literal/length info bits 4-7 (for distances: 0)
    bool hasExtra;  // a length or distance code (mergeable)
};

constexpr SymbolEntry litEntry(uint32_t symbol) {
    if (symbol < 256) return {symbol, 0, 0, false};
    if (symbol == kEndOfBlock) return {0, 0, kInfoEndOfBlock, false};
    if (symbol <= 285) return {lengthBase(symbol) - 3, lengthExtraBits(symbol), kInfoLength, true};
    return {0, 0, kInfoInvalid, false};
}

// Every symbol's entry before merging as the builder enters it, looked up
// rather than worked out per code: the value (symbol byte or distance), info
// bits 4-7, and the extra-bit count, which is 0 for symbols that are neither
// lengths nor distances, so exactly the codes with extra bits are merged.
struct SymbolTemplate {
    uint16_t value;
    uint8_t kindBits;
    uint8_t extra;
};
template <bool Distance>
struct SymbolTemplates {
    static constexpr uint32_t kCount = Distance ? 32 : kMaxLitCount;
    SymbolTemplate v[kCount];
    constexpr SymbolTemplates() : v{} {
        for (uint32_t s = 0; s < kCount; ++s) {
            if constexpr (Distance) {
                const uint32_t extra = distanceExtraBits(s);
                v[s] = {static_cast<uint16_t>(distanceBase(s)), static_cast<uint8_t>(extra << 4),
                        static_cast<uint8_t>(extra)};
            } else {
                const SymbolEntry e = litEntry(s);
                v[s] = {static_cast<uint16_t>(e.value), static_cast<uint8_t>(e.kind | (e.hasExtra ? e.extraBits << 4 : 0)),
                        static_cast<uint8_t>(e.extraBits)};
            }
        }
    }
};
template <bool Distance>
inline constexpr SymbolTemplates<Distance> kSymbolTemplates{};

// a[half, 2 * half) = a[0, half).
template <typename T, size_t N>
constexpr void copyWithin(T (&a)[N], uint32_t half) {
    if (std::is_constant_evaluated()) {
        for (uint32_t x = 0; x < half; ++x) a[half + x] = a[x];
    } else {
        __builtin_memcpy(a + half, a, half * sizeof(T));
    }
}

// Fills one part (literal/length or distance) of the general layout, walking
// the codes in canonical order (by length, then symbol), in which codes only
// grow.
//
// Codes of up to 10 bits fill the primary part by doubling: with the table at
// 2^l entries, a code of length l takes exactly one slot (its reversed code);
// growing to 2^(l+1) copies the first half onto the second, which repeats
// every shorter code in the slots it owns. A code whose extra bits are merged
// acts as 2^E codes of length l + E, one per extra-bit value, and is entered
// when the table reaches that length. For a complete code this writes every
// primary entry whatever the part held before; `t` needs clearing only where a
// code leaves slots unused (see the builder).
//
// Codes longer than 10 bits come last, and those sharing their first 10 bits
// are consecutive; the last of each such group is its longest. Their
// sub-tables are placed one after another in that order, and `subUsed` tells
// how many secondary entries they take. Returns false only if the sub-tables
// would overflow the secondary area, which no complete canonical code does
// (the builder refuses incomplete codes with long lengths before this point).
template <bool Distance>
constexpr bool fillGeneralPart(const uint16_t* lengths, uint32_t count, const LengthCounts& counts, GeneralTables& t,
                               uint32_t& subUsed) {
    uint16_t sorted[kMaxLitCount + 2] = {};
    uint32_t first[kMaxCodeLength + 2] = {};
    const uint32_t used = sortByLength(lengths, count, counts, sorted, first);
    subUsed = 0;
    if (used == 0) return true;

    auto put = [&t](uint32_t index, uint32_t value, uint32_t info) {
        if constexpr (Distance) {
            t.distValue[index] = static_cast<uint16_t>(value);
            t.distInfo[index] = static_cast<uint8_t>(info);
        } else {
            t.litSymbol[index] = static_cast<uint8_t>(value);
            t.litInfo[index] = static_cast<uint8_t>(info);
        }
    };
    const SymbolTemplate* const templates = kSymbolTemplates<Distance>.v;
    auto grow = [&t](uint32_t half) {
        if constexpr (Distance) {
            copyWithin(t.distValue, half);
            copyWithin(t.distInfo, half);
        } else {
            copyWithin(t.litSymbol, half);
            copyWithin(t.litInfo, half);
        }
    };

    // Merged codes wait for the table length they are entered at: mergedAt[n]
    // has bit k set when merged[k] (code << 16 | symbol) takes n bits in all.
    // At most 26 symbols of either part have extra bits.
    uint32_t merged[32] = {};
    uint32_t mergedAt[kPrimaryBits + 1] = {};
    uint32_t mergedCount = 0;
    uint32_t code = 0, i = 0;
    const uint32_t shortest = lengths[sorted[0]];
    for (uint32_t l = shortest; l <= kPrimaryBits; ++l) {
        if (l > shortest) grow(1u << (l - 1));
        for (const uint32_t end = first[l + 1]; i < end; ++i, ++code) {
            const uint32_t s = sorted[i];
            if (Distance && s >= kMaxDistCount) continue;  // 30, 31 of the fixed code: unused slots
            const SymbolTemplate e = templates[s];
            if (e.extra > 0 && l + e.extra <= kPrimaryBits) {
                mergedAt[l + e.extra] |= 1u << mergedCount;
                merged[mergedCount++] = code << 16 | s;
            } else {
                put(reverseBits(code, l), e.value, e.kindBits | l);
            }
        }
        // One entry per extra-bit value, exact value, nothing left to read: at
        // this table length each owns exactly one slot.
        for (uint32_t pending = mergedAt[l]; pending != 0; pending &= pending - 1) {
            const uint32_t k = static_cast<uint32_t>(__builtin_ctz(pending));
            const uint32_t s = merged[k] & 0xFFFF;
            const uint32_t sl = lengths[s];
            const SymbolTemplate e = templates[s];
            const uint32_t rev = reverseBits(merged[k] >> 16, sl);
            const uint32_t info = (Distance ? 0 : kInfoLength) | l;
            for (uint32_t x = 0; x < (1u << e.extra); ++x) put(rev | x << sl, e.value + x, info);
        }
        code <<= 1;
    }

    // `code` is now the first code of 11 bits; move it to the next code's length.
    uint32_t len = kPrimaryBits + 1;
    if (i < used) {
        const uint32_t l = lengths[sorted[i]];
        code <<= (l - len);
        len = l;
    }
    const uint32_t secondaryLimit = Distance ? kDistSecondarySize : kLitSecondarySize;
    while (i < used) {
        const uint32_t l = lengths[sorted[i]];
        // A group of long codes: those from here on sharing the first 10 bits.
        // `code` is already the code of sorted[i].
        const uint32_t prefix = code >> (l - kPrimaryBits);
        uint32_t last = i, lastLen = l;
        {
            uint32_t c = code, cl = l;
            for (uint32_t j = i + 1; j < used; ++j) {
                const uint32_t lj = lengths[sorted[j]];
                c = (c + 1) << (lj - cl);
                cl = lj;
                if ((c >> (lj - kPrimaryBits)) != prefix) break;
                last = j;
                lastLen = lj;
            }
        }
        const uint32_t m = lastLen;
        const uint32_t pos = subUsed;
        subUsed += 1u << (m - kPrimaryBits);
        if (subUsed > secondaryLimit) return false;
        const uint32_t link = reverseBits(prefix, kPrimaryBits);
        if constexpr (Distance) {
            t.distValue[link] = static_cast<uint16_t>(pos);
            t.distInfo[link] = static_cast<uint8_t>(m);
        } else {
            t.litSymbol[link] = static_cast<uint8_t>(pos / 2);
            t.litInfo[link] = static_cast<uint8_t>(m);
        }
        for (bool firstInGroup = true; i <= last; ++i, firstInGroup = false) {
            const uint32_t sym = sorted[i];
            const uint32_t sl = lengths[sym];
            if (!firstInGroup) code <<= (sl - len);
            len = sl;
            const SymbolTemplate e = templates[sym];
            const uint32_t firstEntry = (code & ((1u << (sl - kPrimaryBits)) - 1)) << (m - sl);
            const uint32_t base = kPrimarySize + pos + firstEntry;
            for (uint32_t k = 0; k < (1u << (m - sl)); ++k) put(base + k, e.value, e.kindBits | sl);
            ++code;
        }
        if (i < used) {
            const uint32_t nl = lengths[sorted[i]];
            code <<= (nl - len);
            len = nl;
        }
    }
    return true;
}

// The built-in table of fixed-code blocks (RFC 1951, 3.2.6): literal/length
// lengths 8 (0..143), 9 (144..255), 7 (256..279), 8 (280..287); 32 distance codes
// of 5 bits, of which 30 and 31 stay unused slots.
constexpr GeneralTables makeFixedTables() {
    uint16_t lengths[kMaxLitCount + 32] = {};
    for (uint32_t s = 0; s < kMaxLitCount; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    for (uint32_t s = 0; s < 32; ++s) lengths[kMaxLitCount + s] = 5;
    GeneralTables t{};
    LengthCounts lit{}, dist{};
    uint32_t subUsed = 0;
    countLengths(lengths, kMaxLitCount, lit);
    countLengths(lengths + kMaxLitCount, 32, dist);
    fillGeneralPart<false>(lengths, kMaxLitCount, lit, t, subUsed);
    fillGeneralPart<true>(lengths + kMaxLitCount, 32, dist, t, subUsed);
    return t;
}

extern const GeneralTables kFixedTables;

}  // namespace qorzp::inflate
