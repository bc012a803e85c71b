// The Deflate / zlib / gzip compressor of formats/ against the peers: every
// level on the corpus and generated data decodes exactly with zlib, with
// our own Inflate and with the gzip program, any split of the input gives the same bytes, preset
// dictionaries are honoured, and incompressible data costs only stored-block
// framing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "deflate_compress.h"
#include "inflate.h"
#include "support/test_data.h"
#include "zlib_oracle.h"

namespace {

using qorzp::formats::DeflateCompressor;
using qorzp::formats::DeflateContainer;
using qorzp::formats::deflateCompress;
using qorzp::test::Rng;
using qorzp::test::zlibInflate;

// Together with kLazyLevels this covers levels 0 to 29 once each: a last digit of 0 to 4 is here,
// 5 to 9 there. A new level must be added to one of the lists to be tried on the full sample set.
constexpr int kGreedyLevels[] = {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24};
constexpr int kLazyLevels[] = {5, 6, 7, 8, 9, 15, 16, 17, 18, 19, 25, 26, 27, 28, 29};

// The window argument in zlib's own convention: a 15-bit (32 KiB) window, negated for a raw stream
// with no header or trailer, and with 16 added for gzip, hence 31.
int windowBitsOf(DeflateContainer c) {
    return c == DeflateContainer::raw ? -15 : c == DeflateContainer::zlib ? 15 : 31;
}

// Adds edge cases to the corpus and generated data: no input at all, a single byte, a very short
// text and one long run of the same byte.
std::vector<qorzp::test::Sample> samples() {
    std::vector<qorzp::test::Sample> all = qorzp::test::corpus();
    for (auto& s : qorzp::test::generatedSamples(150000)) all.push_back(std::move(s));
    all.push_back({"empty", {}});
    all.push_back({"one byte", {42}});
    all.push_back({"lookahead", qorzp::test::textLike(261, 3)});
    all.push_back({"one run", std::vector<uint8_t>(100000, 'a')});
    return all;
}

// Compresses once and decodes the result with two independent decoders, so an error shared by our
// compressor and our Inflate is still caught by zlib. A failed ASSERT returns only from this
// helper; the calling test carries on with its next sample or level.
void expectRoundTrip(const std::vector<uint8_t>& data, int level, DeflateContainer container,
                     const std::string& what) {
    const std::vector<uint8_t> packed = deflateCompress(data.data(), data.size(), level, container);
    std::vector<uint8_t> unpacked;
    ASSERT_TRUE(zlibInflate(packed, windowBitsOf(container), unpacked)) << what << " level " << level;
    // Sizes are compared first so that a mismatch prints two numbers. The contents go through
    // EXPECT_TRUE so that a failure does not dump whole buffers.
    ASSERT_EQ(unpacked.size(), data.size()) << what << " level " << level;
    EXPECT_TRUE(unpacked == data) << what << " level " << level;
    std::vector<uint8_t> ours;
    std::string error;
    // The compressor and Inflate have separate container enums, so the value is translated here; a
    // new container needs a branch here and in windowBitsOf.
    const auto c = container == DeflateContainer::raw    ? qorzp::formats::Container::Raw
                   : container == DeflateContainer::zlib ? qorzp::formats::Container::Zlib
                                                         : qorzp::formats::Container::Gzip;
    ASSERT_TRUE(qorzp::formats::decompress(c, packed.data(), packed.size(), ours, &error))
        << what << " level " << level << ": " << error;
    EXPECT_TRUE(ours == data) << "our Inflate differs: " << what << " level " << level;
}

TEST(DeflateCompressor, EveryGreedyLevelDecodesWithZlib) {
    const auto all = samples();
    for (int level : kGreedyLevels)
        for (const auto& s : all) expectRoundTrip(s.bytes, level, DeflateContainer::zlib, s.name);
}

TEST(DeflateCompressor, EveryLazyLevelDecodesWithZlib) {
    const auto all = samples();
    for (int level : kLazyLevels)
        for (const auto& s : all) expectRoundTrip(s.bytes, level, DeflateContainer::zlib, s.name);
}

TEST(DeflateCompressor, FastestModeDecodesWithZlib) {
    const auto all = samples();
    // The level-list tests above use the zlib container only; this mode runs the full sample set
    // through all three.
    for (DeflateContainer c : {DeflateContainer::raw, DeflateContainer::zlib, DeflateContainer::gzip})
        for (const auto& s : all) expectRoundTrip(s.bytes, DeflateCompressor::kFastest, c, s.name);
}

TEST(DeflateCompressor, EveryLevelAndContainerDecodesWithZlib) {
    const std::vector<uint8_t> text = qorzp::test::textLike(120000, 11);
    // One text sample through 30 levels and 3 containers, 90 round trips, in place of the far
    // larger product with every sample.
    for (int level = 0; level <= 29; ++level)
        for (DeflateContainer c : {DeflateContainer::raw, DeflateContainer::zlib, DeflateContainer::gzip})
            expectRoundTrip(text, level, c, "text");
}

TEST(DeflateCompressor, GzipProgramReadsOurFiles) {
    // The process id keeps test runs going on at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("qorzp_deflate_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t>& data = qorzp::test::corpus().front().bytes;
    for (int level : {0, 1, 4, 6, 9, 11, 14, 19, 21, 24, 29, DeflateCompressor::kFastest}) {
        const auto packed = deflateCompress(data.data(), data.size(), level, DeflateContainer::gzip);
        const auto path = dir / ("file" + std::to_string(level) + ".gz");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before gzip opens the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(packed.data()),
                                                    static_cast<std::streamsize>(packed.size()));
        // gzip -t checks the file without writing data, and && runs the decoding only if that
        // passes. The quotes keep a temporary path with spaces in one piece.
        const std::string cmd = "gzip -t '" + path.string() + "' && gzip -dc '" + path.string() + "'";
        FILE* pipe = popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::vector<uint8_t> out;
        uint8_t buf[1 << 16];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) out.insert(out.end(), buf, buf + got);
        // The status is that of the shell command, so it is zero only when both gzip runs
        // succeeded.
        EXPECT_EQ(pclose(pipe), 0) << "gzip rejected level " << level;
        EXPECT_TRUE(out == data) << "gzip output differs at level " << level;
    }
    std::filesystem::remove_all(dir);
}

