// ZFP decoder for one 4x4x4 block of floats.
//
// Reads the block's exponent, rebuilds the bit planes of its 64 negabinary
// coefficients (verbatim bits for the coefficients already significant, group
// tests and unary positions for the others), turns them back into integers and
// undoes the decorrelating transform with integer lifting along z, y and x, four
// lanes at a time, before scaling by 2^(emax - 30).
//
// The planes are gathered as 64-bit words while decoding and turned into the 64
// coefficients at the end in one bit-matrix transpose: bytes of the plane words
// are regrouped so that one vector holds the same byte of 16 planes, and each of
// its 8 sign-bit masks is then 16 planes of one coefficient.
#include <emmintrin.h>

#include <cstddef>

#include "core/api.h"
#include "zfp/zfp_internal.h"

namespace qorzp::zfp {
namespace {

// Inverse of one decorrelating group, in wrapping 32-bit arithmetic.
inline void inverseLift(__m128i& x, __m128i& y, __m128i& z, __m128i& w) {
    y = _mm_add_epi32(y, _mm_srai_epi32(w, 1));
    w = _mm_sub_epi32(w, _mm_srai_epi32(y, 1));
    y = _mm_add_epi32(y, w);
    w = _mm_sub_epi32(_mm_add_epi32(w, w), y);
    z = _mm_add_epi32(z, x);
    x = _mm_sub_epi32(_mm_add_epi32(x, x), z);
    y = _mm_add_epi32(y, z);
    z = _mm_sub_epi32(_mm_add_epi32(z, z), y);
    w = _mm_add_epi32(w, x);
    x = _mm_sub_epi32(_mm_add_epi32(x, x), w);
}

// rows[y + 4z] holds x = 0..3 of row (y, z).
void inverseTransform(__m128i* rows) {
    for (int y = 0; y < 4; ++y) inverseLift(rows[y], rows[y + 4], rows[y + 8], rows[y + 12]);
    for (int z = 0; z < 4; ++z) inverseLift(rows[4 * z], rows[4 * z + 1], rows[4 * z + 2], rows[4 * z + 3]);
    for (int z = 0; z < 4; ++z) {
        __m128i* r = rows + 4 * z;
        transpose4(r[0], r[1], r[2], r[3]);
        inverseLift(r[0], r[1], r[2], r[3]);
        transpose4(r[0], r[1], r[2], r[3]);
    }
}

// Transposes the 16 plane words planes[16h .. 16h + 15] into columns[j]: byte j
// of those 16 planes, plane order.
inline void gatherColumns(const uint64_t* p, __m128i* columns) {
    __m128i pairs[8];
    for (int m = 0; m < 8; ++m)
        pairs[m] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * m)),
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * m + 1)));
    __m128i quads[8];  // quads[2q + half]: bytes 4 half .. 4 half + 3 of planes 4q .. 4q + 3
    for (int q = 0; q < 4; ++q) {
        quads[2 * q] = _mm_unpacklo_epi16(pairs[2 * q], pairs[2 * q + 1]);
        quads[2 * q + 1] = _mm_unpackhi_epi16(pairs[2 * q], pairs[2 * q + 1]);
    }
    for (int half = 0; half < 2; ++half) {
        const __m128i lo0 = _mm_unpacklo_epi32(quads[half], quads[2 + half]);
        const __m128i hi0 = _mm_unpackhi_epi32(quads[half], quads[2 + half]);
        const __m128i lo1 = _mm_unpacklo_epi32(quads[4 + half], quads[6 + half]);
        const __m128i hi1 = _mm_unpackhi_epi32(quads[4 + half], quads[6 + half]);
        columns[4 * half + 0] = _mm_unpacklo_epi64(lo0, lo1);
        columns[4 * half + 1] = _mm_unpackhi_epi64(lo0, lo1);
        columns[4 * half + 2] = _mm_unpacklo_epi64(hi0, hi1);
        columns[4 * half + 3] = _mm_unpackhi_epi64(hi0, hi1);
    }
}

inline int32_t fromNegabinary(uint32_t u) {
    return static_cast<int32_t>((u ^ kNegabinaryMask) - kNegabinaryMask);
}

// Turns 32 plane words (plane k has bit i of coefficient i) into the 64 signed
// coefficients in block order. When no plane below 16 was coded (precision 16
// or less, the usual lossy case) only the upper half is transposed.
void joinPlanes(const uint64_t* planes, int lowestPlane, int32_t* c) {
    __m128i high[8];
    gatherColumns(planes + 16, high);
    if (lowestPlane >= 16) {
        for (int j = 0; j < 8; ++j) {
            __m128i h = high[j];
            for (int b = 7; b >= 0; --b) {
                const uint32_t u = static_cast<uint32_t>(_mm_movemask_epi8(h)) << 16;
                c[kCoefficientOrder[8 * j + b]] = fromNegabinary(u);
                h = _mm_add_epi8(h, h);
            }
        }
        return;
    }
    __m128i low[8];
    gatherColumns(planes, low);
    for (int j = 0; j < 8; ++j) {
        __m128i l = low[j], h = high[j];
        for (int b = 7; b >= 0; --b) {
            const uint32_t u = static_cast<uint32_t>(_mm_movemask_epi8(l)) |
                               (static_cast<uint32_t>(_mm_movemask_epi8(h)) << 16);
            c[kCoefficientOrder[8 * j + b]] = fromNegabinary(u);
            l = _mm_add_epi8(l, l);
            h = _mm_add_epi8(h, h);
        }
    }
}

