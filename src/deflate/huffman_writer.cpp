// The Deflate bit writer: symbol pairs from the matchers become the Huffman-coded
// body of a block (RFC 1951), least significant bit first.
//
// Short runs go through a 32-bit word writer that stores four bytes whenever 32
// bits are complete. From 2048 symbols on, the cost of merged tables built for
// the call pays off: each length with its code and extra bits, and for each
// distance slot (one per distance up to 256, one per 128 distances above) what
// its distances cost as a multiply and an add, so that any pair costs a few
// look-ups and one append to a 64-bit accumulator. That accumulator stores eight
// bytes after every pair, the bytes past the complete ones being written again
// later; the last pairs of the call go through a writer that stores only
// complete bytes, so that when the call returns nothing was written beyond the
// last complete byte. Both paths produce the same bytes.
//
#include <algorithm>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

#include "core/api.h"
#include "core/bytes.h"
#include "deflate/code_bits.h"
#include "deflate/lz77.h"

namespace qorzp::deflate {

using core::store32;
using core::store64;

namespace {

constexpr uint32_t kMergedPathSymbols = 2048;

// Stores the complete bytes of the pending bits and keeps the rest (0..7).
inline void finish(uint64_t bits, uint32_t count, uint8_t* dst, uint32_t pos, uint16_t* pBitBuf,
                   uint32_t* pBitCount, uint32_t* pDstPos) {
    while (count >= 8) {
        dst[pos++] = static_cast<uint8_t>(bits);
        bits >>= 8;
        count -= 8;
    }
    *pBitBuf = static_cast<uint16_t>(bits);
    *pBitCount = count;
    *pDstPos = pos;
}

// Word writer: pending bits in the low part of a 64-bit value, four bytes stored
// whenever 32 are complete (every append is at most 28 bits).
struct WordWriter {
    uint64_t bits;
    uint32_t count;
    uint8_t* dst;
    uint32_t pos;

    void put(Code c) {
        bits |= static_cast<uint64_t>(c.bits) << count;
        count += c.length;
        if (count >= 32) {
            store32(dst + pos, static_cast<uint32_t>(bits));
            pos += 4;
            bits >>= 32;
            count -= 32;
        }
    }
};

// Accumulator writer: eight bytes stored whenever 64 bits are complete (every
// append is at most 48 bits, so count + length never reaches 112).
struct LongWriter {
    uint64_t bits;
    uint32_t count;
    uint8_t* dst;
    uint32_t pos;

    void put(uint64_t value, uint32_t length) {
        bits |= value << count;
        const uint32_t total = count + length;
        if (total >= 64) {
            store64(dst + pos, bits);
            pos += 8;
            // The bits of value that did not fit; count is at least 16 here.
            bits = value >> (64 - count);
            count = total - 64;
        } else {
            count = total;
        }
    }
};

void writeWords(const uint8_t* litLenSyms, const uint16_t* distSyms, uint32_t symCount,
                const QorDeflateTableEntry* litLenCodes, const QorDeflateTableEntry* distCodes, WordWriter& w) {
    for (uint32_t k = 0; k < symCount; ++k) {
        const uint32_t distance = distSyms[k];
        if (distance == 0) {
            w.put(codeOf(litLenCodes[litLenSyms[k]]));
        } else {
            w.put(lengthBits(litLenCodes, litLenSyms[k]));
            w.put(distanceBits(distCodes, distance));
        }
    }
}

// The distance slot of a pair: 0 for a literal, d for the distances d up to 256
// and 255 + ((d - 1) >> 7) above (every distance code from 257 on spans a
// multiple of 128 distances), which is min(d, 255 + ((d - 1) >> 7)) with d - 1
// taken in 16 bits; 16-bit distances reach slot 766.
constexpr uint32_t kDistanceSlots = 767;

inline uint32_t farSlot(uint32_t distance) { return 255 + (((distance - 1) & 0xFFFF) >> 7); }

inline uint32_t distanceSlot(uint32_t distance) { return std::min(distance, farSlot(distance)); }

// The slot and literal/length entry of eight pairs, interleaved, in 16-bit
// lanes: the same steps as above, and 2 sym + (d == 0) for the entry (see
// MergedTables), on the vector unit, so that the integer units are left for
// the steps that need the tables.
inline void slotsAndEntries(const uint8_t* litLenSyms, const uint16_t* distSyms, uint16_t* out) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(distSyms));
    const __m128i sym =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(litLenSyms)), _mm_setzero_si128());
    const __m128i far =
        _mm_add_epi16(_mm_srli_epi16(_mm_sub_epi16(d, _mm_set1_epi16(1)), 7), _mm_set1_epi16(255));
    const __m128i slot = _mm_sub_epi16(d, _mm_subs_epu16(d, far));
    const __m128i entry = _mm_sub_epi16(_mm_add_epi16(sym, sym), _mm_cmpeq_epi16(d, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(slot, entry));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi16(slot, entry));
}

