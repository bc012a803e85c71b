// The formats/ decompressor (and through it qorsInflate_8u and
// qorsInflateBuildHuffTable) against streams the peers wrote: zlib at every
// level, strategy and window size, libdeflate at every level, raw, zlib and gzip,
// on the corpus and generated data. One-call results must equal the input, and
// so must results under random splits of input and output down to single bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "block_writer.h"
#include "deflate_compress.h"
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
                                 std::string* error = nullptr, const std::vector<uint8_t>* dictionary = nullptr) {
    Decompressor d(c);
    // The return value is not checked here. A dictionary that does not fit the container shows up
    // later as an error from feed() or finish(), and that is how the gzip case with a dictionary
    // gets its message.
    if (dictionary) d.setDictionary(dictionary->data(), dictionary->size());
    std::vector<uint8_t> out;
    // Rng::piece may return up to 16 even for a smaller maximum.
    std::vector<uint8_t> buf(static_cast<size_t>(std::max<int64_t>(maxPiece, 16)));
    size_t pos = 0;
    // Offers inPiece bytes from pos and a random amount of output room. feed() moves both pointers
    // and lowers both lengths by what it used, so o - buf.data() bytes were produced and inPiece -
    // inLen consumed. With 7 bytes offered and 2 left over, pos moves on by 5 and those 2 are
    // offered again next time.
    auto call = [&](size_t inPiece) {
        const uint8_t* in = stream.data() + pos;
        size_t inLen = inPiece;
        uint8_t* o = buf.data();
        size_t outLen = static_cast<size_t>(rng.piece(maxPiece));
        const InflateStatus st = d.feed(in, inLen, o, outLen);
        out.insert(out.end(), buf.data(), o);
        pos += inPiece - inLen;
        // Progress means that output came out or input went in. The drain loop below uses it to
        // tell an idle decompressor from one that still holds data.
        return std::make_pair(st, o != buf.data() || inLen != inPiece);
    };
    // Only Error ends the loop early. End must not, because the stream may go on with another gzip
    // member, as in the test that concatenates two.
    while (pos < stream.size()) {
        if (call(std::min<size_t>(stream.size() - pos, static_cast<size_t>(rng.piece(maxPiece)))).first ==
            InflateStatus::Error) {
            // What was decoded before the error is still returned, so callers check the error
            // string as well as the bytes.
            if (error) *error = d.error();
            return out;
        }
    }
    // Drain what is still held, with empty input.
    for (int idle = 0; idle < 4;) {
        // One call can hand over no more than its random output room, so draining repeats until
        // four calls in a row make no progress.
        const auto [st, progress] = call(0);
        if (st == InflateStatus::Error) {
            if (error) *error = d.error();
            return out;
        }
        idle = progress ? 0 : idle + 1;
    }
    // Running out of input is not an error for feed(), which waits for more, so a cut stream is
    // reported only here. The string is written on failure alone: callers pass it in empty and
    // read empty as success.
    if (d.finish() == InflateStatus::Error && error) *error = d.error();
    return out;
}

// Counterpart of decodeSplit for the one-call decompress(). The output is returned even when
// decoding fails, and `error` is left untouched on success, so one string can gather the outcome
// of several calls.
std::vector<uint8_t> decodeWhole(Container c, const std::vector<uint8_t>& stream, std::string* error = nullptr,
                                 const std::vector<uint8_t>* dictionary = nullptr) {
    std::vector<uint8_t> out;
    std::string e;
    // A null dictionary means none, so an empty one needs a real pointer.
    static constexpr uint8_t kEmpty = 0;
    // There are three cases: no dictionary gives null, an empty one gives the address of kEmpty
    // with size 0, and any other gives its own data.
    const uint8_t* dict = dictionary ? (dictionary->empty() ? &kEmpty : dictionary->data()) : nullptr;
    if (!qorzp::formats::decompress(c, stream.data(), stream.size(), out, &e, dict, dictionary ? dictionary->size() : 0) &&
        error)
        *error = e;
    return out;
}

// Used for failure messages and trace labels; a container that is neither Raw nor Zlib prints as
// gzip.
const char* name(Container c) { return c == Container::Raw ? "raw" : c == Container::Zlib ? "zlib" : "gzip"; }

