// The fastest Deflate path: matching and Huffman coding in one pass, straight
// into the caller's output, and the statistics pass that makes the same parse
// without writing anything.
//
// One head-table look-up and at most one candidate per position; a match is
// taken when the candidate's first four bytes agree, and only the three
// positions after its start are hashed. Symbols are coded at once with the
// caller's tables or the built-in fixed code into a 64-bit accumulator.
//
// The output room is respected exactly: while at least 8 bytes remain a fast
// pass stores words; near the end a careful pass codes a symbol only when all of
// its bits can be written at once (a match also needs 4 bytes of room), so the
// call ends with fewer than 8 bits pending and no bit is ever held that the
// 16-bit bit buffer could not carry. A position that does not fit is left for
// the next call, with the head table untouched for it.
#include <algorithm>
#include <array>
#include <cstring>
#include <emmintrin.h>

#include "core/api.h"
#include "deflate/code_bits.h"
#include "deflate/lz77.h"

namespace qorzp::deflate {
namespace {

constexpr int32_t kFastestLookahead = 258;

constexpr uint16_t reversed(uint32_t code, uint32_t length) {
    uint32_t r = 0;
    for (uint32_t k = 0; k < length; ++k) r |= ((code >> k) & 1u) << (length - 1 - k);
    return static_cast<uint16_t>(r);
}

// The fixed code of RFC 1951 (3.2.6), bit-reversed: lengths 8 (0..143), 9
// (144..255), 7 (256..279), 8 (280..287); every distance code 5 bits.
struct FixedCode {
    std::array<QorDeflateTableEntry, 288> litLen;
    std::array<QorDeflateTableEntry, 32> dist;
};

constexpr FixedCode kFixedCode = [] {
    FixedCode f{};
    for (uint32_t s = 0; s < 288; ++s) {
        if (s < 144)
            f.litLen[s] = {reversed(0x30 + s, 8), 8};
        else if (s < 256)
            f.litLen[s] = {reversed(0x190 + s - 144, 9), 9};
        else if (s < 280)
            f.litLen[s] = {reversed(s - 256, 7), 7};
        else
            f.litLen[s] = {reversed(0xC0 + s - 280, 8), 8};
    }
    for (uint32_t d = 0; d < 32; ++d) f.dist[d] = {reversed(d, 5), 5};
    return f;
}();

static_assert(kFixedCode.litLen[0].countOrCode == 0x0C && kFixedCode.litLen[256].codeLength == 7);

// The parse shared by the compressor and the statistics pass.
struct FastestParser {
    const uint8_t* src;
    const uint8_t* hist;
    int32_t n;
    int32_t start;
    int32_t* heads;
    uint32_t headMask;
    int32_t windowSize;

    uint32_t slot(int32_t i) const { return hash4(src + i) & headMask; }
    // Length of the match at index i against the candidate, or 0 when the
    // candidate is outside the window or its first four bytes differ.
    int32_t matchAt(int32_t i, int32_t candidate, int32_t cap) const {
        const int32_t pos = start + i;
        if (static_cast<uint32_t>(pos) - static_cast<uint32_t>(candidate) - 1u >=
            static_cast<uint32_t>(windowSize - 1))
            return 0;
        const int32_t back = candidate - start;
        const uint8_t* const q = (back < 0 ? hist : src) + back;
        if (load32(q) != load32(src + i)) return 0;
        return 4 + matchLength(src + i + 4, q + 4, cap - 4);
    }
    // After a match at i: enter i + 1 .. i + 3 (only those whose four bytes lie
    // within the source).
    void enterFollowing(int32_t i) const {
        for (int32_t q = i + 1; q <= i + 3 && q + 3 < n; ++q) heads[slot(q)] = start + q;
    }
};

struct BitWriter {
    uint64_t bits;
    uint32_t count;
    uint8_t* dst;
    int32_t pos;
    int32_t len;

