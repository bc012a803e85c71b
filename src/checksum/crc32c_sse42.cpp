// CRC-32C with the SSE4.2 crc32 instruction.
//
// The instruction folds 8 bytes into the register in one step, but each step
// waits for the previous result (a latency of about three cycles), so a single
// chain reaches only a third of what the unit can do. Long inputs are therefore
// cut into blocks of three equal streams that run as three independent chains
// and are joined at the end of each block. Joining uses linearity: for streams
// A, B, C of s bytes each,
//     crc(r, A B C) = crc(r, A) * x^(16 s) + crc(0, B) * x^(8 s) + crc(0, C)  (mod P),
// so only two registers need to be moved forward, by 2s and s bytes.
// Moving a register forward by s bytes: the carry-less 32 x 32-bit product of
// the register with K = x^(8 s - 33) mod P (both bit-reflected) is a 64-bit value
// v that stands for register * K * x (a reflected product lands one place
// short), and crc32(0, v) multiplies by x^32 and reduces, giving
// register * x^(8 s) mod P. The product is done with shifts and xors: it is
// needed twice per block and the block is long, so it costs little and the
// kernel needs nothing beyond SSE4.2.
#include <nmmintrin.h>

#include <cstring>

#include "checksum/checksum.h"
#include "checksum/crc_fold.h"
#include "core/bytes.h"

#define QOR_TARGET_SSE42 __attribute__((target("sse4.2")))

namespace qorzp::checksum {

using core::load64;

namespace {

constexpr uint32_t shiftConstant(size_t bytes) {
    return bitReverse32(xPowMod(8 * bytes - 33, kCrc32cPoly));
}

inline uint64_t carrylessProduct(uint32_t a, uint32_t b) {
    uint64_t r = 0;
    for (int i = 0; i < 32; ++i) r ^= (static_cast<uint64_t>(a) << i) & (0 - static_cast<uint64_t>((b >> i) & 1));
    return r;
}

QOR_TARGET_SSE42 inline uint32_t shiftForward(uint32_t reg, uint32_t k) {
    return static_cast<uint32_t>(_mm_crc32_u64(0, carrylessProduct(reg, k)));
}

// Runs blocks of three streams of kStream bytes while the input holds one.
template <size_t kStream>
QOR_TARGET_SSE42 inline uint32_t threeStreams(uint32_t reg, const uint8_t*& p, size_t& n) {
    constexpr uint32_t kShiftOne = shiftConstant(kStream);
    constexpr uint32_t kShiftTwo = shiftConstant(2 * kStream);
    for (; n >= 3 * kStream; n -= 3 * kStream, p += 3 * kStream) {
        uint64_t a = reg, b = 0, c = 0;
        for (size_t i = 0; i < kStream; i += 8) {
            a = _mm_crc32_u64(a, load64(p + i));
            b = _mm_crc32_u64(b, load64(p + kStream + i));
            c = _mm_crc32_u64(c, load64(p + 2 * kStream + i));
        }
        reg = shiftForward(static_cast<uint32_t>(a), kShiftTwo) ^ shiftForward(static_cast<uint32_t>(b), kShiftOne) ^
              static_cast<uint32_t>(c);
    }
    return reg;
}

}  // namespace

QOR_TARGET_SSE42 uint32_t crc32cSse42(uint32_t reg, const uint8_t* p, size_t n) {
    // Long blocks keep the two joins per block cheap; shorter ones catch the rest.
    reg = threeStreams<8192>(reg, p, n);
    reg = threeStreams<1024>(reg, p, n);
    reg = threeStreams<128>(reg, p, n);
    uint64_t r = reg;
    for (; n >= 8; n -= 8, p += 8) r = _mm_crc32_u64(r, load64(p));
    reg = static_cast<uint32_t>(r);
    for (; n > 0; --n, ++p) reg = _mm_crc32_u8(reg, *p);
    return reg;
}

}  // namespace qorzp::checksum
