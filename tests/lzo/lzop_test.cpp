// The lzop file writer and reader of formats/: files we write are extracted by
// the lzop program, files lzop writes are read back exactly, for every block
// kind (compressed, stored because compression would not shrink it, the last
// short block), every checksum choice, and corrupt or truncated files are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lzop.h"
#include "support/test_data.h"

namespace {

namespace lzop = qorzp::formats::lzop;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Gives each test a scratch directory of its own, made before it and removed with its contents
// after it, so tests can reuse plain names such as "in" and "back".
class LzopInterop : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs of the binary apart, the test name keeps the tests
        // within one process apart.
        dir_ = fs::temp_directory_path() /
               ("qorzp_lzop_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static void write(const std::string& p, const Bytes& b) {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before lzop opens it.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    }

    // Runs lzop with `args` on `in`, returns what it wrote to `out`; false when it fails.
    bool run(const std::string& args, const std::string& in, const std::string& out, Bytes* result) {
        // With -c lzop writes to standard output, which lets the redirection choose the output's
        // name. `args` stays unquoted so that it may be empty, while the quotes keep a path with
        // spaces in one piece.
        const std::string cmd = std::string(LZOP_PROGRAM) + " -q " + args + " -c '" + in + "' > '" + out + "' 2>/dev/null";
        // On a nonzero exit status `result` is left untouched.
        if (std::system(cmd.c_str()) != 0) return false;
        *result = qorzp::test::readFile(out);
        return true;
    }

    fs::path dir_;
};

std::vector<qorzp::test::Sample> samples() {
    std::vector<qorzp::test::Sample> list = qorzp::test::corpus();
    list.push_back({"empty", {}});
    list.push_back({"one byte", {42}});
    // Random data makes stored blocks; joined with text the file mixes both kinds.
    Bytes mixed = qorzp::test::randomBytes(300000, 3);
    // With 100000-byte blocks the seam at 300000 falls between two blocks. With 256 KiB blocks the
    // second one straddles it, holding 37856 random bytes and then text.
    const Bytes text = qorzp::test::textLike(300000, 4);
    mixed.insert(mixed.end(), text.begin(), text.end());
    list.push_back({"random then text", mixed});
    return list;
}

TEST_F(LzopInterop, LzopExtractsOurFiles) {
    struct Options {
        const char* what;
        lzop::WriteOptions opt;
    };
    // Each entry starts from the defaults of WriteOptions, so a variant differs only in the fields
    // set below and the first one in none.
    std::vector<Options> variants(4);
    variants[0].what = "defaults";
    variants[1].what = "method 0, CRC-32 both, 100000-byte blocks";
    variants[1].opt.method = 0;
    // Both checksums change together, because a compressed-block checksum is accepted only beside
    // a data checksum of the same kind.
    variants[1].opt.dataChecksum = variants[1].opt.compressedChecksum = lzop::Checksum::crc32;
    variants[1].opt.blockSize = 100000;
    variants[2].what = "no checksums, named";
    variants[2].opt.dataChecksum = variants[2].opt.compressedChecksum = lzop::Checksum::none;
    variants[2].opt.name = "data.bin";
    variants[2].opt.mtime = 1700000000;
    variants[3].what = "tiny blocks";
    // The 600000-byte mixed sample becomes 600 blocks here, which exercises the step from block to
    // block.
    variants[3].opt.blockSize = 1000;
    for (const auto& v : variants) {
        for (const auto& s : samples()) {
            SCOPED_TRACE(std::string(v.what) + " on " + s.name);
            Bytes file;
            std::string error;
            ASSERT_TRUE(lzop::compress(s.bytes.data(), s.bytes.size(), v.opt, &file, &error)) << error;
            write(path("ours.lzo"), file);
            Bytes back;
            ASSERT_TRUE(run("-d", path("ours.lzo"), path("back"), &back));
            EXPECT_EQ(back, s.bytes);
            Bytes mine;
            // Our reader gets the same file after lzop has accepted it, so a failure here points
            // at the reader and not at the writer.
            ASSERT_TRUE(lzop::decompress(file.data(), file.size(), &mine, &error)) << error;
            EXPECT_EQ(mine, s.bytes);
        }
    }
}

TEST_F(LzopInterop, WeReadLzopFiles) {
    // lzop picks its LZO1X compressor by level: -1, -3 and the pair -7 and -9 stand for three
    // different ones, so the reader meets streams of each.
    for (const char* level : {"-1", "-3", "-7", "-9"}) {
        for (const auto& s : samples()) {
            SCOPED_TRACE(std::string(level) + " on " + s.name);
            write(path("in"), s.bytes);
            Bytes file;
            ASSERT_TRUE(run(level, path("in"), path("in.lzo"), &file));
            Bytes back;
            std::string error;
            lzop::FileInfo info;
            ASSERT_TRUE(lzop::decompress(file.data(), file.size(), &back, &error, &info)) << error;
            EXPECT_EQ(back, s.bytes);
            // lzop stores the name without its directory, though it was given the full path.
            EXPECT_EQ(info.name, "in");
        }
    }
    // Two files back to back read as their contents joined.
    const Bytes a = qorzp::test::textLike(5000, 1), b = qorzp::test::binaryLike(7000, 2);
    Bytes fa, fb, joined;
    write(path("a"), a);
    write(path("b"), b);
    // No options means compression at lzop's default level.
    ASSERT_TRUE(run("", path("a"), path("a.lzo"), &fa));
    ASSERT_TRUE(run("", path("b"), path("b.lzo"), &fb));
    fa.insert(fa.end(), fb.begin(), fb.end());
    std::string error;
    ASSERT_TRUE(lzop::decompress(fa.data(), fa.size(), &joined, &error)) << error;
    Bytes want = a;
    want.insert(want.end(), b.begin(), b.end());
    EXPECT_EQ(joined, want);
}

TEST(LzopFormat, CorruptAndTruncatedFilesAreRefused) {
    const Bytes data = qorzp::test::textLike(50000, 8);
    lzop::WriteOptions opt;
    opt.name = "x";
    // 50000 bytes make three full blocks of 16384 and a last one of 848, so the damage below can
    // hit either sort.
    opt.blockSize = 16384;
    Bytes file;
    std::string error;
    ASSERT_TRUE(lzop::compress(data.data(), data.size(), opt, &file, &error));
    // Size of the header up to and including its checksum, 39 bytes: a 9-byte magic, the fixed
    // fields, one length byte, the name and a 4-byte checksum. The second 1 after the four 4s is
    // the name "x", so a longer name needs a larger sum.
    const size_t headerEnd = 9 + 2 + 2 + 2 + 1 + 1 + 4 + 4 + 4 + 4 + 1 + 1 + 4;
    qorzp::test::Rng rng(5);
    for (int i = 0; i < 300; ++i) {
        Bytes bad = file;
        const size_t at = static_cast<size_t>(rng.range(0, bad.size() - 5));  // not the end marker
        // The mask is never 0, since that would leave the file valid and the expectation wrong.
        bad[at] ^= static_cast<uint8_t>(rng.range(1, 255));
        Bytes out;
        EXPECT_FALSE(lzop::decompress(bad.data(), bad.size(), &out, &error)) << "flipped byte " << at;
    }
    // The cuts fall before the first byte, inside the magic, one byte short of the header's end,
    // inside the 4 bytes after the header, halfway through, and inside the end marker.
    for (size_t cut : {size_t(0), size_t(5), headerEnd - 1, headerEnd + 3, file.size() / 2, file.size() - 1}) {
        Bytes out;
        EXPECT_FALSE(lzop::decompress(file.data(), cut, &out, &error)) << "cut at " << cut;
    }
}

TEST(LzopFormat, TrailingDataIsRefusedUnlessAcceptedAndThenReportedByKind) {
    const Bytes data = qorzp::test::textLike(20000, 3);
    Bytes file;
    std::string error;
    ASSERT_TRUE(lzop::compress(data.data(), data.size(), {}, &file, &error));
    struct Case {
        Bytes tail;
        lzop::Trailing kind;
    };
    const Case cases[] = {
        {{}, lzop::Trailing::none},
        {Bytes(1, 0), lzop::Trailing::zeros},
        {Bytes(600, 0), lzop::Trailing::zeros},
        {{0, 0, 0, 'x'}, lzop::Trailing::garbage},
        {{0x89, 'L', 'Z', 'O'}, lzop::Trailing::garbage},  // a magic cut short starts no file
    };
    lzop::ReadOptions accept;
    accept.acceptTrailingData = true;
    for (const Case& c : cases) {
        Bytes padded = file;
        padded.insert(padded.end(), c.tail.begin(), c.tail.end());
        Bytes out;
        // Without ReadOptions only the empty tail passes; even a single zero byte is refused.
        EXPECT_EQ(lzop::decompress(padded.data(), padded.size(), &out, &error), c.tail.empty()) << c.tail.size();
        // The refused call may have left output behind, and the comparison below must see only
        // this call's.
        out.clear();
        // Starting from garbage, the none and zeros cases pass only if the reader really sets the
        // kind.
        lzop::Trailing kind = lzop::Trailing::garbage;
        ASSERT_TRUE(lzop::decompress(padded.data(), padded.size(), &out, &error, nullptr, accept, &kind)) << error;
        EXPECT_EQ(out, data);
        EXPECT_EQ(kind, c.kind) << c.tail.size();
    }
    // A whole magic starts another file, which must then be valid.
    Bytes two = file;
    // Twelve bytes are the 9-byte magic and three more, so a second file begins but ends inside
    // its header. acceptTrailingData does not excuse that.
    two.insert(two.end(), file.begin(), file.begin() + 12);
    Bytes out;
    EXPECT_FALSE(lzop::decompress(two.data(), two.size(), &out, &error, nullptr, accept));
}

TEST_F(LzopInterop, OptionsGivingFilesLzopCannotExtractAreRefused) {
    // lzop extracts blocks of up to 256 KiB only, and takes a compressed-block
    // checksum only beside the data checksum of the same kind (it aborts on the
    // others); accepted options give files it extracts.
    const Bytes data = qorzp::test::textLike(600000, 9);
    using C = lzop::Checksum;
    struct Case {
        const char* what;
        uint32_t blockSize;
        C dataSum, compressedSum;
        bool accepted;
    };
    // The limit is tested from both sides, 262144 accepted and 262145 refused. At the limit the
    // 600000 bytes fill two blocks and leave 75712 for a third.
    const Case cases[] = {
        {"256 KiB blocks", 256 << 10, C::adler32, C::adler32, true},
        {"data checksum only", 100000, C::crc32, C::none, true},
        {"no blocks", 0, C::adler32, C::adler32, false},
        {"one byte over 256 KiB", (256 << 10) + 1, C::adler32, C::adler32, false},
        {"1 MiB blocks", 1 << 20, C::none, C::none, false},
        {"Adler-32 of blocks without Adler-32 of data", 100000, C::crc32, C::adler32, false},
        {"CRC-32 of blocks without CRC-32 of data", 100000, C::none, C::crc32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lzop::WriteOptions opt;
        opt.blockSize = c.blockSize;
        opt.dataChecksum = c.dataSum;
        opt.compressedChecksum = c.compressedSum;
        Bytes file;
        std::string error;
        EXPECT_EQ(lzop::compress(data.data(), data.size(), opt, &file, &error), c.accepted) << error;
        // A refused set of options gives no file to extract.
        if (!c.accepted) continue;
        write(path("ours.lzo"), file);
        Bytes back;
        ASSERT_TRUE(run("-d", path("ours.lzo"), path("back"), &back));
        EXPECT_EQ(back, data);
    }
}

}  // namespace