// The compressor must not let call boundaries affect its parse or block cuts. The reference is a
// one-call compression of 150000 text-like bytes followed by 100000 binary-like ones, and the
// comparison covers the gzip framing too.
TEST(DeflateCompressor, AnySplitOfTheInputGivesTheSameBytes) {
    std::vector<uint8_t> data = qorzp::test::textLike(150000, 8);
    const auto bin = qorzp::test::binaryLike(100000, 9);
    data.insert(data.end(), bin.begin(), bin.end());
    for (int level : {0, 1, 4, 6, 12, 20, 24, 29, DeflateCompressor::kFastest}) {
        const auto whole = deflateCompress(data.data(), data.size(), level, DeflateContainer::gzip);
        for (uint64_t seed = 1; seed <= 3; ++seed) {
            // The seed is fixed by level and round, for example 206 for level 6 and seed 2, so a
            // failing split can be repeated.
            Rng rng(seed * 100 + static_cast<uint64_t>(level));
            DeflateCompressor z(level, DeflateContainer::gzip);
            std::vector<uint8_t> out;
            size_t done = 0;
            while (done < data.size()) {
                // The last piece is cut down to what is left, so the loop ends exactly at the end
                // of the data.
                const size_t piece = std::min<size_t>(data.size() - done, static_cast<size_t>(rng.piece(90000)));
                z.feed(data.data() + done, piece, out);
                done += piece;
            }
            z.finish(out);
            EXPECT_TRUE(out == whole) << "level " << level << " seed " << seed;
        }
    }
}

TEST(DeflateCompressor, TinyBlocksCutBySymbolRoom) {
    const std::vector<uint8_t> data = qorzp::test::textLike(20000, 5);
    for (int32_t room : {1, 2, 7, 300}) {
        for (int level : {0, 1, 14, 6, 29}) {
            DeflateCompressor z(level, DeflateContainer::raw);
            // The limit is set before any input is fed, so it applies from the first block. Very
            // small values force a great many block boundaries, including ones right after a
            // match.
            z.setBlockSymbols(room);
            std::vector<uint8_t> out;
            z.feed(data.data(), data.size(), out);
            z.finish(out);
            std::vector<uint8_t> back;
            // A raw stream carries no checksum, so a successful decode alone says little; the
            // comparison with the input is what proves the contents.
            ASSERT_TRUE(zlibInflate(out, -15, back)) << "room " << room << " level " << level;
            EXPECT_TRUE(back == data) << "room " << room << " level " << level;
            std::vector<uint8_t> ours;
            ASSERT_TRUE(qorzp::formats::decompress(qorzp::formats::Container::Raw, out.data(), out.size(), ours));
            EXPECT_TRUE(ours == data) << "our Inflate, room " << room << " level " << level;
        }
    }
}

