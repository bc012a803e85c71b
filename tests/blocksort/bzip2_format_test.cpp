// The bzip2 format built on the block-sorting stages: files we write decode
// exactly with libbz2 and the bzip2 program, files they write decode exactly with
// ours (through the one-pass block decode and through the separate stages), any
// split of the input gives the same result, and bad files get a clear error.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bzip2.h"
#include "support/test_data.h"

namespace {

namespace bz = qorzp::formats::bzip2;
using qorzp::test::Rng;
using Bytes = std::vector<uint8_t>;

// The return code goes through EXPECT, so a failed call is reported but the function still returns
// whatever size it was left with. Level is the block size in units of 100,000 bytes, and the two
// trailing zeros ask libbz2 for no messages and its default work factor.
Bytes peerCompress(const Bytes& data, int level) {
    // Data that cannot be compressed grows, so the buffer gets 2% plus 1000 bytes of slack. For
    // 100,000 bytes that is 103,000. The size variable carries this capacity into the call and the
    // real length out of it.
    Bytes out(data.size() + data.size() / 50 + 1000);
    unsigned int size = static_cast<unsigned int>(out.size());
    char none = 0;  // libbz2 wants a source pointer even for no data
    char* source = data.empty() ? &none : const_cast<char*>(reinterpret_cast<const char*>(data.data()));
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size, source,
                                       static_cast<unsigned int>(data.size()), level, 0, 0),
              BZ_OK);
    out.resize(size);
    return out;
}

// Returns true when libbz2 decodes one whole stream into the buffer. The one byte beyond
// expectedSize keeps the pointer usable for empty data, and a result one byte too long then shows
// up as a mismatch in the caller's comparison instead of as a full buffer.
bool peerDecompress(const Bytes& bz2, size_t expectedSize, Bytes* out) {
    out->assign(expectedSize + 1, 0);
    unsigned int size = static_cast<unsigned int>(out->size());
    const int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out->data()), &size,
                                              const_cast<char*>(reinterpret_cast<const char*>(bz2.data())),
                                              static_cast<unsigned int>(bz2.size()), 0, 0);
    out->resize(size);
    return rc == BZ_OK;
}

// Runs the bzip2 program on a file: "-dc" to decode ours, "-c -<level>" to encode.
Bytes runProgram(const Bytes& input, const std::string& args) {
    // mkstemp replaces the six X characters in place, so the array has to be writable. The output
    // name is derived from the resulting unique name, which keeps concurrent test runs from
    // overwriting one another's files.
    char inName[] = "/tmp/qorzp_bz2_in_XXXXXX";
    const int fd = mkstemp(inName);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
    const std::string outName = std::string(inName) + ".out";
    // Input arrives on standard input and output leaves on standard output, so the program does
    // not apply its own file naming or delete its source. A non-zero exit status fails the
    // expectation below, with the command in the message.
    const std::string command = "bzip2 " + args + " < " + inName + " > " + outName + " 2>/dev/null";
    const int rc = std::system(command.c_str());
    EXPECT_EQ(rc, 0) << command;
    Bytes result = qorzp::test::readFile(outName);
    std::remove(inName);
    std::remove(outName.c_str());
    return result;
}

// Copies the corpus before growing it, so the shared corpus stays as it was. The prefix on the
// added names tells the two groups apart in a failure message.
std::vector<qorzp::test::Sample> samples() {
    std::vector<qorzp::test::Sample> list = qorzp::test::corpus();
    for (auto& s : qorzp::test::generatedSamples(150000)) list.push_back({"generated " + s.name, s.bytes});
    return list;
}

TEST(Bzip2Format, OurFilesDecodeWithLibbz2AtEveryLevel) {
    int level = 1;
    for (const auto& s : samples()) {
        const Bytes ours = bz::compress(s.bytes.data(), s.bytes.size(), level);
        Bytes back;
        ASSERT_TRUE(peerDecompress(ours, s.bytes.size(), &back)) << s.name << " level " << level;
        EXPECT_TRUE(back == s.bytes) << s.name << " level " << level;
        // Cycles through 1 to 9 as the samples go by: 8 % 9 + 1 is 9, and 9 % 9 + 1 is back to 1.
        // A sample is therefore tried at one level, not at nine.
        level = level % 9 + 1;
    }
    // Many blocks, at the smallest and the largest block size.
    Bytes joined;
    for (const auto& s : qorzp::test::corpus()) joined.insert(joined.end(), s.bytes.begin(), s.bytes.end());
    for (int l : {1, 9}) {
        const Bytes ours = bz::compress(joined.data(), joined.size(), l);
        Bytes back;
        ASSERT_TRUE(peerDecompress(ours, joined.size(), &back)) << "joined level " << l;
        EXPECT_TRUE(back == joined) << "joined level " << l;
        EXPECT_TRUE(bz::decompress(ours.data(), ours.size()) == joined);
    }
}

