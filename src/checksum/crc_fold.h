// Polynomial arithmetic modulo a CRC polynomial, at compile time, for the
// constants of the carry-less-multiply kernels.
//
// A CRC register is M(x) * x^32 mod P(x) over the message bits M. Moving a
// partial result forward by d message bits multiplies it by x^d, and since only
// the residue mod P matters, a kernel multiplies by the 32-bit residue
// x^d mod P instead. The constants below are exactly those residues, computed
// here from the polynomial; each kernel file says which exponent it needs and
// why (the exponent absorbs how its multiply instruction lines the product up).
#pragma once

#include <cstdint>

namespace qorzp::checksum {

// Polynomials in normal order: bit i is the coefficient of x^i, x^32 implied.
inline constexpr uint32_t kCrc32Poly = 0x04C11DB7u;
inline constexpr uint32_t kCrc32cPoly = 0x1EDC6F41u;

// x^e mod P, normal order.
constexpr uint32_t xPowMod(uint64_t e, uint32_t poly) {
    uint32_t r = 1;
    for (uint64_t i = 0; i < e; ++i) r = (r << 1) ^ ((r & 0x80000000u) ? poly : 0);
    return r;
}

constexpr uint64_t bitReverse64(uint64_t v) {
    uint64_t r = 0;
    for (int i = 0; i < 64; ++i) r |= ((v >> i) & 1) << (63 - i);
    return r;
}

constexpr uint32_t bitReverse32(uint32_t v) {
    return static_cast<uint32_t>(bitReverse64(v) >> 32);
}

// Spot checks against published values: the reflected polynomials of CRC-32 and
// CRC-32C, and x^32 mod P = P.
static_assert(bitReverse32(kCrc32Poly) == 0xEDB88320u);
static_assert(bitReverse32(kCrc32cPoly) == 0x82F63B78u);
static_assert(xPowMod(32, kCrc32Poly) == kCrc32Poly);

}  // namespace qorzp::checksum
