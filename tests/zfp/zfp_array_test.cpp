// The whole-array compressor of formats/ against libzfp's own array functions:
// arrays of any size in three dimensions (and one or two as degenerate three),
// in fixed-rate, fixed-precision and fixed-accuracy modes, both ways; the error
// bound of fixed accuracy; and the completion of partial blocks.
#include <gtest/gtest.h>
#include <zfp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "zfp_array.h"
#include "zfp_test_support.h"

namespace {

using qorzp::formats::ZfpSettings;
using qorzp::test::zfp::noisyField;
using qorzp::test::zfp::smoothField;

struct Shape {
    size_t nx, ny, nz;
};
// The sizes cover whole blocks only (16 = 4 x 4), partial blocks along every axis (13, 7 and 5 are
// not multiples of 4), lengths of 1, a single value, and one sample left over after the last whole
// block (33 = 8 x 4 + 1, 17 = 4 x 4 + 1).
const Shape kShapes[] = {{16, 16, 16}, {13, 7, 5}, {50, 1, 1}, {9, 6, 1}, {1, 1, 1}, {3, 2, 9}, {33, 17, 6}};

struct Mode {
    const char* name;
    ZfpSettings ours;
    // Must put libzfp in the same mode as `ours`; the array tests compare decoded bits, so any
    // difference between the two settings shows up there as a codec mismatch.
    void (*setPeer)(zfp_stream*);
};
// The rate is in bits per value and a 3-D block has 64 values, so rate 6 gives 384 bits a block
// and rate 1.5 gives 96. The dimension passed is 3 for flat shapes too, because PeerArray
// describes each of them as a 3-D field.
const Mode kModes[] = {
    {"rate 6", ZfpSettings::fixedRate(6), [](zfp_stream* z) { zfp_stream_set_rate(z, 6, zfp_type_float, 3, zfp_false); }},
    {"rate 1.5", ZfpSettings::fixedRate(1.5), [](zfp_stream* z) { zfp_stream_set_rate(z, 1.5, zfp_type_float, 3, zfp_false); }},
    {"precision 14", ZfpSettings::fixedPrecision(14), [](zfp_stream* z) { zfp_stream_set_precision(z, 14); }},
    {"accuracy 1e-3", ZfpSettings::fixedAccuracy(1e-3), [](zfp_stream* z) { zfp_stream_set_accuracy(z, 1e-3); }},
};

// libzfp's array coder on a 3-D field of the given shape.
struct PeerArray {
    zfp_field* field;
    zfp_stream* stream;
    bitstream* bits;
    std::vector<uint8_t> buffer;

    PeerArray(float* data, const Shape& s, const Mode& m, std::vector<uint8_t> content, size_t capacity)
        : buffer(std::move(content)) {
        // Resizing comes before stream_open, which keeps the raw data pointer; a later
        // reallocation would leave the bit stream pointing at freed memory. Bytes beyond the given
        // content are zero.
        buffer.resize(capacity);
        field = zfp_field_3d(data, zfp_type_float, s.nx, s.ny, s.nz);
        stream = zfp_stream_open(nullptr);
        m.setPeer(stream);
        bits = stream_open(buffer.data(), buffer.size());
        zfp_stream_set_bit_stream(stream, bits);
        zfp_stream_rewind(stream);
    }
    ~PeerArray() {
        // This frees the description only; the float array stays with the caller and must outlive
        // the peer. Closing the zfp stream likewise leaves the bit stream open, hence the separate
        // stream_close.
        zfp_field_free(field);
        zfp_stream_close(stream);
        stream_close(bits);
    }
};

std::vector<float> fieldFor(const Shape& s, int kind) {
    return kind == 0 ? smoothField(s.nx, s.ny, s.nz, s.nx * 7 + s.nz) : noisyField(s.nx * s.ny * s.nz, s.ny, 100.0f, 4);
}

TEST(ZfpArray, ModesMatchThePeerSettings) {
    for (const Mode& m : kModes) {
        zfp_stream* z = zfp_stream_open(nullptr);
        m.setPeer(z);
        unsigned minBits, maxBits, maxPrec;
        int minExp;
        zfp_stream_params(z, &minBits, &maxBits, &maxPrec, &minExp);
        zfp_stream_close(z);
        // Only the parameter that defines the mode is compared, and the mode is recognised from
        // the settings: a positive tolerance, then equal bit limits, otherwise precision. For
        // 1e-3, log2 is about -9.97, so the expected minExp is -10.
        if (m.ours.tolerance > 0) {
            EXPECT_EQ(minExp, static_cast<int>(std::floor(std::log2(m.ours.tolerance)))) << m.name;
        } else if (m.ours.minBits == m.ours.maxBits) {
            EXPECT_EQ(m.ours.minBits, minBits) << m.name;
            EXPECT_EQ(m.ours.maxBits, maxBits) << m.name;
        } else {
            EXPECT_EQ(m.ours.maxPrec, maxPrec) << m.name;
        }
    }
}

TEST(ZfpArray, LibzfpDecompressesOurArrays) {
    for (const Shape& shape : kShapes)
        for (int kind = 0; kind < 2; ++kind)
            for (const Mode& m : kModes) {
                SCOPED_TRACE(testing::Message() << m.name << " " << shape.nx << "x" << shape.ny << "x" << shape.nz
                                                << " kind " << kind);
                const std::vector<float> data = fieldFor(shape, kind);
                const std::vector<uint8_t> stream =
                    qorzp::formats::zfpCompress(data.data(), shape.nx, shape.ny, shape.nz, m.ours);
                ASSERT_FALSE(stream.empty());
                // Starting from NaN makes a value the decoder never wrote fail the comparison with
                // libzfp's output.
                std::vector<float> ours(data.size(), NAN);
                ASSERT_TRUE(qorzp::formats::zfpDecompress(stream.data(), stream.size(), shape.nx, shape.ny,
                                                          shape.nz, m.ours, ours.data()));
                std::vector<float> theirs(data.size(), NAN);
                // libzfp reads its stream in whole words, so the buffer gets 64 spare bytes after
                // the data.
                PeerArray peer(theirs.data(), shape, m, stream, stream.size() + 64);
                ASSERT_NE(zfp_decompress(peer.stream, peer.field), 0u);
                EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), 4 * ours.size()), 0);
                if (m.ours.tolerance > 0) {
                    for (size_t i = 0; i < data.size(); ++i)
                        ASSERT_LE(std::fabs(ours[i] - data[i]), m.ours.tolerance) << i;
                }
                // A stream cut short is reported, not read past.
                std::vector<uint8_t> cut(stream.begin(), stream.begin() + stream.size() / 2);
                // Halving a stream of more than 16 bytes removes at least 9, more than one 64-bit
                // word. Shorter streams, such as a single block at rate 1.5 with its 96 bits, are
                // left out.
                if (!cut.empty() && stream.size() > 16) {
                    EXPECT_FALSE(qorzp::formats::zfpDecompress(cut.data(), cut.size(), shape.nx, shape.ny, shape.nz,
                                                               m.ours, ours.data()));
                }
            }
}

