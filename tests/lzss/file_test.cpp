// The LZSS file format of formats/: whole files and piecewise writing and
// reading agree on real data, and damaged files are reported, not decoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lzss_file.h"
#include "support/test_data.h"

namespace {

namespace file = qorzp::formats::lzss;
using qorzp::test::Rng;

// Stops at the first update that fails and calls finish only when none did, so *ok stands for the
// whole read and a failure's message is not overwritten by a later call. Bytes that came out
// before a failure are still returned.
std::vector<uint8_t> readInPieces(const std::vector<uint8_t>& f, Rng& rng, std::string* error, bool* ok) {
    file::Reader reader;
    std::vector<uint8_t> out;
    *ok = true;
    for (size_t at = 0; at < f.size() && *ok;) {
        // A piece is at least 1 byte, so the loop advances; the cap keeps the last one inside the
        // file.
        const size_t piece = std::min<size_t>(f.size() - at, static_cast<size_t>(rng.piece(100000)));
        *ok = reader.update(f.data() + at, piece, &out, error);
        at += piece;
    }
    if (*ok) *ok = reader.finish(error);
    return out;
}

TEST(LzssFile, RoundTripsRealFilesWholeAndInPieces) {
    // One generator runs through the whole loop, so the splits used for a sample depend on the
    // samples before it.
    Rng rng(4);
    for (const auto& sample : qorzp::test::corpus()) {
        const std::vector<uint8_t>& data = sample.bytes;
        const std::vector<uint8_t> f = file::compress(data.data(), data.size());
        ASSERT_TRUE(file::isLzssFile(f.data(), f.size()));
        std::vector<uint8_t> back;
        std::string error;
        ASSERT_TRUE(file::decompress(f.data(), f.size(), &back, &error)) << sample.name << ": " << error;
        EXPECT_EQ(back, data) << sample.name;

        // Writing in pieces gives the same file; reading in pieces the same data.
        file::Writer writer;
        std::vector<uint8_t> written;
        for (size_t at = 0; at < data.size();) {
            const size_t piece = std::min<size_t>(data.size() - at, static_cast<size_t>(rng.piece(300000)));
            writer.update(data.data() + at, piece, &written);
            at += piece;
        }
        writer.finish(&written);
        // The raw encoder's tokens depend on how its input is split across calls, so this equality
        // requires a Writer that keeps the caller's piece lengths out of the file.
        EXPECT_EQ(written, f) << sample.name;
        bool ok = false;
        EXPECT_EQ(readInPieces(f, rng, &error, &ok), data) << sample.name;
        EXPECT_TRUE(ok) << sample.name << ": " << error;
    }
}

TEST(LzssFile, EmptyInputMakesAFileOfMagicAndTrailer) {
    const std::vector<uint8_t> f = file::compress(nullptr, 0);
    // 12 bytes of trailer, the same 12 the trailing-bytes case below steps over, and 4 of magic.
    EXPECT_EQ(f.size(), 16u);
    std::vector<uint8_t> back;
    std::string error;
    EXPECT_TRUE(file::decompress(f.data(), f.size(), &back, &error)) << error;
    EXPECT_TRUE(back.empty());
}

TEST(LzssFile, DamagedFilesAreErrors) {
    const std::vector<uint8_t> data = qorzp::test::textLike(50000, 3);
    const std::vector<uint8_t> good = file::compress(data.data(), data.size());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // One edit per case: a byte set or flipped at an offset (negative: from the
    // end), or the file cut or grown.
    struct Edit {
        const char* what;
        long offset;
        // A nonzero set wins over flip; 0 there means "flip instead", so an edit cannot set a byte
        // to 0.
        uint8_t flip, set;
    };
    const Edit edits[] = {
        {"bad magic", 1, 0, 'X'},        {"flipped stream bit", 2000, 0x10, 0},
        {"wrong CRC", -1, 1, 0},         {"shorter length", -12, 0, 0xFF},
        {"huge length", -6, 0, 0x7F},
    };
    std::vector<Case> cases;
    for (const Edit& e : edits) {
        std::vector<uint8_t> f = good;
        // Offset -1 becomes size - 1, the last byte.
        const size_t at = e.offset >= 0 ? static_cast<size_t>(e.offset) : f.size() - static_cast<size_t>(-e.offset);
        f.at(at) = e.set ? e.set : static_cast<uint8_t>(f.at(at) ^ e.flip);
        cases.push_back({e.what, f});
    }
    // 10 bytes are fewer than the 16 of an empty file.
    cases.push_back({"too short", std::vector<uint8_t>(good.begin(), good.begin() + 10)});
    std::vector<uint8_t> truncated = good;
    // Cutting from the middle leaves the magic and trailer whole, so a missing trailer cannot be
    // what gives the damage away.
    truncated.erase(truncated.begin() + 100, truncated.begin() + 200);
    cases.push_back({"truncated stream", truncated});
    std::vector<uint8_t> trailing = good;
    // Inserted ahead of the 12 trailer bytes, the zeros lengthen the stream and leave the trailer
    // at the end.
    trailing.insert(trailing.end() - 12, {0, 0, 0});
    cases.push_back({"trailing bytes", trailing});
    Rng rng(6);
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(file::decompress(c.bytes.data(), c.bytes.size(), &out, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        bool ok = true;
        // Only the verdict counts here; whatever came out before the failure is dropped.
        readInPieces(c.bytes, rng, &error, &ok);
        EXPECT_FALSE(ok) << c.what;
    }
}

}  // namespace
