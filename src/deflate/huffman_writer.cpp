// The Deflate bit writer: symbol pairs from the matchers become the Huffman-coded
// body of a block (RFC 1951), least significant bit first.
//
// Short runs go through a 32-bit word writer that stores four bytes whenever 32
// bits are complete. From 2048 symbols on, the cost of two merged tables pays off:
// each length symbol's code with its extra bits appended, and the same for the
// distances 1..256, so that a typical match costs two look-ups and one append to
// a 64-bit accumulator that stores eight bytes at a time. Both produce the same
// bytes. Neither writes a byte before it is complete.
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

// Distance codes beyond 256 with what the extra bits need.
struct FarDistance {
    uint32_t bits;
    uint8_t length;
    uint8_t extraBits;
    uint16_t base;
};

// Every symbol takes the same steps, without branches on its kind: a literal is
// entry sym of the merged table and distance entry 0 (no bits); a match is entry
// 256 + sym and its distance, read from the near table or built from its code.
void writeMerged(const uint8_t* litLenSyms, const uint16_t* distSyms, uint32_t symCount,
                 const QorDeflateTableEntry* litLenCodes, const QorDeflateTableEntry* distCodes, LongWriter& w) {
    Code merged[512];         // literals 0..255, then length - 3 with its extra bits
    Code nearDistances[257];  // distances 1..256 with their extra bits; 0 is no distance
    FarDistance far[30];
    for (uint32_t v = 0; v < 256; ++v) {
        merged[v] = codeOf(litLenCodes[v]);
        merged[256 + v] = lengthBits(litLenCodes, v);
        nearDistances[v + 1] = distanceBits(distCodes, v + 1);
    }
    nearDistances[0] = {0, 0};
    for (uint32_t j = 0; j < 30; ++j) {
        const Code c = codeOf(distCodes[j]);
        far[j] = {c.bits, static_cast<uint8_t>(c.length), kDistanceCodes[j].extraBits, kDistanceCodes[j].base};
    }

    for (uint32_t k = 0; k < symCount; ++k) {
        const uint32_t distance = distSyms[k];
        const uint32_t sym = litLenSyms[k];
        const Code l = merged[sym | (static_cast<uint32_t>(distance != 0) << 8)];
        const FarDistance& f = far[kDistanceCodeOf[256 + (((distance - 1) >> 7) & 255)]];
        const uint64_t farBits = f.bits | (static_cast<uint64_t>(extraOf(distance - f.base, f.extraBits)) << f.length);
        const uint32_t farLength = f.length + f.extraBits;
        const bool isNear = distance <= 256;
        const Code& n = nearDistances[isNear ? distance : 0];
        const uint64_t dBits = isNear ? n.bits : farBits;
        const uint32_t dLength = isNear ? n.length : farLength;
        w.put(l.bits | (dBits << l.length), l.length + dLength);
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
