// libzfp as the peer of the block coder. Streams that libzfp writes block by
// block decode with our decoder to exactly libzfp's values, consuming the same
// bits; streams we write decode with libzfp to exactly our values, in step with
// our encoder's positions; and in fixed-accuracy mode the error stays within the
// tolerance. Fields: smooth, rough, very wide in magnitude, and bytes of the
// real corpus read as samples. (libzfp may use stream words narrower than 64
// bits; filled from bit 0 and stored little-endian, they lay the bits out the same.)
#include <gtest/gtest.h>
#include <zfp.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qorzp.h"
#include "support/test_data.h"
#include "zfp_test_support.h"

namespace {

using qorzp::test::zfp::noisyField;
using qorzp::test::zfp::smoothField;

struct Setting {
    std::string name;
    uint32_t minBits, maxBits, maxPrec;
    int32_t minExp;
    double tolerance;  // > 0: fixed accuracy
};

const Setting kSettings[] = {
    {"defaults", 0, 4171, 64, -10740, 0},
    {"rate2", 128, 128, 64, -10740, 0},
    {"rate8", 512, 512, 64, -10740, 0},
    {"rate16", 1024, 1024, 64, -10740, 0},
    {"precision4", 0, 4171, 4, -10740, 0},
    {"precision12", 0, 4171, 12, -10740, 0},
    {"precision24", 0, 4171, 24, -10740, 0},
    {"accuracy1e-2", 0, 4171, 64, -7, 1e-2},
    {"accuracy1e-5", 0, 4171, 64, -17, 1e-5},
    {"mixed", 50, 700, 20, -12, 0},
};

struct Field {
    std::string name;
    std::vector<float> values;  // blocks of 64, one after another
};

std::vector<Field> fields() {
    std::vector<Field> f;
    auto blocksOf = [](const std::vector<float>& grid, size_t n) {
        // Cuts an n^3 grid into its blocks, raster order.
        std::vector<float> out;
        for (size_t bz = 0; bz < n / 4; ++bz)
            for (size_t by = 0; by < n / 4; ++by)
                for (size_t bx = 0; bx < n / 4; ++bx)
                    for (size_t z = 0; z < 4; ++z)
                        for (size_t y = 0; y < 4; ++y)
                            for (size_t x = 0; x < 4; ++x)
                                out.push_back(grid[((4 * bz + z) * n + 4 * by + y) * n + 4 * bx + x]);
        return out;
    };
    f.push_back({"smooth", blocksOf(smoothField(16, 16, 16, 1), 16)});
    f.push_back({"smooth-small", blocksOf(smoothField(16, 16, 16, 2, 1e-20f), 16)});
    f.push_back({"smooth-large", blocksOf(smoothField(16, 16, 16, 3, 1e30f), 16)});
    f.push_back({"rough", noisyField(64 * 64, 4)});
    f.push_back({"rough-wide", noisyField(64 * 64, 5, 1e10f, 12)});
    // Real files: each byte a sample, centred.
    std::vector<float> corpus;
    for (const auto& sample : qorzp::test::corpus()) {
        for (size_t i = 0; i < sample.bytes.size() && i < 64 * 64; ++i)
            corpus.push_back((static_cast<float>(sample.bytes[i]) - 128.0f) / 16.0f);
        corpus.resize(corpus.size() / 64 * 64);
    }
    f.push_back({"corpus", corpus});
    return f;
}

struct LibZfp {
    std::vector<uint8_t> buffer;
    bitstream* bits;
    zfp_stream* stream;
    LibZfp(const std::vector<uint8_t>& content, size_t capacity, const Setting& s) : buffer(content) {
        buffer.resize(capacity);
        bits = stream_open(buffer.data(), buffer.size());
        stream = zfp_stream_open(bits);
        // libzfp reads a minimum exponent below -1074 as a request for its
        // lossless mode; -1074 already sets no limit for float blocks.
        EXPECT_TRUE(zfp_stream_set_params(stream, s.minBits, s.maxBits, s.maxPrec, s.minExp < -1074 ? -1074 : s.minExp));
    }
    ~LibZfp() {
        zfp_stream_close(stream);
        stream_close(bits);
    }
};

QorZfpState ourState(const uint8_t* p, size_t n, const Setting& s, bool encoder) {
    QorZfpState st;
    if (encoder) {
        EXPECT_EQ(qorsEncodeZfpInitLong_32f(const_cast<uint8_t*>(p), n, &st), qorStatusOk);
        EXPECT_EQ(qorsEncodeZfpSet_32f(s.minBits, s.maxBits, s.maxPrec, -10740, &st), qorStatusOk);
        if (s.tolerance > 0) {
            EXPECT_EQ(qorsEncodeZfpSetAccuracy_32f(s.tolerance, &st), qorStatusOk);
        }
    } else {
        EXPECT_EQ(qorsDecodeZfpInitLong_32f(p, n, &st), qorStatusOk);
        EXPECT_EQ(qorsDecodeZfpSet_32f(s.minBits, s.maxBits, s.maxPrec, -10740, &st), qorStatusOk);
        if (s.tolerance > 0) {
            EXPECT_EQ(qorsDecodeZfpSetAccuracy_32f(s.tolerance, &st), qorStatusOk);
        }
    }
    if (s.tolerance <= 0) st.minExp = s.minExp;
    EXPECT_EQ(st.minExp, s.minExp);
    return st;
}

uint64_t consumedBits(const QorZfpState& s) {
    return 8 * static_cast<uint64_t>(s.cursor - s.streamBegin) - static_cast<uint64_t>(s.bitCount);
}

TEST(ZfpPeer, OurDecoderReproducesLibzfpStreams) {
    for (const Field& field : fields()) {
        const size_t blocks = field.values.size() / 64;
        for (const Setting& setting : kSettings) {
            SCOPED_TRACE(field.name + " " + setting.name);
            const size_t capacity = blocks * 600 + 64;
            LibZfp peer({}, capacity, setting);
            std::vector<uint64_t> ends;
            for (size_t b = 0; b < blocks; ++b) {
                zfp_encode_block_float_3(peer.stream, field.values.data() + 64 * b);
                ends.push_back(stream_wtell(peer.bits));
            }
            zfp_stream_flush(peer.stream);
            const size_t size = zfp_stream_compressed_size(peer.stream);
            zfp_stream_rewind(peer.stream);
            std::vector<float> expected(64 * blocks);
            for (size_t b = 0; b < blocks; ++b) {
                zfp_decode_block_float_3(peer.stream, expected.data() + 64 * b);
                ASSERT_EQ(stream_rtell(peer.bits), ends[b]);
            }

            QorZfpState s = ourState(peer.buffer.data(), size, setting, false);
            std::vector<float> ours(64 * blocks);
            for (size_t b = 0; b < blocks; ++b) {
                ASSERT_EQ(qorsDecodeZfp444_32f(&s, ours.data() + 64 * b, 16, 64), qorStatusOk) << b;
                ASSERT_EQ(consumedBits(s), ends[b]) << "block " << b;
            }
            EXPECT_EQ(std::memcmp(ours.data(), expected.data(), 4 * ours.size()), 0);
        }
    }
}

// Blocks with NaNs and infinities among ordinary values, and one all NaN.
Field nonFinite() {
    Field f{"non-finite", smoothField(8, 8, 4, 6)};
    f.values[3] = NAN;
    f.values[64 + 10] = INFINITY;
    f.values[128 + 20] = -INFINITY;
    for (int i = 0; i < 64; ++i) f.values[192 + i] = NAN;
    return f;
}

TEST(ZfpPeer, LibzfpDecodesOurStreamsInStep) {
    std::vector<Field> all = fields();
    all.push_back(nonFinite());
    for (const Field& field : all) {
        const size_t blocks = field.values.size() / 64;
        for (const Setting& setting : kSettings) {
            SCOPED_TRACE(field.name + " " + setting.name);
            std::vector<uint8_t> stream(blocks * 600 + 64);
            QorZfpState s = ourState(stream.data(), stream.size(), setting, true);
            std::vector<uint64_t> ends;
            for (size_t b = 0; b < blocks; ++b) {
                ASSERT_EQ(qorsEncodeZfp444_32f(field.values.data() + 64 * b, 16, 64, &s), qorStatusOk);
                uint64_t bits = 0;
                qorsEncodeZfpGetCompressedBitSize_32f(&s, &bits);
                ends.push_back(bits);
            }
            ASSERT_EQ(qorsEncodeZfpFlush_32f(&s), qorStatusOk);
            stream.resize(static_cast<size_t>(s.cursor - s.streamBegin));

            QorZfpState d = ourState(stream.data(), stream.size(), setting, false);
            std::vector<float> ours(64 * blocks);
            for (size_t b = 0; b < blocks; ++b) {
                ASSERT_EQ(qorsDecodeZfp444_32f(&d, ours.data() + 64 * b, 16, 64), qorStatusOk);
                ASSERT_EQ(consumedBits(d), ends[b]);
            }

            LibZfp peer(stream, stream.size() + 64, setting);
            std::vector<float> theirs(64 * blocks);
            for (size_t b = 0; b < blocks; ++b) {
                zfp_decode_block_float_3(peer.stream, theirs.data() + 64 * b);
                ASSERT_EQ(stream_rtell(peer.bits), ends[b]) << "block " << b;
            }
            EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), 4 * ours.size()), 0);

            // The bound holds wherever 30-bit block integers can resolve the tolerance.
            float largest = 0;
            for (float v : field.values) largest = std::fmax(largest, std::fabs(v));
            if (setting.tolerance > 0 && std::ldexp(largest, -24) < setting.tolerance) {
                double worst = 0;
                for (size_t i = 0; i < ours.size(); ++i)
                    worst = std::fmax(worst, std::fabs(static_cast<double>(ours[i]) - field.values[i]));
                EXPECT_LE(worst, setting.tolerance);
            }
        }
    }
}

}  // namespace
