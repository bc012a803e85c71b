// The formats/ decompressor (and through it qorsInflate_8u and
// qorsInflateBuildHuffTable) against streams the peers wrote: zlib at every
// level, strategy and window size, libdeflate at every level, raw, zlib and gzip,
// on the corpus and generated data. One-call results must equal the input, and
// so must results under random splits of input and output down to single bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "inflate.h"
#include "peer_streams.h"
#include "support/test_data.h"

namespace {

using qorzp::formats::Container;
using qorzp::formats::Decompressor;
using qorzp::formats::InflateStatus;
using qorzp::test::Rng;

// Decodes `stream` feeding input and taking output in random pieces.
std::vector<uint8_t> decodeSplit(Container c, const std::vector<uint8_t>& stream, Rng& rng, int64_t maxPiece,
                                 std::string* error = nullptr) {
    Decompressor d(c);
    std::vector<uint8_t> out;
    // Rng::piece may return up to 16 even for a smaller maximum.
    std::vector<uint8_t> buf(static_cast<size_t>(std::max<int64_t>(maxPiece, 16)));
    size_t pos = 0;
    auto call = [&](size_t inPiece) {
        const uint8_t* in = stream.data() + pos;
        size_t inLen = inPiece;
        uint8_t* o = buf.data();
        size_t outLen = static_cast<size_t>(rng.piece(maxPiece));
        const InflateStatus st = d.feed(in, inLen, o, outLen);
        out.insert(out.end(), buf.data(), o);
        pos += inPiece - inLen;
        return std::make_pair(st, o != buf.data() || inLen != inPiece);
    };
    while (pos < stream.size()) {
        if (call(std::min<size_t>(stream.size() - pos, static_cast<size_t>(rng.piece(maxPiece)))).first ==
            InflateStatus::Error) {
            if (error) *error = d.error();
            return out;
        }
    }
    // Drain what is still held, with empty input.
    for (int idle = 0; idle < 4;) {
        const auto [st, progress] = call(0);
        if (st == InflateStatus::Error) {
            if (error) *error = d.error();
            return out;
        }
        idle = progress ? 0 : idle + 1;
    }
    if (d.finish() == InflateStatus::Error && error) *error = d.error();
    return out;
}

std::vector<uint8_t> decodeWhole(Container c, const std::vector<uint8_t>& stream, std::string* error = nullptr) {
    std::vector<uint8_t> out;
    std::string e;
    if (!qorzp::formats::decompress(c, stream.data(), stream.size(), out, &e) && error) *error = e;
    return out;
}

const char* name(Container c) { return c == Container::Raw ? "raw" : c == Container::Zlib ? "zlib" : "gzip"; }

TEST(InflatePeers, ZlibEveryLevelOnCorpus) {
    for (const auto& sample : qorzp::test::corpus()) {
        for (int level = 1; level <= 9; ++level) {
            const auto stream = qorzp::test::zlibCompress(sample.bytes, Container::Zlib, level);
            std::string error;
            ASSERT_EQ(decodeWhole(Container::Zlib, stream, &error), sample.bytes) << sample.name << " level " << level;
            ASSERT_EQ(error, "");
        }
    }
}

TEST(InflatePeers, LibdeflateEveryLevelOnCorpus) {
    for (const auto& sample : qorzp::test::corpus()) {
        for (int level = 1; level <= 12; ++level) {
            for (Container c : {Container::Raw, Container::Gzip}) {
                const auto stream = qorzp::test::libdeflateCompress(sample.bytes, c, level);
                std::string error;
                ASSERT_EQ(decodeWhole(c, stream, &error), sample.bytes) << sample.name << " level " << level << " " << name(c);
                ASSERT_EQ(error, "");
            }
        }
    }
}

TEST(InflatePeers, ZlibStrategiesAndWindowSizes) {
    const auto samples = qorzp::test::generatedSamples(50000);
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (const auto& sample : samples) {
        for (int strategy : strategies) {
            for (int windowBits = 9; windowBits <= 15; ++windowBits) {
                for (int level : {1, 6, 9}) {
                    for (Container c : {Container::Raw, Container::Zlib, Container::Gzip}) {
                        const auto stream = qorzp::test::zlibCompress(sample.bytes, c, level, strategy, windowBits);
                        std::string error;
                        ASSERT_EQ(decodeWhole(c, stream, &error), sample.bytes)
                            << sample.name << " strategy " << strategy << " wbits " << windowBits << " level " << level
                            << " " << name(c);
                        ASSERT_EQ(error, "");
                    }
                }
            }
        }
    }
}

TEST(InflatePeers, RandomSplitsDownToSingleBytes) {
    Rng rng(20240601);
    const auto& corpus = qorzp::test::corpus();
    int round = 0;
    for (const auto& sample : corpus) {
        // Prefixes keep the byte-at-a-time runs quick while crossing the 32 KiB
        // window boundary.
        const size_t n = std::min<size_t>(sample.bytes.size(), 90000);
        const std::vector<uint8_t> data(sample.bytes.begin(), sample.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        const Container c = static_cast<Container>(round % 3);
        const int level = 1 + round % 9;
        for (const auto& stream : {qorzp::test::zlibCompress(data, c, level),
                                   qorzp::test::libdeflateCompress(data, c, 1 + (round * 5) % 12),
                                   qorzp::test::zlibCompress(data, c, level, Z_FIXED)}) {
            for (int64_t maxPiece : {1, 7, 300, 70000}) {
                std::string error;
                ASSERT_EQ(decodeSplit(c, stream, rng, maxPiece, &error), data)
                    << sample.name << " " << name(c) << " max piece " << maxPiece;
                ASSERT_EQ(error, "") << sample.name;
            }
        }
        ++round;
    }
}

TEST(InflatePeers, GzipProgramFilesDecode) {
    // Files written by the gzip program itself, with a stored name, from every
    // level; and two members concatenated as `cat a.gz b.gz` makes them.
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp ? tmp : "/tmp") + "/qorzp_inflate_gzip_" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    const auto data = qorzp::test::textLike(150000, 7);
    {
        FILE* f = std::fopen((dir + "/input.txt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    for (int level : {1, 6, 9}) {
        const std::string cmd = "gzip -" + std::to_string(level) + " -c " + dir + "/input.txt > " + dir + "/out.gz";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const auto file = qorzp::test::readFile(dir + "/out.gz");
        std::string error;
        ASSERT_EQ(decodeWhole(Container::Gzip, file, &error), data) << "gzip -" << level;
        ASSERT_EQ(error, "");
    }
    ASSERT_EQ(std::system(("gzip -c " + dir + "/input.txt > " + dir + "/a.gz && gzip -1 -c " + dir +
                           "/input.txt > " + dir + "/b.gz && cat " + dir + "/a.gz " + dir + "/b.gz > " + dir + "/ab.gz")
                              .c_str()),
              0);
    auto twice = data;
    twice.insert(twice.end(), data.begin(), data.end());
    Rng rng(5);
    std::string error;
    EXPECT_EQ(decodeSplit(Container::Gzip, qorzp::test::readFile(dir + "/ab.gz"), rng, 1000, &error), twice);
    EXPECT_EQ(error, "");
    std::system(("rm -rf " + dir).c_str());
}

TEST(InflatePeers, WholeBufferGzipTakesTheTrailerSizeAsAHintOnly) {
    // decompress() sizes its output from the last member's length field: exact
    // for one member, far too small when a short member follows a long one, and
    // absurd when the field is damaged (then the length check reports it).
    const auto data = qorzp::test::textLike(300000, 11);
    const std::vector<uint8_t> tail(10, 'x');
    auto two = qorzp::test::zlibCompress(data, Container::Gzip, 6);
    const auto second = qorzp::test::zlibCompress(tail, Container::Gzip, 6);
    two.insert(two.end(), second.begin(), second.end());
    auto both = data;
    both.insert(both.end(), tail.begin(), tail.end());
    std::string error;
    EXPECT_EQ(decodeWhole(Container::Gzip, qorzp::test::zlibCompress(data, Container::Gzip, 6), &error), data);
    EXPECT_EQ(decodeWhole(Container::Gzip, two, &error), both);
    EXPECT_EQ(error, "");
    auto damaged = qorzp::test::zlibCompress(data, Container::Gzip, 6);
    std::fill(damaged.end() - 4, damaged.end(), uint8_t{0xFF});
    EXPECT_EQ(decodeWhole(Container::Gzip, damaged, &error), data);
    EXPECT_NE(error.find("length"), std::string::npos) << error;
}

TEST(InflateTruncation, NullEmptyInputInsideABlockWaitsForMore) {
    // A host that has no more input calls feed() with a null pointer and no
    // length (as the tool does before finish()). Inside a Huffman block that must
    // still mean "no input yet", so finish() reports the truncation.
    const auto data = qorzp::test::textLike(60000, 3);
    for (const Container c : {Container::Raw, Container::Zlib, Container::Gzip}) {
        const auto stream = qorzp::test::zlibCompress(data, c, 6);
        Decompressor d(c);
        std::vector<uint8_t> buf(1 << 17);
        const uint8_t* in = stream.data();
        size_t inLen = stream.size() / 2;
        uint8_t* o = buf.data();
        size_t outLen = buf.size();
        ASSERT_EQ(d.feed(in, inLen, o, outLen), InflateStatus::Ok) << name(c);
        ASSERT_EQ(inLen, 0u);
        const uint8_t* none = nullptr;
        size_t noneLen = 0;
        o = buf.data();
        outLen = buf.size();
        EXPECT_EQ(d.feed(none, noneLen, o, outLen), InflateStatus::Ok) << name(c) << ": " << d.error();
        EXPECT_EQ(d.finish(), InflateStatus::Error);
        EXPECT_NE(d.error().find("truncated"), std::string::npos) << name(c) << ": " << d.error();
    }
}

}  // namespace
