// CRC-32 (zlib/gzip), CRC-32C (Castagnoli) and the bzip2 CRC-32.
//
// The portable kernels walk byte by byte to an aligned address, then take
// several bytes per step with slicing tables, and finish the tail byte by byte:
//  - CRC-32 and the bzip2 CRC: slicing by 8, one 64-bit load and eight look-ups
//    per 8 bytes; the bzip2 CRC then takes one remaining 4-byte word with four
//    tables.
//  - CRC-32C: slicing by 4, applied twice per 8 bytes, then once to a remaining
//    4-byte word.
// Short inputs are not worth the set-up and go byte by byte throughout.
//
// Running values: CRC-32 and the bzip2 CRC take and return finished CRCs, so the
// register is the inverted value; CRC-32C takes and returns the bare register.
#include <cstring>

#include "checksum/checksum.h"
#include "checksum/crc_tables.h"
#include "core/api.h"
#include "core/bytes.h"

namespace qorzp::checksum {

using core::load64;
using core::load32;

namespace {

constexpr size_t kCrc32ByteOnlyBelow = 15;
constexpr size_t kCrc32cByteOnlyBelow = 11;
constexpr size_t kCrc32Bz2ByteOnlyBelow = 11;

inline uint32_t stepBytes(const CrcTables& t, uint32_t reg, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) reg = (reg >> 8) ^ t[0][(reg ^ p[i]) & 0xFF];
    return reg;
}

inline uint32_t slice8(const CrcTables& t, uint32_t reg, uint64_t v) {
    v ^= reg;
    return t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^
           t[4][(v >> 24) & 0xFF] ^ t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^
           t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
}

inline uint32_t slice4(const CrcTables& t, uint32_t reg, uint32_t v) {
    v ^= reg;
    return t[3][v & 0xFF] ^ t[2][(v >> 8) & 0xFF] ^ t[1][(v >> 16) & 0xFF] ^ t[0][v >> 24];
}

inline size_t leadToAlignment(const uint8_t* p, size_t alignment, size_t n) {
    const size_t lead = (alignment - (reinterpret_cast<uintptr_t>(p) & (alignment - 1))) & (alignment - 1);
    return lead < n ? lead : n;
}

// Slicing by 8 over the aligned middle; `tailWord` takes one 4-byte word with
// four tables before the byte tail (the bzip2 CRC does, CRC-32 does not).
uint32_t slicingBy8(const CrcTables& t, uint32_t reg, const uint8_t* p, size_t n, size_t byteOnlyBelow,
                    bool tailWord) {
    if (n < byteOnlyBelow) return stepBytes(t, reg, p, n);
    const size_t lead = leadToAlignment(p, 8, n);
    reg = stepBytes(t, reg, p, lead);
    p += lead;
    n -= lead;
    for (; n >= 8; n -= 8, p += 8) reg = slice8(t, reg, load64(p));
    if (tailWord && n >= 4) {
        reg = slice4(t, reg, load32(p));
        p += 4;
        n -= 4;
    }
    return stepBytes(t, reg, p, n);
}

}  // namespace

uint32_t crc32Bytewise(uint32_t reg, const uint8_t* p, size_t n) {
    return stepBytes(kCrc32Tables, reg, p, n);
}
uint32_t crc32cBytewise(uint32_t reg, const uint8_t* p, size_t n) {
    return stepBytes(kCrc32cTables, reg, p, n);
}
uint32_t crc32Bz2Bytewise(uint32_t swappedReg, const uint8_t* p, size_t n) {
    return stepBytes(kCrc32Bz2Tables, swappedReg, p, n);
}

uint32_t crc32Portable(uint32_t reg, const uint8_t* p, size_t n) {
    return slicingBy8(kCrc32Tables, reg, p, n, kCrc32ByteOnlyBelow, false);
}

uint32_t crc32Bz2Portable(uint32_t swappedReg, const uint8_t* p, size_t n) {
    return slicingBy8(kCrc32Bz2Tables, swappedReg, p, n, kCrc32Bz2ByteOnlyBelow, true);
}

uint32_t crc32cPortable(uint32_t reg, const uint8_t* p, size_t n) {
    const CrcTables& t = kCrc32cTables;
    if (n < kCrc32cByteOnlyBelow) return stepBytes(t, reg, p, n);
    const size_t lead = leadToAlignment(p, 4, n);
    reg = stepBytes(t, reg, p, lead);
    p += lead;
    n -= lead;
    for (; n >= 8; n -= 8, p += 8) {
        reg = slice4(t, reg, load32(p));
        reg = slice4(t, reg, load32(p + 4));
    }
    if (n >= 4) {
        reg = slice4(t, reg, load32(p));
        p += 4;
        n -= 4;
    }
    return stepBytes(t, reg, p, n);
}

}  // namespace qorzp::checksum

namespace cs = qorzp::checksum;

QORZP_EXPORT QorStatus qorsCRC32_8u(const uint8_t* pSrc, int32_t len, uint32_t* pCRC) {
    QOR_REQUIRE_NOT_NULL(pSrc, pCRC);
    QOR_REQUIRE(len >= 1, qorStatusBadSize);
    *pCRC = ~cs::crc32Dispatch(~*pCRC, pSrc, static_cast<size_t>(len));
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsCRC32C_8u(const uint8_t* pSrc, int32_t len, uint32_t* pCRC) {
    QOR_REQUIRE_NOT_NULL(pSrc, pCRC);
    QOR_REQUIRE(len >= 1, qorStatusBadSize);
    *pCRC = cs::crc32cDispatch(*pCRC, pSrc, static_cast<size_t>(len));
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsCRC32_BZ2_8u(const uint8_t* pSrc, int32_t len, uint32_t* pCRC) {
    QOR_REQUIRE_NOT_NULL(pSrc, pCRC);
    QOR_REQUIRE(len >= 1, qorStatusBadSize);
    const uint32_t swapped = cs::byteSwap(~*pCRC);
    *pCRC = ~cs::byteSwap(cs::crc32Bz2Dispatch(swapped, pSrc, static_cast<size_t>(len)));
    return qorStatusOk;
}
