// The Inflate block-body decoder: literals, length/distance pairs and the
// end-of-block code of one Deflate block, resumable at any bit.
//
// Two paths give the same output. The careful path takes source bytes one at a
// time, only as many as the next step needs, and can stop inside any symbol or
// match, saving the step (1 decode a literal/length code, 2 its extra bits,
// 3 the distance code, 4 its extra bits, 5 the copy, 6 a literal that did not
// fit) in the record. The fast loop runs while at least 16 source bytes remain at
// a symbol boundary: it keeps 56..63 bits in a 64-bit buffer, refilled by one
// 8-byte load per symbol, so each symbol is decoded with no per-bit checks, and copies matches
// in 8- or 16-byte units when the output has room for the overshoot. On leaving
// it hands whole unread bytes back to the source so the caller's 32-bit buffer
// can hold what is left.
#include <emmintrin.h>

#include <cstring>
#include <type_traits>

#include "core/api.h"
#include "core/cpu.h"
#include "inflate/decoder.h"
#include "inflate/tables.h"

#define QORZP_INLINE inline __attribute__((always_inline))

namespace qorzp::inflate {

namespace {

enum Step : uint32_t {
    kStepLitLen = 1,
    kStepLengthExtra = 2,
    kStepDistance = 3,
    kStepDistanceExtra = 4,
    kStepCopy = 5,
    kStepLiteral = 6,
};

enum Mode : uint32_t { kModeEndOfBlock = 0, kModeNeedInput = 1, kModeSuspended = 2 };

constexpr uint32_t kMaxDistance = 32768;
constexpr uint32_t kMaxMatch = 258;

inline uint64_t lowBits(uint64_t bits, uint32_t n) { return bits & ((uint64_t{1} << n) - 1); }

// Reversal of five bits.
constexpr struct Reverse5 {
    uint8_t v[32];
    constexpr Reverse5() : v{} {
        for (uint32_t x = 0; x < 32; ++x) v[x] = static_cast<uint8_t>(reverseBits(x, 5));
    }
} kReverse5{};

// The next w (1..5) bits above the first 10, reversed, which index a link's
// sub-table: the reversal of the next five, shifted (bits of the buffer past
// the w wanted ones fall off in the shift). The table load depends only on the
// buffer, so it starts before the link entry that gives w has arrived.
inline uint32_t subTableIndex(uint64_t buf, uint32_t w) {
    return static_cast<uint32_t>(kReverse5.v[(buf >> kPrimaryBits) & 31]) >> (5 - w);
}


inline void copy8(uint8_t* dst, const uint8_t* src) {
    uint64_t v;
    std::memcpy(&v, src, 8);
    std::memcpy(dst, &v, 8);
}
inline void copy16(uint8_t* dst, const uint8_t* src) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
}
// For a match period d below 16: the smallest multiple of d that is at least 8,
// the distance from which whole 8-byte units repeat the match, and the largest
// multiple of d up to 16, the step at which a 16-byte unit of it repeats.
constexpr struct Periods {
    uint8_t atLeast8[16], within16[16];
    constexpr Periods() : atLeast8{}, within16{} {
        for (uint32_t d = 1; d < 16; ++d) {
            atLeast8[d] = static_cast<uint8_t>(d * ((8 + d - 1) / d));
            within16[d] = static_cast<uint8_t>(d * (16 / d));
        }
    }
} kPeriods{};
constexpr const uint8_t* kPeriod8 = kPeriods.atLeast8;
constexpr const uint8_t* kPeriodsIn16 = kPeriods.within16;

// What one call leaves behind for the export to write back.
struct Outcome {
    QorStatus status;
    uint32_t mode;  // meaningful for qorStatusOk
};

// Saved state of a suspended block, as the record holds it.
struct Pending {
    uint32_t step, value, extra, distance;
};

// Everything one call works on. `produced` counts the bytes this call wrote;
// dstOffset + produced bytes of history stand in the output buffer.
struct Stream {
    const uint8_t* src;
    const uint8_t* srcEnd;
    uint64_t bits;
    uint32_t count;
    uint8_t* dst;
    uint8_t* dstEnd;
    uint8_t* dstBegin;
    uint32_t dstOffset;
    const uint8_t* window;
    uint32_t windowSize;
    uint32_t windowIndex;
    // Where the fast loop leaves its outcome and saved step when it ends the
    // call; kept here so that the loop holds one pointer for all it writes back.
    Outcome fastOutcome;
    Pending fastPending;

    uint64_t historyInOutput() const { return uint64_t{dstOffset} + static_cast<uint64_t>(dst - dstBegin); }
    size_t srcLeft() const { return static_cast<size_t>(srcEnd - src); }
    size_t dstLeft() const { return static_cast<size_t>(dstEnd - dst); }

    // Careful refill: whole bytes, one at a time, while fewer than `want` bits
    // are buffered and the source lasts.
    void refillTo(uint32_t want) {
        while (count < want && src != srcEnd) {
            bits |= uint64_t{*src++} << count;
            count += 8;
        }
    }
    void consume(uint32_t n) {
        bits >>= n;
        count -= n;
    }
    // Adds the next n extra bits (n > 0) to `value`; false if the source ran out
    // first (nothing consumed).
    bool addExtraBits(uint32_t n, uint32_t& value) {
        refillTo(n + 1);
        if (count < n) return false;
        value += static_cast<uint32_t>(lowBits(bits, n));
        consume(n);
        return true;
    }
};

enum class CopyResult { Done, Partial, Bad };

// Exact match copy: as many bytes of `length` as fit, from the output buffer or,
// for the part that lies before it, from the circular window. `length` is
// reduced by the bytes copied.
__attribute__((noinline)) CopyResult copyMatch(Stream& s, uint32_t& length, uint32_t distance) {
    const uint64_t inOutput = s.historyInOutput();
    if (distance == 0) return CopyResult::Bad;
    uint32_t n = length < s.dstLeft() ? length : static_cast<uint32_t>(s.dstLeft());
    uint8_t* out = s.dst;
    if (distance > inOutput) {
        const uint64_t before = distance - inOutput;  // bytes before the output buffer
        if (s.window == nullptr || before > s.windowSize) return CopyResult::Bad;
        uint32_t pos = s.windowIndex + s.windowSize - static_cast<uint32_t>(before);
        if (pos >= s.windowSize) pos -= s.windowSize;
        uint32_t fromWindow = before < n ? static_cast<uint32_t>(before) : n;
        for (uint32_t i = 0; i < fromWindow; ++i) {
            *out++ = s.window[pos];
            if (++pos == s.windowSize) pos = 0;
        }
        n -= fromWindow;
        length -= fromWindow;
    }
    // The rest comes from the output buffer; overlapping copies repeat the
    // pattern, so go byte by byte.
    const uint8_t* from = out - distance;
    for (uint32_t i = 0; i < n; ++i) out[i] = from[i];
    out += n;
    length -= n;
    s.dst = out;
    return length == 0 ? CopyResult::Done : CopyResult::Partial;
}

// A decoded literal/length or distance entry in layout-neutral form.
struct Entry {
    uint32_t bits;   // stream bits the entry consumes (0: unused slot)
    uint32_t value;  // literal byte, base length - 3 or exact length - 3, distance (base)
    uint32_t extra;  // extra bits still to read
    uint32_t kind;   // literal/length only: 0 literal, 1 length, 2 end of block, 3 invalid
};
enum Kind : uint32_t { kLiteral = 0, kLength = 1, kEnd = 2, kInvalid = 3 };

inline uint32_t generalKind(uint32_t info) {
    if (info & kInfoLength) return kLength;
    const uint32_t k = info & kInfoKindMask;
    if (k == 0) return kLiteral;
    if (k == kInfoEndOfBlock) return kEnd;
    return kInvalid;
}

struct GeneralLayout {
    const GeneralTables* t;
    static constexpr uint32_t kLitRefill = 11;
    static constexpr uint32_t kDistRefill = 11;

