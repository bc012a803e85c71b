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

#include <immintrin.h>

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
// run side by side.
struct LengthCounts {
    uint32_t low[kMaxCodeLength + 1];   // symbols [0, half)
    uint32_t high[kMaxCodeLength + 1];  // symbols [half, count)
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

// Completing a one-level table in which every code stands at its own slot
// (its reversed code) and every other slot is zero. Growing the table from 2^l
// to 2^(l+1) entries (l >= 1, codes being at least 1 bit long), a slot of the
// new half that holds no code of length l + 1 belongs to the same code as the
// slot 2^l below it (or to a longer code, which fills it in later), so it takes
// that slot's entry; a code's own slot is never the repeat of a shorter code's,
// since the codes are prefix-free. The result is the table that doubling in
// canonical order gives (each code's slot written when the table reaches its
// length, the table copied onto itself between lengths), and slots that no
// code covers stay zero.
//
// The growth steps in order: for each, `scalar(x, half)` completes slot x alone
// while the new half is narrower than a vector of `lanes` entries (and always
// when the table is computed at compile time), and `vector(x, half)` completes
// slots x to x + lanes - 1 after that.
template <typename Scalar, typename Vector>
constexpr void growByFilling(uint32_t bits, uint32_t lanes, Scalar scalar, Vector vector) {
    for (uint32_t half = 2; half < (1u << bits); half *= 2) {
        if (half < lanes || std::is_constant_evaluated()) {
            for (uint32_t x = half; x < 2 * half; ++x) scalar(x, half);
        } else {
            for (uint32_t x = half; x < 2 * half; x += lanes) vector(x, half);
        }
    }
}

// Sixteen bytes of entries: the own ones where `empty` is clear, the ones
// below where it is set.
inline __m128i keepOrTake(const void* own, const void* below, __m128i empty) {
    const __m128i o = _mm_loadu_si128(static_cast<const __m128i*>(own));
    return _mm_or_si128(o, _mm_and_si128(empty, _mm_loadu_si128(static_cast<const __m128i*>(below))));
}

// Sixteen bytes of values: the own ones where `empty` is clear, the ones below
// where it is set, whatever the own ones hold there; so value arrays need no
// clearing before the fill.
inline __m128i valueOrTake(const void* own, const void* below, __m128i empty) {
    return _mm_or_si128(_mm_andnot_si128(empty, _mm_loadu_si128(static_cast<const __m128i*>(own))),
                        _mm_and_si128(empty, _mm_loadu_si128(static_cast<const __m128i*>(below))));
}

// The completion for byte entries whose zeros mark the empty slots (`key`,
// nonzero wherever a code stands, since it holds the code length) and a byte
// or u16 array of values filled alongside. The values of empty slots may hold
// anything: they are replaced, so only the keys need clearing.
template <typename Value>
constexpr void fillEmptySlots(uint8_t* key, Value* value, uint32_t bits) {
    growByFilling(
        bits, 16,
        [key, value](uint32_t x, uint32_t half) {
            if (key[x] != 0) return;
            key[x] = key[x - half];
            value[x] = value[x - half];
        },
        [key, value](uint32_t x, uint32_t half) {
            const __m128i empty = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key + x)),
                                                 _mm_setzero_si128());
            _mm_storeu_si128(reinterpret_cast<__m128i*>(key + x), keepOrTake(key + x, key + x - half, empty));
            if constexpr (sizeof(Value) == 1) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(value + x), valueOrTake(value + x, value + x - half, empty));
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(value + x),
                                 valueOrTake(value + x, value + x - half, _mm_unpacklo_epi8(empty, empty)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(value + x + 8),
                                 valueOrTake(value + x + 8, value + x + 8 - half, _mm_unpackhi_epi8(empty, empty)));
            }
        });
}

// keepOrTake and valueOrTake for 32 bytes.
__attribute__((target("avx2"))) inline __m256i keepOrTake32(const void* own, const void* below, __m256i empty) {
    return _mm256_or_si256(_mm256_loadu_si256(static_cast<const __m256i*>(own)),
                           _mm256_and_si256(empty, _mm256_loadu_si256(static_cast<const __m256i*>(below))));
}
__attribute__((target("avx2"))) inline __m256i valueOrTake32(const void* own, const void* below, __m256i empty) {
    return _mm256_or_si256(_mm256_andnot_si256(empty, _mm256_loadu_si256(static_cast<const __m256i*>(own))),
                           _mm256_and_si256(empty, _mm256_loadu_si256(static_cast<const __m256i*>(below))));
}

// fillEmptySlots with 32 entries a step once the new half is that wide (the
// steps before are those of fillEmptySlots). Each new slot depends only on
// the half below it, so the width of a step does not change the result.
template <typename Value>
__attribute__((target("avx2"))) void fillEmptySlotsAvx2(uint8_t* key, Value* value, uint32_t bits) {
    const uint32_t size = 1u << bits;
    for (uint32_t half = 2; half < size; half *= 2) {
        if (half < 16) {
            for (uint32_t x = half; x < 2 * half; ++x) {
                if (key[x] != 0) continue;
                key[x] = key[x - half];
                value[x] = value[x - half];
            }
            continue;
        }
        if (half == 16) {
            const __m128i empty = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 16)),
                                                 _mm_setzero_si128());
            _mm_storeu_si128(reinterpret_cast<__m128i*>(key + 16), keepOrTake(key + 16, key, empty));
            if constexpr (sizeof(Value) == 1) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(value + 16), valueOrTake(value + 16, value, empty));
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(value + 16),
                                 valueOrTake(value + 16, value, _mm_unpacklo_epi8(empty, empty)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(value + 24),
                                 valueOrTake(value + 24, value + 8, _mm_unpackhi_epi8(empty, empty)));
            }
            continue;
        }
        for (uint32_t x = half; x < 2 * half; x += 32) {
            const __m256i ownKey = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key + x));
            const __m256i empty = _mm256_cmpeq_epi8(ownKey, _mm256_setzero_si256());
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(key + x), keepOrTake32(key + x, key + x - half, empty));
            if constexpr (sizeof(Value) == 1) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(value + x), valueOrTake32(value + x, value + x - half, empty));
            } else {
                const __m256i low = _mm256_cvtepi8_epi16(_mm256_castsi256_si128(empty));
                const __m256i high = _mm256_cvtepi8_epi16(_mm256_extracti128_si256(empty, 1));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(value + x), valueOrTake32(value + x, value + x - half, low));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(value + x + 16),
                                    valueOrTake32(value + x + 16, value + x + 16 - half, high));
            }
        }
    }
}

