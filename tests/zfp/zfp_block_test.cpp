// The block encoder and decoder through the public interface: the exact bits of
// small blocks, the parameter limits, strides of either sign, the end of the
// bound buffer on both sides, non-finite inputs and tiny exponents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "qorzp.h"
#include "zfp_test_support.h"

namespace {

using qorzp::test::zfp::noisyField;
using qorzp::test::zfp::smoothField;

struct Params {
    uint32_t minBits = 0, maxBits = 4171, maxPrec = 64;
    int32_t minExp = -10740;
};

struct Encoded {
    std::vector<uint8_t> stream;
    std::vector<uint64_t> endBits;  // stream position after each block
};

Encoded encodeBlocks(const std::vector<const float*>& blocks, const Params& p, size_t capacity = 1 << 16) {
    Encoded e;
    e.stream.resize(capacity);
    QorZfpState s;
    EXPECT_EQ(qorsEncodeZfpInit_32f(e.stream.data(), static_cast<int32_t>(capacity), &s), qorStatusOk);
    EXPECT_EQ(qorsEncodeZfpSet_32f(p.minBits, p.maxBits, p.maxPrec, p.minExp, &s), qorStatusOk);
    for (const float* b : blocks) {
        EXPECT_EQ(qorsEncodeZfp444_32f(b, 16, 64, &s), qorStatusOk);
        uint64_t bits = 0;
        qorsEncodeZfpGetCompressedBitSize_32f(&s, &bits);
        e.endBits.push_back(bits);
    }
    EXPECT_EQ(qorsEncodeZfpFlush_32f(&s), qorStatusOk);
    uint64_t size = 0;
    qorsEncodeZfpGetCompressedSizeLong_32f(&s, &size);
    e.stream.resize(size);
    return e;
}

// Bits the decoder has consumed: bytes loaded minus bits still held.
uint64_t consumedBits(const QorZfpState& s) {
    return 8 * static_cast<uint64_t>(s.cursor - s.streamBegin) - static_cast<uint64_t>(s.bitCount);
}

std::vector<float> decodeOne(const std::vector<uint8_t>& stream, const Params& p, uint64_t* consumed = nullptr) {
    QorZfpState s;
    EXPECT_EQ(qorsDecodeZfpInit_32f(stream.data(), static_cast<int32_t>(stream.size()), &s), qorStatusOk);
    EXPECT_EQ(qorsDecodeZfpSet_32f(p.minBits, p.maxBits, p.maxPrec, p.minExp, &s), qorStatusOk);
    std::vector<float> out(64, -1.0f);
    EXPECT_EQ(qorsDecodeZfp444_32f(&s, out.data(), 16, 64), qorStatusOk);
    if (consumed) *consumed = consumedBits(s);
    return out;
}

TEST(ZfpBlock, ZeroBlockIsOneBitOrMinBits) {
    const std::vector<float> zeros(64, 0.0f);
    for (uint32_t minBits : {0u, 1u, 64u, 100u}) {
        Params p;
        p.minBits = minBits;
        const Encoded e = encodeBlocks({zeros.data()}, p);
        const uint64_t expected = minBits > 1 ? minBits : 1;
        EXPECT_EQ(e.endBits[0], expected);
        for (uint8_t b : e.stream) EXPECT_EQ(b, 0);
        uint64_t consumed = 0;
        const std::vector<float> out = decodeOne(e.stream, p, &consumed);
        EXPECT_EQ(consumed, expected);
        for (float v : out) EXPECT_EQ(v, 0.0f);
    }
    // Negative zeros have no magnitude either.
    EXPECT_EQ(encodeBlocks({std::vector<float>(64, -0.0f).data()}, Params{}).endBits[0], 1u);
}

TEST(ZfpBlock, OnesBlockHasHeader257AndDecodesExactly) {
    const std::vector<float> ones(64, 1.0f);
    std::vector<uint8_t> buffer(1024);
    QorZfpState s;
    ASSERT_EQ(qorsEncodeZfpInit_32f(buffer.data(), 1024, &s), qorStatusOk);
    ASSERT_EQ(qorsEncodeZfp444_32f(ones.data(), 16, 64, &s), qorStatusOk);
    EXPECT_EQ((buffer[0] | buffer[1] << 8) & 0x1FF, 257);  // 1, then the biased exponent 128
    // 1.0 * 2^29 everywhere: only the mean coefficient survives the transform.
    EXPECT_EQ(s.blockInts[0], 1 << 29);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(s.blockInts[i], 0) << i;
    for (int i = 0; i < 64; ++i) EXPECT_EQ(s.blockValues[i], 1.0f);
    ASSERT_EQ(qorsEncodeZfpFlush_32f(&s), qorStatusOk);
    buffer.resize(s.cursor - s.streamBegin);
    for (float v : decodeOne(buffer, Params{})) EXPECT_EQ(v, 1.0f);
}

TEST(ZfpBlock, BitLimits) {
    const std::vector<float> ones(64, 1.0f);
    const std::vector<float> rough = noisyField(64, 5);
    struct Case {
        const char* what;
        const float* block;
        Params params;
        uint64_t bits;
    } cases[] = {
        // maxBits 9: the header alone.
        {"maxBits 9", rough.data(), {0, 9, 64, -10740}, 9},
        {"maxBits 5", rough.data(), {0, 5, 64, -10740}, 9},
        // Fixed rate: exactly maxBits, padded up to minBits.
        {"rate 100", rough.data(), {100, 100, 64, -10740}, 100},
        {"rate 1000", rough.data(), {1000, 1000, 64, -10740}, 1000},
        // 2^29 in negabinary has bits 30 and 29 set and bit 31 clear: plane 31 is
        // one 0 group bit; plane 30 is a 1 group bit, the 1 of coefficient 0 and
        // a 0 group bit for the rest.
        {"maxPrec 1", ones.data(), {0, 4171, 1, -10740}, 10},
        {"maxPrec 2", ones.data(), {0, 4171, 2, -10740}, 13},
        // minExp so high that no plane is worth coding: a zero block.
        {"minExp above", rough.data(), {0, 4171, 64, 20}, 1},
    };
    for (const Case& c : cases) {
        const Encoded e = encodeBlocks({c.block}, c.params);
        EXPECT_EQ(e.endBits[0], c.bits) << c.what;
        uint64_t consumed = 0;
        decodeOne(e.stream, c.params, &consumed);
        EXPECT_EQ(consumed, c.bits) << c.what;
    }
    // The counts are unsigned: all ones in maxBits and maxPrec set no limit.
    EXPECT_EQ(encodeBlocks({rough.data()}, {0, UINT32_MAX, UINT32_MAX, -10740}).stream,
              encodeBlocks({rough.data()}, Params{}).stream);
    // The most that one plane allows: only plane 31 leaves the 1.0 block at zero.
    for (float v : decodeOne(encodeBlocks({ones.data()}, {0, 4171, 1, -10740}).stream, {0, 4171, 1, -10740}))
        EXPECT_EQ(v, 0.0f);
}

TEST(ZfpBlock, StridesOfEitherSign) {
    const std::vector<float> block = smoothField(4, 4, 4, 11);
    const Encoded plain = encodeBlocks({block.data()}, Params{});
    const std::vector<float> decoded = decodeOne(plain.stream, Params{});
    // Stored with gaps between rows and planes, and upside down in y and z.
    struct Layout {
        int32_t rowFloats, planeFloats;
    } layouts[] = {{7, 40}, {-7, 40}, {7, -40}, {-7, -40}, {-4, -16}, {40, 7}};
    for (const Layout& l : layouts) {
        SCOPED_TRACE(testing::Message() << l.rowFloats << " " << l.planeFloats);
        std::vector<float> memory(4 * 200, NAN);
        float* origin = memory.data() + 400;
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) origin[x + y * l.rowFloats + z * l.planeFloats] = block[x + 4 * y + 16 * z];
        std::vector<uint8_t> stream(1024);
        QorZfpState s;
        ASSERT_EQ(qorsEncodeZfpInit_32f(stream.data(), 1024, &s), qorStatusOk);
        ASSERT_EQ(qorsEncodeZfp444_32f(origin, 4 * l.rowFloats, 4 * l.planeFloats, &s), qorStatusOk);
        ASSERT_EQ(qorsEncodeZfpFlush_32f(&s), qorStatusOk);
        stream.resize(s.cursor - s.streamBegin);
        EXPECT_EQ(stream, plain.stream);

        std::vector<float> out(4 * 200, 123.0f);
        float* outOrigin = out.data() + 400;
        ASSERT_EQ(qorsDecodeZfpInit_32f(stream.data(), static_cast<int32_t>(stream.size()), &s), qorStatusOk);
        ASSERT_EQ(qorsDecodeZfp444_32f(&s, outOrigin, 4 * l.rowFloats, 4 * l.planeFloats), qorStatusOk);
        size_t written = 0;
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    EXPECT_EQ(outOrigin[x + y * l.rowFloats + z * l.planeFloats], decoded[x + 4 * y + 16 * z]);
        for (float v : out) written += v != 123.0f;
        EXPECT_EQ(written, 64u) << "wrote outside the block";
    }
}