    Entry litLen(Stream& s) const {
        uint32_t idx = static_cast<uint32_t>(s.bits & (kPrimarySize - 1));
        uint32_t info = t->litInfo[idx];
        uint32_t n = info & 15;
        if (n > kPrimaryBits) {
            s.refillTo(n);
            const uint32_t r = subTableIndex(s.bits, n - kPrimaryBits);
            idx = kPrimarySize + ((2u * t->litSymbol[idx] + r) & (kLitSecondarySize - 1));
            info = t->litInfo[idx];
            n = info & 15;
        }
        return {n, t->litSymbol[idx], (info >> 4) & 7, n == 0 ? kInvalid : generalKind(info)};
    }
    Entry distance(Stream& s) const {
        uint32_t idx = static_cast<uint32_t>(s.bits & (kPrimarySize - 1));
        uint32_t info = t->distInfo[idx];
        uint32_t n = info & 15;
        if (n > kPrimaryBits) {
            s.refillTo(n);
            const uint32_t r = subTableIndex(s.bits, n - kPrimaryBits);
            idx = kPrimarySize + ((t->distValue[idx] + r) & (kDistSecondarySize - 1));
            info = t->distInfo[idx];
            n = info & 15;
        }
        return {n, t->distValue[idx], info >> 4, 0};
    }
    uint32_t litRefill() const { return kLitRefill; }
    uint32_t distRefill() const { return kDistRefill; }
};

struct CompactLayout {
    const uint8_t* tables;
    uint32_t litMax, distMax;

    Entry litLen(Stream& s) const {
        const uint32_t idx = static_cast<uint32_t>(lowBits(s.bits, litMax));
        uint16_t e;
        std::memcpy(&e, tables + 2 * idx, 2);
        const uint32_t n = e & 15;
        const uint32_t k = (e >> 4) & 15;
        uint32_t kind = k == 0 ? kLiteral : k == 0xF ? kEnd : k >= 8 ? kLength : kInvalid;
        if (n == 0) kind = kInvalid;
        return {n, static_cast<uint32_t>(e >> 8), k & 7, kind};
    }
    Entry distance(Stream& s) const {
        const uint32_t idx = static_cast<uint32_t>(lowBits(s.bits, distMax));
        const uint8_t* info = tables + (2u << litMax);
        uint16_t base;
        std::memcpy(&base, info + 1024 + 2 * idx, 2);
        return {static_cast<uint32_t>(info[idx] & 15), base, static_cast<uint32_t>(info[idx] >> 4), 0};
    }
    // "More than the longest code" buffered bits.
    uint32_t litRefill() const { return litMax + 1; }
    uint32_t distRefill() const { return distMax + 1; }
};

// A distance entry as the fast loop reads it: info byte, value, and the bits
// it consumes (code length plus extra bits).
struct Dist {
    uint32_t info, value, bits;
};
QORZP_INLINE Dist withBits(uint32_t info, uint32_t value) { return {info, value, (info & 15) + (info >> 4)}; }

// The `mask`-wide field of `buf` that starts at bit `control & 63`: the index
// of a table lookup after a code of that many bits. With kBextr it is one bit
// field extraction whose control word (start in bits 0-7, width in bits 8-15)
// is the table entry itself, so the next lookup waits one step after the
// entry arrives instead of a shift and a mask.
template <bool kBextr>
QORZP_INLINE size_t extractField(uint64_t buf, uint64_t control, size_t mask) {
    if constexpr (kBextr) {
        uint64_t field;
        asm("bextr %2, %1, %0" : "=r"(field) : "r"(buf), "r"(control));
        return field;
    } else {
        return (buf >> (control & 63)) & mask;
    }
}

// Table access of the fast loop, one struct per layout. `litLen` and `distance`
// look up the entry for the low bits of a buffer that holds at least 32 valid
// bits (enough for any code, links included). `litIndex` is the primary index
// of a buffer, `nextIndex` that of the literal/length code after a primary
// literal or plain length `e` (the buffer not yet shifted), and
// `distanceIndexAfter` that of the distance code after a plain length.
struct FastGeneral {
    const GeneralTables* t;

