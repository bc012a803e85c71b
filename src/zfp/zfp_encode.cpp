// ZFP encoder for one 4x4x4 block of floats.
//
// The block shares one exponent, the exponent of its largest magnitude. Scaled
// by 2^(30 - emax) every value becomes an integer below 2^30 in magnitude; a
// separable decorrelating transform along x, y and z concentrates the energy in
// the low-sequency coefficients; negabinary digits make the magnitude order of
// every coefficient follow its bit planes; and the planes are coded from the most
// significant down, each as a verbatim part for the coefficients already found
// significant and a group test with unary positions for the rest, until the bit
// budget, the precision or the accuracy limit stops it.
//
// The forward transform here rounds each output exactly (64-bit sums, halves to
// even), so its results stay below 2^30 in magnitude pass after pass and the
// integer lifting of the decoder undoes it to within a few units. It runs on
// four groups at a time.
#include <emmintrin.h>

#include <cstddef>

#include "core/api.h"
#include "zfp/zfp_internal.h"

namespace qorzp::zfp {
namespace {

// The low 32 bits of q / 2^k rounded to the nearest integer, halves to even,
// for the two 64-bit lanes of q. A logical shift serves: the bits it gets wrong
// lie above bit 63 - k, far above the 32 kept.
template <int k>
inline __m128i roundShift(__m128i q) {
    const __m128i odd = _mm_and_si128(_mm_srli_epi64(q, k), _mm_set1_epi64x(1));
    return _mm_srli_epi64(_mm_add_epi64(_mm_add_epi64(q, _mm_set1_epi64x((1 << (k - 1)) - 1)), odd), k);
}

inline __m128i lowHalves(__m128i lanes01, __m128i lanes23) {
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(lanes01), _mm_castsi128_ps(lanes23), _MM_SHUFFLE(2, 0, 2, 0)));
}

// One decorrelating group (a, b, c, d) in each of four lanes: R2(s + u),
// R4(5t + v), R2(u - s), R3(3v - t) with s = a + d, t = a - d, u = b + c,
// v = b - c. Inputs stay below 2^30 in magnitude, so s, t, u and v fit 32 bits;
// the combinations need up to 35 and are formed in 64-bit lanes.
inline void forwardLanes(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i s = _mm_add_epi32(a, d), t = _mm_sub_epi32(a, d);
    const __m128i u = _mm_add_epi32(b, c), v = _mm_sub_epi32(b, c);
    const __m128i ss = _mm_srai_epi32(s, 31), ts = _mm_srai_epi32(t, 31);
    const __m128i us = _mm_srai_epi32(u, 31), vs = _mm_srai_epi32(v, 31);
    __m128i r[4][2];
    for (int h = 0; h < 2; ++h) {
        const __m128i S = h ? _mm_unpackhi_epi32(s, ss) : _mm_unpacklo_epi32(s, ss);
        const __m128i T = h ? _mm_unpackhi_epi32(t, ts) : _mm_unpacklo_epi32(t, ts);
        const __m128i U = h ? _mm_unpackhi_epi32(u, us) : _mm_unpacklo_epi32(u, us);
        const __m128i V = h ? _mm_unpackhi_epi32(v, vs) : _mm_unpacklo_epi32(v, vs);
        r[0][h] = roundShift<2>(_mm_add_epi64(S, U));
        r[1][h] = roundShift<4>(_mm_add_epi64(_mm_add_epi64(_mm_slli_epi64(T, 2), T), V));
        r[2][h] = roundShift<2>(_mm_sub_epi64(U, S));
        r[3][h] = roundShift<3>(_mm_sub_epi64(_mm_add_epi64(_mm_slli_epi64(V, 1), V), T));
    }
    a = lowHalves(r[0][0], r[0][1]);
    b = lowHalves(r[1][0], r[1][1]);
    c = lowHalves(r[2][0], r[2][1]);
    d = lowHalves(r[3][0], r[3][1]);
}

// rows[y + 4z] holds x = 0..3 of row (y, z). Along x each plane is transposed so
// that the four rows become the lanes; along y and z the rows are the lanes.
void forwardTransform(__m128i* rows) {
    for (int z = 0; z < 4; ++z) {
        __m128i* r = rows + 4 * z;
        transpose4(r[0], r[1], r[2], r[3]);
        forwardLanes(r[0], r[1], r[2], r[3]);
        transpose4(r[0], r[1], r[2], r[3]);
    }
    for (int z = 0; z < 4; ++z) forwardLanes(rows[4 * z], rows[4 * z + 1], rows[4 * z + 2], rows[4 * z + 3]);
    for (int y = 0; y < 4; ++y) forwardLanes(rows[y], rows[y + 4], rows[y + 8], rows[y + 12]);
}

