// Plain ZFP block coders: the algorithm step by step, one bit at a time, with
// scalar arithmetic. Nothing exports them; the tests hold the fast coders to
// them bit for bit (stream, record and decoded values).
#include <cmath>
#include <cstddef>
#include <cstring>

#include "zfp/zfp_internal.h"

namespace qorzp::zfp {
namespace {

// Codes and decodes 4x4x4 blocks of floats against the stream position held in a QorZfpState, one
// bit at a time through a small writer and reader. Encoding aligns a block to one common exponent,
// turns it into integers, transforms them along x, y and z, and sends bit planes from the top down
// until the precision or the bit budget ends. Decoding mirrors each step in reverse, so both sides
// must derive the same plane count, budget and padding from the record. Bits that do not fill a
// word stay in the record between calls, and blocks follow each other without byte alignment.
struct PlainWriter {
    QorZfpState* s;
    bool failed = false;

    bool storeIfFull() {
        if (s->bitCount < 64) return true;
        // A full word that finds no room stays in the record with bitCount at 64, so no bit is
        // lost.
        if (s->streamEnd - s->cursor < 8) return false;
        storeWord(s->cursor, s->bitBuffer);
        s->cursor += 8;
        s->bitBuffer = 0;
        s->bitCount = 0;
        return true;
    }
    void bit(uint64_t b) {
        if (failed) return;
        if (!storeIfFull()) {
            failed = true;
            return;
        }
        s->bitBuffer |= (b & 1) << s->bitCount;
        ++s->bitCount;
        // Storing as soon as the 64th bit arrives keeps bitCount below 64 for the shift in the
        // next call.
        if (!storeIfFull()) failed = true;
    }
    void bits(uint64_t v, int64_t n) {
        // Positions from 64 on are sent as zeros, since padding may be longer than a word and a
        // shift by 64 is undefined.
        for (int64_t i = 0; i < n; ++i) bit(i < 64 ? v >> i : 0);
    }
};

// Takes bits lowest first, as PlainWriter puts them. After the stream runs out, failed stays set
// and each further bit reads as 0, so callers may check once at the end.
struct PlainReader {
    QorZfpState* s;
    bool failed = false;

    uint64_t bit() {
        if (failed) return 0;
        if (s->bitCount == 0) {
            if (s->streamEnd - s->cursor >= 8) {
                s->bitBuffer = loadWord(s->cursor);
                s->cursor += 8;
                s->bitCount = 64;
            } else if (s->cursor < s->streamEnd) {
                // The last one to seven bytes are loaded singly, so nothing past streamEnd is
                // read.
                s->bitBuffer = *s->cursor++;
                s->bitCount = 8;
            } else {
                failed = true;
                return 0;
            }
        }
        const uint64_t b = s->bitBuffer & 1;
        s->bitBuffer >>= 1;
        --s->bitCount;
        return b;
    }
    uint64_t bits(int64_t n) {
        uint64_t v = 0;
        for (int64_t i = 0; i < n; ++i) {
            const uint64_t b = bit();
            if (i < 64) v |= b << i;
        }
        return v;
    }
};

// Divides by 2^k, rounding to nearest with ties to even: the added bit k of q is the parity of the
// quotient. With k = 2, q = 2 gives 3 >> 2 = 0 and q = 6 gives 8 >> 2 = 2.
int32_t roundShift(int64_t q, int k) {
    return static_cast<int32_t>((q + ((int64_t{1} << (k - 1)) - 1) + ((q >> k) & 1)) >> k);
}

void forwardGroup(int32_t* p, int stride) {
    // Sums are taken in 64 bits because four 32-bit inputs could overflow. A constant group 8, 8,
    // 8, 8 becomes 8, 0, 0, 0.
    const int64_t a = p[0], b = p[stride], c = p[2 * stride], d = p[3 * stride];
    const int64_t s = a + d, t = a - d, u = b + c, v = b - c;
    p[0] = roundShift(s + u, 2);
    p[stride] = roundShift(5 * t + v, 4);
    p[2 * stride] = roundShift(u - s, 2);
    p[3 * stride] = roundShift(3 * v - t, 3);
}

void inverseGroup(int32_t* p, int stride) {
    // Unsigned arithmetic makes wraparound defined for arbitrary decoded input. The steps turn 8,
    // 0, 0, 0 back into 8, 8, 8, 8.
    uint32_t x = static_cast<uint32_t>(p[0]), y = static_cast<uint32_t>(p[stride]);
    uint32_t z = static_cast<uint32_t>(p[2 * stride]), w = static_cast<uint32_t>(p[3 * stride]);
    auto half = [](uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> 1); };
    y += half(w);
    w -= half(y);
    y += w;
    w = 2 * w - y;
    z += x;
    x = 2 * x - z;
    y += z;
    z = 2 * z - y;
    w += x;
    x = 2 * x - w;
    p[0] = static_cast<int32_t>(x);
    p[stride] = static_cast<int32_t>(y);
    p[2 * stride] = static_cast<int32_t>(z);
    p[3 * stride] = static_cast<int32_t>(w);
}

// Row and plane steps count bytes, not floats.
float* element(float* base, int x, int y, int z, int32_t rowStep, int32_t planeStep) {
    return reinterpret_cast<float*>(reinterpret_cast<char*>(base) + 4 * x + static_cast<ptrdiff_t>(y) * rowStep +
                                    static_cast<ptrdiff_t>(z) * planeStep);
}

}  // namespace