TEST(Bzip2Format, PeerFilesDecodeWithBothBlockPaths) {
    // Levels run downwards from 9 to 1 and then wrap to 9. Both block paths read the same peer
    // file, so a disagreement between them points at the path and not at the input.
    int level = 9;
    for (const auto& s : samples()) {
        const Bytes peer = peerCompress(s.bytes, level);
        EXPECT_TRUE(bz::decompress(peer.data(), peer.size(), bz::BlockPath::onePass) == s.bytes) << s.name;
        EXPECT_TRUE(bz::decompress(peer.data(), peer.size(), bz::BlockPath::separateStages) == s.bytes) << s.name;
        level = level == 1 ? 9 : level - 1;
    }
}

TEST(Bzip2Format, TheBzip2ProgramBothWays) {
    const auto& corpus = qorzp::test::corpus();
    // At most four samples are used because two processes are started for each. Their levels are
    // 3, 5, 7 and 9 from i * 2 + 3; a fifth sample would ask for level 11, which does not exist.
    for (size_t i = 0; i < corpus.size() && i < 4; ++i) {
        const Bytes& data = corpus[i].bytes;
        const int level = static_cast<int>(i) * 2 + 3;
        const Bytes ours = bz::compress(data.data(), data.size(), level);
        EXPECT_TRUE(runProgram(ours, "-dc") == data) << corpus[i].name;
        const Bytes theirs = runProgram(data, "-c -" + std::to_string(level));
        EXPECT_TRUE(bz::decompress(theirs.data(), theirs.size()) == data) << corpus[i].name;
    }
}

TEST(Bzip2Format, EdgeCases) {
    // The run cases sit around the format's first run-length stage, where four equal bytes are
    // followed by a count of further ones. Four 9s become 9 9 9 9 0 and five become 9 9 9 9 1. A
    // piece covers at most 255 bytes, so the run of 300 needs two pieces, 255 and 45.
    std::vector<std::pair<std::string, Bytes>> cases = {
        {"empty", {}},
        {"one byte", {7}},
        {"four equal bytes", {9, 9, 9, 9}},
        {"five equal bytes", {9, 9, 9, 9, 9}},
        {"a run of 300", Bytes(300, 'x')},
        {"zeros across blocks", Bytes(250000, 0)},
    };
    Bytes all;
    // 37 is odd, so multiplying by it modulo 256 visits all 256 values before repeating. The 1024
    // bytes hold each value four times, with no two equal neighbours.
    for (int i = 0; i < 256 * 4; ++i) all.push_back(static_cast<uint8_t>(i * 37));
    cases.push_back({"every byte value", all});
    // Runs of four cut at the block limit: 99,981 bytes fill a level-1 block.
    Bytes edge(99979, 'a');
    edge.insert(edge.end(), 10, 'b');
    cases.push_back({"run at the block end", edge});
    for (const auto& [name, data] : cases) {
        for (int level : {1, 9}) {
            const Bytes ours = bz::compress(data.data(), data.size(), level);
            Bytes back;
            ASSERT_TRUE(peerDecompress(ours, data.size(), &back)) << name;
            EXPECT_TRUE(back == data) << name;
            EXPECT_TRUE(bz::decompress(ours.data(), ours.size()) == data) << name;
            const Bytes peer = peerCompress(data, level);
            EXPECT_TRUE(bz::decompress(peer.data(), peer.size()) == data) << name;
        }
    }
    // An empty input has no block: 4 bytes of file header, 6 bytes of end marker and 4 bytes of
    // stream CRC make 14. The two constructor checks below use the values just outside the valid
    // levels 1 to 9.
    EXPECT_EQ(bz::compress(nullptr, 0, 9).size(), 14u);
    EXPECT_THROW(bz::Compressor(0), std::invalid_argument);
    EXPECT_THROW(bz::Compressor(10), std::invalid_argument);
}

