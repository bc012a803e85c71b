// The block decoders through the public interface: the argument checks in
// their order, every status with the counts it writes (or leaves alone) in the
// four ways of calling them (no history, the dictionary call without history,
// in-place and separate dictionaries), and the guard bytes past the capacity,
// which no call may touch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_builder.h"
#include "qorzp.h"

namespace {

using qorzp::test::BlockBuilder;

enum class Call { Plain, NoHistory, InPlace, Separate };
const Call kAllCalls[] = {Call::Plain, Call::NoHistory, Call::InPlace, Call::Separate};

const char* name(Call c) {
    switch (c) {
        case Call::Plain: return "qorsDecodeLZ4_8u";
        case Call::NoHistory: return "no history";
        case Call::InPlace: return "in-place dictionary";
        case Call::Separate: return "separate dictionary";
    }
    return "";
}

struct Outcome {
    QorStatus status;
    int32_t consumed;  // -1 for qorsDecodeLZ4_8u, which does not report it
    int32_t produced;
    std::string out;   // the produced bytes
};

constexpr int kGuard = 64;
constexpr uint8_t kFill = 0xEE;

// Decodes block into capacity bytes the given way; dict is the history of the
// two dictionary calls. Fails the test if anything past the capacity changed.
Outcome decode(Call call, const std::vector<uint8_t>& block, int32_t capacity, const std::string& dict = "") {
    const int32_t d = static_cast<int32_t>(dict.size());
    std::vector<uint8_t> buffer(d + capacity + kGuard, kFill);
    std::copy(dict.begin(), dict.end(), buffer.begin());
    std::vector<uint8_t> separate(dict.begin(), dict.end());
    int32_t srcLen = static_cast<int32_t>(block.size());
    int32_t dstLen = capacity;
    Outcome o{};
    switch (call) {
        case Call::Plain:
            o.status = qorsDecodeLZ4_8u(block.data(), srcLen, buffer.data() + d, &dstLen);
            srcLen = -1;
            break;
        case Call::NoHistory:
            o.status = qorsDecodeLZ4Dict_8u(block.data(), &srcLen, buffer.data(), d, &dstLen, nullptr, 0);
            break;
        case Call::InPlace:
            o.status = qorsDecodeLZ4Dict_8u(block.data(), &srcLen, buffer.data(), d, &dstLen, buffer.data(), d);
            break;
        case Call::Separate:
            o.status = qorsDecodeLZ4Dict_8u(block.data(), &srcLen, buffer.data(), d, &dstLen, separate.data(), d);
            break;
    }
    o.consumed = srcLen;
    o.produced = dstLen;
    if (o.status >= 0 && dstLen >= 0 && dstLen <= capacity)
        o.out.assign(buffer.begin() + d, buffer.begin() + d + dstLen);
    for (int i = 0; i < kGuard; ++i) {
        EXPECT_EQ(buffer[d + capacity + i], kFill) << name(call) << ": byte " << i << " past the capacity";
    }
    if (call != Call::InPlace) {
        EXPECT_TRUE(std::equal(dict.begin(), dict.end(), buffer.begin())) << name(call) << " wrote before the output start";
    }
    return o;
}

void expectOutcome(const Outcome& o, QorStatus status, int32_t consumed, int32_t produced, const std::string& what) {
    EXPECT_EQ(o.status, status) << what;
    if (consumed != -1) {
        EXPECT_EQ(o.consumed, consumed) << what << " (consumed)";
    }
    EXPECT_EQ(o.produced, produced) << what << " (produced)";
}

const std::string kDict = "0123456789ABCDEF";

// 8 literals, a 20-byte match at offset 8, 10 final literals: 38 bytes.
std::vector<uint8_t> sampleBlock() { return BlockBuilder().sequence("abcdefgh", 8, 20).last("0123456789").bytes(); }
const std::string kSampleText = "abcdefgh" "abcdefghabcdefghabcd" "0123456789";

}  // namespace

TEST(Lz4Decode, OneByteSourceIsIncompleteWithNothingDone) {
    for (Call call : kAllCalls) {
        const Outcome o = decode(call, {0x00}, 16, kDict);
        expectOutcome(o, qorStatusSrcIncomplete, call == Call::Plain ? -1 : 0, 0, name(call));
    }
}