    int32_t room() const { return len - pos; }
    void put(uint64_t value, uint32_t n) {
        bits |= value << count;
        count += n;
    }
    void writeWholeBytes() {
        while (count >= 8 && pos < len) {
            dst[pos++] = static_cast<uint8_t>(bits);
            bits >>= 8;
            count -= 8;
        }
    }
    // True when n more bits would leave fewer than 8 pending after writing.
    bool fits(uint32_t n) const { return (count + n) / 8 <= static_cast<uint32_t>(room()); }
};

struct SymbolCoder {
    const QorDeflateTableEntry* litLen;
    const QorDeflateTableEntry* dist;

    Code literal(uint8_t b) const { return codeOf(litLen[b]); }
    Code match(int32_t length, int32_t distance) const {
        const Code l = lengthBits(litLen, static_cast<uint32_t>(length - 3));
        const Code d = distanceBits(dist, static_cast<uint32_t>(distance));
        return {0, l.length + d.length};  // bits assembled by put()
    }
    void put(BitWriter& w, int32_t length, int32_t distance) const {
        const Code l = lengthBits(litLen, static_cast<uint32_t>(length - 3));
        const Code d = distanceBits(dist, static_cast<uint32_t>(distance));
        w.put(l.bits | (static_cast<uint64_t>(d.bits) << l.length), l.length + d.length);
    }
};

struct FastestCall {
    FastestParser parse;
    SymbolCoder coder;
    bool callerTables;
    bool flush;
};

// Number of leading bytes on which a and b agree, of the 254 that follow a
// match's first four: sixteen bytes per step, as the long matches of repetitive
// data run to the cap. Most matches end within the first sixteen, so that step
// is the straight path and the rest lies aside.
inline int32_t matchTail(const uint8_t* a, const uint8_t* b) {
    constexpr int32_t kCap = kMaxMatch - 4;
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const uint32_t differ = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFF;
        if (__builtin_expect(differ != 0, 1)) return __builtin_ctz(differ);
    }
    int32_t n = 16;
    for (; n + 16 <= kCap; n += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n));
        const uint32_t differ = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFF;
        if (differ != 0) return n + __builtin_ctz(differ);
    }
    return n + matchLength(a + n, b + n, kCap - n);
}

// Distance code of a window distance (1..32767), the table index chosen by a
// select rather than a branch: short and long distances alternate in any data.
inline uint32_t distanceSlotOf(uint32_t distance) {
    const uint32_t d = distance - 1;
    return kDistanceCodeOf[d < 256 ? d : 256 + (d >> 7)];
}

// The four-byte hash of the main passes with the head mask applied to every
// table entry, so that a slot is the xor of four look-ups and nothing more:
// (a ^ b ^ c ^ d) AND m equals (a AND m) ^ (b AND m) ^ (c AND m) ^ (d AND m).
struct SlotHash {
    uint32_t t0[256], t1[256], t2[256], t3[256];

    explicit SlotHash(uint32_t mask) {
        for (int b = 0; b < 256; ++b) {
            t0[b] = core::kLzHashT0[b] & mask;
            t1[b] = core::kLzHashT1[b] & mask;
            t2[b] = core::kLzHashT2[b] & mask;
            t3[b] = core::kLzHashT3[b] & mask;
        }
    }
    uint32_t operator()(const uint8_t* p) const { return t0[p[0]] ^ t1[p[1]] ^ t2[p[2]] ^ t3[p[3]]; }
    // The same with the four bytes in one load, taken apart in registers: the
    // better choice where look-ups are most of the loads (the statistics pass).
    uint32_t fromWord(const uint8_t* p) const {
        const uint32_t w = load32(p);
        return t0[w & 255] ^ t1[(w >> 8) & 255] ^ t2[(w >> 16) & 255] ^ t3[w >> 24];
    }
    template <bool kWordLoad>
    uint32_t of(const uint8_t* p) const {
        return kWordLoad ? fromWord(p) : (*this)(p);
    }
    // The slots of p and p + 1 from one eight-byte load.
    void pairFrom(const uint8_t* p, uint32_t& first, uint32_t& second) const {
        const uint64_t w = load64(p);
        first = t0[w & 255] ^ t1[(w >> 8) & 255] ^ t2[(w >> 16) & 255] ^ t3[(w >> 24) & 255];
        second = t0[(w >> 8) & 255] ^ t1[(w >> 16) & 255] ^ t2[(w >> 24) & 255] ^ t3[(w >> 32) & 255];
    }
};