// NaN becomes 0 and an infinity the largest finite float of its sign, so the
// block keeps an exponent that fits its 8-bit field and the stream stays in step.
inline __m128i makeFinite(__m128i v) {
    const __m128i magnitude = _mm_and_si128(v, _mm_set1_epi32(0x7FFFFFFF));
    const __m128i infinity = _mm_set1_epi32(0x7F800000);
    const __m128i isNan = _mm_cmpgt_epi32(magnitude, infinity);
    const __m128i isInf = _mm_cmpeq_epi32(magnitude, infinity);
    const __m128i largest = _mm_or_si128(_mm_andnot_si128(_mm_set1_epi32(0x7FFFFFFF), v), _mm_set1_epi32(0x7F7FFFFF));
    v = _mm_andnot_si128(isNan, v);
    return _mm_or_si128(_mm_andnot_si128(isInf, v), _mm_and_si128(isInf, largest));
}

// The largest 8-bit exponent field among the 16 rows, and whether any is nonzero.
inline int largestExponentField(const __m128i* rows, bool* anyNonzero) {
    const __m128i absMask = _mm_set1_epi32(0x7FFFFFFF);
    __m128i fields = _mm_setzero_si128(), any = _mm_setzero_si128();
    for (int r = 0; r < 16; ++r) {
        const __m128i magnitude = _mm_and_si128(rows[r], absMask);
        any = _mm_or_si128(any, magnitude);
        fields = _mm_max_epi16(fields, _mm_srli_epi32(magnitude, 23));
    }
    fields = _mm_max_epi16(fields, _mm_shuffle_epi32(fields, _MM_SHUFFLE(1, 0, 3, 2)));
    fields = _mm_max_epi16(fields, _mm_shuffle_epi32(fields, _MM_SHUFFLE(2, 3, 0, 1)));
    *anyNonzero = _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) != 0xFFFF;
    return _mm_cvtsi128_si32(fields);
}

inline __m128 powerOfTwo(int e) {
    return _mm_castsi128_ps(_mm_set1_epi32((e + 127) << 23));
}

// Splits the 64 negabinary coefficients into bit planes: plane k gets bit i from
// coefficient i. One byte of 16 coefficients at a time is packed into a vector;
// the byte sign bits give one plane for those 16 coefficients, and doubling the
// bytes brings the next plane into the sign bit.
void splitPlanes(const uint32_t* u, int firstByte, uint64_t* planes) {
    alignas(16) uint16_t parts[kPlanes][4];
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    for (int g = 0; g < 4; ++g) {
        const __m128i* q = reinterpret_cast<const __m128i*>(u + 16 * g);
        const __m128i q0 = _mm_load_si128(q), q1 = _mm_load_si128(q + 1);
        const __m128i q2 = _mm_load_si128(q + 2), q3 = _mm_load_si128(q + 3);
        for (int b = firstByte; b < 4; ++b) {
            const __m128i shift = _mm_cvtsi32_si128(8 * b);
            const __m128i t0 = _mm_and_si128(_mm_srl_epi32(q0, shift), byteMask);
            const __m128i t1 = _mm_and_si128(_mm_srl_epi32(q1, shift), byteMask);
            const __m128i t2 = _mm_and_si128(_mm_srl_epi32(q2, shift), byteMask);
            const __m128i t3 = _mm_and_si128(_mm_srl_epi32(q3, shift), byteMask);
            __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(t0, t1), _mm_packs_epi32(t2, t3));
            for (int j = 7; j >= 0; --j) {
                parts[8 * b + j][g] = static_cast<uint16_t>(_mm_movemask_epi8(bytes));
                bytes = _mm_add_epi8(bytes, bytes);
            }
        }
    }
    for (int k = 8 * firstByte; k < kPlanes; ++k) std::memcpy(&planes[k], parts[k], 8);
}

}  // namespace