TEST(Lz4Decode, ValidBlockByCapacity) {
    const std::vector<uint8_t> block = sampleBlock();
    const int32_t n = static_cast<int32_t>(block.size());
    for (Call call : kAllCalls) {
        for (int spare = 0; spare <= 9; ++spare) {
            const Outcome o = decode(call, block, 38 + spare, kDict);
            // With the history in the same buffer the last run must fill the
            // output or leave 8 bytes; all bytes are decoded either way.
            const bool tight = call == Call::InPlace && spare >= 1 && spare <= 7;
            expectOutcome(o, tight ? qorStatusDstFull : qorStatusOk, call == Call::Plain ? -1 : n, 38,
                          std::string(name(call)) + " spare " + std::to_string(spare));
            EXPECT_EQ(o.out, kSampleText) << name(call);
        }
    }
}

TEST(Lz4Decode, CapacityBelowTheDecodedSize) {
    const std::vector<uint8_t> block = sampleBlock();  // token, 8 literals, offset, 1 length byte, token, 10 literals
    const int32_t n = static_cast<int32_t>(block.size());
    struct Case {
        int32_t capacity;
        Call call;
        QorStatus status;
        int32_t consumed, produced;
    };
    const Case cases[] = {
        // Capacity inside the final literal run: cut to the last byte, except
        // that a separate dictionary does not start the run and the in-place
        // one already refuses a run ending in the last 8 bytes.
        {30, Call::NoHistory, qorStatusDstFull, n - 8, 30},
        {30, Call::InPlace, qorStatusDstFull, n - 8, 30},
        {30, Call::Separate, qorStatusDstFull, n - 10, 28},
        // Capacity inside the match.
        {20, Call::NoHistory, qorStatusDstFull, 12, 20},
        {20, Call::InPlace, qorStatusDstFull, 12, 20},
        {20, Call::Separate, qorStatusDstFull, 12, 8},
        // Capacity ending exactly with the first literal run: a normal end with
        // input left, except for the separate dictionary's 12-byte rule.
        {8, Call::NoHistory, qorStatusOk, 9, 8},
        {8, Call::InPlace, qorStatusOk, 9, 8},
        {8, Call::Separate, qorStatusSrcIncomplete, 9, 8},
        // Capacity inside the first literal run.
        {5, Call::NoHistory, qorStatusDstFull, 6, 5},
        {5, Call::InPlace, qorStatusDstFull, 6, 5},
        {5, Call::Separate, qorStatusDstFull, 1, 0},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(name(c.call)) + " capacity " + std::to_string(c.capacity);
        const Outcome o = decode(c.call, block, c.capacity, kDict);
        expectOutcome(o, c.status, c.consumed, c.produced, what);
        EXPECT_EQ(o.out, kSampleText.substr(0, c.produced)) << what;
        if (c.call == Call::NoHistory) {
            const Outcome plain = decode(Call::Plain, block, c.capacity);
            expectOutcome(plain, c.status, -1, c.produced, what + " (qorsDecodeLZ4_8u)");
        }
    }
}

TEST(Lz4Decode, MatchBeforeTheHistoryIsBadDataAndLeavesTheCounts) {
    for (Call call : kAllCalls) {
        const int32_t history = (call == Call::InPlace || call == Call::Separate) ? 16 : 0;
        const std::string what = name(call);
        // The lowest reachable byte is fine, one before it is not.
        const auto ok = BlockBuilder().sequence("abcd", 4 + history, 4).last("0123456789").bytes();
        EXPECT_EQ(decode(call, ok, 64, kDict).status, qorStatusOk) << what;
        const auto bad = BlockBuilder().sequence("abcd", 5 + history, 4).last("0123456789").bytes();
        const Outcome o = decode(call, bad, 64, kDict);
        EXPECT_EQ(o.status, qorStatusBadData) << what;
        if (call != Call::Plain) {
            EXPECT_EQ(o.consumed, static_cast<int32_t>(bad.size())) << what;
        }
        EXPECT_EQ(o.produced, 64) << what;
        // Offset 0 is not a reference to anything.
        const auto zero = BlockBuilder().sequence("abcd", 0, 4).last("0123456789").bytes();
        EXPECT_EQ(decode(call, zero, 64, kDict).status, qorStatusBadData) << what;
    }
}