    struct Lit {
        uint32_t info, symbol;
    };
    QORZP_INLINE Lit litLen(uint64_t buf) const { return litResolve(buf, litPrimary(buf)); }
    QORZP_INLINE Lit litPrimary(uint64_t buf) const { return litAt(litIndex(buf)); }
    static size_t litIndex(uint64_t buf) { return buf & (kPrimarySize - 1); }
    QORZP_INLINE Lit litAt(size_t idx) const { return {t->litInfo[idx], t->litSymbol[idx]}; }
    template <bool kBextr>
    static size_t nextIndex(uint64_t buf, Lit e) {
        return (buf >> (shift(e) & 63)) & (kPrimarySize - 1);
    }
    template <bool kBextr>
    static size_t distanceIndexAfter(uint64_t buf, Lit e) {
        return nextIndex<kBextr>(buf, e);
    }
    static constexpr uint32_t kLitIndexBits = kPrimaryBits;
    // A primary entry whose bits 0-3 exceed 10 is a link; nothing else in the
    // primary part consumes more than 10 bits.
    QORZP_INLINE Lit litResolve(uint64_t buf, Lit e) const {
        if ((e.info & 15) > kPrimaryBits) [[unlikely]] {
            const uint32_t r = subTableIndex(buf, (e.info & 15) - kPrimaryBits);
            const size_t idx = kPrimarySize + ((2u * e.symbol + r) & (kLitSecondarySize - 1));
            return {t->litInfo[idx], t->litSymbol[idx]};
        }
        return e;
    }
    // A literal straight from the primary part: info 1..10 (kind 0, no link).
    static bool isPrimaryLiteral(Lit e) { return e.info - 1 < kPrimaryBits; }
    static uint32_t bits(Lit e) { return e.info & 15; }
    // The entry as a shift count: for a primary literal and for a plain length
    // its low six bits are the code's bit count (a length's bit 7 lies above
    // them), so after a mask of 63 it is the shift itself.
    static uint32_t shift(Lit e) { return e.info; }
    // Info 1..15: kind 0 (literal) with a nonzero code length.
    static bool isLiteral(Lit e) { return e.info - 1 < 15; }
    // Bit 7 set: a length, unless bits 0-3 are 0 (an unused slot) or above 10
    // (a link, whatever its other bits); isPlainLength and isUnusedOrLink
    // tell those apart on the length path.
    static bool isLength(Lit e) { return (e.info & kInfoLength) != 0; }
    // A length with no extra bits left and 1..10 bits: info 0x81..0x8A.
    static bool isPlainLength(Lit e) { return e.info - (kInfoLength + 1) < kPrimaryBits; }
    static bool isUnusedOrLink(Lit e) { return (e.info & 15) - 1 >= kPrimaryBits; }
    // A length after the link is followed: bit 7 and a nonzero bit count.
    static bool isResolvedLength(Lit e) { return (e.info & kInfoLength) != 0 && (e.info & 15) != 0; }
    static bool isEnd(Lit e) { return (e.info & 0xF0) == kInfoEndOfBlock && (e.info & 15) != 0; }
    static uint32_t lengthExtra(Lit e) { return (e.info >> 4) & 7; }
    static uint32_t value(Lit e) { return e.symbol; }

    static constexpr size_t kDistanceIndexMask = kPrimarySize - 1;
    size_t distanceIndexMask() const { return kDistanceIndexMask; }
    uint32_t litIndexBits() const { return kLitIndexBits; }
    size_t litIndexMask() const { return kPrimarySize - 1; }
    const uint8_t* distanceInfo() const { return t->distInfo; }
    QORZP_INLINE Dist distanceAt(size_t idx) const { return withBits(t->distInfo[idx], t->distValue[idx]); }
    QORZP_INLINE uint32_t distanceValueAt(size_t idx) const { return t->distValue[idx]; }
    static bool distanceIsLink(Dist d) { return (d.info & 15) > kPrimaryBits; }
    QORZP_INLINE Dist distanceSecondary(uint64_t buf, Dist link) const {
        const uint32_t r = subTableIndex(buf, (link.info & 15) - kPrimaryBits);
        const size_t idx = kPrimarySize + ((link.value + r) & (kDistSecondarySize - 1));
        return withBits(t->distInfo[idx], t->distValue[idx]);
    }
};

struct FastCompact {
    const U16Alias* lit;
    const uint8_t* distInfo;
    const U16Alias* distBase;
    uint64_t litMask, distMask;
    uint32_t litBits;  // width of the literal/length index (litMask's bit count)

    struct Lit {
        uint32_t entry;
    };
    QORZP_INLINE Lit litLen(uint64_t buf) const { return {lit[buf & litMask]}; }
    QORZP_INLINE Lit litPrimary(uint64_t buf) const { return litLen(buf); }
    size_t litIndex(uint64_t buf) const { return buf & litMask; }
    QORZP_INLINE Lit litAt(size_t idx) const { return {lit[idx]}; }
    template <bool kBextr>
    size_t nextIndex(uint64_t buf, Lit e) const {
        return (buf >> (shift(e) & 63)) & litMask;
    }
    template <bool kBextr>
    size_t distanceIndexAfter(uint64_t buf, Lit e) const {
        return (buf >> (shift(e) & 63)) & distMask;
    }
    QORZP_INLINE Lit litResolve(uint64_t, Lit e) const { return e; }
    static bool isPrimaryLiteral(Lit e) { return isLiteral(e); }
    static uint32_t bits(Lit e) { return e.entry & 15; }
    static uint32_t shift(Lit e) { return e.entry; }
    static bool isLiteral(Lit e) { return (e.entry & 0xFF) - 1 < 15; }
    static bool isLength(Lit e) { return (e.entry & 0x80) != 0 && (e.entry & 0xF0) != kCompactEndOfBlock && (e.entry & 15) != 0; }
    // A length with no extra bits and a nonzero bit count: low byte 0x81..0x8F.
    static bool isPlainLength(Lit e) { return (e.entry & 0xFF) - (kCompactLength + 1) < 15; }
    static bool isUnusedOrLink(Lit) { return false; }
    static bool isResolvedLength(Lit e) { return isLength(e); }
    static bool isEnd(Lit e) { return (e.entry & 0xF0) == kCompactEndOfBlock && (e.entry & 15) != 0; }
    static uint32_t lengthExtra(Lit e) { return (e.entry >> 4) & 7; }
    static uint32_t value(Lit e) { return e.entry >> 8; }

    size_t distanceIndexMask() const { return distMask; }
    uint32_t litIndexBits() const { return litBits; }
    size_t litIndexMask() const { return litMask; }
    const uint8_t* distanceInfo() const { return distInfo; }
    QORZP_INLINE Dist distanceAt(size_t idx) const { return withBits(distInfo[idx], distBase[idx]); }
    QORZP_INLINE uint32_t distanceValueAt(size_t idx) const { return distBase[idx]; }
    static bool distanceIsLink(Dist) { return false; }
    Dist distanceSecondary(uint64_t, Dist d) const { return d; }
};

// The general layout's primary literal/length entries staged in the fast
// loop's frame, one 32-bit word each: bits 0-7 the code's bit count (info bits
// 0-3), bits 8-15 the width of the next index (10), bits 16-23 the symbol byte
// and bits 24-31 the info byte. The low half is the bit field control of the
// next lookup and its low six bits the shift; the kind tests read the info
// byte as the word's top byte. Sub-table entries, reached through links, are
// read from the record and put into the same form.
struct StagedGeneral {
    const GeneralTables* t;
    const uint32_t* words;