// The look-up both main passes make at a position: its head is replaced by the
// position, and the next position's slot is hashed (and its head fetched) a step
// ahead, as after a literal it is the next look-up and after a match the first
// position entered. The call's fields are copied in, so that the head stores
// cannot be taken to change them.
struct Probe {
    uint32_t next;           // slot of the next position
    uint32_t distance;       // position - candidate
    const uint8_t* against;  // the candidate's bytes
    bool match;              // the candidate is in the window and its four bytes agree
};

template <bool kContiguous, bool kWordLoad>
struct Prober {
    const uint8_t* src;
    const uint8_t* hist;
    int32_t* heads;
    int32_t start;
    uint32_t window;  // windowSize - 1

    explicit Prober(const FastestParser& p)
        : src(p.src), hist(p.hist), heads(p.heads), start(p.start), window(static_cast<uint32_t>(p.windowSize - 1)) {}

    Probe at(const SlotHash& slot, int32_t i, uint32_t h) const {
        const uint8_t* const here = src + i;
        Probe r;
        r.next = slot.of<kWordLoad>(here + 1);
        __builtin_prefetch(heads + r.next);
        const int32_t candidate = heads[h];
        const int32_t pos = start + i;
        heads[h] = pos;
        r.distance = static_cast<uint32_t>(pos) - static_cast<uint32_t>(candidate);
        const int32_t back = candidate - start;
        r.against = (kContiguous || back >= 0 ? src : hist) + back;
        r.match = r.distance - 1u < window && load32(r.against) == load32(here);
        return r;
    }
};

// After a match at position pos (its bytes at p), enters the three positions
// that follow its first, the slot of the first of them being the probe's `next`.
inline void enterFollowing(int32_t* heads, const SlotHash& slot, const uint8_t* p, int32_t pos, uint32_t next) {
    heads[next] = pos + 1;
    uint32_t second, third;
    slot.pairFrom(p + 2, second, third);
    heads[second] = pos + 2;
    heads[third] = pos + 3;
}

// The fast pass's code tables: each entry the code's bits (already cut to the
// code's length) and the number of bits, with a match length's extra bits
// joined to its length code, looked up once per symbol.
struct PackedCode {
    uint32_t bits;
    uint32_t length;
};

struct DistanceSlot {
    uint32_t bits;    // the distance code
    uint32_t length;  // its length
    uint32_t base;    // first distance of the code; the extra bits follow the code
    uint32_t total;   // code length plus extra bits
};

struct FastCodes {
    PackedCode literal[256];
    PackedCode length[256];  // by match length - 3
    DistanceSlot distance[30];

    explicit FastCodes(const SymbolCoder& coder) {
        for (uint32_t b = 0; b < 256; ++b) {
            const Code c = codeOf(coder.litLen[b]);
            literal[b] = {c.bits, c.length};
        }
        // Each length code's entries in turn: its code with each extra value
        // above it. Length 258 (the last entry) has a code of its own.
        for (uint32_t code = 0; code < 28; ++code) {
            const Code c = codeOf(coder.litLen[257 + code]);
            const uint32_t extra = kLengthCodes[code].extraBits;
            const uint32_t first = kLengthCodes[code].base - 3u;
            const uint32_t count = std::min(1u << extra, 255u - first);
            for (uint32_t v = 0; v < count; ++v) length[first + v] = {c.bits | (v << c.length), c.length + extra};
        }
        const Code last = codeOf(coder.litLen[257 + 28]);
        length[255] = {last.bits, last.length};
        for (uint32_t d = 0; d < 30; ++d) {
            const Code c = codeOf(coder.dist[d]);
            distance[d] = {c.bits, c.length, kDistanceCodes[d].base, c.length + kDistanceCodes[d].extraBits};
        }
    }
};

