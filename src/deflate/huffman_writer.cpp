// The Deflate bit writer: symbol pairs from the matchers become the Huffman-coded
// body of a block (RFC 1951), least significant bit first.
//
// Short runs go through a 32-bit word writer that stores four bytes whenever 32
// bits are complete. From 2048 symbols on, the cost of two merged tables pays off:
// each length symbol's code with its extra bits appended, and each distance's
// code (with its extra bits for the distances 1..256), so that any pair costs two
// look-ups and one append to a 64-bit accumulator. That accumulator stores eight
// bytes after every pair, the bytes past the complete ones being written again
// later; the last pairs of the call go through a writer that stores only
// complete bytes, so that when the call returns nothing was written beyond the
// last complete byte. Both paths produce the same bytes.
//
#include <algorithm>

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

// What one distance costs, found at index d for d up to 256 and at
// 257 + (((d - 1) >> 7) & 255) above: the bits are the code (with the extra bits
// already appended for the near distances), and the extra value goes above the
// code's `shift` bits. Every base of a distance code is 1 plus a multiple of
// 2^(its extra bits), so that value is (d - 1) & mask. Near entries have mask
// 0, and entry 0 (a literal) costs nothing.
struct DistanceCost {
    uint32_t bits;
    uint16_t mask;
    uint8_t shift;
    uint8_t length;
    uint16_t litLenBase;  // where the pair's literal/length entry is: 0 for a literal, 256 for a match
};

// Chosen by a conditional move rather than a branch, see putPair.
inline uint32_t distanceSlot(uint32_t distance) {
    uint32_t slot = distance;
    const uint32_t farSlot = 257 + (((distance - 1) >> 7) & 255);
    asm("cmp $256, %1\n\tcmova %2, %0" : "+r"(slot) : "r"(distance), "r"(farSlot) : "cc");
    return slot;
}

// The merged tables of one call: literals 0..255 and then length - 3 with their
// extra bits, and the distance costs.
struct MergedTables {
    Code litLen[512];
    DistanceCost dist[513];
    // The fewest bits any symbol can cost, 0 when some code has no length.
    uint32_t shortest;

    MergedTables(const QorDeflateTableEntry* litLenCodes, const QorDeflateTableEntry* distCodes) {
        shortest = 15;
        for (uint32_t v = 0; v < 256; ++v) {
            litLen[v] = codeOf(litLenCodes[v]);
            litLen[256 + v] = lengthBits(litLenCodes, v);
            shortest = std::min(shortest, litLen[v].length);
            const Code d = distanceBits(distCodes, v + 1);
            dist[v + 1] = {d.bits, 0, 0, static_cast<uint8_t>(d.length), 256};
        }
        for (uint32_t c = 257; c < 286; ++c) shortest = std::min(shortest, codeOf(litLenCodes[c]).length);
        dist[0] = {0, 0, 0, 0, 0};
        for (uint32_t x = 0; x < 256; ++x) {
            const uint32_t j = kDistanceCodeOf[256 + x];
            const Code c = codeOf(distCodes[j]);
            const uint32_t extra = kDistanceCodes[j].extraBits;
            dist[257 + x] = {c.bits, static_cast<uint16_t>((1u << extra) - 1), static_cast<uint8_t>(c.length),
                             static_cast<uint8_t>(c.length + extra), 256};
        }
    }
};

// Appends the bits of one symbol pair, at most 48 of them, as one value. Every
// pair takes the same steps, without branches on its kind: a literal is entry
// sym and distance slot 0, a match entry 256 + sym and the slot of its distance.
// The distance passes through an empty asm statement, so that the compiler
// cannot split the steps into a branch on the kind of pair (literals and
// matches mix without a pattern, and such a branch is mispredicted often).
template <typename Writer>
inline void putPair(const MergedTables& t, uint32_t sym, uint32_t distance, Writer& w) {
    uint32_t opaque = distance;
    asm("" : "+r"(opaque));
    const DistanceCost& d = t.dist[distanceSlot(opaque)];
    const Code l = t.litLen[sym + d.litLenBase];
    const uint64_t dBits = d.bits | (static_cast<uint64_t>((opaque - 1) & d.mask) << d.shift);
    w.put(l.bits | (dBits << l.length), l.length + d.length);
}

// Stores eight bytes after every pair and keeps only the incomplete byte's bits,
// so that no branch depends on where the 64-bit boundaries fall. Each store also
// writes up to seven bytes past the complete ones; those are written again,
// complete, by the bits that follow, which the caller makes sure are at least 64.
struct StoreEveryPair {
    uint64_t bits;
    uint32_t count;  // below 8 between pairs
    uint8_t* dst;
    uint32_t pos;

    void put(uint64_t value, uint32_t length) {
        bits |= value << count;
        count += length;
        store64(dst + pos, bits);
        const uint32_t whole = count >> 3;
        pos += whole;
        bits >>= whole * 8;
        count &= 7;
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
            StoreEveryPair f{w.bits, w.count, w.dst, w.pos};
            // Up to 16 pending bits: their whole bytes first.
            f.put(0, 0);
            // Unrolled: the pairs are independent but for the bit position, and
            // four in one loop body let the look-ups of later pairs start while
            // earlier ones are still being appended (about 6% less time).
#pragma GCC unroll 4
            for (; k < symCount - tail; ++k) putPair(t, litLenSyms[k], distSyms[k], f);
            w.bits = f.bits;
            w.count = f.count;
            w.pos = f.pos;
        }
    }
    for (; k < symCount; ++k) putPair(t, litLenSyms[k], distSyms[k], w);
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