    struct Lit {
        uint32_t word;
    };
    static constexpr uint32_t makeWord(uint32_t info, uint32_t symbol) {
        return (info & 15) | (kPrimaryBits << 8) | (symbol << 16) | (info << 24);
    }
    static uint32_t info(Lit e) { return e.word >> 24; }

    static size_t litIndex(uint64_t buf) { return buf & (kPrimarySize - 1); }
    QORZP_INLINE Lit litAt(size_t idx) const { return {words[idx]}; }
    QORZP_INLINE Lit litPrimary(uint64_t buf) const { return litAt(litIndex(buf)); }
    QORZP_INLINE Lit litResolve(uint64_t buf, Lit e) const {
        if ((e.word & 15) > kPrimaryBits) [[unlikely]] {
            const uint32_t r = subTableIndex(buf, (e.word & 15) - kPrimaryBits);
            const size_t idx = kPrimarySize + ((2u * value(e) + r) & (kLitSecondarySize - 1));
            return {makeWord(t->litInfo[idx], t->litSymbol[idx])};
        }
        return e;
    }
    template <bool kBextr>
    static size_t nextIndex(uint64_t buf, Lit e) {
        return extractField<kBextr>(buf, e.word, kPrimarySize - 1);
    }
    template <bool kBextr>
    static size_t distanceIndexAfter(uint64_t buf, Lit e) {
        return nextIndex<kBextr>(buf, e);
    }
    // The same tests as FastGeneral's on the info byte, made on the whole word
    // (the bytes below the info byte cannot carry into it).
    static bool isPrimaryLiteral(Lit e) { return e.word - (1u << 24) < (kPrimaryBits << 24); }
    static uint32_t bits(Lit e) { return e.word & 15; }
    static uint32_t shift(Lit e) { return e.word; }
    static bool isLiteral(Lit e) { return e.word - (1u << 24) < (15u << 24); }
    static bool isLength(Lit e) { return (info(e) & kInfoLength) != 0; }
    static bool isPlainLength(Lit e) { return e.word - (uint32_t{kInfoLength + 1} << 24) < (kPrimaryBits << 24); }
    static bool isUnusedOrLink(Lit e) { return (e.word & 15) - 1 >= kPrimaryBits; }
    static bool isResolvedLength(Lit e) { return (info(e) & kInfoLength) != 0 && (e.word & 15) != 0; }
    static bool isEnd(Lit e) { return (info(e) & 0xF0) == kInfoEndOfBlock && (e.word & 15) != 0; }
    static uint32_t lengthExtra(Lit e) { return (info(e) >> 4) & 7; }
    static uint32_t value(Lit e) { return (e.word >> 16) & 0xFF; }

    size_t distanceIndexMask() const { return FastGeneral::kDistanceIndexMask; }
    uint32_t litIndexBits() const { return kPrimaryBits; }
    size_t litIndexMask() const { return kPrimarySize - 1; }
    const uint8_t* distanceInfo() const { return t->distInfo; }
    QORZP_INLINE Dist distanceAt(size_t idx) const { return withBits(t->distInfo[idx], t->distValue[idx]); }
    QORZP_INLINE uint32_t distanceValueAt(size_t idx) const { return t->distValue[idx]; }
    static bool distanceIsLink(Dist d) { return FastGeneral::distanceIsLink(d); }
    QORZP_INLINE Dist distanceSecondary(uint64_t buf, Dist link) const {
        return FastGeneral{t}.distanceSecondary(buf, link);
    }
};

// Stores 16 32-bit words at `out` (16-byte aligned): word i is byte i of b0,
// b1, b2 and b3, from the low byte up.
inline void storeWords(uint32_t* out, __m128i b0, __m128i b1, __m128i b2, __m128i b3) {
    const __m128i lowLo = _mm_unpacklo_epi8(b0, b1), lowHi = _mm_unpackhi_epi8(b0, b1);
    const __m128i highLo = _mm_unpacklo_epi8(b2, b3), highHi = _mm_unpackhi_epi8(b2, b3);
    __m128i* v = reinterpret_cast<__m128i*>(out);
    _mm_store_si128(v, _mm_unpacklo_epi16(lowLo, highLo));
    _mm_store_si128(v + 1, _mm_unpackhi_epi16(lowLo, highLo));
    _mm_store_si128(v + 2, _mm_unpacklo_epi16(lowHi, highHi));
    _mm_store_si128(v + 3, _mm_unpackhi_epi16(lowHi, highHi));
}

// Writes the staged words of the 1024 primary literal/length entries.
inline void stageLiteralWords(const GeneralTables* t, uint32_t* words) {
    const __m128i low = _mm_set1_epi8(15);
    const __m128i width = _mm_set1_epi8(kPrimaryBits);
    for (size_t i = 0; i < kPrimarySize; i += 16) {
        const __m128i info = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t->litInfo + i));
        const __m128i symbol = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t->litSymbol + i));
        storeWords(words + i, _mm_and_si128(info, low), width, symbol, info);
    }
}

// Fills control[i] for the first `count` distance entries (a multiple of 16,
// or 1..8 entries rounded up: the table has room): bits 0-7 are
// (info[i] & 15) + (info[i] >> 4), the bits the entry consumes with its extra
// bits, with bit 7 set where the entry is rare: an unused slot (0 bits) or a
// link (more than 10), so that one test of the loaded word finds both. Bits
// 8-15 are `litBits`, the width of the literal/length index after it, so the
// low half is the bit field control of the next lookup. Bits 16-23 are the
// code length and bits 24-31 the extra-bit count, so the high half is the
// control of the extra-bit field that follows the code.
constexpr uint32_t kRareDistance = 0x80;
inline void buildDistanceControls(const uint8_t* info, size_t count, uint32_t litBits, uint32_t* control) {
    const __m128i low = _mm_set1_epi8(15);
    const __m128i primaryBits = _mm_set1_epi8(kPrimaryBits);
    const __m128i rareFlag = _mm_set1_epi8(static_cast<char>(kRareDistance));
    const __m128i width = _mm_set1_epi8(static_cast<char>(litBits));
    for (size_t i = 0; i < count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(info + i));
        const __m128i n = _mm_and_si128(v, low);
        const __m128i e = _mm_and_si128(_mm_srli_epi16(v, 4), low);
        const __m128i rare = _mm_or_si128(_mm_cmpeq_epi8(n, _mm_setzero_si128()), _mm_cmpgt_epi8(n, primaryBits));
        const __m128i sum = _mm_or_si128(_mm_add_epi8(n, e), _mm_and_si128(rare, rareFlag));
        storeWords(control + i, sum, width, n, e);
    }
}