TEST(Bzip2Format, AnySplitGivesTheSameResult) {
    const Bytes data = qorzp::test::textLike(400000, 11);
    const Bytes whole = bz::compress(data.data(), data.size(), 2);
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        Rng rng(seed);
        Bytes ours;
        // The sink may be called several times during update and finish, so it appends. The pieces
        // in call order must add up to exactly what the one-call compress returned at the same
        // level.
        const bz::Sink sink = [&](const uint8_t* p, size_t n) { ours.insert(ours.end(), p, p + n); };
        bz::Compressor c(2);
        for (size_t at = 0; at < data.size();) {
            // The random piece is clipped to what is left, so the last update ends at the end of
            // the data.
            const size_t n = std::min<size_t>(static_cast<size_t>(rng.piece(50000)), data.size() - at);
            c.update(data.data() + at, n, sink);
            at += n;
        }
        // The end of the input is known to the compressor only here, so the comparison has to wait
        // until finish has delivered the rest of the file.
        c.finish(sink);
        EXPECT_TRUE(ours == whole) << "compressor seed " << seed;

        Bytes back;
        const bz::Sink backSink = [&](const uint8_t* p, size_t n) { back.insert(back.end(), p, p + n); };
        // Seed 2 goes through the separate stages and seeds 1 and 3 through the one-pass decode,
        // so both paths have to resume after input cuts at arbitrary places.
        bz::Decompressor d(seed == 2 ? bz::BlockPath::separateStages : bz::BlockPath::onePass);
        for (size_t at = 0; at < whole.size();) {
            const size_t n = std::min<size_t>(static_cast<size_t>(rng.piece(3000)), whole.size() - at);
            d.update(whole.data() + at, n, backSink);
            at += n;
        }
        d.finish(backSink);
        EXPECT_TRUE(back == data) << "decompressor seed " << seed;
    }
    // One byte at a time through a small file.
    const Bytes small = bz::compress(data.data(), 5000, 9);
    Bytes back;
    const bz::Sink backSink = [&](const uint8_t* p, size_t n) { back.insert(back.end(), p, p + n); };
    bz::Decompressor d;
    // Single-byte updates put a cut between any two neighbouring bytes, including inside the
    // header, the tables and the checksums, so the decoder must keep its whole position between
    // calls.
    for (uint8_t b : small) d.update(&b, 1, backSink);
    d.finish(backSink);
    EXPECT_TRUE(back == Bytes(data.begin(), data.begin() + 5000));
}

TEST(Bzip2Format, MultipleStreams) {
    const Bytes a = qorzp::test::textLike(30000, 1), b = qorzp::test::binaryLike(20000, 2);
    // The three streams have levels 3, 5 and 1 and come from two encoders, so the decoder must
    // take the level afresh from each header. The empty stream at the end must add no bytes and
    // raise no error.
    Bytes file = bz::compress(a.data(), a.size(), 3);
    const Bytes second = peerCompress(b, 5);
    file.insert(file.end(), second.begin(), second.end());
    const Bytes empty = bz::compress(nullptr, 0, 1);
    file.insert(file.end(), empty.begin(), empty.end());
    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_TRUE(bz::decompress(file.data(), file.size()) == expected);
    EXPECT_TRUE(runProgram(file, "-dc") == expected);
}

