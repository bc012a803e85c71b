// The qorzp program as a user runs it: options, format detection, standard input
// and output, error messages and exit codes, files kept or removed, modes and
// times kept, no partial output after a failure, and files exchanged with the
// standard tools in both directions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/test_data.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    int exitCode;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spit(const fs::path& p, const std::string& data) {
    std::ofstream(p, std::ios::binary) << data;
}

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qorzp-tool-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs a shell command in the test directory; QORZP names the tool.
    Result sh(const std::string& command) {
        const std::string full = "cd '" + dir_.string() + "' && QORZP='" QORZP_TOOL_PATH "' && (" + command +
                                 ") >stdout.txt 2>stderr.txt";
        const int status = std::system(full.c_str());
        Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir_ / "stdout.txt"), slurp(dir_ / "stderr.txt")};
        fs::remove(dir_ / "stdout.txt");
        fs::remove(dir_ / "stderr.txt");
        return r;
    }
    fs::path path(const std::string& name) const { return dir_ / name; }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

std::string sampleText() {
    const auto bytes = qorzp::test::textLike(300000, 77);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST_F(Tool, RejectsUnknownFormatsAndMisusedOptionsWithExitStatusOne) {
    spit(path("a"), "hello");
    Result r = sh("$QORZP --format nosuch a");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("unknown format 'nosuch'"), std::string::npos) << r.err;

    spit(path("b"), "hello");
    r = sh("$QORZP -o out a b");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("-o names one output"), std::string::npos) << r.err;

    r = sh("$QORZP --bogus-option a");
    EXPECT_NE(r.exitCode, 0);
    r = sh("$QORZP missing-file");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("missing-file"), std::string::npos) << r.err;
}

TEST_F(Tool, DecompressingDataOfNoKnownFormatFailsAndLeavesNoOutput) {
    spit(path("junk.gz"), "this is not compressed data at all");
    const Result r = sh("$QORZP -d junk.gz");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line per error: " << r.err;
    EXPECT_EQ(files(), std::vector<std::string>{"junk.gz"});
}

namespace {

struct FormatCase {
    const char* name;
    const char* suffix;
    const char* peerCompress;    // reads stdin, writes stdout; null: no standard tool
    const char* peerDecompress;
};

const FormatCase kFormats[] = {
    {"gzip", ".gz", "gzip -c", "gzip -dc"},
    {"zlib", ".zz", nullptr, nullptr},
    {"deflate", ".deflate", nullptr, nullptr},
    {"bzip2", ".bz2", "bzip2 -c", "bzip2 -dc"},
    {"lz4", ".lz4", "lz4 -c", "lz4 -dc"},
    {"lzop", ".lzo", "lzop -c", "lzop -dc"},
    {"lzss", ".lzss", nullptr, nullptr},
};

class ToolFormat : public Tool, public ::testing::WithParamInterface<FormatCase> {
protected:
    void SetUp() override {
        Tool::SetUp();
        const Result probe = sh(std::string("$QORZP --format ") + GetParam().name + " -c </dev/null");
        if (probe.err.find("unknown format") != std::string::npos) GTEST_SKIP() << GetParam().name << " not built in";
    }
};

void PrintTo(const FormatCase& f, std::ostream* os) {
    *os << f.name;
}

std::string formatName(const ::testing::TestParamInfo<FormatCase>& info) {
    return info.param.name;
}

}  // namespace