// Writes the pending whole bytes: eight bytes are stored and the output moves on
// by the whole bytes among them, leaving fewer than 8 bits pending. No branch,
// as whether a word is full after a symbol follows the data, not a rhythm. The
// bytes stored beyond the whole ones lie within the room (see fastPass); where
// the stream goes on they are written again by the next store or the passes
// that follow, and past the call's last byte they are left as scratch, never
// beyond the room.
inline void flushBytes(uint64_t& bits, uint32_t& count, uint8_t*& out) {
    std::memcpy(out, &bits, 8);
    out += count >> 3;
    bits >>= count & 56;
    count &= 7;
}

// The fast pass from index i while i is below end - 258 and the output count
// is below dstLen - 8; returns the next index.
//
// The output count that bounds the pass grows in steps of two and four bytes:
// with fewer than 16 bits pending at the start and every write a multiple of 16
// bits, it is always the start count plus two bytes per 16 bits coded. The loop
// compares that figure through the number of bits coded, and writes whole bytes
// as they complete: the same bytes, with all state in registers.
//
// Every symbol ends with an eight-byte store at the output. Before a symbol
// fewer than codedLimit bits are coded, so the store starts at most
// floor((codedLimit - 1) / 8) <= dstLen - 8 - start count bytes in, and ends
// within the room; a symbol is at most 48 bits, which with fewer than 8 pending
// fits the accumulator.
//
// kContiguous: the history lies right before the source (pHistory equals the
// source pointer), so a candidate's bytes are found from the source pointer
// whether it lies in the history or not.
template <bool kContiguous>
int32_t fastPass(const FastestParser& p, const SymbolCoder& coder, BitWriter& w, int32_t i) {
    const FastCodes codes(coder);
    const SlotHash slot(p.headMask);
    const Prober<kContiguous, false> prober(p);
    const uint8_t* const src = p.src;
    int32_t* const heads = p.heads;
    const int32_t start = p.start;
    const int32_t limit = p.n - kFastestLookahead;
    uint8_t* const first = w.dst + w.pos;
    uint8_t* out = first;
    uint64_t bits = w.bits;
    uint32_t count = w.count;
    // The pass runs while start count + 2 * floor(coded / 16) < dstLen - 8,
    // coded being the bits written and pending (those pending at the start
    // included), that is while coded < codedLimit. Fewer than 8 bits are
    // pending before each symbol, so while the output is short of safeEnd the
    // test holds without looking at them.
    const uint32_t roomBeforeLimit = static_cast<uint32_t>(w.len - 8 - w.pos);
    const uint64_t codedLimit = static_cast<uint64_t>((roomBeforeLimit + 1) / 2) * 16;
    const uint8_t* const safeEnd = first + (codedLimit >= 8 ? (codedLimit - 8) / 8 : 0);

    // Fewer than 31 bits are pending (up to 15 on entry and the first position's
    // literal); the room holds at least 8 bytes.
    flushBytes(bits, count, out);
    uint32_t h = slot(src + i);
    while (i < limit) {
        if (out >= safeEnd && 8 * static_cast<uint64_t>(out - first) + count >= codedLimit) break;
        const uint8_t* const at = src + i;
        const int32_t pos = start + i;
        const Probe look = prober.at(slot, i, h);
        const uint32_t next = look.next;
        const uint32_t distance = look.distance;
        const uint8_t* const q = look.against;
        if (!look.match) {
            const PackedCode c = codes.literal[*at];
            bits |= static_cast<uint64_t>(c.bits) << count;
            count += c.length;
            flushBytes(bits, count, out);
            ++i;
            h = next;
            continue;
        }
        const int32_t length = 4 + matchTail(at + 4, q + 4);
        const PackedCode l = codes.length[length - 3];
        const DistanceSlot& d = codes.distance[distanceSlotOf(distance)];
        const uint64_t distanceBits = d.bits | ((distance - d.base) << d.length);
        bits |= (l.bits | (distanceBits << l.length)) << count;
        count += l.length + d.total;
        flushBytes(bits, count, out);
        enterFollowing(heads, slot, at, pos, next);
        i += length;
        if (i < limit) h = slot(src + i);
    }
    w.bits = bits;
    w.count = count;
    w.pos += static_cast<int32_t>(out - first);
    return i;
}