TEST(Bzip2Format, AcceptedTrailingDataIsIgnoredUnderAnySplit) {
    const Bytes data = qorzp::test::textLike(30000, 4);
    const Bytes good = bz::compress(data.data(), data.size(), 1);
    struct Case {
        const char* tail;
        size_t size;
        bool accepted;
    };
    // Anything that cannot start a stream header is ignored; a header's start cut
    // short by the end of the input, or a header followed by no valid stream, is not.
    const Case cases[] = {
        {"", 0, true},           {"\0\0\0", 3, true}, {"junk", 4, true}, {"Bx", 2, true},
        {"BZh0", 4, true},       {"B", 1, false},      {"BZh", 3, false}, {"BZh9", 4, false},
        {"BZh9junkjunk", 12, false},
    };
    for (const Case& c : cases) {
        Bytes file = good;
        // The explicit size is needed because the tail of three zero bytes would have length 0 as
        // a C string.
        file.insert(file.end(), c.tail, c.tail + c.size);
        // The same file is fed whole, byte by byte and in pieces of 777. With single bytes the
        // tail "Bx" shows a possible header start first and is ruled out one call later, and the
        // verdict must still be the same.
        for (const size_t piece : {file.size(), size_t{1}, size_t{777}}) {
            Bytes back;
            const bz::Sink sink = [&](const uint8_t* p, size_t n) { back.insert(back.end(), p, p + n); };
            bz::Decompressor d;
            // Trailing data is tolerated on request: this is set before the first update, while
            // the plain decompress call reports a single extra byte as an error in
            // BadInputGetsClearErrors.
            d.acceptTrailingData();
            bool ok = true;
            try {
                for (size_t at = 0; at < file.size(); at += piece)
                    d.update(file.data() + at, std::min(piece, file.size() - at), sink);
                // Finish belongs inside the try block, since a tail such as "B" or "BZh" could
                // still grow into a header and can be judged only once the input has ended.
                d.finish(sink);
            } catch (const bz::Error&) {
                ok = false;
            }
            EXPECT_EQ(ok, c.accepted) << c.tail << " in pieces of " << piece;
            if (c.accepted) {
                EXPECT_TRUE(back == data) << c.tail << " in pieces of " << piece;
                // The flag tells dropped bytes from a file that ended cleanly, so it must stay
                // false for the empty tail.
                EXPECT_EQ(d.ignoredTrailingData(), c.size > 0) << c.tail;
            }
        }
    }
}

// Returns the message of a format error, or an empty string if decoding succeeded. Other exception
// types are not caught and fail the test that called it.
std::string errorOf(const Bytes& file) {
    try {
        bz::decompress(file.data(), file.size());
    } catch (const bz::Error& e) {
        return e.what();
    }
    return "";
}

TEST(Bzip2Format, BadInputGetsClearErrors) {
    const Bytes data = qorzp::test::textLike(20000, 5);
    const Bytes good = bz::compress(data.data(), data.size(), 9);
    EXPECT_EQ(errorOf({}), "not a bzip2 stream: no data");
    EXPECT_EQ(errorOf({'B', 'Z', 'h', '0'}), "not a bzip2 stream: bad magic");
    // Two bytes are shorter than a header but already contradict it, so the report is bad magic
    // and not truncation.
    EXPECT_EQ(errorOf({'P', 'K'}), "not a bzip2 stream: bad magic");
    Bytes trailing = good;
    trailing.push_back('x');
    EXPECT_EQ(errorOf(trailing), "trailing data after the end of the bzip2 stream");
    // The block CRC sits right after the 6-byte block magic; the stream CRC in
    // the last bytes (followed by padding).
    Bytes badBlockCrc = good;
    // Offset 10 is the first CRC byte: 4 bytes of file header plus 6 of block magic. The data
    // itself is intact, so the comparison of checksums is what has to fail.
    badBlockCrc[4 + 6] ^= 0x10;
    EXPECT_EQ(errorOf(badBlockCrc), "bad block CRC in block 1");
    Bytes badMagic = good;
    badMagic[5] ^= 1;
    EXPECT_EQ(errorOf(badMagic), "bad block header in block 1");
    // Every cut is reported as truncation, never as success.
    for (size_t cut = 0; cut < good.size(); cut += (cut < 64 ? 1 : 97)) {
        const std::string e = errorOf(Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut)));
        EXPECT_FALSE(e.empty()) << "cut at " << cut;
        if (cut >= 4) {
            EXPECT_NE(e.find("truncated"), std::string::npos) << "cut at " << cut << ": " << e;
        }
    }
    // Flipped bits anywhere: an error or (rarely) the right data, never a crash.
    Rng rng(17);
    for (int i = 0; i < 300; ++i) {
        Bytes bad = good;
        // The position starts at 4, which leaves the file header alone, and the shift flips
        // exactly one bit. If decoding does not throw, the output must equal the original, as it
        // can when the bit lies in the padding.
        bad[static_cast<size_t>(rng.range(4, static_cast<int64_t>(bad.size()) - 1))] ^=
            static_cast<uint8_t>(1 << rng.range(0, 7));
        try {
            EXPECT_TRUE(bz::decompress(bad.data(), bad.size()) == data);
        } catch (const bz::Error&) {
        }
    }
}

}  // namespace
