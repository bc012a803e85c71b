// The LZ4 frame writer and reader in formats/: round trips under every option,
// the lz4 program reading our files and we reading its files (independent and
// linked blocks, high-compression levels, concatenated and skippable frames),
// any split of the input and output pieces, and the errors a damaged file gets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lz4_frame.h"
#include "support/test_data.h"

namespace {

namespace lz4frame = qorzp::formats::lz4frame;
using Bytes = std::vector<uint8_t>;

std::string tempPath(const std::string& name) { return std::string(QORZP_TEST_TMPDIR) + "/frame_" + name; }

void writeFile(const std::string& path, const Bytes& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

int run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

Bytes sample() {
    Bytes all;
    for (const auto& s : qorzp::test::corpus()) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    const Bytes noise = qorzp::test::randomBytes(300000, 17);  // stored blocks
    all.insert(all.end(), noise.begin(), noise.end());
    return all;
}

Bytes compress(const Bytes& data, const lz4frame::WriteOptions& o) {
    Bytes file;
    std::string error;
    EXPECT_TRUE(lz4frame::compress(data.data(), data.size(), o, &file, &error)) << error;
    return file;
}

Bytes decompress(const Bytes& file) {
    Bytes out;
    std::string error;
    EXPECT_TRUE(lz4frame::decompress(file.data(), file.size(), &out, &error)) << error;
    return out;
}

struct Variant {
    const char* name;
    lz4frame::WriteOptions options;
};

const Variant kVariants[] = {
    {"default", {}},
    {"64k_all_checksums_size", {4, true, true, true, 1}},
    {"256k_no_checksum", {5, false, false, false, 1}},
    {"1m_accel8", {6, true, false, true, 8}},
    {"linked", {7, true, false, false, 1, true, 0}},
    {"linked_64k_checksums", {4, true, true, true, 1, true, 0}},
    {"hc1", {5, true, false, false, 1, false, 1}},
    {"hc9_linked_64k", {4, true, false, false, 1, true, 9}},
    {"hc12_linked_4m", {7, true, false, false, 1, true, 12}},
};

}  // namespace

TEST(Lz4Frame, RoundTripAndLz4ReadsOurFiles) {
    const Bytes data = sample();
    for (const Variant& v : kVariants) {
        const Bytes file = compress(data, v.options);
        EXPECT_TRUE(decompress(file) == data) << v.name;
        const std::string path = tempPath(std::string("ours_") + v.name + ".lz4");
        writeFile(path, file);
        ASSERT_EQ(run("lz4 -d -f -q " + path + " " + path + ".out"), 0) << v.name;
        EXPECT_TRUE(qorzp::test::readFile(path + ".out") == data) << v.name;
        // And lz4 finds nothing wrong with the checksums.
        EXPECT_EQ(run("lz4 -t -q " + path), 0) << v.name;
    }
    // Linked blocks and high compression pay off on text.
    const Bytes text = qorzp::test::textLike(400000, 21);
    lz4frame::WriteOptions small;
    small.blockSizeId = 4;
    lz4frame::WriteOptions linked = small;
    linked.linkedBlocks = true;
    lz4frame::WriteOptions hc = linked;
    hc.hcLevel = 9;
    const size_t independent = compress(text, small).size();
    const size_t chained = compress(text, linked).size();
    EXPECT_LT(chained, independent);
    EXPECT_LT(compress(text, hc).size(), chained);
    // Empty content: header, end mark, checksum.
    const Bytes empty = compress({}, {});
    EXPECT_TRUE(decompress(empty).empty());
    writeFile(tempPath("empty.lz4"), empty);
    EXPECT_EQ(run("lz4 -t -q " + tempPath("empty.lz4")), 0);
}

TEST(Lz4Frame, WeReadFilesOfTheLz4Program) {
    const Bytes data = sample();
    const std::string in = tempPath("input.bin");
    writeFile(in, data);
    // Independent and linked blocks, every block size, block checksums, the
    // content size, no content checksum, and high-compression levels.
    const char* const flagSets[] = {"-1", "-9", "-12 -BD", "-BD -B4", "-B5 -BX", "--content-size -B6", "--no-frame-crc",
                                    "-3 -BD -BX -B4"};
    int i = 0;
    for (const char* flags : flagSets) {
        const std::string out = tempPath("theirs" + std::to_string(i++) + ".lz4");
        ASSERT_EQ(run(std::string("lz4 -f -q ") + flags + " " + in + " " + out), 0) << flags;
        EXPECT_TRUE(decompress(qorzp::test::readFile(out)) == data) << flags;
    }
    // Two frames one after the other, with a skippable frame between them.
    const Bytes first = qorzp::test::readFile(tempPath("theirs0.lz4"));
    Bytes joined = first;
    const uint8_t skippable[] = {0x5A, 0x2A, 0x4D, 0x18, 3, 0, 0, 0, 'x', 'y', 'z'};
    joined.insert(joined.end(), std::begin(skippable), std::end(skippable));
    joined.insert(joined.end(), first.begin(), first.end());
    Bytes twice = data;
    twice.insert(twice.end(), data.begin(), data.end());
    EXPECT_TRUE(decompress(joined) == twice);
}

TEST(Lz4Frame, WeReadLegacyFilesOfTheLz4Program) {
    // Over 8 MiB, so the legacy layout needs a second block; then a legacy
    // file followed by a current frame, read in pieces of every few sizes.
    Bytes data = sample();
    while (data.size() < (9u << 20)) data.insert(data.end(), data.begin(), data.begin() + std::min<size_t>(data.size(), 1u << 20));
    const std::string in = tempPath("legacy_input.bin");
    const std::string out = tempPath("legacy.lz4");
    writeFile(in, data);
    ASSERT_EQ(run("lz4 -l -f -q " + in + " " + out), 0);
    const Bytes legacy = qorzp::test::readFile(out);
    EXPECT_TRUE(decompress(legacy) == data);

    const Bytes small = qorzp::test::textLike(100000, 8);
    Bytes joined = legacy;
    const Bytes current = compress(small, {});
    joined.insert(joined.end(), current.begin(), current.end());
    Bytes expected = data;
    expected.insert(expected.end(), small.begin(), small.end());
    for (size_t piece : {size_t{1} << 20, size_t{4093}}) {
        lz4frame::FrameReader r;
        Bytes got;
        for (size_t pos = 0; pos < joined.size(); pos += piece)
            ASSERT_NE(r.feed(joined.data() + pos, std::min(piece, joined.size() - pos), got), lz4frame::ReadStatus::Error)
                << r.error();
        EXPECT_EQ(r.finish(), lz4frame::ReadStatus::End) << r.error();
        EXPECT_TRUE(got == expected) << piece;
    }
    // A legacy file cut inside a block is truncated; a damaged size is an error.
    Bytes out2;
    std::string error;
    EXPECT_FALSE(lz4frame::decompress(legacy.data(), legacy.size() - 1, &out2, &error));
    EXPECT_EQ(error, "truncated input");
    Bytes bad = legacy;
    bad[7] = 0x7F;
    EXPECT_FALSE(lz4frame::decompress(bad.data(), bad.size(), &out2, &error));
    EXPECT_EQ(error, "corrupt LZ4 block");
}

TEST(Lz4Frame, AnySplitGivesTheSameResult) {
    const Bytes data = qorzp::test::textLike(300000, 5);
    lz4frame::WriteOptions o;
    o.blockSizeId = 4;
    o.blockChecksums = true;
    const Bytes whole = compress(data, o);
    qorzp::test::Rng rng(99);
    for (int round = 0; round < 4; ++round) {
        // Writer fed in pieces.
        lz4frame::FrameWriter w(o);
        Bytes file;
        for (size_t pos = 0; pos < data.size();) {
            const size_t n = std::min<size_t>(data.size() - pos, rng.piece(100000));
            ASSERT_TRUE(w.write(data.data() + pos, n, file));
            pos += n;
        }
        ASSERT_TRUE(w.finish(file));
        EXPECT_TRUE(file == whole);
        // Reader fed in pieces.
        lz4frame::FrameReader r;
        Bytes out;
        lz4frame::ReadStatus s = lz4frame::ReadStatus::NeedMore;
        for (size_t pos = 0; pos < file.size();) {
            const size_t n = std::min<size_t>(file.size() - pos, rng.piece(20000));
            s = r.feed(file.data() + pos, n, out);
            ASSERT_NE(s, lz4frame::ReadStatus::Error) << r.error();
            pos += n;
        }
        EXPECT_EQ(s, lz4frame::ReadStatus::End);
        EXPECT_EQ(r.finish(), lz4frame::ReadStatus::End);
        EXPECT_TRUE(out == data);
    }
}

TEST(Lz4Frame, DamagedFilesAreErrors) {
    const Bytes data = qorzp::test::textLike(200000, 6);
    lz4frame::WriteOptions o;
    o.blockSizeId = 4;
    const Bytes file = compress(data, o);
    const auto expectError = [](const Bytes& f, const std::string& message) {
        Bytes out;
        std::string error;
        EXPECT_FALSE(lz4frame::decompress(f.data(), f.size(), &out, &error)) << message;
        EXPECT_EQ(error, message);
    };
    Bytes bad = file;
    bad[0] ^= 1;
    expectError(bad, "not an LZ4 frame (bad magic number)");
    bad = file;
    bad[4] ^= 0x10;  // turn block checksums on
    expectError(bad, "frame header checksum mismatch");
    bad = file;
    bad[6] ^= 0xFF;
    expectError(bad, "frame header checksum mismatch");
    expectError(Bytes(file.begin(), file.end() - 1), "truncated input");
    expectError(Bytes(file.begin(), file.begin() + 5), "truncated input");
    expectError({}, "empty input");
    bad = file;
    bad[bad.size() - 1] ^= 0x40;
    expectError(bad, "content checksum mismatch");
    // A literal byte changed inside the first block: the block still decodes,
    // the content checksum catches it.
    bad = file;
    bad[20] ^= 0x01;
    Bytes out;
    std::string error;
    EXPECT_FALSE(lz4frame::decompress(bad.data(), bad.size(), &out, &error));
    // A block size beyond the frame's maximum.
    bad = file;
    bad[7 + 2] = 0x7F;
    expectError(bad, "block larger than the frame's block size");
    // Bad options are reported by the writer.
    lz4frame::WriteOptions wrong;
    wrong.blockSizeId = 3;
    Bytes sink;
    EXPECT_FALSE(lz4frame::compress(data.data(), 10, wrong, &sink, &error));
    EXPECT_EQ(error, "block size id must be 4 to 7");
}