// Fast loop. Entered at a symbol boundary with at least 16 source bytes and some
// output space; returns true when the call is over (`out` set), false to
// continue in the careful path at step 1.
//
// The buffer is topped up to at least 56 bits once per symbol, enough for a
// whole match. After a literal (15 bits at most) 41 bits remain, so the next
// lookup is made from the bits already there, before the refill lands: the
// refill is off the chain from one literal to the next.
// With kBitsTable the loop first builds a table of each primary distance
// entry's consumed bits (code length plus extra bits) and extra-bit field, so
// that the shift after a distance waits for one load, not for a load and two
// steps of arithmetic, and the distance needs no load of the entry's info byte,
// and for the general layout stages the primary literal/length entries as
// words that are their own shift and next-index control; worth their build
// only for long calls. They live in this frame, so the loop reaches them from
// the stack pointer without a register of their own.
template <typename Layout, bool kBitsTable, bool kBextr>
QORZP_INLINE bool fastLoopRun(Stream& s, const Layout& layoutRef, const uint32_t* distanceControl);

template <typename Layout, bool kBitsTable, bool kBextr>
QORZP_INLINE bool fastLoopBody(Stream& s, const Layout& layoutRef) {
    alignas(16) uint32_t distanceControl[kBitsTable ? kPrimarySize : 4];
    if constexpr (kBitsTable)
        buildDistanceControls(layoutRef.distanceInfo(), (layoutRef.distanceIndexMask() + 16) & ~size_t{15},
                              layoutRef.litIndexBits(), distanceControl);
    if constexpr (kBitsTable && std::is_same_v<Layout, FastGeneral>) {
        alignas(16) uint32_t words[kPrimarySize];
        stageLiteralWords(layoutRef.t, words);
        return fastLoopRun<StagedGeneral, true, kBextr>(s, StagedGeneral{layoutRef.t, words}, distanceControl);
    } else {
        return fastLoopRun<Layout, kBitsTable, kBextr>(s, layoutRef, distanceControl);
    }
}