// The merged tables of one call. The literal/length side holds each literal v
// at 2v + 1 and each length - 3 (v) with its extra bits at 2v, so that a pair's
// entry is 2 sym + (d == 0), found from the distance alone. A distance slot
// holds what its distance d costs in a form that needs neither mask nor branch:
// the bits are d * multiplier + add in 64-bit arithmetic. A far distance's code
// is followed by its extra value d - base, so the multiplier is 2^(the code's
// length) and add the code less base times that; a near slot has multiplier 1
// and add its merged bits less d; the literal slot (d = 0) adds nothing.
struct MergedTables {
    uint64_t litLenBits[512];
    uint32_t litLenLength[512];
    uint64_t distMul[kDistanceSlots];
    uint64_t distAdd[kDistanceSlots];
    uint32_t distLength[kDistanceSlots];  // distance bits in total
    // The fewest bits any symbol can cost, 0 when some code has no length.
    uint32_t shortest;

    void setDist(uint32_t slot, uint64_t mul, uint64_t add, uint32_t length) {
        distMul[slot] = mul;
        distAdd[slot] = add;
        distLength[slot] = length;
    }

    MergedTables(const QorDeflateTableEntry* litLenCodes, const QorDeflateTableEntry* distCodes) {
        shortest = 15;
        for (uint32_t v = 0; v < 256; ++v) {
            const Code c = codeOf(litLenCodes[v]);
            litLenBits[2 * v + 1] = c.bits;
            litLenLength[2 * v + 1] = c.length;
            shortest = std::min(shortest, c.length);
        }
        // Lengths, code by code: 3 + v is base + extra value.
        for (uint32_t i = 0; i < 29; ++i) {
            const Code c = codeOf(litLenCodes[257 + i]);
            shortest = std::min(shortest, c.length);
            const uint32_t extra = kLengthCodes[i].extraBits;
            const uint32_t first = kLengthCodes[i].base - 3;
            // The last code with extra bits stops short of 258, which has its own.
            const uint32_t count = std::min<uint32_t>(1u << extra, 255 - first + (i == 28));
            for (uint32_t x = 0; x < count; ++x) {
                litLenBits[2 * (first + x)] = c.bits | (x << c.length);
                litLenLength[2 * (first + x)] = c.length + extra;
            }
        }
        distMul[0] = 1;
        distAdd[0] = 0;
        distLength[0] = 0;
        // Near distances, code by code.
        for (uint32_t j = 0; j < 16; ++j) {
            const Code c = codeOf(distCodes[j]);
            const uint32_t extra = kDistanceCodes[j].extraBits;
            const uint32_t base = kDistanceCodes[j].base;
            for (uint32_t x = 0; x < (1u << extra); ++x)
                setDist(base + x, 1, (c.bits | (x << c.length)) - uint64_t{base + x}, c.length + extra);
        }
        // Far distances, code by code, and the same again 256 slots on: the slots
        // from 511 take the distances above 32768, which are no Deflate
        // distances; those cost what d - 32768 costs.
        for (uint32_t j = 16; j < 30; ++j) {
            const Code c = codeOf(distCodes[j]);
            const uint32_t extra = kDistanceCodes[j].extraBits;
            const uint64_t base = kDistanceCodes[j].base;
            const uint32_t first = farSlot(kDistanceCodes[j].base);
            for (uint32_t s = first; s < first + (1u << (extra - 7)); ++s) {
                setDist(s, uint64_t{1} << c.length, c.bits - (base << c.length), c.length + extra);
                setDist(s + 256, uint64_t{1} << c.length, c.bits - ((base + 32768) << c.length), c.length + extra);
            }
        }
        // The first 256 distances above 32768 cost the bare code of distance
        // code 0 (slots 255 and 256 are near ones).
        const Code c0 = codeOf(distCodes[0]);
        for (uint32_t s : {511u, 512u}) setDist(s, 0, c0.bits, c0.length);
    }
};

