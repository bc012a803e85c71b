// Whole-array ZFP compression of single-precision fields, built on the block
// coder of libqorzp.
//
// The array (nx by ny by nz floats, x fastest; a 1-D or 2-D array is a 3-D one
// with ny or nz of 1) is cut into 4x4x4 blocks in raster order (x blocks fastest,
// then y, then z). Blocks that reach past an edge are completed the way the ZFP
// algorithm completes them: along each axis a row of 1 value repeats it, a row of
// 2 (a, b) becomes (a, b, b, a) and a row of 3 (a, b, c) becomes (a, b, c, a).
// The stream holds the blocks one after another with no header, ended by a
// flush; it is the raw stream other ZFP implementations produce for a 3-D float
// field with the same four parameters, so the reader must know the dimensions
// and the settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qorzp::formats {

// The four block-coding parameters, or a tolerance for fixed-accuracy mode.
struct ZfpSettings {
    uint32_t minBits = 0;
    uint32_t maxBits = 4171;
    uint32_t maxPrec = 64;
    int32_t minExp = -10740;
    double tolerance = 0;  // > 0: fixed accuracy, minExp comes from it

    // Every block gets exactly round(64 * bitsPerValue) bits.
    static ZfpSettings fixedRate(double bitsPerValue);
    // At most `bitPlanes` planes of each block's coefficients.
    static ZfpSettings fixedPrecision(uint32_t bitPlanes);
    // Absolute error at most `tolerance` (planes below it are not coded).
    static ZfpSettings fixedAccuracy(double tolerance);
};

// Compresses nx * ny * nz floats (all dimensions >= 1). Returns an empty vector
// when a dimension is 0.
std::vector<uint8_t> zfpCompress(const float* data, size_t nx, size_t ny, size_t nz, const ZfpSettings& settings);

// Decompresses a stream written by zfpCompress (or any raw ZFP stream of a 3-D
// float field coded block by block with the same settings) into nx * ny * nz
// floats. Returns false when the stream ends early.
bool zfpDecompress(const uint8_t* stream, size_t size, size_t nx, size_t ny, size_t nz,
                   const ZfpSettings& settings, float* out);

// Copies the part of a block that lies inside the array into a full 4x4x4 block
// (x fastest), completing it along x, then y, then z as described above.
void zfpGatherBlock(const float* data, size_t nx, size_t ny, size_t nz, size_t bx, size_t by, size_t bz,
                    float* block);

}  // namespace qorzp::formats