TEST(Lz4Decode, EndsOfTheInput) {
    const std::vector<uint8_t> block = sampleBlock();
    const int32_t n = static_cast<int32_t>(block.size());
    for (Call call : kAllCalls) {
        const std::string what = name(call);
        const bool counts = call != Call::Plain;
        // A byte after a complete block: the last run no longer ends the input
        // but ends in its last 7 bytes, so the block counts as cut (all its bytes
        // decoded). One byte left where a sequence would start is a normal end.
        std::vector<uint8_t> extra = block;
        extra.push_back(0x00);
        expectOutcome(decode(call, extra, 64, kDict), qorStatusSrcIncomplete, counts ? n : -1, 38, what + " extra byte");
        const auto matchLast = BlockBuilder().raw({0x4F, 'a', 'b', 'c', 'd', 4, 0, 255, 255, 255, 255, 0, 0x00}).bytes();
        expectOutcome(decode(call, matchLast, 1100, kDict), qorStatusOk, counts ? 12 : -1, 4 + 1039,
                      what + " one byte after a match");
        // A final literal run longer than the input: the literals present are decoded.
        std::vector<uint8_t> cut(block.begin(), block.end() - 4);
        const Outcome o = decode(call, cut, 64, kDict);
        expectOutcome(o, qorStatusSrcIncomplete, counts ? n - 4 : -1, 34, what + " cut run");
        EXPECT_EQ(o.out, kSampleText.substr(0, 34));
        // A run before a match must leave 8 bytes; a final run must end the input.
        const auto tail = BlockBuilder().sequence("abcd", 4, 4).last("xyzuv").bytes();
        expectOutcome(decode(call, tail, 64, kDict), qorStatusOk, counts ? 13 : -1, 13, what + " short tail");
        const auto early = BlockBuilder().sequence("abcd", 4, 4).last("xyzu").bytes();
        expectOutcome(decode(call, early, 64, kDict), qorStatusSrcIncomplete, counts ? 5 : -1, 4,
                      what + " match too close to the end");
        std::vector<uint8_t> close = tail;
        close.insert(close.end(), {0, 0});
        expectOutcome(decode(call, close, 64, kDict), qorStatusSrcIncomplete, counts ? 13 : -1, 13,
                      what + " last run short of the end");
        // Length bytes cut by the input end: the sequence counts as not started.
        expectOutcome(decode(call, {0xF0, 255, 255}, 64, kDict), qorStatusSrcIncomplete, counts ? 0 : -1, 0,
                      what + " literal length cut");
        const auto matchCut = BlockBuilder().raw({0x4F, 'a', 'b', 'c', 'd', 4, 0, 255, 255, 255, 255, 255, 255}).bytes();
        expectOutcome(decode(call, matchCut, 64, kDict), qorStatusSrcIncomplete, counts ? 5 : -1, 4,
                      what + " match length cut");
    }
}

TEST(Lz4Decode, LengthsBeyondTheSignedRange) {
    // A match of 2^31 + 3 bytes: 8.4 MB of extension bytes.
    std::vector<uint8_t> block = {0x4F, 'a', 'b', 'c', 'd', 1, 0};
    block.insert(block.end(), (size_t{1} << 31) / 255, 255);
    block.insert(block.end(), {200, 0x50, '1', '2', '3', '4', '5'});
    for (Call call : kAllCalls) {
        const Outcome o = decode(call, block, 64, kDict);
        EXPECT_EQ(o.status, qorStatusBadSize) << name(call);
        EXPECT_EQ(o.produced, 64) << name(call);
    }
    // So is a literal run that long.
    std::vector<uint8_t> run = {0xF0};
    run.insert(run.end(), (size_t{1} << 31) / 255, 255);
    run.insert(run.end(), {200, 'a', 'b', 'c'});
    for (Call call : kAllCalls) {
        const Outcome o = decode(call, run, 64, kDict);
        EXPECT_EQ(o.status, qorStatusBadSize) << name(call);
        EXPECT_EQ(o.produced, 64) << name(call);
    }
}

TEST(Lz4Decode, SeparateDictionaryMatchRunsIntoTheOutput) {
    // 2 literals, then a 10-byte match 5 back: 3 dictionary bytes, then the
    // output from its start, repeating.
    const auto block = BlockBuilder().sequence("ab", 5, 10).last("tail-bytes").bytes();
    for (Call call : {Call::InPlace, Call::Separate}) {
        const Outcome o = decode(call, block, 64, "0123456789");
        EXPECT_EQ(o.status, qorStatusOk) << name(call);
        EXPECT_EQ(o.out, "ab" "789ab789ab" "tail-bytes") << name(call);
    }
    // Long dictionary references, longer than the distance and than the dictionary part.
    const auto deep = BlockBuilder().sequence("", 10, 40).last("0123456789").bytes();
    EXPECT_EQ(decode(Call::Separate, deep, 64, "0123456789").out,
              "0123456789012345678901234567890123456789" "0123456789");
}

