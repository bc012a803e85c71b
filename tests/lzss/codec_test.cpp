// The LZSS codec through the public interface: the exact tokens of small
// inputs, the stopping rules of every call, streams that survive any split of
// input and output, history carried across calls, and decoding of bit patterns
// the encoder never writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lzss_support.h"
#include "qorzp.h"
#include "support/test_data.h"

namespace {

using namespace qorzp::test::lzss;
using qorzp::test::Rng;

// Encodes "abc" into `space` bytes, then any rest into plenty of space, then
// flushes; reports the first call.
struct AbcRun {
    QorStatus first;
    int32_t sourceLeft;
    ptrdiff_t written;
    std::vector<uint8_t> stream;
};

AbcRun encodeAbc(int32_t space) {
    Record record;
    EXPECT_EQ(qorsEncodeLZSSInit_8u(record.encoder()), qorStatusOk);
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    std::vector<uint8_t> out(16);
    const uint8_t* src = abc;
    uint8_t* dst = out.data();
    int32_t srcLen = 3, dstLen = space;
    AbcRun run{qorsEncodeLZSS_8u(&src, &srcLen, &dst, &dstLen, record.encoder()), srcLen, dst - out.data(), {}};
    EXPECT_EQ(src, abc + 3 - srcLen);
    dstLen = static_cast<int32_t>(out.data() + out.size() - dst);
    if (srcLen > 0) {
        EXPECT_EQ(qorsEncodeLZSS_8u(&src, &srcLen, &dst, &dstLen, record.encoder()), qorStatusOk);
    }
    EXPECT_EQ(qorsEncodeLZSSFlush_8u(&dst, &dstLen, record.encoder()), qorStatusOk);
    // Nothing is left for another flush.
    EXPECT_EQ(qorsEncodeLZSSFlush_8u(&dst, &dstLen, record.encoder()), qorStatusOk);
    run.stream.assign(out.data(), dst);
    return run;
}

TEST(LzssFormat, ThreeLiteralsTakeThreeBytesFromTheCallAndOneFromTheFlush) {
    struct Case {
        int32_t space;
        QorStatus first;
        int32_t sourceLeft;
        ptrdiff_t written;
    };
    const Case cases[] = {
        {8, qorStatusOk, 0, 3},
        // The output fills as the third token's byte goes out: the call stops
        // there, with all input consumed and 3 bits pending.
        {3, qorStatusDstFull, 0, 3},
        // The second byte goes out after the second literal: two tokens consumed.
        {2, qorStatusDstFull, 1, 2},
        {1, qorStatusDstFull, 2, 1},
    };
    // 1 01100001  1 01100010  1 01100011  00000
    const std::vector<uint8_t> expected = {0xB0, 0xD8, 0xAC, 0x60};
    for (const Case& c : cases) {
        const AbcRun run = encodeAbc(c.space);
        EXPECT_EQ(run.first, c.first) << "space " << c.space;
        EXPECT_EQ(run.sourceLeft, c.sourceLeft) << "space " << c.space;
        EXPECT_EQ(run.written, c.written) << "space " << c.space;
        EXPECT_EQ(run.stream, expected) << "space " << c.space;
    }
}

TEST(LzssFormat, ARunCodesAsLiteralTwoMatchesAndTheTwoFinalLiterals) {
    const std::vector<uint8_t> run(300, 'x');
    const std::vector<uint8_t> stream = encode(run);
    const std::vector<Token> expected = {literal('x'), match(1, 258), match(1, 39), literal('x'), literal('x')};
    EXPECT_EQ(readTokens(stream, 9 + 24 + 24 + 9 + 9), expected);
    EXPECT_EQ(stream.size(), 10u);  // 75 bits
    EXPECT_EQ(decode(stream, run.size()), run);
}

TEST(LzssFormat, SplitInputCodesTwoLiteralsBeforeTheSplitAndDecodesTheSame) {
    const std::vector<uint8_t> run(300, 'x');
    Record record;
    ASSERT_EQ(qorsEncodeLZSSInit_8u(record.encoder()), qorStatusOk);
    std::vector<uint8_t> stream(64);
    uint8_t* dst = stream.data();
    int32_t dstLen = 64;
    for (int half = 0; half < 2; ++half) {
        const uint8_t* src = run.data() + 150 * half;
        int32_t srcLen = 150;
        ASSERT_EQ(qorsEncodeLZSS_8u(&src, &srcLen, &dst, &dstLen, record.encoder()), qorStatusOk);
    }
    ASSERT_EQ(qorsEncodeLZSSFlush_8u(&dst, &dstLen, record.encoder()), qorStatusOk);
    stream.resize(static_cast<size_t>(dst - stream.data()));
    // First call: literal, match 147, two literals left out of the hash. The
    // second continues the run from the history; its nearest hashed "xxx" is
    // position 147, three back: match 148, two literals.
    const std::vector<Token> expected = {literal('x'), match(1, 147), literal('x'), literal('x'),
                                         match(3, 148), literal('x'), literal('x')};
    EXPECT_EQ(readTokens(stream, 5 * 9 + 2 * 24), expected);
    EXPECT_NE(stream, encode(run));
    EXPECT_EQ(decode(stream, run.size()), run);
}

TEST(LzssCalls, EncoderWithNoOutputSpaceConsumesNothing) {
    Record record;
    ASSERT_EQ(qorsEncodeLZSSInit_8u(record.encoder()), qorStatusOk);
    const uint8_t data[4] = {1, 2, 3, 4};
    uint8_t out[4];
    const uint8_t* src = data;
    uint8_t* dst = out;
    int32_t srcLen = 4, dstLen = 0;
    EXPECT_EQ(qorsEncodeLZSS_8u(&src, &srcLen, &dst, &dstLen, record.encoder()), qorStatusDstFull);
    EXPECT_EQ(src, data);
    EXPECT_EQ(srcLen, 4);
    EXPECT_EQ(dst, out);
    // An empty source is done at once, whatever the space.
    srcLen = 0;
    dstLen = 4;
    EXPECT_EQ(qorsEncodeLZSS_8u(&src, &srcLen, &dst, &dstLen, record.encoder()), qorStatusOk);
    EXPECT_EQ(dst, out);
}

TEST(LzssCalls, FlushStopsAtEachFullOutputAndResumes) {
    // 300 equal bytes leave 75 bits; flushing them a byte at a time reports a
    // full output after each byte, including the last one that just fitted.
    Record record;
    ASSERT_EQ(qorsEncodeLZSSInit_8u(record.encoder()), qorStatusOk);
    const std::vector<uint8_t> run(300, 'x');
    std::vector<uint8_t> out(16);
    const uint8_t* src = run.data();
    int32_t srcLen = 300;
    uint8_t* dst = out.data();
    int32_t dstLen = 16;
    ASSERT_EQ(qorsEncodeLZSS_8u(&src, &srcLen, &dst, &dstLen, record.encoder()), qorStatusOk);
    const ptrdiff_t written = dst - out.data();
    EXPECT_EQ(written, 9);  // 75 bits: 9 whole bytes, 3 bits pending
    int32_t one = 1;
    EXPECT_EQ(qorsEncodeLZSSFlush_8u(&dst, &one, record.encoder()), qorStatusDstFull);
    EXPECT_EQ(one, 0);
    one = 1;
    EXPECT_EQ(qorsEncodeLZSSFlush_8u(&dst, &one, record.encoder()), qorStatusOk);
    EXPECT_EQ(dst - out.data(), 10);
    out.resize(10);
    EXPECT_EQ(out, encode(run));
}

TEST(LzssCalls, ArgumentChecksComeInOrderAndTouchNothing) {
    Record record;
    ASSERT_EQ(qorsEncodeLZSSInit_8u(record.encoder()), qorStatusOk);
    uint8_t byte = 7, out[4];
    const uint8_t* src = &byte;
    const uint8_t* nullSrc = nullptr;
    uint8_t* dst = out;
    uint8_t* nullDst = nullptr;
    int32_t one = 1, zero = 0, negative = -1;
    auto* enc = record.encoder();
    EXPECT_EQ(qorsLZSSGetSize_8u(nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZSSInit_8u(nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeLZSSInit_8u(nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZSS_8u(nullptr, &one, &dst, &one, enc), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZSS_8u(&src, nullptr, &dst, &one, enc), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZSS_8u(&src, &one, nullptr, &one, enc), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZSS_8u(&src, &one, &dst, nullptr, enc), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZSS_8u(&src, &one, &dst, &one, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZSS_8u(&nullSrc, &one, &dst, &one, enc), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZSS_8u(&src, &negative, &nullDst, &zero, enc), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZSS_8u(&src, &negative, &dst, &one, enc), qorStatusBadSize);
    EXPECT_EQ(qorsEncodeLZSS_8u(&src, &one, &dst, &negative, enc), qorStatusBadSize);
    EXPECT_EQ(qorsEncodeLZSSFlush_8u(nullptr, &one, enc), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZSSFlush_8u(&dst, nullptr, enc), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZSSFlush_8u(&dst, &one, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZSSFlush_8u(&nullDst, &one, enc), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZSSFlush_8u(&dst, &zero, enc), qorStatusBadSize);
    EXPECT_EQ(qorsEncodeLZSSFlush_8u(&dst, &negative, enc), qorStatusBadSize);
    Record decoderRecord;
    auto* dec = decoderRecord.decoder();
    ASSERT_EQ(qorsDecodeLZSSInit_8u(dec), qorStatusOk);
    EXPECT_EQ(qorsDecodeLZSS_8u(nullptr, &one, &dst, &one, dec), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeLZSS_8u(&src, &one, &dst, &one, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeLZSS_8u(&src, &one, &nullDst, &zero, dec), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeLZSS_8u(&src, &one, &dst, &zero, dec), qorStatusBadSize);
    EXPECT_EQ(qorsDecodeLZSS_8u(&src, &negative, &dst, &one, dec), qorStatusBadSize);
    // Nothing moved.
    EXPECT_EQ(src, &byte);
    EXPECT_EQ(dst, out);
    EXPECT_EQ(one, 1);
    EXPECT_EQ(zero, 0);
    int32_t size = 0;
    EXPECT_EQ(qorsLZSSGetSize_8u(&size), qorStatusOk);
    EXPECT_EQ(size, 327744);
}

TEST(LzssCalls, DecoderKeepsAPartialMatchTokenUntilTheRestArrives) {
    const std::vector<uint8_t> run(300, 'x');
    const std::vector<uint8_t> stream = encode(run);
    Record record;
    ASSERT_EQ(qorsDecodeLZSSInit_8u(record.decoder()), qorStatusOk);
    std::vector<uint8_t> out(300);
    // Two bytes hold the literal (9 bits) and 7 bits of the first match.
    const uint8_t* src = stream.data();
    int32_t srcLen = 2;
    uint8_t* dst = out.data();
    int32_t dstLen = 300;
    ASSERT_EQ(qorsDecodeLZSS_8u(&src, &srcLen, &dst, &dstLen, record.decoder()), qorStatusOk);
    EXPECT_EQ(srcLen, 0);
    EXPECT_EQ(dst - out.data(), 1);
    srcLen = 2;  // 23 bits of the match: still not complete
    ASSERT_EQ(qorsDecodeLZSS_8u(&src, &srcLen, &dst, &dstLen, record.decoder()), qorStatusOk);
    EXPECT_EQ(dst - out.data(), 1);
    srcLen = static_cast<int32_t>(stream.size() - 4);
    ASSERT_EQ(qorsDecodeLZSS_8u(&src, &srcLen, &dst, &dstLen, record.decoder()), qorStatusDstFull);
    EXPECT_EQ(dst - out.data(), 300);
    EXPECT_EQ(out, run);
}

TEST(LzssCalls, LongMatchIntoShortOutputStaysPending) {
    const std::vector<uint8_t> run(300, 'x');
    const std::vector<uint8_t> stream = encode(run);
    Record record;
    ASSERT_EQ(qorsDecodeLZSSInit_8u(record.decoder()), qorStatusOk);
    std::vector<uint8_t> out(300);
    const uint8_t* src = stream.data();
    int32_t srcLen = static_cast<int32_t>(stream.size());
    uint8_t* dst = out.data();
    int32_t dstLen = 1;  // the literal
    ASSERT_EQ(qorsDecodeLZSS_8u(&src, &srcLen, &dst, &dstLen, record.decoder()), qorStatusDstFull);
    dstLen = 100;  // 100 of the 258-byte match
    ASSERT_EQ(qorsDecodeLZSS_8u(&src, &srcLen, &dst, &dstLen, record.decoder()), qorStatusDstFull);
    EXPECT_EQ(dst - out.data(), 101);
    const int32_t srcAfterMatch = srcLen;
    dstLen = 158;  // exactly the pending rest: no further token is read
    ASSERT_EQ(qorsDecodeLZSS_8u(&src, &srcLen, &dst, &dstLen, record.decoder()), qorStatusDstFull);
    EXPECT_EQ(dst - out.data(), 259);
    EXPECT_EQ(srcLen, srcAfterMatch);
    dstLen = 41;
    ASSERT_EQ(qorsDecodeLZSS_8u(&src, &srcLen, &dst, &dstLen, record.decoder()), qorStatusDstFull);
    EXPECT_EQ(out, run);
    // Only the padding is left.
    EXPECT_EQ(srcLen, 0);
}

TEST(LzssStreams, SurviveAnySplitOfInputAndOutput) {
    Rng rng(12);
    for (const auto& sample : qorzp::test::generatedSamples(60000)) {
        const std::vector<uint8_t>& data = sample.bytes;
        const std::vector<uint8_t> whole = encode(data);
        ASSERT_EQ(decode(whole, data.size()), data) << sample.name;
        // Output splits alone give the same stream.
        EXPECT_EQ(encode(data, &rng, false), whole) << sample.name;
        // Input splits change the stream, never the data.
        const std::vector<uint8_t> pieces = encode(data, &rng);
        EXPECT_EQ(decode(pieces, data.size(), &rng), data) << sample.name;
        EXPECT_EQ(decode(whole, data.size(), &rng), data) << sample.name;
    }
}

TEST(LzssStreams, RoundTripRealFiles) {
    Rng rng(5);
    for (const auto& sample : qorzp::test::corpus()) {
        const std::vector<uint8_t>& data = sample.bytes;
        const std::vector<uint8_t> stream = encode(data);
        EXPECT_LT(stream.size(), data.size() * 9 / 8 + 2) << sample.name;
        EXPECT_EQ(decode(stream, data.size()), data) << sample.name;
        EXPECT_EQ(decode(stream, data.size(), &rng), data) << sample.name;
    }
}

TEST(LzssStreams, MatchesReachIntoEarlierCalls) {
    // A 20000-byte random block repeated: fed in 1000-byte calls, the repeat
    // is found in the history of earlier calls and costs almost nothing.
    const std::vector<uint8_t> block = qorzp::test::randomBytes(20000, 8);
    std::vector<uint8_t> data = block;
    data.insert(data.end(), block.begin(), block.end());
    Record record;
    ASSERT_EQ(qorsEncodeLZSSInit_8u(record.encoder()), qorStatusOk);
    std::vector<uint8_t> stream(data.size() * 2);
    uint8_t* dst = stream.data();
    int32_t dstLen = static_cast<int32_t>(stream.size());
    size_t secondHalfStart = 0;
    for (size_t at = 0; at < data.size(); at += 1000) {
        if (at == block.size()) secondHalfStart = static_cast<size_t>(dst - stream.data());
        const uint8_t* src = data.data() + at;
        int32_t srcLen = 1000;
        ASSERT_EQ(qorsEncodeLZSS_8u(&src, &srcLen, &dst, &dstLen, record.encoder()), qorStatusOk);
    }
    ASSERT_EQ(qorsEncodeLZSSFlush_8u(&dst, &dstLen, record.encoder()), qorStatusOk);
    stream.resize(static_cast<size_t>(dst - stream.data()));
    EXPECT_GT(secondHalfStart, block.size());      // random data: all literals
    EXPECT_LT(stream.size() - secondHalfStart, 600u);  // 20 calls of a few matches and 2 literals
    EXPECT_EQ(decode(stream, data.size()), data);
}

// Streams the encoder never writes: a distance of 0 and distances before the
// start of the stream give zero bytes; everything else is an ordinary match.
TEST(LzssMalformed, DistanceZeroAndDistancesBeforeTheStartGiveZeros) {
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;  // tokens, packed by hand
        std::vector<uint8_t> expected;
    };
    std::vector<uint8_t> zeros258(258, 0);
    const Case cases[] = {
        {"distance 0", writeTokens({literal('A'), match(0, 5)}), {'A', 0, 0, 0, 0, 0}},
        // reaches two bytes before the start, then on into the output
        {"before the start", writeTokens({literal('A'), match(3, 4)}), {'A', 0, 0, 'A', 0}},
        {"far back first", writeTokens({match(32767, 258)}), zeros258},
        {"overlapping", writeTokens({literal('a'), literal('b'), match(2, 5)}), {'a', 'b', 'a', 'b', 'a', 'b', 'a'}},
    };
    Rng rng(9);
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.stream, c.expected.size()), c.expected) << c.what;
        EXPECT_EQ(decode(c.stream, c.expected.size(), &rng), c.expected) << c.what;
    }
}

TEST(LzssMalformed, AnyBytesDecodeTheSameUnderAnySplit) {
    Rng rng(21);
    for (int trial = 0; trial < 20; ++trial) {
        const std::vector<uint8_t> noise = qorzp::test::randomBytes(static_cast<size_t>(rng.range(1, 4000)), trial);
        const std::vector<uint8_t> once = decode(noise, 200000);
        EXPECT_EQ(decode(noise, once.size(), &rng), once);
    }
}

}  // namespace