TEST(DeflateCompressor, PresetDictionary) {
    // Random bytes compress only through the dictionary: it is the first 40000
    // bytes, the data starts 20000 bytes in, so the data's first 20000 bytes lie
    // in the dictionary's last 32 KiB (the only part a stream can refer to).
    const std::vector<uint8_t> text = qorzp::test::randomBytes(100000, 21);
    const std::vector<uint8_t> dictionary(text.begin(), text.begin() + 40000);
    // Byte i of the data equals dictionary byte 20000 + i, so with the whole 40000-byte dictionary
    // the match distance is 40000 - 20000 = 20000, within Deflate's 32768 limit.
    const std::vector<uint8_t> data(text.begin() + 20000, text.end());
    for (int level : {0, 1, 4, 6, 11, 24, 29, DeflateCompressor::kFastest}) {
        for (size_t dictSize : {size_t{3}, size_t{200}, size_t{5000}, dictionary.size()}) {
            // Shorter dictionaries are taken from the end, which keeps that distance at 20000:
            // with 5000 bytes, the matching data starts 15000 bytes in. Three bytes is the
            // shortest match Deflate can code.
            const std::vector<uint8_t> dict(dictionary.end() - static_cast<std::ptrdiff_t>(dictSize),
                                            dictionary.end());
            // Gzip is left out because its format has no way to name a preset dictionary; the last
            // check of this test expects the constructor to refuse it.
            for (DeflateContainer c : {DeflateContainer::raw, DeflateContainer::zlib}) {
                const auto packed = deflateCompress(data.data(), data.size(), level, c, dict.data(), dict.size());
                std::vector<uint8_t> back;
                ASSERT_TRUE(zlibInflate(packed, windowBitsOf(c), back, &dict))
                    << "level " << level << " dictionary " << dictSize;
                EXPECT_TRUE(back == data) << "level " << level << " dictionary " << dictSize;
            }
        }
        const auto without = deflateCompress(data.data(), 30000, level, DeflateContainer::zlib);
        const auto with = deflateCompress(data.data(), 30000, level, DeflateContainer::zlib, dictionary.data(),
                                          dictionary.size());
        // Of these 30000 bytes the first 20000 are in the dictionary and the other 10000 are
        // random, so about a third must remain. The limit of three quarters leaves room for weaker
        // levels but fails if the dictionary is ignored.
        EXPECT_LT(with.size(), without.size() * 3 / 4) << "dictionary unused at level " << level;
        // The second byte of a zlib stream is its flag byte, and bit 5 announces a preset
        // dictionary.
        EXPECT_EQ(with[1] & 0x20, 0x20) << "FDICT not set";
    }
    EXPECT_THROW(DeflateCompressor(1, DeflateContainer::gzip, dictionary.data(), 10), std::invalid_argument);
}

TEST(DeflateCompressor, PiecesEndedAtSyncPointsJoinIntoOneStream) {
    // Data whose make-up changes from piece to piece (so the fastest mode ends
    // blocks and starts new ones) is cut into two pieces; the first ends at a
    // byte boundary with no final block, the second continues with the first's
    // last 32 KiB as its dictionary. Joined, they are one stream.
    std::vector<uint8_t> data = qorzp::test::textLike(150000, 4);
    for (const auto& piece : {qorzp::test::binaryLike(90000, 5), qorzp::test::randomBytes(70000, 6),
                              qorzp::test::textLike(100000, 7)})
        data.insert(data.end(), piece.begin(), piece.end());
    // The text ends at 150000 and the binary-like piece at 240000, so the cut falls inside the
    // latter, away from a change of content.
    const size_t cut = 230000;
    for (int level : {1, 6, DeflateCompressor::kFastest}) {
        DeflateCompressor first(level, DeflateContainer::raw);
        std::vector<uint8_t> joined;
        first.feed(data.data(), cut, joined);
        // The second compressor appends whole bytes to the same vector, so the first must leave no
        // partial byte and no final-block mark, at which a decoder would stop.
        first.finishAtByteBoundary(joined);
        // The dictionary is the 32768 bytes just before the cut, exactly what a decoder's window
        // holds there, so matches reaching across the join resolve correctly.
        DeflateCompressor second(level, DeflateContainer::raw, data.data() + cut - 32768, 32768);
        second.feed(data.data() + cut, data.size() - cut, joined);
        second.finish(joined);
        std::vector<uint8_t> back;
        ASSERT_TRUE(zlibInflate(joined, -15, back)) << "level " << level;
        EXPECT_TRUE(back == data) << "level " << level;
    }
}

TEST(DeflateCompressor, IncompressibleDataCostsOnlyStoredFraming) {
    const std::vector<uint8_t> noise = qorzp::test::randomBytes(300000, 9);
    for (int level : {0, 1, 24}) {
        const auto packed = deflateCompress(noise.data(), noise.size(), level, DeflateContainer::raw);
        // A block holds at most 32768 symbols, here as many bytes: each costs one
        // stored piece, five bytes of framing and at most one of padding.
        EXPECT_LE(packed.size(), noise.size() + 6 * (noise.size() / 32768 + 1) + 2)
            << "level " << level;
        expectRoundTrip(noise, level, DeflateContainer::raw, "noise");
    }
}

TEST(DeflateCompressor, RejectsBadUse) {
    // 29 is the highest numbered level, so 30 is the first value past the range.
    EXPECT_THROW(DeflateCompressor(30), std::invalid_argument);
    EXPECT_THROW(DeflateCompressor(-2), std::invalid_argument);
    DeflateCompressor z(1);
    std::vector<uint8_t> out;
    z.finish(out);
    // The finished stream has already put bytes into out, so the pointer and length are valid and
    // only the call order can cause the exception.
    EXPECT_THROW(z.feed(out.data(), 1, out), std::logic_error);
}

}  // namespace
