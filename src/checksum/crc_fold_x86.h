// Folding with carry-less multiplication, shared by the PCLMULQDQ kernel and the
// 256-bit VPCLMULQDQ kernel of CRC-32 and the bzip2 CRC.
//
// The message is taken 16 bytes at a time as 128-bit polynomials. Several such
// accumulators run side by side; each step multiplies an accumulator by x^d
// (d = the distance in bits to the chunk it is folded into) and adds that
// chunk. Because only the residue mod P matters, multiplying by x^d is done as
// two 64 x 64-bit carry-less products with residues of powers of x, which gives
// a 128-bit value congruent to the accumulator moved d bits on. At the end the
// accumulators are folded into one, whole 16-byte chunks left over are folded
// in, and the last 128 bits are reduced with the byte table (16 table steps,
// once per call), which also carries the byte tail.
//
// Two bit orders:
//  - Reflected (CRC-32): loaded little-endian, bit i of the 128-bit register is
//    the coefficient of x^(127-i), so the low qword is the high-degree half H.
//    A 64 x 64 product lands one place short (bit m of the product is the
//    coefficient of x^(126-m)), so the constants carry one power of x less:
//    H * x^(64+d) uses x^(64+d-1) mod P and the low half L * x^d uses x^(d-1),
//    both stored bit-reversed in 64 bits.
//  - Most significant bit first (bzip2 CRC): each chunk is byte-reversed so that
//    bit i is the coefficient of x^i; the high qword is H and products line up
//    exactly, so the constants are x^(64+d) mod P and x^d mod P as they are.
// In both orders the qword multiplied by the low constant is clmul selector 0x00
// and the other 0x11, so one fold routine serves both.
#pragma once

#include <emmintrin.h>
#include <tmmintrin.h>
#include <wmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "checksum/checksum.h"
#include "checksum/crc_fold.h"
#include "checksum/crc_tables.h"

#define QOR_TARGET_PCLMUL __attribute__((target("pclmul,ssse3")))

namespace qorzp::checksum::fold {

// The low and high 64-bit constants that move a 128-bit accumulator d bits on.
template <bool kMsbFirst>
struct Constants {
    static constexpr uint64_t low(unsigned d) {
        return kMsbFirst ? xPowMod(d, kCrc32Poly) : bitReverse64(xPowMod(64 + d - 1, kCrc32Poly));
    }
    static constexpr uint64_t high(unsigned d) {
        return kMsbFirst ? xPowMod(64 + d, kCrc32Poly) : bitReverse64(xPowMod(d - 1, kCrc32Poly));
    }
};

// Eight accumulators of 16 bytes: the main loops move 128 bytes per step.
inline constexpr size_t kLanes = 8;
inline constexpr size_t kStride = kLanes * 16;
// Below this the set-up and the final reduction cost more than they save.
inline constexpr size_t kFoldFrom = 2 * kStride;

// The pair for distance d, computed at compile time.
template <bool kMsbFirst, unsigned d>
QOR_TARGET_PCLMUL inline __m128i constantPair() {
    constexpr uint64_t kLow = Constants<kMsbFirst>::low(d);
    constexpr uint64_t kHigh = Constants<kMsbFirst>::high(d);
    return _mm_set_epi64x(static_cast<long long>(kHigh), static_cast<long long>(kLow));
}

QOR_TARGET_PCLMUL inline __m128i byteReverseMask() {
    return _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// A chunk in the order the accumulators use; `reg` (the register, kept
// byte-swapped for the bzip2 CRC) is added into the first four message bytes,
// which is how a running register enters a CRC.
template <bool kMsbFirst>
QOR_TARGET_PCLMUL inline __m128i loadChunk(const uint8_t* p, uint32_t reg = 0) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    v = _mm_xor_si128(v, _mm_cvtsi32_si128(static_cast<int>(reg)));
    if constexpr (kMsbFirst) v = _mm_shuffle_epi8(v, byteReverseMask());
    return v;
}

QOR_TARGET_PCLMUL inline __m128i foldInto(__m128i acc, __m128i k, __m128i next) {
    const __m128i a = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i b = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(a, b), next);
}

// Folds the eight accumulators (message order) into one, takes the remaining
// whole chunks, and finishes the last 128 bits and the byte tail with the tables.
template <bool kMsbFirst>
QOR_TARGET_PCLMUL inline uint32_t finish(const __m128i (&x)[kLanes], const uint8_t* p, size_t n) {
    const __m128i k128 = constantPair<kMsbFirst, 128>();
    __m128i acc = x[0];
    for (size_t i = 1; i < kLanes; ++i) acc = foldInto(acc, k128, x[i]);
    for (; n >= 16; n -= 16, p += 16) acc = foldInto(acc, k128, loadChunk<kMsbFirst>(p));
    if constexpr (kMsbFirst) acc = _mm_shuffle_epi8(acc, byteReverseMask());
    uint8_t last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), acc);
    if constexpr (kMsbFirst) return crc32Bz2Portable(crc32Bz2Portable(0, last, 16), p, n);
    return crc32Portable(crc32Portable(0, last, 16), p, n);
}

}  // namespace qorzp::checksum::fold