template <typename Layout, bool kBitsTable, bool kBextr>
QORZP_INLINE bool fastLoopRun(Stream& s, const Layout& layoutRef, const uint32_t* distanceControl) {
    // Locals only: output stores are byte stores, which could alias anything
    // reached through a pointer.
    const Layout layout = layoutRef;
    const size_t litMask = layout.litIndexMask();
    const uint8_t* in = s.src;
    uint64_t buf = s.bits;
    uint32_t count = s.count;
    while (count < 57) {
        buf |= uint64_t{*in++} << count;
        count += 8;
    }
    // One refill per symbol reads eight bytes, so eight bytes of source at a
    // symbol boundary are always enough.
    const uint8_t* const inLimit = s.srcEnd - 8;
    // Bits above the count are filled with the stream's next bits too (without
    // taking their bytes), as every refill leaves them: each symbol then starts
    // with 64 stream bits in the buffer. At least 8 source bytes remain here.
    if (count < 64) {
        uint64_t word;
        std::memcpy(&word, in, 8);
        buf |= word << count;
    }
    uint8_t* dst = s.dst;
    uint8_t* const dstEnd = s.dstEnd;
    // Output room is tested as dst + k against dstEnd, so no limit of its own
    // takes a register: wide match copies run while the match and 32 bytes of
    // overshoot fit, and a run of literals goes on unchecked while the
    // first of it leaves room for four more (closer to the end of the output the
    // loop stops and the careful path writes the last few bytes).
    const uintptr_t outEnd = reinterpret_cast<uintptr_t>(dstEnd);
    auto roomFor = [outEnd](const uint8_t* at, uintptr_t n) { return reinterpret_cast<uintptr_t>(at) + n <= outEnd; };
    // The history in the output buffer starts here. A match is copied wide
    // only if it starts there or later; the test is made on the match's start,
    // dst - distance, so it must not wrap: the start is taken as no lower than
    // the longest distance a record can give (16-bit base, 15 extra bits), and
    // for an output buffer below that address no match is copied wide. A match
    // the test sends to the exact copy comes out the same there.
    constexpr uintptr_t kLongestDistance = 0xFFFF + 0x7FFF;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(s.dstBegin);
    uintptr_t historyStart = s.dstOffset > begin ? 0 : begin - s.dstOffset;
    if (historyStart < kLongestDistance) historyStart = kLongestDistance;
    if (begin < kLongestDistance) historyStart = UINTPTR_MAX;
    bool over = false;

    // One unaligned 8-byte load per symbol tops the buffer up to 56..63 bits:
    // enough for a whole match (15 + 5 + 15 + 13 bits) or several literals.
    // Bits above the count then hold the start of the next byte, which the
    // next load ORs in again unchanged.
    auto refill = [&] {
        uint64_t word;
        std::memcpy(&word, in, 8);
        buf |= word << count;
        in += (count ^ 63) >> 3;  // 63 - count, for count <= 63
        count |= 56;
    };

    // Where the loop falls within 64-byte code blocks moves its speed by a few
    // percent (by measurement on the long-call kernel with BMI: entries at 16
    // to 48 bytes into a block ran alike, those around a block boundary 3-4%
    // slower). The kernel starts on a block, and the loop's entry is put 24
    // bytes into one, so that changes elsewhere in the kernel or the library
    // do not move it; the padding runs once per call.
    if constexpr (kBitsTable && kBextr) asm volatile(".p2align 6\n.nops 24");

    // The index of each lookup is taken from the buffer before the code in
    // front of it is shifted out, so it waits only for that code's entry.
    auto e = layout.litPrimary(buf);
    for (;;) {
        if (Layout::isPrimaryLiteral(e)) [[likely]] {
            size_t next = layout.template nextIndex<kBextr>(buf, e);
            buf >>= Layout::shift(e) & 63;
            count -= Layout::bits(e);
            *dst++ = static_cast<uint8_t>(Layout::value(e));
            if (in > inLimit || !roomFor(dst, 4)) [[unlikely]] break;
            // A literal from the primary part takes at most 10 bits, so of the
            // 56 there were, 46 remain: enough to look the next code up before
            // refilling, and to take up to three more such literals (16 bits, as
            // much as any lookup needs, remain after them). The output has room
            // for those three and for the symbol after them.
            e = layout.litAt(next);
            for (int more = 0; more < 3 && Layout::isPrimaryLiteral(e); ++more) {
                next = layout.template nextIndex<kBextr>(buf, e);
                buf >>= Layout::shift(e) & 63;
                count -= Layout::bits(e);
                *dst++ = static_cast<uint8_t>(Layout::value(e));
                e = layout.litAt(next);
            }
            refill();
            continue;
        }
        uint32_t length;
        size_t distanceIndex;
        if (Layout::isPlainLength(e)) [[likely]] {
            // Exact length (extra bits merged, or none) of 1..10 bits: the
            // entry's low six bits are its bit count, so it is the shift itself.
            length = Layout::value(e) + 3;
            distanceIndex = layout.template distanceIndexAfter<kBextr>(buf, e);
            buf >>= Layout::shift(e) & 63;
            count -= Layout::bits(e);
        } else {
            // A primary entry with bit 7 but no bit count or more than 10 bits is
            // an unused slot or a link like any other.
            if (!Layout::isLength(e) || Layout::isUnusedOrLink(e)) [[unlikely]] {
                // A link to a long code, the end of the block or an invalid code.
                e = layout.litResolve(buf, e);
                if (Layout::isLiteral(e)) {
                    const uint32_t n = Layout::bits(e);
                    buf >>= n;
                    count -= n;
                    *dst++ = static_cast<uint8_t>(Layout::value(e));
                    if (in > inLimit || dst == dstEnd) [[unlikely]] break;
                    e = layout.litPrimary(buf);
                    refill();
                    continue;
                }
                if (!Layout::isResolvedLength(e)) {
                    buf >>= Layout::bits(e);
                    count -= Layout::bits(e);
                    s.fastOutcome = Layout::isEnd(e) ? Outcome{qorStatusOk, kModeEndOfBlock} : Outcome{qorStatusBadStream, 0};
                    over = true;
                    break;
                }
            }
            length = Layout::value(e) + 3;
            const uint32_t n = Layout::bits(e);
            const uint32_t lengthExtra = Layout::lengthExtra(e);
            length += static_cast<uint32_t>(lowBits(buf >> n, lengthExtra));
            buf >>= n + lengthExtra;
            count -= n + lengthExtra;
            distanceIndex = buf & layout.distanceIndexMask();
        }

        // At least 36 bits are left, enough for the distance code and its extra bits.
        // With the bit table the common path reads only the entry's value from
        // the record: the table word has the code length and extra-bit count.
        Dist d;
        uint32_t dn;
        bool rare;
        uint64_t control = 0;
        if constexpr (kBitsTable) {
            control = distanceControl[distanceIndex];
            d.value = layout.distanceValueAt(distanceIndex);
            d.bits = static_cast<uint32_t>(control & 0xFF);
            rare = d.bits >= kRareDistance;
        } else {
            d = layout.distanceAt(distanceIndex);
            dn = d.info & 15;
            // One test for both rare cases: a link (more than 10 bits) and an
            // unused slot (0 bits).
            rare = dn - 1 >= kPrimaryBits;
        }
        if (rare) [[unlikely]] {
            // The entry is read again here (its index is the low bits of the
            // buffer), so that the common path keeps none of it for this one.
            d = layout.distanceAt(buf & layout.distanceIndexMask());
            if (Layout::distanceIsLink(d)) d = layout.distanceSecondary(buf, d);
            dn = d.info & 15;
            if (dn == 0) {
                s.fastOutcome = {qorStatusBadStream, 0};
                over = true;
                break;
            }
            control = d.bits | (uint64_t{layout.litIndexBits()} << 8) | (uint64_t{dn} << 16) |
                      (uint64_t{d.info >> 4} << 24);
        }
        uint32_t distance;
        if constexpr (kBitsTable) {
            const uint64_t extraControl = (control >> 16) & 0xFFFF;
            distance = d.value + static_cast<uint32_t>(
                                     kBextr ? extractField<true>(buf, extraControl, 0)
                                            : lowBits(buf >> (extraControl & 0xFF), extraControl >> 8));
        } else {
            distance = d.value + static_cast<uint32_t>(lowBits(buf >> dn, d.info >> 4));
        }
        size_t next;
        if constexpr (kBitsTable) next = extractField<kBextr>(buf, control, litMask);
        buf >>= d.bits;
        count -= d.bits;
        if constexpr (!kBitsTable) next = buf & litMask;

        // The wide copies below write at most 32 bytes past the match (their
        // first 32 bytes, or 16-byte units starting inside it), so they need that
        // much room after it. The match must start in the history behind dst,
        // and its distance must not be zero: a zero distance (only a
        // caller-written record can give one) would make the short-period copy
        // step by zero, so it goes to the exact copy, which refuses it; the test
        // of the short distances excludes it, so that the common path has no
        // test of its own for it.
        bool exact = true;
        if (roomFor(dst, length + 32) &&
            reinterpret_cast<uintptr_t>(dst) - distance >= historyStart) [[likely]] {
            uint8_t* const end = dst + length;
            if (distance >= 16) [[likely]] {
                const uint8_t* from = dst - distance;
                // Most matches are at most 32 bytes: two unconditional 16-byte
                // copies, a loop only for the longer ones.
                copy16(dst, from);
                copy16(dst + 16, from + 16);
                if (end > dst + 32) [[unlikely]] {
                    // Longer ones 32 bytes a step (the room test allows 32 past the end).
                    from += 32;
                    for (uint8_t* p = dst + 32; p < end; p += 32, from += 32) {
                        copy16(p, from);
                        copy16(p + 16, from + 16);
                    }
                }
                dst = end;
                exact = false;
            } else if (distance != 0) {
                const uint8_t* const from = dst - distance;
                if (distance == 1) {
                    // A run of one byte (long runs are common in images): its
                    // broadcast is stored from the start, so no load waits on bytes
                    // this match has just stored.
                    const __m128i run = _mm_set1_epi8(static_cast<char>(*from));
                    uint8_t* p = dst;
                    do {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), run);
                        p += 16;
                    } while (p < end);
                } else {
                    // Short period: the first 16 bytes as two 8-byte copies (for a
                    // period below 8 the first 8 bytes one by one, then 8 from a whole
                    // number of periods back). Those 16 bytes then repeat the match
                    // every whole number of periods up to 16: stores only, so no load
                    // waits on the stores just made.
                    if (distance >= 8) {
                        copy8(dst, from);
                        copy8(dst + 8, from + 8);
                    } else {
                        for (int i = 0; i < 8; ++i) dst[i] = from[i];
                        copy8(dst + 8, dst + 8 - kPeriod8[distance]);
                    }
                    if (end > dst + 16) {
                        const __m128i pattern = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
                        const uint32_t step = kPeriodsIn16[distance];
                        for (uint8_t* p = dst + step; p < end; p += step)
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), pattern);
                    }
                }
                dst = end;
                exact = false;
            }
        }
        if (exact) [[unlikely]] {
            s.dst = dst;
            uint32_t left = length;
            const CopyResult r = copyMatch(s, left, distance);
            dst = s.dst;
            if (r != CopyResult::Done) {
                if (r == CopyResult::Partial) s.fastPending = {kStepCopy, left, 0, distance};
                s.fastOutcome = r == CopyResult::Bad ? Outcome{qorStatusBadStream, 0} : Outcome{qorStatusOk, kModeSuspended};
                over = true;
                break;
            }
            // Only the exact copy can fill the output: the wide ones leave 32
            // bytes of room.
            if (dst == dstEnd) break;
        }
        if (in > inLimit) [[unlikely]] break;
        // A match takes at most 48 of the 64 stream bits the buffer held at its
        // start, so the next lookup needs no refill first and does not wait for it.
        e = layout.litAt(next);
        refill();
    }

    // Hand back whole bytes that were taken in but not used, so that at most 32
    // bits stay buffered (the 8-byte loads leave at most 63, and at least four
    // bytes were preloaded), and clear the bits above the count.
    if (count > 8) {
        // The preload took whole bytes from s.count up to at least 57 bits;
        // recounted here, so the loop keeps no register for it.
        const uint32_t preloaded = (64 - s.count) >> 3;
        uint32_t back = count >> 3;
        if (back > preloaded) back = preloaded;
        in -= back;
        count -= 8 * back;
    }
    buf = lowBits(buf, count);
    s.src = in;
    s.bits = buf;
    s.count = count;
    s.dst = dst;
    return over;
}