TEST(ZfpBlock, EncoderStopsAtTheEndOfTheBuffer) {
    const std::vector<float> rough = noisyField(64, 9);
    const std::vector<float> zeros(64, 0.0f);
    // A 1-byte buffer: a zero block and its flush fit; a block that fills a
    // word does not.
    {
        uint8_t byte = 0xFF;
        QorZfpState s;
        ASSERT_EQ(qorsEncodeZfpInit_32f(&byte, 1, &s), qorStatusOk);
        ASSERT_EQ(qorsEncodeZfp444_32f(zeros.data(), 16, 64, &s), qorStatusOk);
        ASSERT_EQ(qorsEncodeZfpFlush_32f(&s), qorStatusOk);
        EXPECT_EQ(byte, 0);
        ASSERT_EQ(qorsEncodeZfpInit_32f(&byte, 1, &s), qorStatusOk);
        EXPECT_EQ(qorsEncodeZfp444_32f(rough.data(), 16, 64, &s), qorStatusStreamEnd);
        EXPECT_EQ(s.cursor, s.streamBegin);
        uint64_t bits = 0;
        qorsEncodeZfpGetCompressedBitSize_32f(&s, &bits);
        EXPECT_EQ(bits, 64u);  // one whole word is waiting for room
        EXPECT_EQ(qorsEncodeZfp444_32f(zeros.data(), 16, 64, &s), qorStatusStreamEnd);
        EXPECT_EQ(qorsEncodeZfpFlush_32f(&s), qorStatusStreamEnd);
        EXPECT_EQ(s.cursor, s.streamBegin + 1);
    }
    // An 8-byte buffer: the first word is stored, the second cannot be.
    {
        std::vector<uint8_t> buffer(9, 0xEE);
        QorZfpState s;
        ASSERT_EQ(qorsEncodeZfpInit_32f(buffer.data(), 8, &s), qorStatusOk);
        EXPECT_EQ(qorsEncodeZfp444_32f(rough.data(), 16, 64, &s), qorStatusStreamEnd);
        EXPECT_EQ(s.cursor, s.streamBegin + 8);
        EXPECT_EQ(s.bitCount, 64);
        EXPECT_EQ(buffer[8], 0xEE);
        const Encoded whole = encodeBlocks({rough.data()}, Params{});
        EXPECT_EQ(std::memcmp(buffer.data(), whole.stream.data(), 8), 0);
        uint64_t secondWord = 0;
        std::memcpy(&secondWord, whole.stream.data() + 8, 8);
        EXPECT_EQ(s.bitBuffer, secondWord);
    }
}