// The bits of one symbol pair, at most 48 of them, as one value, and their count.
struct PairBits {
    uint64_t value;
    uint32_t length;
};

inline PairBits pairBits(const MergedTables& t, uint32_t sym, uint64_t distance) {
    const uint32_t s = distanceSlot(static_cast<uint32_t>(distance));
    const uint64_t dBits = distance * t.distMul[s] + t.distAdd[s];
    const uint32_t l = 2 * sym + (distance == 0);
    const uint32_t ll = t.litLenLength[l];
    return {t.litLenBits[l] | (dBits << ll), t.distLength[s] + ll};
}

// Stores eight bytes after every pair and keeps only the incomplete byte's bits,
// so that no branch depends on where the 64-bit boundaries fall. Each store also
// writes up to seven bytes past the complete ones; those are written again,
// complete, by the bits that follow, which the caller makes sure are at least 64.
struct StoreEveryPair {
    uint64_t bits;
    uint64_t count;  // below 8 between pairs
    uint8_t* out;

    void put(uint64_t value, uint32_t length) {
        bits |= value << count;
        count += length;
        store64(out, bits);
        out += count >> 3;
        bits >>= count & ~7u;
        count &= 7;
    }

    // The pairs from distEnd - groups * 4 to distEnd, four at a time, their
    // slots and entries (see slotsAndEntries) at slotsEnd - groups * 8 and on;
    // the pair at distEnd must exist and its slot and entry be valid: they are
    // looked up and not used. Each pair is put(pairBits(...)) written out
    // instruction by instruction: every pair takes the same steps, without
    // branches on its kind, and left to itself the compiler spends a quarter
    // more instructions, mostly register moves, in a loop that is bound by how
    // many it issues. A pair's value and length (the first half, a chain of
    // dependent look-ups) are found while the pair before it is appended (the
    // second half, the chain through the bit position), so that fewer
    // instructions wait for their operands at a time. The shift counts go
    // through cl, so the code needs no newer instructions.
    void putGroups(const MergedTables& t, const uint16_t* slotsEnd, const uint16_t* distEnd, uint64_t groups) {
        if (groups == 0) return;
        int64_t k = -static_cast<int64_t>(groups * 4);
        uint64_t slot, sym, dx, nx, dy, ny;
#define QOR_LOOK_UP(i, d, n)                              \
    "movzwl " #i "*4(%[se],%[k],4), %k[slot]\n\t"         \
    "movzwl " #i "*4+2(%[se],%[k],4), %k[sym]\n\t"        \
    "movzwl " #i "*2(%[dd],%[k],2), %k[" #d "]\n\t"       \
    "imul %c[mul](%[t],%[slot],8), %[" #d "]\n\t"         \
    "add %c[add](%[t],%[slot],8), %[" #d "]\n\t"          \
    "mov %c[length](%[t],%[slot],4), %k[" #n "]\n\t"      \
    "movzbl %c[llLength](%[t],%[sym],4), %%ecx\n\t"       \
    "add %%ecx, %k[" #n "]\n\t"                           \
    "shl %%cl, %[" #d "]\n\t"                             \
    "or %c[llBits](%[t],%[sym],8), %[" #d "]\n\t"
#define QOR_APPEND(d, n)                                  \
    "mov %k[count], %%ecx\n\t"                            \
    "shl %%cl, %[" #d "]\n\t"                             \
    "or %[" #d "], %[bits]\n\t"                           \
    "add %k[" #n "], %k[count]\n\t"                       \
    "mov %[bits], (%[out])\n\t"                           \
    "mov %k[count], %%ecx\n\t"                            \
    "and $-8, %%ecx\n\t"                                  \
    "shr %%cl, %[bits]\n\t"                               \
    "shr $3, %%ecx\n\t"                                   \
    "add %%rcx, %[out]\n\t"                               \
    "and $7, %k[count]\n\t"
        asm volatile(QOR_LOOK_UP(0, dx, nx)
                     "1:\n\t"
                     QOR_LOOK_UP(1, dy, ny) QOR_APPEND(dx, nx)
                     QOR_LOOK_UP(2, dx, nx) QOR_APPEND(dy, ny)
                     QOR_LOOK_UP(3, dy, ny) QOR_APPEND(dx, nx)
                     QOR_LOOK_UP(4, dx, nx) QOR_APPEND(dy, ny)
                     "add $4, %[k]\n\t"
                     "jnz 1b"
                     : [bits] "+r"(bits), [count] "+r"(count), [out] "+r"(out), [k] "+r"(k), [slot] "=&r"(slot),
                       [sym] "=&r"(sym), [dx] "=&r"(dx), [nx] "=&r"(nx), [dy] "=&r"(dy), [ny] "=&r"(ny)
                     : [se] "r"(slotsEnd), [dd] "r"(distEnd), [t] "r"(&t),
                       [mul] "i"(offsetof(MergedTables, distMul)), [add] "i"(offsetof(MergedTables, distAdd)),
                       [length] "i"(offsetof(MergedTables, distLength)),
                       [llLength] "i"(offsetof(MergedTables, litLenLength)),
                       [llBits] "i"(offsetof(MergedTables, litLenBits))
                     : "rcx", "cc", "memory");
#undef QOR_LOOK_UP
#undef QOR_APPEND
    }
};