// Calls with at least this much output space and input get the staged tables
// (about 128 vector steps to build; a literal saves one step of its dependency
// chain, a match two).
constexpr size_t kDistanceBitsMinOutput = 2048;
constexpr size_t kDistanceBitsMinInput = 256;

// The fast loop compiled for the baseline and, for processors that have them,
// with the BMI1 bit field extraction and the BMI2 shifts (one instruction for
// a variable shift or bit mask).
template <typename Layout, bool kBitsTable>
__attribute__((aligned(64))) bool fastLoopBase(Stream& s, const Layout& layout) {
    return fastLoopBody<Layout, kBitsTable, false>(s, layout);
}
template <typename Layout, bool kBitsTable>
__attribute__((target("bmi,bmi2"), aligned(64))) bool fastLoopBmi2(Stream& s, const Layout& layout) {
    return fastLoopBody<Layout, kBitsTable, true>(s, layout);
}

template <typename Layout, bool kBitsTable>
bool fastLoopKernel(Stream& s, const Layout& layout, FastKernel kernel) {
    return kernel == FastKernel::Bmi2 ? fastLoopBmi2<Layout, kBitsTable>(s, layout)
                                      : fastLoopBase<Layout, kBitsTable>(s, layout);
}

template <typename Layout>
bool fastLoop(Stream& s, const Layout& layout, FastKernel kernel, Pending& pending, Outcome& out) {
    const bool over = s.dstLeft() >= kDistanceBitsMinOutput && s.srcLeft() >= kDistanceBitsMinInput
                          ? fastLoopKernel<Layout, true>(s, layout, kernel)
                          : fastLoopKernel<Layout, false>(s, layout, kernel);
    if (over) {
        out = s.fastOutcome;
        if (out.status == qorStatusOk && out.mode == kModeSuspended) pending = s.fastPending;
    }
    return over;
}

template <typename Layout, typename Fast>
Outcome decode(Stream& s, const Layout& layout, const Fast& fast, FastKernel kernel, Pending& p) {
    uint32_t step = p.step;
    uint32_t length = p.value;
    uint32_t extra = p.extra;
    uint32_t distance = p.distance;

    // Every saved step keeps its length (or the literal, step 6) in `value`;
    // steps 2 and 4 also their extra-bit count, 4 and 5 the distance.
    auto suspend = [&](uint32_t at) {
        p = {at, length, extra, distance};
        return Outcome{qorStatusOk, kModeSuspended};
    };

    for (;;) {
        switch (step) {
            case kStepLitLen: {
                if (s.srcLeft() >= 16 && s.dstLeft() > 0) {
                    Outcome out{};
                    if (fastLoop(s, fast, kernel, p, out)) return out;
                }
                s.refillTo(layout.litRefill());
                const Entry e = layout.litLen(s);
                if (e.bits > s.count) return {qorStatusOk, kModeNeedInput};
                s.consume(e.bits);
                if (e.kind == kLiteral) {
                    if (s.dst == s.dstEnd) {
                        length = e.value;
                        return suspend(kStepLiteral);
                    }
                    *s.dst++ = static_cast<uint8_t>(e.value);
                    continue;
                }
                if (e.kind == kEnd) return {qorStatusOk, kModeEndOfBlock};
                if (e.kind != kLength) return {qorStatusBadStream, 0};
                length = e.value + 3;
                extra = e.extra;
                step = kStepLengthExtra;
                [[fallthrough]];
            }
            case kStepLengthExtra:
                if (extra > 0 && !s.addExtraBits(extra, length)) return suspend(kStepLengthExtra);
                step = kStepDistance;
                [[fallthrough]];
            case kStepDistance: {
                s.refillTo(layout.distRefill());
                const Entry e = layout.distance(s);
                if (e.bits == 0) return {qorStatusBadStream, 0};
                if (e.bits > s.count) return suspend(kStepDistance);
                s.consume(e.bits);
                distance = e.value;
                extra = e.extra;
                step = kStepDistanceExtra;
                [[fallthrough]];
            }
            case kStepDistanceExtra:
                if (extra > 0 && !s.addExtraBits(extra, distance)) return suspend(kStepDistanceExtra);
                extra = 0;
                step = kStepCopy;
                [[fallthrough]];
            case kStepCopy: {
                const CopyResult r = copyMatch(s, length, distance);
                if (r == CopyResult::Bad) return {qorStatusBadStream, 0};
                if (r == CopyResult::Partial) return suspend(kStepCopy);
                step = kStepLitLen;
                continue;
            }
            case kStepLiteral:
                if (s.dst == s.dstEnd) return suspend(kStepLiteral);
                *s.dst++ = static_cast<uint8_t>(length);
                step = kStepLitLen;
                continue;
            default:
                return {qorStatusBadStream, 0};
        }
    }
}