TEST(ZfpBlock, DecoderReadsBytesNearTheEnd) {
    // A zero block padded to 20 bits in a 3-byte buffer: the first bit loads one
    // byte, the padding two more; the next block finds nothing.
    const uint8_t stream[3] = {0, 0, 0};
    QorZfpState s;
    ASSERT_EQ(qorsDecodeZfpInit_32f(stream, 3, &s), qorStatusOk);
    ASSERT_EQ(qorsDecodeZfpSet_32f(20, 4171, 64, -10740, &s), qorStatusOk);
    float out[64];
    ASSERT_EQ(qorsDecodeZfp444_32f(&s, out, 16, 64), qorStatusOk);
    uint32_t loaded = 0;
    ASSERT_EQ(qorsDecodeZfpGetDecompressedSize_32f(&s, &loaded), qorStatusOk);
    EXPECT_EQ(loaded, 3u);
    EXPECT_EQ(s.bitCount, 4);
    EXPECT_EQ(qorsDecodeZfp444_32f(&s, out, 16, 64), qorStatusStreamEnd);

    // A stream that ends after the header of a nonzero block.
    const std::vector<float> rough = noisyField(64, 3);
    const Encoded e = encodeBlocks({rough.data()}, Params{});
    ASSERT_EQ(qorsDecodeZfpInit_32f(e.stream.data(), 2, &s), qorStatusOk);
    EXPECT_EQ(qorsDecodeZfp444_32f(&s, out, 16, 64), qorStatusStreamEnd);
    // The same block decodes from a buffer cut exactly after its last bit.
    const size_t exact = (e.endBits[0] + 7) / 8;
    ASSERT_EQ(qorsDecodeZfpInit_32f(e.stream.data(), static_cast<int32_t>(exact), &s), qorStatusOk);
    EXPECT_EQ(qorsDecodeZfp444_32f(&s, out, 16, 64), qorStatusOk);
    EXPECT_EQ(consumedBits(s), e.endBits[0]);
    ASSERT_EQ(qorsDecodeZfpInit_32f(e.stream.data(), static_cast<int32_t>(exact - 1), &s), qorStatusOk);
    EXPECT_EQ(qorsDecodeZfp444_32f(&s, out, 16, 64), qorStatusStreamEnd);
}