TEST(Lz4Decode, NoHistoryAtAnIndexDecodesLikeThePlainCall) {
    std::vector<uint8_t> buffer(200, 0);
    const auto block = sampleBlock();
    int32_t srcLen = static_cast<int32_t>(block.size());
    int32_t dstLen = 100;
    ASSERT_EQ(qorsDecodeLZ4Dict_8u(block.data(), &srcLen, buffer.data(), 100, &dstLen, nullptr, 5), qorStatusOk);
    EXPECT_EQ(dstLen, 38);
    EXPECT_EQ(std::string(buffer.begin() + 100, buffer.begin() + 138), kSampleText);
    const auto reaching = BlockBuilder().sequence("abcd", 5, 4).last("0123456789").bytes();
    srcLen = static_cast<int32_t>(reaching.size());
    dstLen = 100;
    EXPECT_EQ(qorsDecodeLZ4Dict_8u(reaching.data(), &srcLen, buffer.data(), 100, &dstLen, nullptr, 0),
              qorStatusBadData);
    EXPECT_EQ(dstLen, 100);
    EXPECT_EQ(srcLen, static_cast<int32_t>(reaching.size()));
}

TEST(Lz4Decode, ArgumentChecksInOrder) {
    const auto block = sampleBlock();
    const uint8_t* src = block.data();
    uint8_t out[64];
    const uint8_t dict[4] = {1, 2, 3, 4};
    int32_t len = 64;
    EXPECT_EQ(qorsDecodeLZ4_8u(nullptr, 0, out, &len), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeLZ4_8u(src, 0, nullptr, &len), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeLZ4_8u(src, 0, out, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeLZ4_8u(src, 0, out, &len), qorStatusBadSize);
    len = 0;
    EXPECT_EQ(qorsDecodeLZ4_8u(src, 5, out, &len), qorStatusBadSize);
    EXPECT_EQ(len, 0);

    struct Case {
        const uint8_t* src;
        bool srcLenNull;
        int32_t srcLen;
        uint8_t* dst;
        int32_t dstIdx;
        bool dstLenNull;
        int32_t dstLen;
        const uint8_t* dict;
        int32_t dictSize;
        QorStatus want;
    };
    const Case cases[] = {
        // No history: the output pointer is pDst + dstIdx.
        {nullptr, false, 5, out, 0, false, 64, nullptr, 0, qorStatusNullPtr},
        {src, true, 5, out, 0, false, 64, nullptr, 0, qorStatusNullPtr},
        {src, false, 5, nullptr, 0, false, 64, nullptr, 0, qorStatusNullPtr},
        {src, false, 5, out, 0, true, 64, nullptr, 0, qorStatusNullPtr},
        {src, false, 0, out, 0, false, 0, nullptr, 0, qorStatusBadSize},
        {src, false, 5, out, 0, false, 0, nullptr, 0, qorStatusBadSize},
        {src, false, 5, out, 0, false, 64, dict, 0, qorStatusSrcIncomplete},  // dictSize 0: no history
        // In place: dictionary right before pDst + dstIdx.
        {src, false, 0, out, 4, false, 60, out, 4, qorStatusBadSize},
        {src, false, 5, out, 4, false, 0, out, 4, qorStatusBadSize},
        // Separate: pDst itself is tested, then the three sizes.
        {src, false, 5, nullptr, 4, false, 64, dict, 4, qorStatusNullPtr},
        {nullptr, false, 5, out, 4, false, 64, dict, 4, qorStatusNullPtr},
        {src, false, 0, out, 4, false, 0, dict, -1, qorStatusBadSize},
        {src, false, 5, out, 4, false, 0, dict, -1, qorStatusBadSize},
        {src, false, 5, out, 4, false, 60, dict, -1, qorStatusBadSize},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        int32_t srcLen = c.srcLen, dstLen = c.dstLen;
        EXPECT_EQ(qorsDecodeLZ4Dict_8u(c.src, c.srcLenNull ? nullptr : &srcLen, c.dst, c.dstIdx,
                                       c.dstLenNull ? nullptr : &dstLen, c.dict, c.dictSize),
                  c.want)
            << "case " << i;
        if (c.want < 0) {
            EXPECT_EQ(srcLen, c.srcLen) << "case " << i;
            EXPECT_EQ(dstLen, c.dstLen) << "case " << i;
        }
    }
}