QorStatus encodeBlockPlain(const float* src, int32_t rowStep, int32_t planeStep, QorZfpState* s) {
    PlainWriter out{s};
    // Bits above bitCount must be zero, because the writer ORs new bits in.
    if (s->bitCount < 0) s->bitCount = 0;
    if (s->bitCount > 64) s->bitCount = 64;
    if (s->bitCount < 64) s->bitBuffer = lowBits(s->bitBuffer, s->bitCount);
    if (!out.storeIfFull()) return qorStatusStreamEnd;

    float values[64];
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                values[x + 4 * y + 16 * z] = *element(const_cast<float*>(src), x, y, z, rowStep, planeStep);
    // The record keeps the values as read, before NaN and infinity are replaced.
    std::memcpy(s->blockValues, values, sizeof values);

    float m = 0;
    for (float& v : values) {
        if (std::isnan(v)) v = 0;
        if (std::isinf(v)) v = std::copysign(3.40282347e38f, v);
        m = std::fmax(m, std::fabs(v));
    }
    int e = 0;
    std::frexp(m, &e);
    // Every magnitude is below 2^emax; a maximum of 1.0 gives emax 1. The floor of -126 keeps -127
    // free as the mark of an all-zero block.
    const int emax = m == 0 ? -127 : (e < -126 ? -126 : e);
    // Number of bit planes to code: emax 1 and minExp -10 give 19, unless maxPrec is lower.
    int64_t p = static_cast<int64_t>(emax) - s->minExp + 8;
    p = p < 0 ? 0 : p;
    p = p > maxPrecOf(s) ? maxPrecOf(s) : p;

    if (p <= 0 || emax == -127) {
        out.bit(0);
        if (minBitsOf(s) > 1) out.bits(0, minBitsOf(s) - 1);
        return out.failed ? qorStatusStreamEnd : qorStatusOk;
    }
    // The low bit 1 marks a coded block and the next eight hold emax + 127; emax 1 is sent as 257.
    out.bits(2 * static_cast<uint64_t>(emax + 127) + 1, 9);

    // Scaled magnitudes stay below 2^30, which leaves headroom in int32_t. The cap at 127 avoids
    // 2^128, which a float cannot hold.
    const float scale = std::ldexp(1.0f, 30 - emax < 127 ? 30 - emax : 127);
    int32_t c[64];
    for (int i = 0; i < 64; ++i) c[i] = static_cast<int32_t>(values[i] * scale);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y) forwardGroup(c + 4 * y + 16 * z, 1);
    for (int z = 0; z < 4; ++z)
        for (int x = 0; x < 4; ++x) forwardGroup(c + x + 16 * z, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) forwardGroup(c + x + 4 * y, 16);
    std::memcpy(s->blockInts, c, sizeof c);

    uint32_t u[64];
    // Negabinary form gives small values of either sign leading zeros: 1 becomes 1 and -1 becomes
    // 3, so the high planes are cheap to code.
    for (int i = 0; i < 64; ++i) u[i] = (static_cast<uint32_t>(c[kCoefficientOrder[i]]) + 0xAAAAAAAAu) ^ 0xAAAAAAAAu;

    int64_t budget = maxBitsOf(s) - 9;
    int64_t written = 0;
    // Counts the leading coefficients already reached by a one bit; it carries over from plane to
    // plane and never shrinks.
    int n = 0;
    for (int k = 31; budget > 0 && k >= 32 - p && k >= 0; --k) {
        uint64_t x = 0;
        for (int i = 0; i < 64; ++i) x |= static_cast<uint64_t>((u[i] >> k) & 1) << i;
        const int64_t m = n < budget ? n : budget;
        out.bits(x, m);
        budget -= m;
        written += m;
        x = m >= 64 ? 0 : x >> m;
        // A group bit tells whether ones remain, then bits follow up to the next one. With n = 0
        // and x = 4 the output is 1, 0, 0, 1, 0 and n ends at 3.
        while (n < 64 && budget > 0) {
            const uint64_t group = x != 0;
            out.bit(group);
            --budget;
            ++written;
            if (!group) break;
            // At n = 63 the group bit alone proves that the last coefficient has its bit set, so
            // none is sent for it.
            while (n < 63 && budget > 0) {
                const uint64_t b = x & 1;
                out.bit(b);
                --budget;
                ++written;
                if (b) break;
                x >>= 1;
                ++n;
            }
            x >>= 1;
            ++n;
        }
    }
    if (written < minBitsOf(s) - 9) out.bits(0, minBitsOf(s) - 9 - written);
    return out.failed ? qorStatusStreamEnd : qorStatusOk;
}