TEST(ZfpBlock, NonFiniteValuesKeepTheStreamInStep) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> mixed = smoothField(4, 4, 4, 2);
    mixed[5] = nan;
    mixed[17] = inf;
    mixed[40] = -inf;
    const std::vector<float> allNan(64, nan);
    const std::vector<float> next = smoothField(4, 4, 4, 8);
    for (const Params& p : {Params{}, Params{0, 4171, 16, -10740}, Params{300, 300, 64, -10740}}) {
        const Encoded e = encodeBlocks({mixed.data(), allNan.data(), next.data()}, p);
        EXPECT_EQ(e.endBits[1] - e.endBits[0], p.minBits > 1 ? p.minBits : 1u) << "a NaN block is a zero block";
        QorZfpState s;
        ASSERT_EQ(qorsDecodeZfpInit_32f(e.stream.data(), static_cast<int32_t>(e.stream.size()), &s), qorStatusOk);
        ASSERT_EQ(qorsDecodeZfpSet_32f(p.minBits, p.maxBits, p.maxPrec, p.minExp, &s), qorStatusOk);
        float out[3][64];
        for (auto& block : out) ASSERT_EQ(qorsDecodeZfp444_32f(&s, block, 16, 64), qorStatusOk);
        // The infinities come back as the largest floats of their sign (or as
        // infinities when rounding carries past them), the NaN as a number.
        EXPECT_TRUE(std::isfinite(out[0][5]));
        EXPECT_GE(out[0][17], 3.0e38f);
        EXPECT_LE(out[0][40], -3.0e38f);
        for (float v : out[1]) EXPECT_EQ(v, 0.0f);
        const std::vector<float> alone = decodeOne(encodeBlocks({next.data()}, p).stream, p);
        EXPECT_EQ(std::memcmp(out[2], alone.data(), sizeof out[2]), 0) << "the block after lost its place";
    }
}

TEST(ZfpBlock, TinyExponentsDecodeToZero) {
    // Largest magnitude 2^-100: the scale 2^(emax - 30) is below the normal range.
    std::vector<float> tiny = smoothField(4, 4, 4, 4);
    for (float& v : tiny) v = std::ldexp(v / 4, -100);
    const Encoded e = encodeBlocks({tiny.data()}, Params{});
    EXPECT_GT(e.endBits[0], 9u);
    for (float v : decodeOne(e.stream, Params{})) EXPECT_EQ(v, 0.0f);
    // Just above the limit the block decodes to nonzero values.
    for (float& v : tiny) v = std::ldexp(v, 10);
    const std::vector<float> back = decodeOne(encodeBlocks({tiny.data()}, Params{}).stream, Params{});
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(back[i], tiny[i], std::ldexp(1.0, -110));
}

TEST(ZfpBlock, DefaultsCodeNearlyLosslessly) {
    for (uint64_t seed = 0; seed < 20; ++seed) {
        const std::vector<float> block = seed % 2 ? noisyField(64, seed, 1e3f, 6) : smoothField(4, 4, 4, seed, 0.01f);
        const std::vector<float> back = decodeOne(encodeBlocks({block.data()}, Params{}).stream, Params{});
        float largest = 0;
        for (float v : block) largest = std::fmax(largest, std::fabs(v));
        for (int i = 0; i < 64; ++i) EXPECT_NEAR(back[i], block[i], largest * 1e-7f) << seed << " " << i;
    }
}

}  // namespace