// Compresses from index 0; returns the index of the first position not coded.
int32_t compress(const FastestCall& call, BitWriter& w) {
    const FastestParser& p = call.parse;
    const SymbolCoder& coder = call.coder;
    const int32_t n = p.n;
    int32_t i = 0;

    // A short stream with its own tables starts with a plain literal.
    if (call.callerTables && static_cast<int64_t>(p.start) + n <= kMaxMatch && n > 0 && w.room() >= 8) {
        const Code c = coder.literal(p.src[0]);
        w.put(c.bits, c.length);
        if (n >= 4) p.heads[p.slot(0)] = p.start;
        i = 1;
    }

    // Fast pass: word stores, no room checks while 8 bytes stay free.
    if (w.room() >= 8 && i < n - kFastestLookahead)
        i = p.hist == p.src ? fastPass<true>(p, coder, w, i) : fastPass<false>(p, coder, w, i);
    w.writeWholeBytes();

    // Careful steps: a symbol only when all its bits can go out now.
    auto careful = [&](int32_t limit, bool flushPass) {
        while (i < limit) {
            const uint32_t h = p.slot(i);
            const int32_t candidate = p.heads[h];
            const int32_t cap = flushPass ? std::min(kMaxMatch, n - i) : kMaxMatch;
            const int32_t length = p.matchAt(i, candidate, cap);
            if (length != 0 && w.room() >= 4 && w.fits(coder.match(length, p.start + i - candidate).length)) {
                p.heads[h] = p.start + i;
                coder.put(w, length, p.start + i - candidate);
                p.enterFollowing(i);
                i += length;
            } else {
                const Code c = coder.literal(p.src[i]);
                if (!w.fits(c.length)) return;
                p.heads[h] = p.start + i;
                w.put(c.bits, c.length);
                ++i;
            }
            w.writeWholeBytes();
        }
    };
    careful(n - kFastestLookahead, false);
    if (!call.flush) return i;
    careful(n - 3, true);
    while (i < n) {
        const Code c = coder.literal(p.src[i]);
        if (!w.fits(c.length)) break;
        w.put(c.bits, c.length);
        w.writeWholeBytes();
        ++i;
    }
    return i;
}

// The statistics pass over the positions below end - 258, with the parse's
// state and the counts in locals (the counts added to the caller's at the end);
// returns the next index.
// kContiguous as for the fast pass.
template <bool kContiguous>
int32_t countMainPass(const FastestParser& p, uint32_t* litLenFreq, uint32_t* distFreq) {
    const uint8_t* const src = p.src;
    int32_t* const heads = p.heads;
    const uint32_t headMask = p.headMask;
    const int32_t start = p.start;
    const int32_t limit = p.n - kFastestLookahead;
    uint32_t litLen[kLiteralLengthSymbols] = {};
    uint32_t dist[kDistanceSymbols] = {};
    const SlotHash slot(headMask);
    const Prober<kContiguous, true> prober(p);
    int32_t i = 0;
    uint32_t h = slot.fromWord(src);
    while (i < limit) {
        const uint8_t* const at = src + i;
        const int32_t pos = start + i;
        const Probe look = prober.at(slot, i, h);
        const uint32_t next = look.next;
        const uint32_t distance = look.distance;
        const uint8_t* const q = look.against;
        if (!look.match) {
            ++litLen[*at];
            ++i;
            h = next;
            continue;
        }
        const int32_t length = 4 + matchTail(at + 4, q + 4);
        ++litLen[257 + kLengthCodeOf[length - 3]];
        ++dist[distanceSlotOf(distance)];
        enterFollowing(heads, slot, at, pos, next);
        i += length;
        if (i < limit) h = slot.fromWord(src + i);
    }
    for (int k = 0; k < kLiteralLengthSymbols; ++k) litLenFreq[k] += litLen[k];
    for (int k = 0; k < kDistanceSymbols; ++k) distFreq[k] += dist[k];
    return i;
}