// Covers the zlib container only. The libdeflate test below runs the same corpus through raw and
// gzip, so between them the two tests reach all three.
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
        // libdeflate's levels go up to 12, where zlib's stop at 9.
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
    // Each strategy shapes the stream differently: Z_HUFFMAN_ONLY writes no matches, Z_RLE only
    // matches at distance 1, and Z_FIXED no dynamic code tables. Together with 7 window sizes, 3
    // levels and 3 containers, the 5 strategies make 315 streams per sample.
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (const auto& sample : samples) {
        for (int strategy : strategies) {
            // zlibWindowBits turns these into zlib's own convention: 9 becomes -9 for raw, stays 9
            // for zlib and becomes 25 for gzip.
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
    // The fixed seed gives the same sequence of splits on each run, so a failure can be repeated
    // as long as the order of the draws stays the same.
    Rng rng(20240601);
    const auto& corpus = qorzp::test::corpus();
    int round = 0;
    for (const auto& sample : corpus) {
        // Prefixes keep the byte-at-a-time runs quick while crossing the 32 KiB
        // window boundary.
        const size_t n = std::min<size_t>(sample.bytes.size(), 90000);
        const std::vector<uint8_t> data(sample.bytes.begin(), sample.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        // The cast relies on the three containers having the values 0, 1 and 2; a change to the
        // enum must keep that or change this line.
        const Container c = static_cast<Container>(round % 3);
        const int level = 1 + round % 9;
        // 5 and 12 share no factor, so twelve rounds in a row use twelve different libdeflate
        // levels: 1, 6, 11, 4 and so on. The Z_FIXED stream brings in fixed-code blocks, which the
        // other two compressors may seldom choose for data like this.
        for (const auto& stream : {qorzp::test::zlibCompress(data, c, level),
                                   qorzp::test::libdeflateCompress(data, c, 1 + (round * 5) % 12),
                                   qorzp::test::zlibCompress(data, c, level, Z_FIXED)}) {
            // The small limits are below the longest Deflate match of 258 bytes, so codes and
            // matches are cut between calls and must resume. 70000 is above the 32 KiB window, so
            // a single call may write more than a full window.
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
    // The process id keeps test runs going on at the same time out of each other's directory.
    const std::string dir = std::string(tmp ? tmp : "/tmp") + "/qorzp_inflate_gzip_" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    const auto data = qorzp::test::textLike(150000, 7);
    {
        FILE* f = std::fopen((dir + "/input.txt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        // Closing flushes the data to disk, which must happen before gzip opens the file by name
        // below.
        std::fclose(f);
    }
    for (int level : {1, 6, 9}) {
        // With -c gzip writes to standard output and leaves input.txt in place for the next level.
        // Since it is given a file and not a pipe, it can store the name, a header field that the
        // zlib streams in the other tests do not carry.
        const std::string cmd = "gzip -" + std::to_string(level) + " -c " + dir + "/input.txt > " + dir + "/out.gz";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const auto file = qorzp::test::readFile(dir + "/out.gz");
        std::string error;
        ASSERT_EQ(decodeWhole(Container::Gzip, file, &error), data) << "gzip -" << level;
        ASSERT_EQ(error, "");
    }
    // The && chain makes the exit status nonzero if any step fails. The second member is written
    // at level 1 and the first at the default level, so the two differ in their bytes though they
    // hold the same data.
    ASSERT_EQ(std::system(("gzip -c " + dir + "/input.txt > " + dir + "/a.gz && gzip -1 -c " + dir +
                           "/input.txt > " + dir + "/b.gz && cat " + dir + "/a.gz " + dir + "/b.gz > " + dir + "/ab.gz")
                              .c_str()),
              0);
    // Concatenated gzip members decode to their contents joined in order, so the expected output
    // is the input twice.
    auto twice = data;
    twice.insert(twice.end(), data.begin(), data.end());
    Rng rng(5);
    std::string error;
    EXPECT_EQ(decodeSplit(Container::Gzip, qorzp::test::readFile(dir + "/ab.gz"), rng, 1000, &error), twice);
    EXPECT_EQ(error, "");
    // Reached only if no ASSERT above failed, since a failed ASSERT returns at once and leaves the
    // directory behind.
    std::system(("rm -rf " + dir).c_str());
}

TEST(InflatePeers, WholeBufferGzipTakesTheTrailerSizeAsAHintOnly) {
    // decompress() sizes its output from the last member's length field: exact
    // for one member, far too small when a short member follows a long one, and
    // absurd when the field is damaged (then the length check reports it).
    const auto data = qorzp::test::textLike(300000, 11);
    // The last length field of the joined file will say 10 while the output is 300010 bytes, so
    // the output has to grow far past the hint.
    const std::vector<uint8_t> tail(10, 'x');
    auto two = qorzp::test::zlibCompress(data, Container::Gzip, 6);
    const auto second = qorzp::test::zlibCompress(tail, Container::Gzip, 6);
    two.insert(two.end(), second.begin(), second.end());
    auto both = data;
    both.insert(both.end(), tail.begin(), tail.end());
    std::string error;
    EXPECT_EQ(decodeWhole(Container::Gzip, qorzp::test::zlibCompress(data, Container::Gzip, 6), &error), data);
    EXPECT_EQ(decodeWhole(Container::Gzip, two, &error), both);
    // decodeWhole never clears the string, so this one check covers both calls above.
    EXPECT_EQ(error, "");
    auto damaged = qorzp::test::zlibCompress(data, Container::Gzip, 6);
    // A gzip member ends with its CRC and then a four-byte length. Only the length is overwritten,
    // to 4294967295, so the CRC still matches and the length check alone can fail.
    std::fill(damaged.end() - 4, damaged.end(), uint8_t{0xFF});
    // The bytes were all decoded before the trailer was checked, so the full data comes back along
    // with the error.
    EXPECT_EQ(decodeWhole(Container::Gzip, damaged, &error), data);
    EXPECT_NE(error.find("length"), std::string::npos) << error;
}

TEST(InflatePeers, GzipZeroPaddingAfterTheLastMemberOnlyWhenAccepted) {
    // Zero bytes after the last member are padding once accepted; anything after
    // them, even a whole member, is trailing garbage. Fed whole and byte by byte.
    const auto data = qorzp::test::textLike(5000, 3);
    const auto member = qorzp::test::zlibCompress(data, Container::Gzip, 6);
    // Builds a file from the good member followed by the given tails in order.
    auto with = [&](std::initializer_list<std::vector<uint8_t>> tails) {
        auto file = member;
        for (const auto& t : tails) file.insert(file.end(), t.begin(), t.end());
        return file;
    };
    const std::vector<uint8_t> zeros(1000, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool accept;
        const char* error;  // empty: decodes to data
    };
    // Each case differs in what follows the member or in whether padding is accepted. The last one
    // has no member at all: accepting padding must not turn a file of zeros into a valid empty
    // one.
    const Case cases[] = {
        {"padding accepted", with({zeros}), true, ""},
        {"one zero byte", with({{0}}), true, ""},
        {"padding not accepted", with({zeros}), false, "trailing garbage after gzip member"},
        {"garbage after padding", with({zeros, {'x'}}), true, "trailing garbage after gzip member"},
        {"member after padding", with({zeros, member}), true, "trailing garbage after gzip member"},
        {"padding with no member", zeros, true, "not a gzip file"},
    };
    for (const Case& c : cases) {
        for (size_t piece : {c.file.size(), size_t{1}}) {
            Decompressor d(Container::Gzip);
            // Set before the first feed(), so that it already holds when the byte after the member
            // arrives.
            if (c.accept) d.acceptZeroPadding();
            std::vector<uint8_t> out, buf(1 << 16);
            InflateStatus st = InflateStatus::Ok;
            // The buffer of 65536 bytes holds far more than the 5000 decoded, so output room never
            // limits a call. Error alone stops the loop, because bytes after the member still have
            // to be judged.
            for (size_t pos = 0; pos < c.file.size() && st != InflateStatus::Error;) {
                const uint8_t* in = c.file.data() + pos;
                size_t inLen = std::min(piece, c.file.size() - pos);
                const size_t given = inLen;
                uint8_t* o = buf.data();
                size_t outLen = buf.size();
                st = d.feed(in, inLen, o, outLen);
                out.insert(out.end(), buf.data(), o);
                pos += given - inLen;
            }
            // finish() settles whether the stream may end here. After an error it is skipped, so
            // st and the message stay those of feed().
            if (st != InflateStatus::Error) st = d.finish();
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            if (*c.error) {
                EXPECT_EQ(st, InflateStatus::Error);
                EXPECT_EQ(d.error(), c.error);
            } else {
                EXPECT_EQ(st, InflateStatus::End) << d.error();
                EXPECT_EQ(out, data);
            }
        }
    }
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
        // Half of the stream ends inside the compressed data. The output buffer has 131072 bytes
        // for 60000 of data, so the decoder can stop only for lack of input, which is why all of
        // the input must be consumed and the status be Ok.
        size_t inLen = stream.size() / 2;
        uint8_t* o = buf.data();
        size_t outLen = buf.size();
        ASSERT_EQ(d.feed(in, inLen, o, outLen), InflateStatus::Ok) << name(c);
        ASSERT_EQ(inLen, 0u);
        // feed() takes its arguments by reference and updates them, so the null pointer and the
        // zero length have to be variables.
        const uint8_t* none = nullptr;
        size_t noneLen = 0;
        o = buf.data();
        outLen = buf.size();
        EXPECT_EQ(d.feed(none, noneLen, o, outLen), InflateStatus::Ok) << name(c) << ": " << d.error();
        EXPECT_EQ(d.finish(), InflateStatus::Error);
        EXPECT_NE(d.error().find("truncated"), std::string::npos) << name(c) << ": " << d.error();
    }
}

TEST(InflateHeaders, BadCodeLengthRepeatsFailWholeAndByteByByte) {
    // Dynamic block headers (286 + 30 code lengths) whose code-length symbols
    // repeat before any length or past the last one. Fed whole, with spare
    // bytes after them, the lengths are decoded many bits per input load; fed
    // byte by byte, a few bits at a time. Both must stop at the same symbol.
    using qorzp::test::BitWriter;
    std::vector<uint16_t> clLengths(19);
    // The set must be complete so that the code-length code itself is accepted and the error can
    // come only from the repeats under test.
    for (size_t s = 0; s < 19; ++s) clLengths[s] = s < 13 ? 4 : 5;  // 13/16 + 6/32: complete
    const auto clCodes = qorzp::test::canonical(clLengths);
    struct Symbol {
        uint32_t symbol, extra;
    };
    auto header = [&](const std::vector<Symbol>& symbols) {
        // Deflate sends the lengths of the code-length symbols in this fixed order. All 19 are
        // written here, so the count field above holds 19 - 4 = 15.
        static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        BitWriter w;
        w.put(1, 1);  // final
        w.put(2, 2);  // dynamic
        w.put(286 - 257, 5);
        w.put(30 - 1, 5);
        w.put(19 - 4, 4);
        for (uint8_t o : kOrder) w.put(clLengths[o], 3);
        for (const Symbol& y : symbols) {
            // Deflate packs Huffman codes from their top bit and plain numbers from their lowest,
            // so codes go through putCode and numbers through put.
            w.putCode(clCodes[y.symbol], clLengths[y.symbol]);
            // The repeat symbols carry extra bits: 16 has 2 and repeats the previous length 3 to 6
            // times, 17 has 3 for 3 to 10 zeros, and 18 has 7 for 11 to 138 zeros.
            if (y.symbol >= 16) w.put(y.extra, y.symbol == 16 ? 2 : y.symbol == 17 ? 3 : 7);
        }
        auto bytes = w.finish();
        bytes.resize(bytes.size() + 32, 0);
        return bytes;
    };
    const std::vector<Symbol> sixSixes(6, Symbol{16, 3});
    // Each {18, 127} stands for 11 + 127 = 138 zeros, so two of them and one length of 8 make 277.
    // Each {16, 3} adds 6 more: six reach 313, still within 286 + 30 = 316, and the seventh is the
    // first to cross the end.
    std::vector<Symbol> late{{18, 127}, {18, 127}, {8, 0}};  // 277 lengths
    late.insert(late.end(), sixSixes.begin(), sixSixes.end());  // 313
    late.push_back({16, 3});                                      // 319 > 316
    const struct {
        const char* what;
        std::vector<Symbol> symbols;
        const char* error;
    } cases[] = {
        {"a previous-length repeat first", {{16, 0}}, "code length repeat with no previous length"},
        {"zeros past the last", {{8, 0}, {18, 127}, {18, 127}, {18, 127}}, "code length repeat runs past the last code"},
        {"a previous length past the last", late, "code length repeat runs past the last code"},
    };
    for (const auto& c : cases) {
        const auto stream = header(c.symbols);
        for (size_t piece : {stream.size(), size_t{1}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            Decompressor d(Container::Raw);
            std::vector<uint8_t> buf(1024);
            InflateStatus st = InflateStatus::Ok;
            for (size_t pos = 0; pos < stream.size() && st != InflateStatus::Error;) {
                const uint8_t* in = stream.data() + pos;
                size_t inLen = std::min(piece, stream.size() - pos);
                const size_t given = inLen;
                uint8_t* o = buf.data();
                size_t outLen = buf.size();
                st = d.feed(in, inLen, o, outLen);
                // The header fails before any data is decoded, so the output pointer must never
                // move.
                EXPECT_EQ(o, buf.data());
                pos += given - inLen;
            }
            EXPECT_EQ(st, InflateStatus::Error);
            EXPECT_EQ(d.error(), c.error);
        }
    }
}

// Raw Deflate decoded in one call in the contiguous-output mode, where history
// is read from the output buffer itself (and the dictionary from behind it).
std::vector<uint8_t> decodeContiguous(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& dictionary,
                                      size_t capacity, std::string* error) {
    // The capacity has to hold the whole output, because the stream is decoded in one call and
    // earlier output doubles as the history.
    qorzp::formats::RawInflater r(true);
    r.setDictionary(dictionary.data(), dictionary.size());
    std::vector<uint8_t> out(capacity);
    const uint8_t* in = stream.data();
    size_t inLen = stream.size();
    uint8_t* o = out.data();
    size_t outLen = out.size();
    // Anything but End counts as failure. Where the inflater has no message of its own, as when
    // input or room ran out, "not ended" stands in so that the caller still sees a non-empty
    // string.
    if (r.feed(in, inLen, o, outLen) != InflateStatus::End) *error = r.error().empty() ? "not ended" : r.error();
    // EXPECT is used because a failing ASSERT returns without a value, which a function returning
    // a vector does not allow.
    EXPECT_EQ(r.totalOut(), static_cast<uint64_t>(o - out.data()));
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

TEST(InflateDictionary, PeerStreamsDecodeWithTheirDictionary) {
    // The dictionary is the start of a sample and the data what follows it, so
    // real files refer back into the dictionary throughout their first 32 KiB.
    // A dictionary above 32 KiB counts only by its last 32 KiB.
    Rng rng(77);
    int round = 0;
    for (const auto& sample : qorzp::test::corpus()) {
        for (size_t dictSize : {size_t{1000}, size_t{48000}}) {
            // Leaves at least 2000 bytes to compress after the dictionary, so a sample needs 3000
            // bytes for the small one and 50000 for the large one.
            if (sample.bytes.size() < dictSize + 2000) continue;
            const auto begin = sample.bytes.begin();
            const std::vector<uint8_t> dict(begin, begin + static_cast<std::ptrdiff_t>(dictSize));
            const size_t n = std::min<size_t>(sample.bytes.size() - dictSize, 60000);
            const auto dataBegin = begin + static_cast<std::ptrdiff_t>(dictSize);
            const std::vector<uint8_t> data(dataBegin, dataBegin + static_cast<std::ptrdiff_t>(n));
            for (const Container c : {Container::Raw, Container::Zlib}) {
                // 4 and 9 share no factor, so the levels run 1, 5, 9, 4, 8, 3, 7, 2, 6. Raw falls
                // on even rounds and zlib on odd ones, so 18 rounds pair each level with both
                // containers.
                const int level = 1 + (round++ * 4) % 9;
                const auto stream = qorzp::test::zlibCompress(data, c, level, Z_DEFAULT_STRATEGY, 15, &dict);
                const std::string what = sample.name + " " + name(c) + " dictionary " + std::to_string(dictSize);
                std::string error;
                ASSERT_EQ(decodeWhole(c, stream, &error, &dict), data) << what;
                ASSERT_EQ(error, "") << what;
                for (int64_t maxPiece : {1, 300, 70000}) {
                    ASSERT_EQ(decodeSplit(c, stream, rng, maxPiece, &error, &dict), data) << what << " " << maxPiece;
                    ASSERT_EQ(error, "") << what << " " << maxPiece;
                }
                if (c == Container::Raw) {
                    EXPECT_EQ(decodeContiguous(stream, dict, n + 100, &error), data) << what;
                    EXPECT_EQ(error, "") << what;
                } else {
                    // Only the zlib header says that a dictionary is needed, so only there can
                    // leaving it out be reported by name. The output does not matter here.
                    decodeWhole(c, stream, &error);
                    EXPECT_EQ(error, "zlib header: preset dictionary required") << what;
                }
            }
        }
    }
}

TEST(InflateDictionary, OurCompressorsDictionaryStreamsRoundTrip) {
    using qorzp::formats::DeflateCompressor;
    using qorzp::formats::DeflateContainer;
    const auto text = qorzp::test::textLike(140000, 9);
    const std::vector<uint8_t> dictionary(text.begin(), text.begin() + 40000);
    const std::vector<uint8_t> data(text.begin() + 40000, text.end());
    Rng rng(78);
    for (int level : {1, 6, 14, 24, DeflateCompressor::kFastest}) {
        // 3 bytes is the shortest match Deflate can express, and the full 40000 is more than the
        // 32 KiB window.
        for (size_t dictSize : {size_t{3}, size_t{5000}, dictionary.size()}) {
            // Taken from the end of the dictionary, so at each size the bytes are those that come
            // right before the data in the text.
            const std::vector<uint8_t> dict(dictionary.end() - static_cast<std::ptrdiff_t>(dictSize), dictionary.end());
            // The compressor and the decompressor each have their own container enum, so matching
            // values are paired by hand.
            for (const auto& [ours, c] : {std::pair{DeflateContainer::raw, Container::Raw},
                                         std::pair{DeflateContainer::zlib, Container::Zlib}}) {
                const auto stream = qorzp::formats::deflateCompress(data.data(), data.size(), level, ours, dict.data(),
                                                                    dict.size());
                const std::string what = "level " + std::to_string(level) + " dictionary " +
                                         std::to_string(dictSize) + " " + name(c);
                std::string error;
                ASSERT_EQ(decodeWhole(c, stream, &error, &dict), data) << what;
                ASSERT_EQ(error, "") << what;
                ASSERT_EQ(decodeSplit(c, stream, rng, 200, &error, &dict), data) << what;
                ASSERT_EQ(error, "") << what;
                if (c == Container::Raw) {
                    ASSERT_EQ(decodeContiguous(stream, dict, data.size() + 64, &error), data) << what;
                    ASSERT_EQ(error, "") << what;
                }
            }
        }
    }
}

TEST(InflateDictionary, MissingWrongAndUnusableDictionaries) {
    const auto data = qorzp::test::textLike(20000, 10);
    const std::vector<uint8_t> dict(data.begin(), data.begin() + 3000);
    const auto withId = qorzp::test::zlibCompress(data, Container::Zlib, 6, Z_DEFAULT_STRATEGY, 15, &dict);
    std::vector<uint8_t> other = dict;
    // One flipped bit keeps the length the same but changes the Adler-32 that the zlib header
    // stores as the dictionary's id.
    other[1500] ^= 1;
    const std::vector<uint8_t> empty;
    struct Case {
        const char* what;
        Container container;
        std::vector<uint8_t> stream;
        const std::vector<uint8_t>* dictionary;
        const char* error;  // empty: decodes to `data`
    };
    // The header is 2 bytes and the id 4, so cutting at 4 keeps half of the id. The stream without
    // FDICT must decode even though a wrong dictionary is given, while gzip must refuse one
    // although its stream is sound.
    const Case cases[] = {
        {"FDICT, none given", Container::Zlib, withId, nullptr, "zlib header: preset dictionary required"},
        {"FDICT, another dictionary", Container::Zlib, withId, &other, "zlib header: wrong preset dictionary"},
        {"FDICT, empty dictionary", Container::Zlib, withId, &empty, "zlib header: wrong preset dictionary"},
        {"FDICT, header cut in the id", Container::Zlib, {withId.begin(), withId.begin() + 4}, &dict,
         "truncated header"},
        {"no FDICT: the dictionary is ignored", Container::Zlib, qorzp::test::zlibCompress(data, Container::Zlib, 6),
         &other, ""},
        {"gzip", Container::Gzip, qorzp::test::zlibCompress(data, Container::Gzip, 6), &dict,
         "gzip has no preset dictionaries"},
    };
    for (const Case& k : cases) {
        Rng rng(79);
        for (int64_t maxPiece : {1, 100000}) {
            std::string error;
            const auto out = decodeSplit(k.container, k.stream, rng, maxPiece, &error, k.dictionary);
            EXPECT_EQ(error, k.error) << k.what;
            if (*k.error == 0) {
                EXPECT_EQ(out, data) << k.what;
            }
        }
        std::string error;
        // The one-call path must give the same message as the split one.
        decodeWhole(k.container, k.stream, &error, k.dictionary);
        EXPECT_EQ(error, k.error) << k.what << " (whole buffer)";
    }
    // An empty dictionary is a dictionary (Adler-32 1), as the peer sees it.
    const auto withEmpty = qorzp::test::zlibCompress(data, Container::Zlib, 6, Z_DEFAULT_STRATEGY, 15, &empty);
    std::string error;
    EXPECT_EQ(decodeWhole(Container::Zlib, withEmpty, &error, &empty), data);
    EXPECT_EQ(error, "");
    // Priming is for a fresh inflater only.
    qorzp::formats::RawInflater r;
    const uint8_t* in = withId.data();
    // No input is given at all, so what the stream holds plays no part: the mere call to feed() is
    // enough for setDictionary to refuse afterwards.
    size_t inLen = 0;
    uint8_t byte;
    uint8_t* o = &byte;
    size_t outLen = 1;
    r.feed(in, inLen, o, outLen);
    EXPECT_FALSE(r.setDictionary(dict.data(), dict.size()));
}

// A fixed-code block of one match (length 3, distance `distance`) and the
// end-of-block code.
std::vector<uint8_t> fixedBlockOneMatch(uint32_t distance) {
    qorzp::test::BitWriter w;
    w.put(1, 1);      // final
    w.put(1, 2);      // fixed codes
    // The fixed 7-bit codes start at 0 for symbol 256, so 257 has code 1 and the end of block
    // further down has code 0. Symbol 257 takes no extra bits.
    w.putCode(1, 7);  // 257: length 3
    uint32_t symbol, extra, extraBits;
    // Splits the distance into symbol and extra bits: 11 falls in symbol 6, which covers 9 to 12,
    // so extra is 2 in 2 bits. Fixed distance codes are simply the symbol in 5 bits.
    qorzp::test::distanceSymbol(distance, symbol, extra, extraBits);
    w.putCode(symbol, 5);
    w.put(extra, extraBits);
    w.putCode(0, 7);  // end of block
    return w.finish();
}

TEST(InflateDictionary, DistancesReachIntoTheDictionaryButNotBeforeIt) {
    const auto bytes = qorzp::test::randomBytes(40000, 11);
    struct Case {
        size_t dictSize;
        uint32_t distance;
        bool valid;
    };
    // Pairs sit on both sides of the limit: with 10 bytes distance 10 reaches the first one and 11
    // goes before it. Of 40000 bytes the last 32768 count, so distance 32768 still works, while
    // 32767 bytes are one short of it.
    for (const Case k : {Case{10, 10, true}, Case{10, 11, false}, Case{0, 1, false}, Case{1, 1, true},
                         Case{40000, 32768, true}, Case{32767, 32768, false}, Case{5000, 4097, true}}) {
        const std::vector<uint8_t> dict(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(k.dictSize));
        const auto stream = fixedBlockOneMatch(k.distance);
        const std::string what = "dictionary " + std::to_string(k.dictSize) + " distance " + std::to_string(k.distance);
        std::vector<uint8_t> history = dict;
        // Copies one byte at a time so that a match may read what it has just written: with one
        // dictionary byte and distance 1 that byte comes out three times. For an invalid distance
        // nothing is added and the expected output is empty.
        for (int i = 0; k.valid && i < 3; ++i) history.push_back(history[history.size() - k.distance]);
        const std::vector<uint8_t> expected(history.begin() + static_cast<std::ptrdiff_t>(dict.size()), history.end());
        std::string error;
        EXPECT_EQ(decodeWhole(Container::Raw, stream, &error, &dict), expected) << what;
        EXPECT_EQ(error.empty(), k.valid) << what << ": " << error;
        // decodeContiguous writes the string only on failure, so a message left from the call
        // above would look like its own.
        error.clear();
        // The capacity of 3 is exactly the match length, so the end-of-block code has to be read
        // with no output room left for the call to return End.
        EXPECT_EQ(decodeContiguous(stream, dict, 3, &error), expected) << what;
        EXPECT_EQ(error.empty(), k.valid) << what << ": " << error;
    }
}

}  // namespace
