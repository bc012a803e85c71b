// CRC look-up tables, computed at compile time from their polynomials.
//
// Reflected CRCs (CRC-32, CRC-32C) shift the register right: one byte step is
// register = (register >> 8) ^ T[(register ^ byte) & 0xFF]. Slicing tables extend
// that to several bytes per step: Tk[i] is the effect of byte value i followed by
// k zero bytes, so Tk[i] = (Tk-1[i] >> 8) ^ T0[Tk-1[i] & 0xFF].
//
// The bzip2 CRC shifts left (most significant bit first). Keeping its register
// byte-swapped turns that into the same right-shifting step, with a table whose
// entries are the byte-swapped entries of the most-significant-bit-first table.
#pragma once

#include <array>
#include <cstdint>

namespace qorzp::checksum {

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr uint32_t byteSwap(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

constexpr CrcTables extendSlices(std::array<uint32_t, 256> base) {
    CrcTables t{};
    t[0] = base;
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

// Table of a reflected polynomial (given in its reflected form).
constexpr CrcTables reflectedTables(uint32_t reflectedPoly) {
    std::array<uint32_t, 256> base{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1) ? reflectedPoly : 0);
        base[i] = r;
    }
    return extendSlices(base);
}

// Byte-swapped table of a most-significant-bit-first polynomial.
constexpr CrcTables swappedMsbFirstTables(uint32_t poly) {
    std::array<uint32_t, 256> base{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit) r = (r << 1) ^ ((r & 0x80000000u) ? poly : 0);
        base[i] = byteSwap(r);
    }
    return extendSlices(base);
}

inline constexpr CrcTables kCrc32Tables = reflectedTables(0xEDB88320u);
inline constexpr CrcTables kCrc32cTables = reflectedTables(0x82F63B78u);
inline constexpr CrcTables kCrc32Bz2Tables = swappedMsbFirstTables(0x04C11DB7u);

}  // namespace qorzp::checksum