// Distance info byte of a slot held for an unused symbol while the fixed
// table's distance part is filled: bits 0-3 of a real entry are at most 10
// when bits 4-7 are nonzero.
constexpr uint8_t kUnusedMark = 0xFF;

// The canonical first code of each length.
constexpr void firstCodes(const LengthCounts& counts, uint32_t (&next)[kMaxCodeLength + 1]) {
    uint32_t code = 0;
    next[0] = next[1] = 0;
    for (uint32_t l = 2; l <= kMaxCodeLength; ++l) {
        code = (code + counts[l - 1]) << 1;
        next[l] = code;
    }
}

// Calls enter(s) for every symbol with a nonzero length, in symbol order, in
// which the canonical codes of each length are consecutive; runs of unused
// symbols are skipped four at a time.
template <typename Enter>
constexpr void forEachUsedSymbol(const uint16_t* lengths, uint32_t count, Enter enter) {
    uint32_t s = 0;
    for (; s + 4 <= count; s += 4) {
        if (fourLengths(lengths + s) == 0) continue;
        for (uint32_t k = s; k < s + 4; ++k)
            if (lengths[k] != 0) enter(k);
    }
    for (; s < count; ++s)
        if (lengths[s] != 0) enter(s);
}

// Fills one part (literal/length or distance) of the general layout. The
// primary info entries must hold zeros, the primary values anything: a
// complete code writes every primary entry (its own slots, the completion and
// the links), and an incomplete one leaves the values of uncovered slots as
// they were.
//
// Codes of up to 10 bits are entered at their own slots of the primary part,
// walking the symbols in order, and the part is then completed as above. A
// code whose extra bits are merged acts as 2^E codes of length l + E, one per
// extra-bit value, each entered at its own slot.
//
// Codes longer than 10 bits are set aside in canonical order (by length, then
// symbol); those sharing their first 10 bits are consecutive, and the last of
// each such group is its longest. Their links overwrite the primary entries
// the completion left in their slots, and their sub-tables are placed one
// after another in that order; `subUsed` tells how many secondary entries they
// take. Returns false only if the sub-tables would overflow the secondary
// area, which no complete canonical code does (the builder refuses incomplete
// codes with long lengths before this point).
template <bool Distance, bool Wide = false>
constexpr bool fillGeneralPart(const uint16_t* lengths, uint32_t count, const LengthCounts& counts, GeneralTables& t,
                               uint32_t& subUsed) {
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
    uint32_t next[kMaxCodeLength + 1] = {};
    firstCodes(counts, next);
    uint32_t longAt[kMaxCodeLength + 1] = {};
    uint32_t used = 0;
    for (uint32_t l = kPrimaryBits + 1; l <= kMaxCodeLength; ++l) {
        longAt[l] = used;
        used += counts[l];
    }
    uint16_t sorted[kMaxLitCount] = {};  // the long codes' symbols
    forEachUsedSymbol(lengths, count, [&](uint32_t s) {
        const uint32_t l = lengths[s];
        if (l > kPrimaryBits) {
            sorted[longAt[l]++] = static_cast<uint16_t>(s);
            return;
        }
        const uint32_t code = next[l]++;
        if (Distance && s >= kMaxDistCount) {
            // 30, 31 of the fixed code: unused slots. The completion would fill
            // an empty slot from below, so they are held by a mark that no
            // entry has until it has been repeated, and cleared after.
            put(reverseBits(code, l), 0, kUnusedMark);
            return;
        }
        const SymbolTemplate e = templates[s];
        const uint32_t rev = reverseBits(code, l);
        if (e.extra > 0 && l + e.extra <= kPrimaryBits) {
            // One entry per extra-bit value, exact value, nothing left to read.
            const uint32_t info = (Distance ? 0 : kInfoLength) | (l + e.extra);
            for (uint32_t x = 0; x < (1u << e.extra); ++x) put(rev | x << l, e.value + x, info);
        } else {
            put(rev, e.value, e.kindBits | l);
        }
    });
    if constexpr (Distance) {
        if constexpr (Wide)
            fillEmptySlotsAvx2(t.distInfo, t.distValue, kPrimaryBits);
        else
            fillEmptySlots(t.distInfo, t.distValue, kPrimaryBits);
        if (count > kMaxDistCount)
            for (uint32_t x = 0; x < kPrimarySize; ++x)
                if (t.distInfo[x] == kUnusedMark) t.distInfo[x] = 0;
    } else if constexpr (Wide) {
        fillEmptySlotsAvx2(t.litInfo, t.litSymbol, kPrimaryBits);
    } else {
        fillEmptySlots(t.litInfo, t.litSymbol, kPrimaryBits);
    }

    subUsed = 0;
    if (used == 0) return true;
    uint32_t i = 0;
    uint32_t len = lengths[sorted[0]];
    uint32_t code = next[len];  // the first long code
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