QorStatus decodeBlockPlain(QorZfpState* s, float* dst, int32_t rowStep, int32_t planeStep) {
    if (s->bitCount < 0) s->bitCount = 0;
    if (s->bitCount > 64) s->bitCount = 64;
    s->bitBuffer = lowBits(s->bitBuffer, s->bitCount);
    PlainReader in{s};
    float values[64];
    if (in.bit() == 0) {
        if (minBitsOf(s) > 1) in.bits(minBitsOf(s) - 1);
        // Failure returns before dst is touched, here and in the coded branch.
        if (in.failed) return qorStatusStreamEnd;
        for (float& v : values) v = 0;
    } else {
        const int e = static_cast<int>(in.bits(8));
        const int emax = e - 127;
        int64_t p = static_cast<int64_t>(emax) - s->minExp + 8;
        p = p < 0 ? 0 : p;
        p = p > maxPrecOf(s) ? maxPrecOf(s) : p;
        uint32_t u[64] = {};
        int64_t budget = maxBitsOf(s) - 9;
        int64_t read = 0;
        int n = 0;
        for (int k = 31; budget > 0 && k >= 32 - p && k >= 0 && !in.failed; --k) {
            const int64_t m = n < budget ? n : budget;
            uint64_t x = in.bits(m);
            budget -= m;
            read += m;
            while (n < 64 && budget > 0) {
                --budget;
                ++read;
                if (!in.bit()) break;
                while (n < 63 && budget > 0) {
                    --budget;
                    ++read;
                    if (in.bit()) break;
                    ++n;
                }
                // If the budget ends inside the run, the bit is set at the position reached
                // without a one having been read.
                x |= uint64_t{1} << n;
                ++n;
            }
            for (int i = 0; i < 64; ++i)
                if ((x >> i) & 1) u[i] |= uint32_t{1} << k;
        }
        if (read < minBitsOf(s) - 9) in.bits(minBitsOf(s) - 9 - read);
        if (in.failed) return qorStatusStreamEnd;
        int32_t c[64];
        for (int i = 0; i < 64; ++i) c[kCoefficientOrder[i]] = static_cast<int32_t>((u[i] ^ 0xAAAAAAAAu) - 0xAAAAAAAAu);
        // The axes are undone in the opposite order, z, y, x, because the rounded passes do not
        // commute exactly.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) inverseGroup(c + x + 4 * y, 16);
        for (int z = 0; z < 4; ++z)
            for (int x = 0; x < 4; ++x) inverseGroup(c + x + 16 * z, 4);
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y < 4; ++y) inverseGroup(c + 4 * y + 16 * z, 1);
        std::memcpy(s->blockInts, c, sizeof c);
        // For e up to 30 the factor would fall below the smallest normal float, 2^-126, so the
        // whole block decodes to zeros.
        const float scale = e - 30 > 0 ? std::ldexp(1.0f, emax - 30) : 0.0f;
        for (int i = 0; i < 64; ++i) values[i] = static_cast<float>(c[i]) * scale;
    }
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) *element(dst, x, y, z, rowStep, planeStep) = values[x + 4 * y + 16 * z];
    return qorStatusOk;
}

}  // namespace qorzp::zfp