void gatherStatistics(const FastestParser& p, bool flush, uint32_t* litLenFreq, uint32_t* distFreq, int32_t& i) {
    if (p.n > kFastestLookahead)
        i = p.hist == p.src ? countMainPass<true>(p, litLenFreq, distFreq) : countMainPass<false>(p, litLenFreq, distFreq);
    auto pass = [&](int32_t limit, bool flushPass) {
        while (i < limit) {
            const uint32_t h = p.slot(i);
            const int32_t candidate = p.heads[h];
            p.heads[h] = p.start + i;
            const int32_t cap = flushPass ? std::min(kMaxMatch, p.n - i) : kMaxMatch;
            const int32_t length = p.matchAt(i, candidate, cap);
            if (length == 0) {
                ++litLenFreq[p.src[i]];
                ++i;
                continue;
            }
            ++litLenFreq[257 + kLengthCodeOf[length - 3]];
            ++distFreq[distanceCode(static_cast<uint32_t>(p.start + i - candidate))];
            p.enterFollowing(i);
            i += length;
        }
    };
    pass(p.n - kFastestLookahead, false);
    if (!flush) return;
    pass(p.n - 3, true);
    for (; i < p.n; ++i) ++litLenFreq[p.src[i]];
}

// Clamps the call's source so that positions stay below 2^31 (rebasing first
// makes room for the next call).
int32_t usableLength(int32_t srcLen, int32_t start, bool& flush) {
    int32_t len = srcLen > 0 ? srcLen : 0;
    if (static_cast<int64_t>(len) > INT32_MAX - static_cast<int64_t>(start)) {
        len = static_cast<int32_t>(INT32_MAX - static_cast<int64_t>(start));
        flush = false;
    }
    return len;
}

}  // namespace
}  // namespace qorzp::deflate

using namespace qorzp::deflate;

