// Whole-array ZFP compressor and decompressor over libqorzp's block coder.
#include "zfp_array.h"

#include <algorithm>
#include <cmath>

#include "qorzp.h"

namespace qorzp::formats {
namespace {

// Completes a row of n (0..3) valid values with stride s.
void padRow(float* p, size_t n, ptrdiff_t s) {
    // Each case falls into the next, so one entry point fills the remaining slots: n = 1 gives (a,
    // a, a, a), n = 2 gives (a, b, b, a), n = 3 gives (a, b, c, a). A full row of 4 takes the
    // default and stays as it is.
    switch (n) {
        case 0: p[0] = 0; [[fallthrough]];
        case 1: p[1 * s] = p[0]; [[fallthrough]];
        case 2: p[2 * s] = p[1 * s]; [[fallthrough]];
        case 3: p[3 * s] = p[0]; [[fallthrough]];
        default: break;
    }
}

// Rounds up, so a partial block counts: 8 values need 2 blocks, 9 need 3.
size_t blocksAlong(size_t n) { return (n + 3) / 4; }

// The most bits a block can take under these settings: never more than
// maxBits (minBits when that is larger), and a float block never needs 4171.
uint64_t blockBitsBound(const ZfpSettings& s) {
    uint64_t bits = std::min<uint64_t>(s.maxBits, 4171);
    bits = std::max<uint64_t>(bits, s.minBits);
    // A maxBits below 9 still reserves 9 bits per block, the same floor that fixedRate clamps to.
    return std::max<uint64_t>(bits, 9);
}

bool applySettings(const ZfpSettings& s, QorZfpState* state, bool encoding) {
    QorStatus status = encoding ? qorsEncodeZfpSet_32f(s.minBits, s.maxBits, s.maxPrec, s.minExp, state)
                                : qorsDecodeZfpSet_32f(s.minBits, s.maxBits, s.maxPrec, s.minExp, state);
    // The tolerance goes on top of the four parameters, so it is set second, and only if they were
    // accepted. Zero or a negative tolerance leaves minExp in force.
    if (status == qorStatusOk && s.tolerance > 0)
        status = encoding ? qorsEncodeZfpSetAccuracy_32f(s.tolerance, state)
                          : qorsDecodeZfpSetAccuracy_32f(s.tolerance, state);
    return status == qorStatusOk;
}

}  // namespace

ZfpSettings ZfpSettings::fixedRate(double bitsPerValue) {
    ZfpSettings s;
    const double bits = std::floor(64 * bitsPerValue + 0.5);
    // Clamping happens while the value is still a double, so a huge rate cannot overflow the cast.
    // A rate of 8 gives 512 bits; 0.1 rounds to 6 and is raised to 9; 100 gives 6400 and is cut to
    // 4171.
    s.minBits = s.maxBits = static_cast<uint32_t>(std::clamp(bits, 9.0, 4171.0));
    return s;
}

ZfpSettings ZfpSettings::fixedPrecision(uint32_t bitPlanes) {
    ZfpSettings s;
    s.maxPrec = std::clamp<uint32_t>(bitPlanes, 1, 64);
    return s;
}

ZfpSettings ZfpSettings::fixedAccuracy(double tolerance) {
    ZfpSettings s;
    s.tolerance = tolerance;
    return s;
}

void zfpGatherBlock(const float* data, size_t nx, size_t ny, size_t nz, size_t bx, size_t by, size_t bz,
                    float* block) {
    const size_t x0 = 4 * bx, y0 = 4 * by, z0 = 4 * bz;
    // The block indices must lie below blocksAlong() of each dimension, or these unsigned
    // subtractions wrap. With nx = 10 and bx = 2, x0 is 8 and mx is 2.
    const size_t mx = std::min<size_t>(4, nx - x0), my = std::min<size_t>(4, ny - y0), mz = std::min<size_t>(4, nz - z0);
    for (size_t z = 0; z < mz; ++z)
        for (size_t y = 0; y < my; ++y) {
            const float* row = data + ((z0 + z) * ny + (y0 + y)) * nx + x0;
            for (size_t x = 0; x < mx; ++x) block[x + 4 * y + 16 * z] = row[x];
            padRow(block + 4 * y + 16 * z, mx, 1);
        }
    // The x pass has filled all four columns of the valid rows, so this pass can extend every
    // column. Planes from mz on are still unset and wait for the z pass.
    for (size_t z = 0; z < mz; ++z)
        for (size_t x = 0; x < 4; ++x) padRow(block + x + 16 * z, my, 4);
    for (size_t y = 0; y < 4; ++y)
        for (size_t x = 0; x < 4; ++x) padRow(block + x + 4 * y, mz, 16);
}

namespace {

// Visits the blocks in stream order. `inPlace` is the offset of element (0, 0, 0)
// of a block that lies wholly inside the array and can be coded through the
// strides, or -1 for an edge block (or an array whose planes are too large for
// a 32-bit stride), which goes through a 64-float copy.
template <typename Visit>
bool forEachBlock(size_t nx, size_t ny, size_t nz, Visit visit) {
    // Computed in 64 bits so that the comparison sees the true plane size before it is narrowed to
    // a 32-bit stride.
    const int64_t planeBytes = static_cast<int64_t>(4 * nx) * static_cast<int64_t>(ny);
    const bool stridesFit = planeBytes <= INT32_MAX;
    for (size_t bz = 0; bz < blocksAlong(nz); ++bz)
        for (size_t by = 0; by < blocksAlong(ny); ++by)
            for (size_t bx = 0; bx < blocksAlong(nx); ++bx) {
                const bool whole = 4 * bx + 4 <= nx && 4 * by + 4 <= ny && 4 * bz + 4 <= nz;
                // The offset counts floats, while the strides given to the coder count bytes. For
                // nx = ny = 8, block (1, 1, 0) starts at (0 + 4) * 8 + 4 = 36.
                const int64_t inPlace =
                    whole && stridesFit ? static_cast<int64_t>((4 * bz * ny + 4 * by) * nx + 4 * bx) : -1;
                // Stops at the first failure, so the coder is not called again after an error.
                if (!visit(bx, by, bz, inPlace)) return false;
            }
    return true;
}

}  // namespace

std::vector<uint8_t> zfpCompress(const float* data, size_t nx, size_t ny, size_t nz, const ZfpSettings& settings) {
    if (nx == 0 || ny == 0 || nz == 0) return {};
    const uint64_t blocks = static_cast<uint64_t>(blocksAlong(nx)) * blocksAlong(ny) * blocksAlong(nz);
    // Worst-case size in whole 64-bit words plus one spare word. A 10x10x10 array has 27 blocks;
    // at 512 bits each that is 13824 bits, or 1728 bytes, plus 8.
    std::vector<uint8_t> out((blocks * blockBitsBound(settings) + 63) / 64 * 8 + 8);

    QorZfpState state;
    if (qorsEncodeZfpInitLong_32f(out.data(), out.size(), &state) != qorStatusOk) return {};
    if (!applySettings(settings, &state, true)) return {};
    // For planes too large for 32 bits these values are meaningless but unused, since forEachBlock
    // then sends every block through the copy.
    const int32_t rowStep = static_cast<int32_t>(4 * nx), planeStep = static_cast<int32_t>(4 * nx * ny);
    float block[64];
    const bool coded = forEachBlock(nx, ny, nz, [&](size_t bx, size_t by, size_t bz, int64_t inPlace) {
        if (inPlace >= 0) return qorsEncodeZfp444_32f(data + inPlace, rowStep, planeStep, &state) == qorStatusOk;
        zfpGatherBlock(data, nx, ny, nz, bx, by, bz, block);
        // Byte strides of the packed copy: 4 floats per row, 16 per plane.
        return qorsEncodeZfp444_32f(block, 16, 64, &state) == qorStatusOk;
    });
    // The flush must come before the size query, as it ends the stream.
    if (!coded || qorsEncodeZfpFlush_32f(&state) != qorStatusOk) return {};
    uint64_t size = 0;
    qorsEncodeZfpGetCompressedSizeLong_32f(&state, &size);
    out.resize(size);
    return out;
}

bool zfpDecompress(const uint8_t* stream, size_t size, size_t nx, size_t ny, size_t nz,
                   const ZfpSettings& settings, float* out) {
    if (nx == 0 || ny == 0 || nz == 0) return true;
    // An empty stream is also what zfpCompress returns on failure, so it is refused here.
    if (size == 0) return false;
    QorZfpState state;
    if (qorsDecodeZfpInitLong_32f(stream, size, &state) != qorStatusOk) return false;
    if (!applySettings(settings, &state, false)) return false;
    const int32_t rowStep = static_cast<int32_t>(4 * nx), planeStep = static_cast<int32_t>(4 * nx * ny);
    float block[64];
    // Blocks are written as they are decoded, so after a failure `out` may already hold the
    // earlier ones.
    return forEachBlock(nx, ny, nz, [&](size_t bx, size_t by, size_t bz, int64_t inPlace) {
        if (inPlace >= 0) return qorsDecodeZfp444_32f(&state, out + inPlace, rowStep, planeStep) == qorStatusOk;
        // An edge block is decoded in full even though part of it is dropped, which leaves the
        // state at the start of the next block.
        if (qorsDecodeZfp444_32f(&state, block, 16, 64) != qorStatusOk) return false;
        // Only the part inside the array is kept.
        const size_t x0 = 4 * bx, y0 = 4 * by, z0 = 4 * bz;
        const size_t mx = std::min<size_t>(4, nx - x0), my = std::min<size_t>(4, ny - y0);
        const size_t mz = std::min<size_t>(4, nz - z0);
        for (size_t z = 0; z < mz; ++z)
            for (size_t y = 0; y < my; ++y)
                std::copy(block + 4 * y + 16 * z, block + 4 * y + 16 * z + mx, out + ((z0 + z) * ny + y0 + y) * nx + x0);
        return true;
    });
}

}  // namespace qorzp::formats