TEST_P(ToolFormat, CompressesKeepsOrRemovesInputAndRoundTrips) {
    const FormatCase& f = GetParam();
    const std::string text = sampleText();
    spit(path("a.txt"), text);
    spit(path("b.txt"), text.substr(1000, 5000));
    const std::string fmt = std::string("--format ") + f.name;
    Result r = sh("$QORZP " + fmt + " -k a.txt");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(path("a.txt"))) << "-k keeps the input";
    ASSERT_TRUE(fs::exists(path(std::string("a.txt") + f.suffix)));
    EXPECT_LT(fs::file_size(path(std::string("a.txt") + f.suffix)), text.size());

    r = sh("$QORZP " + fmt + " b.txt");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(path("b.txt"))) << "without -k the input goes";

    // Decompression finds the format by itself; raw Deflate has no magic and is
    // known by its suffix.
    fs::rename(path(std::string("a.txt") + f.suffix), path(std::string("c.txt") + f.suffix));
    r = sh("$QORZP -d c.txt" + std::string(f.suffix) + " b.txt" + f.suffix);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(slurp(path("c.txt")), text);
    EXPECT_EQ(slurp(path("b.txt")), text.substr(1000, 5000));
    EXPECT_FALSE(fs::exists(path(std::string("c.txt") + f.suffix)));

    // Standard input to standard output (no name, so raw Deflate is named), and -t.
    const std::string unnamed = std::string(f.name) == "deflate" ? fmt + " " : "";
    r = sh("cat c.txt | $QORZP " + fmt + " | $QORZP -d " + unnamed + "-c > d.txt && cmp c.txt d.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = sh("$QORZP " + fmt + " -c c.txt > e" + f.suffix + " && $QORZP -t e" + f.suffix);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(path("c.txt")));
}

TEST_P(ToolFormat, StandardToolsReadOurFilesAndWeReadTheirs) {
    const FormatCase& f = GetParam();
    if (!f.peerCompress) GTEST_SKIP() << "no standard program for " << f.name;
    const std::string text = sampleText();
    spit(path("a.txt"), text);
    for (const char* level : {"-1", "-9", ""}) {
        Result r = sh(std::string("$QORZP --format ") + f.name + " " + level + " -c a.txt | " + f.peerDecompress +
                      " > back.txt && cmp a.txt back.txt");
        EXPECT_EQ(r.exitCode, 0) << f.name << " " << level << ": " << r.err;
        r = sh(std::string(f.peerCompress) + " " + level + " < a.txt > theirs" + f.suffix + " && $QORZP -d -f theirs" +
               f.suffix + " && cmp a.txt theirs");
        EXPECT_EQ(r.exitCode, 0) << f.name << " " << level << ": " << r.err;
    }
    // Our decompressor also takes the real corpus as the peer compresses it.
    for (const auto& sample : qorzp::test::corpus()) {
        spit(path("s"), std::string(sample.bytes.begin(), sample.bytes.end()));
        const Result r = sh(std::string(f.peerCompress) + " < s | $QORZP -d -c > s.back && cmp s s.back && $QORZP --format " +
                            f.name + " -c s | " + f.peerDecompress + " | cmp s -");
        EXPECT_EQ(r.exitCode, 0) << f.name << " " << sample.name << ": " << r.err;
    }
}

