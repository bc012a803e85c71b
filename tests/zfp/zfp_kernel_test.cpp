// The fast block coders against the plain step-by-step ones: the same stream
// bits, the same record afterwards and the same decoded values, over smooth,
// rough and odd blocks, ordinary and extreme parameters, any starting bit
// position and buffers that run out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "support/test_data.h"
#include "zfp/zfp_internal.h"
#include "zfp_test_support.h"

namespace {

using qorzp::test::Rng;
namespace zfp = qorzp::zfp;

// The fields are signed so that negative and contradictory limits can be tried; freshState copies
// them into the record as they are.
struct Params {
    int32_t minBits, maxBits, maxPrec, minExp;
};

// Mixes settings that limit one thing at a time with settings that limit several at once, so the
// two coders are compared wherever a limit can end a block early.
Params randomParams(Rng& rng) {
    switch (rng.range(0, 5)) {
        case 0: return {0, 4171, 64, -10740};
        case 1: {
            // Equal lower and upper limits give a fixed rate: a short block is padded and a long
            // one is cut to the same number of bits.
            const int32_t bits = static_cast<int32_t>(rng.range(1, 1200));
            return {bits, bits, 64, -10740};
        }
        case 2: return {0, 4171, static_cast<int32_t>(rng.range(0, 40)), -10740};
        case 3: return {0, 4171, 64, static_cast<int32_t>(rng.range(-60, 10))};
        // The four draws are independent, so minBits may exceed maxBits, and maxBits or maxPrec
        // may be negative.
        case 4:
            return {static_cast<int32_t>(rng.range(0, 3000)), static_cast<int32_t>(rng.range(-5, 3000)),
                    static_cast<int32_t>(rng.range(-3, 100)), static_cast<int32_t>(rng.range(-200, 200))};
        default:
            // minBits stays small: the plain coders pad one bit at a time.
            return {static_cast<int32_t>(rng.range(0, 5000)),
                    static_cast<int32_t>(rng.range(INT32_MIN, INT32_MAX)),
                    static_cast<int32_t>(rng.range(INT32_MIN, INT32_MAX)),
                    static_cast<int32_t>(rng.range(INT32_MIN, INT32_MAX))};
    }
}

std::vector<float> randomBlock(Rng& rng) {
    const uint64_t seed = static_cast<uint64_t>(rng.range(0, 1 << 30));
    std::vector<float> b;
    switch (rng.range(0, 6)) {
        case 0: b = qorzp::test::zfp::smoothField(4, 4, 4, seed, static_cast<float>(std::ldexp(1.0, rng.range(-130, 120)))); break;
        // The scale runs from 2^-140, which is subnormal as a float, to 2^127, the largest power
        // of two a float can hold.
        case 1: b = qorzp::test::zfp::noisyField(64, seed, static_cast<float>(std::ldexp(1.0, rng.range(-140, 127))), 8); break;
        case 2: b.assign(64, 0.0f); b[rng.range(0, 63)] = static_cast<float>(rng.range(-1000, 1000)); break;
        case 3: {
            // Raw bit patterns: denormals, NaNs, infinities, anything.
            b.resize(64);
            for (float& v : b) {
                const uint32_t bits = static_cast<uint32_t>(rng.range(0, UINT32_MAX));
                // Copying the bytes keeps the drawn pattern; a cast would turn the integer into an
                // ordinary number and never give a NaN.
                std::memcpy(&v, &bits, 4);
            }
            break;
        }
        // The factor reaches at most 2^22, and the smallest normal float is 2^23 times denorm_min,
        // so the whole block stays subnormal or zero.
        case 4: b.assign(64, std::numeric_limits<float>::denorm_min() * static_cast<float>(rng.range(0, 1 << 22))); break;
        case 5: b.assign(64, rng.range(0, 1) ? 3.4028235e38f : -3.4028235e38f); break;
        default: b = qorzp::test::zfp::noisyField(64, seed, 1.0f, 1); break;
    }
    return b;
}

// The limits go straight into the fields after initialisation, with no setter between. Both tests
// use this, so the decoder's records also start from the encoder's initialiser.
QorZfpState freshState(uint8_t* buffer, size_t size, const Params& p) {
    QorZfpState s;
    EXPECT_EQ(qorsEncodeZfpInitLong_32f(buffer, size, &s), qorStatusOk);
    s.minBits = p.minBits;
    s.maxBits = p.maxBits;
    s.maxPrec = p.maxPrec;
    s.minExp = p.minExp;
    return s;
}

// The pointers are left out because the encoder test gives each record its own buffer; callers
// compare the cursors themselves.
void expectSameRecord(const QorZfpState& a, const QorZfpState& b) {
    EXPECT_EQ(a.bitCount, b.bitCount);
    EXPECT_EQ(a.bitBuffer, b.bitBuffer);
    EXPECT_EQ(std::memcmp(a.blockInts, b.blockInts, sizeof a.blockInts), 0);
}

TEST(ZfpKernels, FastEncoderMatchesPlainOne) {
    Rng rng(20261222);
    for (int trial = 0; trial < 3000; ++trial) {
        SCOPED_TRACE(trial);
        const Params p = randomParams(rng);
        // Buffers from a few bytes (the end is reached) to plenty.
        const size_t size = rng.range(0, 3) ? 2048 : static_cast<size_t>(rng.range(1, 700));
        // Both buffers get the same filler, so comparing them whole also exposes a stray write
        // beyond the cursor.
        std::vector<uint8_t> fast(size, 0x77), plain(size, 0x77);
        QorZfpState fs = freshState(fast.data(), size, p), ps = freshState(plain.data(), size, p);
        // A few leading bits so the block starts anywhere in a word.
        const int lead = static_cast<int>(rng.range(0, 63));
        fs.bitCount = ps.bitCount = lead;
        // The mask keeps only the bits that bitCount announces. With lead = 5 it is 31 and the
        // pending bits come to 29.
        fs.bitBuffer = ps.bitBuffer = lead ? (uint64_t{0x5DEECE66D} * 977) & ((uint64_t{1} << lead) - 1) : 0;
        // Later blocks start from whatever bits and cursor the earlier ones left, so a small error
        // in the carried state shows up.
        for (int block = 0; block < 3; ++block) {
            const std::vector<float> values = randomBlock(rng);
            // The strides are in bytes: 16 for a row of four floats, 64 for a plane of four rows.
            const QorStatus a = zfp::encodeBlock(values.data(), 16, 64, &fs);
            const QorStatus b = zfp::encodeBlockPlain(values.data(), 16, 64, &ps);
            ASSERT_EQ(a, b);
            expectSameRecord(fs, ps);
            ASSERT_EQ(fs.cursor - fast.data(), ps.cursor - plain.data());
            ASSERT_EQ(fast, plain);
            // The comparisons above run first, so the record and bytes left by a failed encode
            // must agree too.
            if (a != qorStatusOk) break;
        }
    }
}

TEST(ZfpKernels, FastDecoderMatchesPlainOne) {
    Rng rng(777);
    for (int trial = 0; trial < 3000; ++trial) {
        SCOPED_TRACE(trial);
        const Params p = randomParams(rng);
        // Valid streams of three blocks, or random bytes, cut anywhere.
        std::vector<uint8_t> stream(2048);
        if (rng.range(0, 2)) {
            QorZfpState s = freshState(stream.data(), stream.size(), p);
            for (int block = 0; block < 3; ++block) {
                const std::vector<float> values = randomBlock(rng);
                if (zfp::encodeBlockPlain(values.data(), 16, 64, &s) != qorStatusOk) break;
            }
            qorsEncodeZfpFlush_32f(&s);
            // The extra byte keeps the stream from being empty when nothing was stored, since
            // initialisation refuses a size of zero.
            stream.resize(static_cast<size_t>(s.cursor - s.streamBegin) + 1);
        } else {
            // Combining two draws with AND leaves each bit set about a quarter of the time, so
            // zeros prevail.
            for (uint8_t& b : stream) b = static_cast<uint8_t>(rng.range(0, 255) & rng.range(0, 255));
        }
        const size_t cut = rng.range(0, 1) ? stream.size() : static_cast<size_t>(rng.range(1, stream.size()));
        QorZfpState fs = freshState(stream.data(), cut, p), ps = freshState(stream.data(), cut, p);
        // One block more than was encoded, so decoding also runs on past the written data.
        for (int block = 0; block < 4; ++block) {
            float fastOut[64], plainOut[64];
            std::memset(fastOut, 0, sizeof fastOut);
            std::memset(plainOut, 0, sizeof plainOut);
            const QorStatus a = zfp::decodeBlock(&fs, fastOut, 16, 64);
            const QorStatus b = zfp::decodeBlockPlain(&ps, plainOut, 16, 64);
            ASSERT_EQ(a, b);
            // After a failure only the statuses have to match; the record and the output are not
            // compared.
            if (a != qorStatusOk) break;
            expectSameRecord(fs, ps);
            ASSERT_EQ(fs.cursor, ps.cursor);
            // Bytes are compared because a NaN never equals itself and 0.0f equals -0.0f.
            ASSERT_EQ(std::memcmp(fastOut, plainOut, sizeof fastOut), 0);
        }
    }
}

}  // namespace