QorStatus encodeBlock(const float* src, int32_t rowStep, int32_t planeStep, QorZfpState* state) {
    BitWriter out(state);
    if (out.failed) return qorStatusStreamEnd;

    const char* base = reinterpret_cast<const char*>(src);
    __m128i rows[16];
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            rows[4 * z + y] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                base + static_cast<ptrdiff_t>(y) * rowStep + static_cast<ptrdiff_t>(z) * planeStep));
    for (int r = 0; r < 16; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(state->blockValues + 4 * r), rows[r]);

    bool anyNonzero;
    int field = largestExponentField(rows, &anyNonzero);
    if (field == 255) {
        for (int r = 0; r < 16; ++r) rows[r] = makeFinite(rows[r]);
        field = largestExponentField(rows, &anyNonzero);
    }
    // frexp's exponent of the largest magnitude m (m < 2^emax); denormals share -126.
    const int emax = field > 0 ? field - 126 : (anyNonzero ? -126 : -kExponentBias);
    const int precision = blockPrecision(emax, maxPrecOf(state), state->minExp);

    if (precision == 0 || emax == -kExponentBias) {
        out.put(0, 1);
        if (minBitsOf(state) > 1) out.putZeros(minBitsOf(state) - 1);
        out.commit(state);
        return out.failed ? qorStatusStreamEnd : qorStatusOk;
    }
    out.put(2 * static_cast<uint64_t>(emax + kExponentBias) + 1, kHeaderBits);

    // Block floating point: 2^(30 - emax) scales every value below 2^30 in
    // magnitude (capped at 2^127, the largest float power of two).
    const int scaleExponent = 30 - emax < 127 ? 30 - emax : 127;
    const __m128 scale = powerOfTwo(scaleExponent);
    for (int r = 0; r < 16; ++r) rows[r] = _mm_cvttps_epi32(_mm_mul_ps(_mm_castsi128_ps(rows[r]), scale));
    forwardTransform(rows);
    alignas(16) int32_t c[64];
    for (int r = 0; r < 16; ++r) _mm_store_si128(reinterpret_cast<__m128i*>(c + 4 * r), rows[r]);
    std::memcpy(state->blockInts, c, sizeof c);

    alignas(16) uint32_t u[64];
    for (int i = 0; i < 64; ++i)
        u[i] = (static_cast<uint32_t>(c[kCoefficientOrder[i]]) + kNegabinaryMask) ^ kNegabinaryMask;

    const int lowestPlane = kPlanes - precision;
    uint64_t planes[kPlanes];
    splitPlanes(u, lowestPlane / 8, planes);

    const int64_t budgetStart = maxBitsOf(state) - kHeaderBits;
    int64_t budget = budgetStart;
    int n = 0;  // coefficients found significant so far, in coded order
    for (int k = kPlanes - 1; budget > 0 && k >= lowestPlane; --k) {
        uint64_t x = planes[k];
        // Bits of the coefficients already significant go out verbatim.
        const int verbatim = n < budget ? n : static_cast<int>(budget);
        out.put(lowBits(x, verbatim), verbatim);
        budget -= verbatim;
        x = shiftDown(x, verbatim);
        // The rest: a group test (any 1 left?), then the run of 0s up to the next
        // 1, the 1 itself implied once only the last coefficient is left.
        while (n < 64 && budget > 0) {
            --budget;
            if (x == 0) {
                out.put(0, 1);
                break;
            }
            const int64_t limit = 63 - n < budget ? 63 - n : budget;
            const int zeros = __builtin_ctzll(x);
            if (zeros < limit) {
                out.put(1 | (uint64_t{1} << (zeros + 1)), zeros + 2);
                budget -= zeros + 1;
                x = shiftDown(x, zeros + 1);
                n += zeros + 1;
            } else {
                out.put(1, static_cast<int>(limit) + 1);
                budget -= limit;
                x = shiftDown(x, static_cast<int>(limit) + 1);
                n += static_cast<int>(limit) + 1;
            }
        }
    }
    const int64_t coded = budgetStart > 0 ? budgetStart - budget : 0;
    const int64_t padding = minBitsOf(state) - kHeaderBits - coded;
    if (padding > 0) out.putZeros(padding);

    out.commit(state);
    return out.failed ? qorStatusStreamEnd : qorStatusOk;
}

}  // namespace qorzp::zfp

QORZP_EXPORT QorStatus qorsEncodeZfp444_32f(const float* pSrc, int32_t srcStep, int32_t srcPlaneStep,
                                            QorZfpState* pZfpState) {
    QOR_REQUIRE_NOT_NULL(pSrc, pZfpState);
    QOR_REQUIRE(pZfpState->identifier == qorzp::zfp::kIdentifier, qorStatusBadContext);
    return qorzp::zfp::encodeBlock(pSrc, srcStep, srcPlaneStep, pZfpState);
}