TEST(ZfpArray, WeDecompressLibzfpArrays) {
    for (const Shape& shape : kShapes)
        for (int kind = 0; kind < 2; ++kind)
            for (const Mode& m : kModes) {
                SCOPED_TRACE(testing::Message() << m.name << " " << shape.nx << "x" << shape.ny << "x" << shape.nz
                                                << " kind " << kind);
                std::vector<float> data = fieldFor(shape, kind);
                // A partial block is coded as 64 values however few are real, so the capacity has
                // a fixed 1024 bytes on top of 8 per value.
                PeerArray peer(data.data(), shape, m, {}, data.size() * 8 + 1024);
                const size_t size = zfp_compress(peer.stream, peer.field);
                ASSERT_NE(size, 0u);
                std::vector<float> theirs(data.size(), NAN);
                // The field is pointed at a fresh array so that decoding does not overwrite the
                // input, and the stream is rewound because compression left it at its end.
                zfp_field_set_pointer(peer.field, theirs.data());
                zfp_stream_rewind(peer.stream);
                ASSERT_NE(zfp_decompress(peer.stream, peer.field), 0u);
                std::vector<float> ours(data.size(), NAN);
                // Our decoder gets the exact compressed size, not the buffer's capacity, so it has
                // to finish without spare bytes.
                ASSERT_TRUE(qorzp::formats::zfpDecompress(peer.buffer.data(), size, shape.nx, shape.ny, shape.nz,
                                                          m.ours, ours.data()));
                // The reference is libzfp's decoded output rather than the input, since these
                // modes are lossy.
                EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), 4 * ours.size()), 0);
            }
}

TEST(ZfpArray, PartialBlocksAreCompletedByMirroring) {
    // One row along x of each length; y and z of length 1 repeat it.
    struct Case {
        size_t n;
        float expected[4];
    } cases[] = {{1, {1, 1, 1, 1}}, {2, {1, 2, 2, 1}}, {3, {1, 2, 3, 1}}, {4, {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        // The row always holds four values while c.n says how many belong to the array, so a read
        // beyond c.n would bring a wrong value into the block.
        const float row[4] = {1, 2, 3, 4};
        float block[64];
        qorzp::formats::zfpGatherBlock(row, c.n, 1, 1, 0, 0, 0, block);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], c.expected[i % 4]) << c.n << " " << i;
    }
    // Along y and z the same rule: a 1x2x3 array.
    const float column[6] = {1, 2, 10, 20, 100, 200};  // (y, z): y fastest
    float block[64];
    qorzp::formats::zfpGatherBlock(column, 1, 2, 3, 0, 0, 0, block);
    // Source index for each position in the block: a missing 1 takes 0, a missing 2 takes 1 and a
    // missing 3 takes 0. At y = 2, z = 2 this gives column[2 * 2 + 1], which is 200.
    const float ys[4] = {0, 1, 1, 0};
    const float zs[4] = {0, 1, 2, 0};
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(block[x + 4 * y + 16 * z], column[static_cast<int>(zs[z]) * 2 + static_cast<int>(ys[y])]);
}

TEST(ZfpArray, FixedRateSizeIsExact) {
    const Shape shape{13, 7, 5};  // 4 x 2 x 2 blocks
    const std::vector<float> data = fieldFor(shape, 1);
    const std::vector<uint8_t> stream =
        qorzp::formats::zfpCompress(data.data(), shape.nx, shape.ny, shape.nz, ZfpSettings::fixedRate(4));
    // Each block takes 4 x 64 = 256 bits even when partly filled, so 16 blocks make 512 bytes,
    // with no header.
    EXPECT_EQ(stream.size(), 16u * 256 / 8);
}

}  // namespace