void storeBlock(const __m128* values, float* dst, int32_t rowStep, int32_t planeStep) {
    char* base = reinterpret_cast<char*>(dst);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            _mm_storeu_ps(reinterpret_cast<float*>(base + static_cast<ptrdiff_t>(y) * rowStep +
                                                   static_cast<ptrdiff_t>(z) * planeStep),
                          values[4 * z + y]);
}

}  // namespace

QorStatus decodeBlock(QorZfpState* state, float* dst, int32_t rowStep, int32_t planeStep) {
    BitReader in(state);
    __m128 values[16];

    if (in.bit() == 0) {
        if (minBitsOf(state) > 1) in.skip(minBitsOf(state) - 1);
        in.commit(state);
        if (in.failed) return qorStatusStreamEnd;
        for (int r = 0; r < 16; ++r) values[r] = _mm_setzero_ps();
        storeBlock(values, dst, rowStep, planeStep);
        return qorStatusOk;
    }
    const int biased = static_cast<int>(in.bits(8));
    const int emax = biased - kExponentBias;
    const int precision = blockPrecision(emax, maxPrecOf(state), state->minExp);
    const int lowestPlane = kPlanes - precision;

    alignas(16) uint64_t planes[kPlanes];
    for (int k = 0; k < kPlanes; k += 2) _mm_store_si128(reinterpret_cast<__m128i*>(planes + k), _mm_setzero_si128());
    const int64_t budgetStart = maxBitsOf(state) - kHeaderBits;
    int64_t budget = budgetStart;
    int n = 0;
    for (int k = kPlanes - 1; budget > 0 && k >= lowestPlane && !in.failed; --k) {
        const int verbatim = n < budget ? n : static_cast<int>(budget);
        uint64_t x = in.bits(verbatim);
        budget -= verbatim;
        while (n < 64 && budget > 0) {
            --budget;
            const int64_t limit = 63 - n < budget ? 63 - n : budget;
            int64_t zeros;
            if (in.count >= 2) {
                // Usually the group bit, the run of 0s and its closing 1 are all
                // in the buffer already: one look decides them.
                const uint64_t window = in.buffer;
                if ((window & 1) == 0) {
                    in.drop(1);
                    break;
                }
                const uint64_t run = window >> 1;
                const int z = run ? __builtin_ctzll(run) : 64;
                if (z < limit) {
                    in.drop(z + 2);
                    budget -= z + 1;
                    n += z;
                    x |= uint64_t{1} << n;
                    ++n;
                    continue;
                }
                in.drop(1);
            } else if (in.bit() == 0) {
                break;
            }
            // Position of the next significant coefficient; the last one is implied.
            bool found = false;
            zeros = in.zerosBeforeOne(limit, &found);
            budget -= zeros + (found ? 1 : 0);
            n += static_cast<int>(zeros);
            x |= uint64_t{1} << n;
            ++n;
        }
        planes[k] = x;
    }
    const int64_t coded = budgetStart > 0 ? budgetStart - budget : 0;
    const int64_t padding = minBitsOf(state) - kHeaderBits - coded;
    if (padding > 0) in.skip(padding);
    in.commit(state);
    if (in.failed) return qorStatusStreamEnd;

    alignas(16) int32_t c[64];
    joinPlanes(planes, lowestPlane, c);
    __m128i rows[16];
    // Built from single loads: the coefficients were just stored one by one, and
    // a wide load over narrow stores would wait for them to reach the cache.
    for (int r = 0; r < 16; ++r) rows[r] = _mm_setr_epi32(c[4 * r], c[4 * r + 1], c[4 * r + 2], c[4 * r + 3]);
    inverseTransform(rows);
    for (int r = 0; r < 16; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(state->blockInts + 4 * r), rows[r]);

    // 2^(emax - 30) as a float; below the normal range the block decodes to zeros.
    const int scaleField = biased - 30;
    const __m128 scale = _mm_castsi128_ps(_mm_set1_epi32(scaleField > 0 ? scaleField << 23 : 0));
    for (int r = 0; r < 16; ++r) values[r] = _mm_mul_ps(_mm_cvtepi32_ps(rows[r]), scale);
    storeBlock(values, dst, rowStep, planeStep);
    return qorStatusOk;
}

}  // namespace qorzp::zfp

QORZP_EXPORT QorStatus qorsDecodeZfp444_32f(QorZfpState* pZfpState, float* pDst, int32_t dstStep,
                                            int32_t dstPlaneStep) {
    QOR_REQUIRE_NOT_NULL(pDst, pZfpState);
    QOR_REQUIRE(pZfpState->identifier == qorzp::zfp::kIdentifier, qorStatusBadContext);
    return qorzp::zfp::decodeBlock(pZfpState, pDst, dstStep, dstPlaneStep);
}