TEST_P(ToolFormat, ParallelCompressionGivesFilesTheStandardToolsRead) {
    const FormatCase& f = GetParam();
    const auto bytes = qorzp::test::textLike(6 << 20, 31);
    spit(path("big"), std::string(bytes.begin(), bytes.end()));
    const std::string decode = f.peerDecompress ? std::string(f.peerDecompress)
                                                : std::string("$QORZP -d -c --format ") + f.name;
    Result r = sh(std::string("$QORZP -T 4 --format ") + f.name + " -c big | " + decode + " | cmp big -");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Pieces are cut at fixed input offsets, so the thread count changes nothing.
    r = sh(std::string("$QORZP -T 2 --format ") + f.name + " -c big > two && $QORZP -T 7 --format " + f.name +
           " -c big > seven && cmp two seven");
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_P(ToolFormat, DamagedFilesFailWithOneLineAndLeaveNoPartialOutput) {
    const FormatCase& f = GetParam();
    const std::string text = sampleText();
    spit(path("a.txt"), text);
    ASSERT_EQ(sh(std::string("$QORZP --format ") + f.name + " a.txt").exitCode, 0);
    const std::string packedName = std::string("a.txt") + f.suffix;
    std::string packed = slurp(path(packedName));

    spit(path(packedName), packed.substr(0, packed.size() / 2));  // truncated
    Result r = sh("$QORZP -d " + packedName);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(packedName), std::string::npos) << "the message names the file: " << r.err;
    EXPECT_FALSE(fs::exists(path("a.txt"))) << "no partial output";
    EXPECT_TRUE(fs::exists(path(packedName))) << "the input stays after a failure";

    // Raw Deflate carries no checksum: damage inside it can decode to other bytes.
    if (std::string(f.name) == "deflate") return;
    std::string flipped = packed;
    for (size_t i = packed.size() / 3; i < packed.size() / 3 + 8; ++i) flipped[i] ^= 0x55;  // damaged body
    spit(path(packedName), flipped);
    r = sh("$QORZP -d " + packedName);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_FALSE(fs::exists(path("a.txt")));
    r = sh("$QORZP -t " + packedName);
    EXPECT_EQ(r.exitCode, 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Formats, ToolFormat, ::testing::ValuesIn(kFormats), formatName);

TEST_F(Tool, KeepsModeAndTimesRefusesToOverwriteAndSkipsCompressedNames) {
    spit(path("a.txt"), sampleText());
    ASSERT_EQ(::chmod(path("a.txt").c_str(), 0640), 0);
    ASSERT_EQ(sh("touch -d '2001-02-03 04:05:06' a.txt").exitCode, 0);
    struct stat before;
    ASSERT_EQ(::stat(path("a.txt").c_str(), &before), 0);
    Result r = sh("$QORZP -k a.txt");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat after;
    ASSERT_EQ(::stat(path("a.txt.gz").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_mtime, before.st_mtime);

    r = sh("$QORZP -k a.txt");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    EXPECT_EQ(sh("$QORZP -k -f a.txt").exitCode, 0);

    r = sh("$QORZP a.txt.gz");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("already has .gz suffix"), std::string::npos) << r.err;

    r = sh("$QORZP -d -k a.txt.gz -o restored && cmp a.txt restored");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    struct stat restored;
    ASSERT_EQ(::stat(path("restored").c_str(), &restored), 0);
    EXPECT_EQ(restored.st_mode & 07777, 0640u) << "decompression keeps the compressed file's mode";

    // A symbolic link is skipped, unless -f asks to follow it.
    r = sh("ln -s a.txt link && $QORZP -k link");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    r = sh("$QORZP -k -f link && $QORZP -dc link.gz | cmp - a.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(Tool, TerminationSignalsLeaveNoTemporaryOutput) {
    // The tool waits on a standard input that stays open; once its temporary
    // output exists it is stopped by a signal, as a user's kill or a closed
    // terminal would, and nothing of the output may remain.
    for (const char* signal : {"TERM", "HUP"}) {
        const Result r = sh(std::string("rm -f in out.gz*; mkfifo in; $QORZP -o out.gz <in & pid=$!; exec 3>in; printf abc >&3; "
                                        "while ! ls out.gz.* >/dev/null 2>&1; do sleep 0.02; done; kill -") +
                            signal + " $pid; wait $pid; echo $?; exec 3>&-; rm in");
        EXPECT_NE(r.out, "0\n") << signal;
        for (const auto& name : files()) EXPECT_EQ(name.rfind("out.gz", 0), std::string::npos) << signal << ": " << name;
    }
}

TEST_F(Tool, LZ4FilesThatOpenWithASkippableFrameAreDetected) {
    // A writer may put metadata in a skippable frame ahead of the data; the lz4
    // program reads such a file, so detection must know those magics too.
    spit(path("a.txt"), sampleText());
    const Result r = sh("printf '\\123\\052\\115\\030\\003\\000\\000\\000abc' > s.lz4 && lz4 -c a.txt >> s.lz4 && "
                        "lz4 -dc s.lz4 | cmp - a.txt && $QORZP -dc s.lz4 | cmp - a.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(Tool, LZ4LegacyFilesAndTheHighestLevelsWorkWithTheLz4Program) {
    spit(path("a.txt"), sampleText());
    const Result r = sh("lz4 -l -c a.txt > l.lz4 && $QORZP -dc l.lz4 | cmp - a.txt && "
                        "$QORZP --format lz4 --level 12 -c a.txt | lz4 -dc | cmp - a.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(Tool, DecodedBytesBeforeAnErrorStillReachStandardOutput) {
    // A complete gzip member followed by junk: the member is intact and its CRC
    // checked, so with -c its bytes are written before the error is reported,
    // including those decoded in the call that met the junk.
    for (const size_t size : {size_t{300000}, size_t{1265648}}) {
        const auto bytes = qorzp::test::binaryLike(size, 5);
        spit(path("b.bin"), std::string(bytes.begin(), bytes.end()));
        const Result r = sh("gzip -c b.bin > j.gz && echo junk >> j.gz && $QORZP -dc j.gz > out.bin; s=$?; "
                            "cmp b.bin out.bin || exit 9; exit $s");
        EXPECT_EQ(r.exitCode, 1) << size << ": " << r.err;
        EXPECT_NE(r.err.find("j.gz"), std::string::npos) << r.err;
    }
}

TEST_F(Tool, ZerosAfterTheLastGzipMemberArePaddingAsForTheGzipProgram) {
    // gzip -d ignores zero bytes after the last member and succeeds; anything
    // else after them is trailing garbage.
    spit(path("a.txt"), sampleText());
    Result r = sh("gzip -c a.txt > p.gz && head -c 4096 /dev/zero >> p.gz && gzip -dc p.gz | cmp - a.txt && "
                  "$QORZP -dc p.gz | cmp - a.txt && $QORZP -t p.gz");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = sh("cp p.gz g.gz && echo x >> g.gz && $QORZP -t g.gz");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("trailing garbage"), std::string::npos) << r.err;
}

namespace {

// Bytes after the last stream of a bzip2 or lzop file. Each case runs the standard
// program (-dc, with `flags`) as the oracle and then the tool the same way: the same
// acceptance and output, a warning exactly where the program warns. The tool's
// status differs from the program's only where the program warns with status 0
// (bzip2): the tool's documented status for a warning is 2.
struct TrailingCase {
    const char* label;
    const char* program;  // bzip2 or lzop
    const char* tail;     // shell command writing the bytes appended to the file
    const char* flags;
    int programStatus;
    int ourStatus;
    const char* ourMessage;  // null: the tool is silent
};

const TrailingCase kTrailing[] = {
    {"bzip2 zeros", "bzip2", "head -c 100 /dev/zero", "", 0, 2, "trailing garbage after the last stream ignored"},
    {"bzip2 text", "bzip2", "echo junk", "", 0, 2, "trailing garbage after the last stream ignored"},
    {"bzip2 false magic", "bzip2", "printf BZh0rest", "", 0, 2, "trailing garbage"},
    {"bzip2 a cut magic", "bzip2", "printf BZ", "", 2, 1, "ends early"},
    {"bzip2 a cut stream", "bzip2", "printf BZh9", "", 2, 1, "ends early"},
    {"bzip2 a bad stream", "bzip2", "printf BZh9xxxxxxxx", "", 2, 1, "bad block header"},
    {"lzop zeros", "lzop", "head -c 4096 /dev/zero", "", 0, 0, nullptr},
    {"lzop zeros verbose", "lzop", "head -c 3 /dev/zero", "-v", 2, 2, "trailing zero bytes ignored"},
    {"lzop text", "lzop", "echo junk", "", 2, 2, "trailing garbage ignored"},
    {"lzop zeros then text", "lzop", "head -c 8 /dev/zero; echo junk", "", 2, 2, "trailing garbage ignored"},
    {"lzop a cut magic", "lzop", "printf '\\211LZO\\0\\r\\n\\032'", "", 2, 2, "trailing garbage ignored"},
    {"lzop a bad file", "lzop", "printf '\\211LZO\\0\\r\\n\\032\\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'", "", 1, 1,
     "newer lzop format"},
};

}  // namespace

TEST_F(Tool, DataAfterTheLastBzip2OrLzopStreamIsHandledAsByTheStandardPrograms) {
    spit(path("a.txt"), sampleText());
    for (const TrailingCase& c : kTrailing) {
        const std::string file = std::string("t.") + (std::string(c.program) == "bzip2" ? "bz2" : "lzo");
        ASSERT_EQ(sh(std::string(c.program) + " -c a.txt > " + file + " && (" + c.tail + ") >> " + file).exitCode, 0)
            << c.label;
        const bool accepted = c.ourStatus != 1;
        // The oracle: what the installed program does with this file.
        Result r = sh(std::string(c.program) + " -dc " + c.flags + " " + file + " > theirs");
        ASSERT_EQ(r.exitCode, c.programStatus) << c.label << ": " << r.err;
        EXPECT_EQ(r.err.empty(), c.ourMessage == nullptr) << c.label << ": " << r.err;
        if (accepted) {
            EXPECT_EQ(slurp(path("theirs")), slurp(path("a.txt"))) << c.label;
        }

        r = sh(std::string("$QORZP -dc ") + c.flags + " " + file + " > ours");
        EXPECT_EQ(r.exitCode, c.ourStatus) << c.label << ": " << r.err;
        if (accepted) {
            EXPECT_EQ(slurp(path("ours")), slurp(path("a.txt"))) << c.label;
        }
        if (c.ourMessage) {
            EXPECT_NE(r.err.find(c.ourMessage), std::string::npos) << c.label << ": " << r.err;
            EXPECT_NE(r.err.find(file), std::string::npos) << c.label << ": the message names the file: " << r.err;
        } else {
            EXPECT_EQ(r.err, "") << c.label;
        }
        EXPECT_EQ(sh("$QORZP -t " + std::string(c.flags) + " " + file).exitCode, c.ourStatus) << c.label;
    }
    // Decompressing to a file after a warning: the output is complete and kept,
    // the input removed as after any success.
    Result r = sh("bzip2 -c a.txt > w.bz2 && echo junk >> w.bz2 && $QORZP -d w.bz2");
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(slurp(path("w")), slurp(path("a.txt")));
    EXPECT_FALSE(fs::exists(path("w.bz2")));
}

TEST_F(Tool, LevelZeroIsALevelAndFastestSelectsTheSinglePassDeflateMode) {
    spit(path("a.txt"), sampleText());
    // --level 0 is the library's level 0, not the default level.
    Result r = sh("$QORZP -c -L 0 a.txt > l0.gz && $QORZP -c a.txt > l6.gz && ! cmp -s l0.gz l6.gz && "
                  "gzip -dc l0.gz | cmp - a.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = sh("$QORZP -c --format lz4 -L 0 a.txt");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("outside 1..12"), std::string::npos) << r.err;
    for (const char* format : {"gzip", "zlib", "deflate"}) {
        r = sh(std::string("$QORZP -c --fastest -F ") + format + " a.txt > f && $QORZP -c -L 1 -F " + format +
               " a.txt > l1 && ! cmp -s f l1 && $QORZP -dc -F " + format + " f | cmp - a.txt");
        EXPECT_EQ(r.exitCode, 0) << format << ": " << r.err;
    }
    r = sh("$QORZP -c --fastest a.txt | gzip -dc | cmp - a.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = sh("$QORZP -c --fastest -F bzip2 a.txt");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no fastest mode"), std::string::npos) << r.err;
    r = sh("$QORZP -c --fastest -L 3 a.txt");
    EXPECT_EQ(r.exitCode, 1);
}

TEST_F(Tool, ShortTarSuffixesDecompressToTarAsTheStandardProgramsDo) {
    spit(path("a"), sampleText());
    Result r = sh("gzip -c a > g.tgz && bzip2 -c a > b.tbz2 && bzip2 -c a > c.tbz && lzop -c a > l.tzo && "
                  "$QORZP -d g.tgz b.tbz2 c.tbz l.tzo && for f in g b c l; do cmp a $f.tar || exit 9; done");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = sh("cp a t.tgz && $QORZP t.tgz");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("already has .tgz suffix"), std::string::npos) << r.err;
}

TEST_F(Tool, VerboseReportsRatioAndSpeed) {
    spit(path("a.txt"), sampleText());
    const Result r = sh("$QORZP -v -k a.txt");
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("saved"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("MB/s"), std::string::npos) << r.err;
}

TEST_F(Tool, LargeInputsShowAProgressBarOnlyOnATerminal) {
    const auto bytes = qorzp::test::textLike(24 << 20, 41);
    spit(path("big"), std::string(bytes.begin(), bytes.end()));
    // `script` gives the program a terminal and records what it draws there.
    Result r = sh("script -qfc \"$QORZP -k --format bzip2 big\" typescript >/dev/null && cat typescript");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("% "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" left"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("MiB/s"), std::string::npos) << r.out;
    r = sh("$QORZP -k -f --format bzip2 big");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.empty()) << "no bar when standard error is not a terminal: " << r.err;
}