QORZP_EXPORT QorStatus qorsDeflateLZ77FastestPrecompHeader_8u(
    const uint8_t** ppSrc, int32_t* pSrcLen, int32_t* pSrcPos, const uint8_t* pHistory, int32_t windowSize,
    int32_t* pHashHeads, int32_t headCount, uint16_t* pBitBuf, uint32_t* pBitCount, uint8_t* pDst, int32_t dstLen,
    int32_t* pDstPos, const QorDeflateTableEntry* pLitLenCodes, const QorDeflateTableEntry* pDistCodes,
    const uint8_t* pHeader, int32_t headerBits, int32_t flushMode) {
    QOR_REQUIRE_NOT_NULL(ppSrc, pSrcLen, pSrcPos, pHistory, pHashHeads, pBitBuf, pBitCount, pDst);
    QOR_REQUIRE_NOT_NULL(pDstPos);
    QOR_REQUIRE_NOT_NULL(*ppSrc);
    QOR_REQUIRE(windowSize >= 256 && windowSize <= 32768, qorStatusBadSize);
    QOR_REQUIRE(headCount >= 256 && headCount <= 65536, qorStatusBadSize);
    QOR_REQUIRE(static_cast<uint32_t>(*pDstPos) < static_cast<uint32_t>(dstLen), qorStatusBadSize);
    const bool callerTables = pLitLenCodes != nullptr;
    if (callerTables) {
        QOR_REQUIRE_NOT_NULL(pDistCodes);
        QOR_REQUIRE(pHeader == nullptr || headerBits >= 1, qorStatusBadSize);
    } else {
        QOR_REQUIRE(pDistCodes == nullptr && pHeader == nullptr, qorStatusNullPtr);
    }
    uint32_t pending = std::min<uint32_t>(*pBitCount, 16);
    // A stream that starts with its own tables starts with their header. Position
    // 0 is never rebased, so this is decided before the rebase touches anything.
    const bool headerFirst = callerTables && *pSrcPos == 0;
    const uint32_t headerCopy = headerFirst && pHeader ? static_cast<uint32_t>(std::max(headerBits - 3, 0)) : 0;
    if (headerFirst) {
        QOR_REQUIRE_NOT_NULL(pHeader);
        QOR_REQUIRE((pending + headerCopy) / 8 <= static_cast<uint32_t>(dstLen - *pDstPos), qorStatusBadSize);
    }
    rebasePositions(pSrcPos, *pSrcLen, windowSize, pHashHeads, headCount, nullptr, false);

    bool flush = flushMode >= 2;
    const int32_t n = usableLength(*pSrcLen, *pSrcPos, flush);
    const FastestCall call{{*ppSrc, pHistory, n, *pSrcPos, pHashHeads, static_cast<uint32_t>(headCount - 1), windowSize},
                           callerTables ? SymbolCoder{pLitLenCodes, pDistCodes}
                                        : SymbolCoder{kFixedCode.litLen.data(), kFixedCode.dist.data()},
                           callerTables,
                           flush};
    BitWriter w{*pBitBuf & ((1u << pending) - 1), pending, pDst, *pDstPos, dstLen};
    if (headerFirst) {
        // The header's first three bits (BFINAL, BTYPE) are the caller's, already pending.
        for (uint32_t b = 3; b < 3 + headerCopy;) {
            const uint32_t take = std::min(8 - b % 8, 3 + headerCopy - b);
            w.put((pHeader[b / 8] >> (b % 8)) & ((1u << take) - 1), take);
            w.writeWholeBytes();
            b += take;
        }
    } else if (w.count >= 16) {
        w.writeWholeBytes();
    }
    const int32_t consumed = compress(call, w);
    *pBitBuf = static_cast<uint16_t>(w.bits);
    *pBitCount = w.count;
    *pDstPos = w.pos;
    *ppSrc += consumed;
    *pSrcLen -= consumed;
    *pSrcPos += consumed;
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsDeflateLZ77Fastest_8u(const uint8_t** ppSrc, int32_t* pSrcLen, int32_t* pSrcPos,
                                                 const uint8_t* pHistory, int32_t windowSize, int32_t* pHashHeads,
                                                 int32_t headCount, uint16_t* pBitBuf, uint32_t* pBitCount,
                                                 uint8_t* pDst, int32_t dstLen, int32_t* pDstPos,
                                                 const QorDeflateTableEntry* pLitLenCodes,
                                                 const QorDeflateTableEntry* pDistCodes, int32_t flushMode) {
    return qorsDeflateLZ77FastestPrecompHeader_8u(ppSrc, pSrcLen, pSrcPos, pHistory, windowSize, pHashHeads,
                                                  headCount, pBitBuf, pBitCount, pDst, dstLen, pDstPos, pLitLenCodes,
                                                  pDistCodes, nullptr, 0, flushMode);
}

QORZP_EXPORT QorStatus qorsDeflateLZ77FastestGetStat_8u(const uint8_t** ppSrc, int32_t* pSrcLen, int32_t* pSrcPos,
                                                        const uint8_t* pHistory, int32_t windowSize,
                                                        int32_t* pHashHeads, int32_t headCount, uint32_t* pLitLenFreq,
                                                        uint32_t* pDistFreq, int32_t flushMode) {
    QOR_REQUIRE_NOT_NULL(ppSrc, pSrcLen, pSrcPos, pHistory, pHashHeads);
    QOR_REQUIRE_NOT_NULL(*ppSrc, pLitLenFreq, pDistFreq);
    QOR_REQUIRE(windowSize >= 256 && windowSize <= 32768, qorStatusBadSize);
    QOR_REQUIRE(headCount >= 256 && headCount <= 65536, qorStatusBadSize);
    bool flush = flushMode >= 2;
    const int32_t n = usableLength(*pSrcLen, *pSrcPos, flush);
    const FastestParser p{*ppSrc, pHistory, n, *pSrcPos, pHashHeads, static_cast<uint32_t>(headCount - 1), windowSize};
    int32_t consumed = 0;
    gatherStatistics(p, flush, pLitLenFreq, pDistFreq, consumed);
    *ppSrc += consumed;
    *pSrcLen -= consumed;
    *pSrcPos += consumed;
    return qorStatusOk;
}