// A saved state is used only if it is one the decoder could have written;
// anything else (a record that never held a suspended block) is refused.
bool plausible(const Pending& p) {
    switch (p.step) {
        case kStepLitLen: return true;
        case kStepLengthExtra: return p.value >= 3 && p.value <= kMaxMatch && p.extra <= 5;
        case kStepDistance: return p.value >= 3 && p.value <= kMaxMatch;
        case kStepDistanceExtra: return p.value >= 3 && p.value <= kMaxMatch && p.distance >= 1 && p.distance <= kMaxDistance;
        case kStepCopy: return p.value >= 1 && p.value <= kMaxMatch && p.distance >= 1 && p.distance <= kMaxDistance;
        case kStepLiteral: return p.value <= 255;
        default: return false;
    }
}

}  // namespace

bool fastKernelSupported(FastKernel kernel) {
    return kernel == FastKernel::Baseline || (core::cpuHasBmi2() && __builtin_cpu_supports("bmi"));
}

FastKernel bestFastKernel() { return fastKernelSupported(FastKernel::Bmi2) ? FastKernel::Bmi2 : FastKernel::Baseline; }

QorStatus inflate(const uint8_t** ppSrc, uint32_t* pSrcLen, uint32_t* pBitBuffer, uint32_t* pBitCount,
                  uint32_t windowIndex, uint8_t** ppDst, uint32_t* pDstLen, uint32_t dstOffset, uint32_t* pMode,
                  QorInflateState* state, FastKernel kernel) {
    const uint32_t kind = state->tableKind;
    if (kind > 2) return qorStatusBadStream;
    if (kind == 2 && (state->litMaxLength > kCompactLitMax || state->distMaxLength > kCompactDistMax))
        return qorStatusBadStream;

    Pending pending{kStepLitLen, 0, 0, 0};
    if (*pMode == kModeSuspended) {
        pending = {state->resumeState, state->pendingValue, state->pendingExtraBits & 15, state->pendingDistance};
        if (!plausible(pending)) return qorStatusBadStream;
    }

    Stream s{};
    s.src = *ppSrc;
    s.srcEnd = *ppSrc + *pSrcLen;
    s.count = *pBitCount;
    s.bits = lowBits(*pBitBuffer, s.count);
    s.dst = *ppDst;
    s.dstEnd = *ppDst + *pDstLen;
    s.dstBegin = *ppDst;
    s.dstOffset = dstOffset;
    s.window = state->window;
    s.windowSize = state->windowSize;
    s.windowIndex = windowIndex;

    Outcome out;
    if (kind == 2) {
        const uint32_t litMax = state->litMaxLength, distMax = state->distMaxLength;
        const CompactLayout layout{state->tables, litMax, distMax};
        const uint8_t* distInfo = state->tables + (2u << litMax);
        const FastCompact fast{reinterpret_cast<const U16Alias*>(state->tables), distInfo,
                               reinterpret_cast<const U16Alias*>(distInfo + 1024), (uint64_t{1} << litMax) - 1,
                               (uint64_t{1} << distMax) - 1, litMax};
        out = decode(s, layout, fast, kernel, pending);
    } else {
        const GeneralTables* t = kind == 0 ? &kFixedTables : reinterpret_cast<const GeneralTablesView*>(state->tables);
        out = decode(s, GeneralLayout{t}, FastGeneral{t}, kernel, pending);
    }

    *pSrcLen -= static_cast<uint32_t>(s.src - *ppSrc);
    *ppSrc = s.src;
    *pBitBuffer = static_cast<uint32_t>(s.bits);
    *pBitCount = s.count;
    *pDstLen -= static_cast<uint32_t>(s.dst - *ppDst);
    *ppDst = s.dst;
    if (out.status == qorStatusOk) {
        *pMode = out.mode;
        if (out.mode == kModeSuspended) {
            state->resumeState = pending.step;
            state->pendingValue = pending.value;
            state->pendingExtraBits = pending.extra;
            state->pendingDistance = pending.distance;
        }
    }
    return out.status;
}

}  // namespace qorzp::inflate

QORZP_EXPORT QorStatus qorsInflate_8u(const uint8_t** ppSrc, uint32_t* pSrcLen, uint32_t* pBitBuffer,
                                      uint32_t* pBitCount, uint32_t windowIndex, uint8_t** ppDst, uint32_t* pDstLen,
                                      uint32_t dstOffset, uint32_t* pMode, QorInflateState* pInflateState) {
    QOR_REQUIRE_NOT_NULL(ppSrc, pSrcLen, pBitBuffer, pBitCount, ppDst, pDstLen, pMode, pInflateState);
    QOR_REQUIRE_NOT_NULL(*ppSrc);
    QOR_REQUIRE_NOT_NULL(*ppDst);
    QOR_REQUIRE(*pBitCount <= 32, qorStatusBadSize);
    QOR_REQUIRE(windowIndex <= pInflateState->windowSize, qorStatusBadSize);
    return qorzp::inflate::inflate(ppSrc, pSrcLen, pBitBuffer, pBitCount, windowIndex, ppDst, pDstLen, dstOffset,
                                   pMode, pInflateState, qorzp::inflate::bestFastKernel());
}