void writeMerged(const uint8_t* litLenSyms, const uint16_t* distSyms, uint32_t symCount,
                 const QorDeflateTableEntry* litLenCodes, const QorDeflateTableEntry* distCodes, LongWriter& w) {
    const MergedTables t(litLenCodes, distCodes);
    uint32_t k = 0;
    // The last pairs go through the writer that stores only complete bytes:
    // enough of them for 64 bits whatever they are, and at least three, so that
    // the eight-byte stores stay within the 6 bytes per pair the caller provides.
    if (t.shortest > 0) {
        const uint32_t tail = std::max<uint32_t>(3, (64 + t.shortest - 1) / t.shortest);
        if (symCount > tail) {
            StoreEveryPair f{w.bits, w.count, w.dst + w.pos};
            // Up to 16 pending bits: their whole bytes first.
            f.put(0, 0);
            // Pieces of up to 256 pairs, a multiple of 8: their slots and entries
            // first, then the pairs. The slot and entry after a piece's last are
            // those of a literal, valid and not used.
            constexpr uint32_t kPiece = 256;
            alignas(16) uint16_t slots[2 * kPiece + 2];
            const uint32_t end = (symCount - tail) / 8 * 8;
            for (; k < end;) {
                const uint32_t n = std::min(kPiece, end - k);
                for (uint32_t i = 0; i < n; i += 8) slotsAndEntries(litLenSyms + k + i, distSyms + k + i, slots + 2 * i);
                slots[2 * n] = 0;
                slots[2 * n + 1] = 1;
                f.putGroups(t, slots + 2 * n, distSyms + k + n, n / 4);
                k += n;
            }
            w.bits = f.bits;
            w.count = static_cast<uint32_t>(f.count);
            w.pos = static_cast<uint32_t>(f.out - w.dst);
        }
    }
    for (; k < symCount; ++k) {
        const PairBits p = pairBits(t, litLenSyms[k], distSyms[k]);
        w.put(p.value, p.length);
    }
}

}  // namespace
}  // namespace qorzp::deflate

using namespace qorzp::deflate;

QORZP_EXPORT QorStatus qorsDeflateHuff_8u(const uint8_t* pLitLenSyms, const uint16_t* pDistSyms, uint32_t symCount,
                                          uint16_t* pBitBuf, uint32_t* pBitCount,
                                          const QorDeflateTableEntry* pLitLenCodes,
                                          const QorDeflateTableEntry* pDistCodes, uint8_t* pDst, uint32_t* pDstPos) {
    QOR_REQUIRE_NOT_NULL(pLitLenSyms, pDistSyms, pBitBuf, pBitCount, pLitLenCodes, pDistCodes, pDst, pDstPos);
    // The bit buffer holds 16 bits; a larger count has no bits behind it.
    const uint32_t pending = std::min<uint32_t>(*pBitCount, 16);
    const uint64_t bits = *pBitBuf & ((1u << pending) - 1);
    if (symCount < kMergedPathSymbols) {
        WordWriter w{bits, pending, pDst, *pDstPos};
        writeWords(pLitLenSyms, pDistSyms, symCount, pLitLenCodes, pDistCodes, w);
        finish(w.bits, w.count, pDst, w.pos, pBitBuf, pBitCount, pDstPos);
    } else {
        LongWriter w{bits, pending, pDst, *pDstPos};
        writeMerged(pLitLenSyms, pDistSyms, symCount, pLitLenCodes, pDistCodes, w);
        finish(w.bits, w.count, pDst, w.pos, pBitBuf, pBitCount, pDstPos);
    }
    return qorStatusOk;
}
