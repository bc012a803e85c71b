// Blocks and fields shared by the ZFP tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace qorzp::test::zfp {

// A smooth 3-D field: a few low-frequency waves over an offset, scaled.
inline std::vector<float> smoothField(size_t nx, size_t ny, size_t nz, uint64_t seed, float scale = 1.0f) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> freq(0.02, 0.3), phase(0, 6.28);
    const double fx = freq(rng), fy = freq(rng), fz = freq(rng), p = phase(rng);
    std::vector<float> f(nx * ny * nz);
    for (size_t z = 0; z < nz; ++z)
        for (size_t y = 0; y < ny; ++y)
            for (size_t x = 0; x < nx; ++x)
                f[(z * ny + y) * nx + x] = static_cast<float>(
                    scale * (1.5 + std::sin(fx * x + p) * std::cos(fy * y) + 0.5 * std::sin(fz * z + fx * y)));
    return f;
}

// A rough field: values of random sign and magnitudes spread over `decades`
// powers of ten around `scale`.
inline std::vector<float> noisyField(size_t n, uint64_t seed, float scale = 1.0f, double decades = 3) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> exponent(-decades, 0), mantissa(-1, 1);
    std::vector<float> f(n);
    for (float& v : f) v = static_cast<float>(scale * mantissa(rng) * std::pow(10.0, exponent(rng)));
    return f;
}

}  // namespace qorzp::test::zfp
