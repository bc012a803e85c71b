// qorsInflate_8u on block bodies with known output: fixed, general and compact
// tables, every fast-loop kernel, random splits of input and output (zero-sized
// pieces included) with the history split between the output buffer and the
// circular window; every resume step reached; the edge cases of the decoder's
// contract; the argument checks.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "block_writer.h"
#include "inflate/decoder.h"
#include "qorzp.h"

namespace {

using qorzp::inflate::FastKernel;
using qorzp::test::BlockCodes;
using qorzp::test::Body;
using qorzp::test::Rng;

std::vector<FastKernel> kernels() {
    std::vector<FastKernel> k{FastKernel::Baseline};
    if (qorzp::inflate::fastKernelSupported(FastKernel::Bmi2)) k.push_back(FastKernel::Bmi2);
    return k;
}

BlockCodes fixedCodes() { return qorzp::test::makeCodes(qorzp::test::fixedLitLengths(), std::vector<uint16_t>(32, 5)); }

// Sets up the record for a block with these codes (fixed codes: tableKind 0).
void prepare(QorInflateState& st, const BlockCodes& c, bool fixed) {
    if (fixed) {
        st.tableKind = 0;
        return;
    }
    std::vector<uint16_t> all = c.litLengths;
    all.insert(all.end(), c.distLengths.begin(), c.distLengths.end());
    ASSERT_EQ(qorsInflateBuildHuffTable(all.data(), static_cast<uint32_t>(c.litLengths.size()),
                                        static_cast<uint32_t>(c.distLengths.size()), &st),
              qorStatusOk);
}

struct PieceRun {
    std::vector<uint8_t> out;
    uint64_t bitsConsumed = 0;
    std::set<uint32_t> savedSteps;  // resumeState values after mode 2
    bool sawMode1 = false;
};

// Decodes one body in random pieces. Output goes into fresh pieces of a large
// buffer; the bytes before the current piece's start are moved into a
// circular window of windowSize bytes, as a host with a small output buffer
// does, so matches come from the window, the output buffer or both.
PieceRun decodePieces(const Body& body, const std::vector<uint8_t>& history, const BlockCodes& c, bool fixed,
                 FastKernel kernel, int64_t maxPiece, uint32_t windowSize, Rng& rng) {
    PieceRun r;
    QorInflateState st{};
    prepare(st, c, fixed);
    std::vector<uint8_t> window(windowSize);
    st.window = window.data();
    st.windowSize = windowSize;
    std::vector<uint8_t> out = history;
    out.resize(history.size() + body.decoded.size() + 64);
    size_t produced = history.size();
    size_t pieceStart = history.size();  // everything before is in the window
    for (size_t i = 0; i < history.size(); ++i) window[i % windowSize] = history[i];

    size_t srcPos = 0;
    uint32_t bitBuffer = 0, bitCount = 0, mode = 0;
    for (int guard = 0; guard < 10000000; ++guard) {
        // Move a random part of the output into the window now and then.
        if (rng.range(0, 3) == 0) {
            for (; pieceStart < produced; ++pieceStart) window[pieceStart % windowSize] = out[pieceStart];
        }
        const size_t inPiece = std::min<size_t>(body.stream.size() - srcPos, static_cast<size_t>(rng.range(0, maxPiece)));
        const size_t outPiece = std::min<size_t>(out.size() - produced, static_cast<size_t>(rng.range(0, maxPiece)));
        const uint8_t* src = body.stream.data() + srcPos;
        auto srcLen = static_cast<uint32_t>(inPiece);
        uint8_t* dst = out.data() + produced;
        auto dstLen = static_cast<uint32_t>(outPiece);
        uint32_t windowIndex = static_cast<uint32_t>(pieceStart % windowSize);
        if (windowIndex == 0 && pieceStart > 0 && rng.range(0, 1)) windowIndex = windowSize;
        const QorStatus s = qorzp::inflate::inflate(&src, &srcLen, &bitBuffer, &bitCount, windowIndex, &dst, &dstLen,
                                                    static_cast<uint32_t>(produced - pieceStart), &mode, &st, kernel);
        EXPECT_EQ(s, qorStatusOk);
        if (s != qorStatusOk) break;
        EXPECT_LE(bitCount, 32u);
        EXPECT_EQ(static_cast<uint64_t>(bitBuffer) >> bitCount, 0u) << "bits above the count must be zero";
        EXPECT_EQ(static_cast<size_t>(src - (body.stream.data() + srcPos)), inPiece - srcLen);
        srcPos = static_cast<size_t>(src - body.stream.data());
        produced = static_cast<size_t>(dst - out.data());
        if (mode == 0) break;
        if (mode == 1) r.sawMode1 = true;
        if (mode == 2) r.savedSteps.insert(st.resumeState);
    }
    r.bitsConsumed = srcPos * 8 - bitCount;
    r.out.assign(out.begin() + static_cast<std::ptrdiff_t>(history.size()),
                 out.begin() + static_cast<std::ptrdiff_t>(produced));
    return r;
}

struct CodeCase {
    const char* name;
    bool fixed;
    uint32_t litDepth, distDepth;  // 0 for fixed
    uint32_t expectKind;
};

TEST(InflateDecoder, RandomBodiesUnderAnySplitMatchTheirSymbols) {
    const CodeCase cases[] = {
        {"fixed", true, 0, 0, 0},
        {"general", false, 15, 15, 1},
        {"compact", false, 11, 10, 2},
    };
    std::set<uint32_t> steps;
    bool mode1 = false;
    Rng rng(77);
    for (const auto& cc : cases) {
        for (int round = 0; round < 3; ++round) {
            const BlockCodes c = cc.fixed ? fixedCodes()
                                          : qorzp::test::makeCodes(qorzp::test::randomLengths(286, cc.litDepth, 30, rng),
                                                                   qorzp::test::randomLengths(30, cc.distDepth, 30, rng));
            QorInflateState probe{};
            prepare(probe, c, cc.fixed);
            ASSERT_EQ(probe.tableKind, cc.expectKind) << cc.name;
            const auto history = qorzp::test::textLike(static_cast<size_t>(rng.range(0, 40000)), 3 + round);
            const Body body = qorzp::test::randomBody(c, history, 6000, rng);
            for (FastKernel kernel : kernels()) {
                // Pieces of up to 200 bytes keep the fast loop on the record's
                // entries alone; larger ones also give it the tables it stages in
                // its frame for long calls.
                for (int64_t maxPiece : {2, 9, 200, 70000}) {
                    for (uint32_t windowSize : {32768u, 65536u}) {
                        const PieceRun r = decodePieces(body, history, c, cc.fixed, kernel, maxPiece, windowSize, rng);
                        ASSERT_EQ(r.out, body.decoded) << cc.name << " piece " << maxPiece;
                        // Exactly the body's bits were consumed: the bytes handed back
                        // by the fast loop leave the stream where the block ended.
                        ASSERT_EQ(r.bitsConsumed, body.bits) << cc.name << " piece " << maxPiece;
                        steps.insert(r.savedSteps.begin(), r.savedSteps.end());
                        mode1 = mode1 || r.sawMode1;
                    }
                }
            }
        }
    }
    EXPECT_EQ(steps, (std::set<uint32_t>{2, 3, 4, 5, 6}));
    EXPECT_TRUE(mode1);
}

// A body decoded in one call over all of it (the fast loop does nearly all the
// work) or with one source byte per call (the careful path alone), with the
// output buffer as the only history.
struct WholeRun {
    QorStatus status = qorStatusOk;
    std::vector<uint8_t> out;
    uint64_t bitsConsumed = 0;
};
WholeRun decodeWhole(const QorInflateState& record, const Body& body, FastKernel kernel, bool byteByByte) {
    QorInflateState st = record;
    st.window = nullptr;
    st.windowSize = 0;
    WholeRun r;
    std::vector<uint8_t> out(body.decoded.size() + 64);
    const uint8_t* src = body.stream.data();
    const uint8_t* const srcEnd = src + body.stream.size();
    uint8_t* dst = out.data();
    uint32_t bitBuffer = 0, bitCount = 0, mode = 0;
    for (size_t guard = 0; guard <= body.stream.size() + body.decoded.size(); ++guard) {
        auto srcLen = static_cast<uint32_t>(byteByByte ? std::min<ptrdiff_t>(1, srcEnd - src) : srcEnd - src);
        auto dstLen = static_cast<uint32_t>(out.data() + out.size() - dst);
        r.status = qorzp::inflate::inflate(&src, &srcLen, &bitBuffer, &bitCount, 0, &dst, &dstLen,
                                           static_cast<uint32_t>(dst - out.data()), &mode, &st, kernel);
        if (r.status != qorStatusOk || mode == 0 || src == srcEnd) break;
    }
    r.out.assign(out.data(), dst);
    r.bitsConsumed = static_cast<uint64_t>(src - body.stream.data()) * 8 - bitCount;
    return r;
}

TEST(InflateDecoder, FastLoopReadsUnusualEntriesAsTheCarefulPathDoes) {
    // The builder never writes these, but the record is the caller's: a link is
    // known by bits 0-3 above 10 whatever its other bits, and bits 0-3 of zero
    // are an unused slot even with the length bit set. Both paths must agree.
    Rng rng(31);
    const BlockCodes c = qorzp::test::makeCodes(qorzp::test::randomLengths(286, 15, 30, rng),
                                                qorzp::test::randomLengths(30, 15, 30, rng));
    QorInflateState base{};
    prepare(base, c, false);
    ASSERT_EQ(base.tableKind, 1u);
    const Body body = qorzp::test::randomBody(c, {}, 6000, rng);
    uint8_t* litInfo = base.tables + 1536;

    QorInflateState links = base;
    int linkCount = 0;
    for (int i = 0; i < 1024; ++i)
        if ((links.tables[1536 + i] & 15) > 10) links.tables[1536 + i] |= 0xF0, ++linkCount;
    ASSERT_GT(linkCount, 0);

    // Primary 10-bit literals become "a length with three extra bits and no bit
    // count", met somewhere in the middle of the body. Only slots whose tenth
    // bit is set: the careful path, fed a byte at a time, looks codes up before
    // all ten bits are in, and reads missing bits as zeros.
    QorInflateState unused = base;
    int damaged = 0;
    for (int i = 512; i < 1024; ++i)
        if (litInfo[i] == 10) unused.tables[1536 + i] = 0x80 | 0x30, ++damaged;
    ASSERT_GT(damaged, 0);

    for (FastKernel kernel : kernels()) {
        const WholeRun fastLinks = decodeWhole(links, body, kernel, false);
        EXPECT_EQ(fastLinks.status, qorStatusOk);
        EXPECT_EQ(fastLinks.out, body.decoded);
        EXPECT_EQ(fastLinks.bitsConsumed, body.bits);

        const WholeRun fast = decodeWhole(unused, body, kernel, false);
        const WholeRun careful = decodeWhole(unused, body, kernel, true);
        EXPECT_EQ(fast.status, qorStatusBadStream);
        EXPECT_EQ(careful.status, qorStatusBadStream);
        EXPECT_GT(fast.out.size(), 100u) << "the damaged slots should be met inside the body";
        EXPECT_EQ(fast.out, careful.out);
        EXPECT_EQ(fast.bitsConsumed, careful.bitsConsumed);
    }
}

TEST(InflateDecoder, ZeroDistanceFromACallerRecordIsRefusedByBothPaths) {
    // Distance values of zero in a damaged record: every match whose extra bits
    // add nothing then has distance 0, which the exact copy refuses; the fast
    // loop must refuse it at the same match, whatever its length.
    const CodeCase cases[] = {{"general", false, 15, 15, 1}, {"compact", false, 11, 10, 2}};
    Rng rng(43);
    for (const auto& cc : cases) {
        const BlockCodes c = qorzp::test::makeCodes(qorzp::test::randomLengths(286, cc.litDepth, 30, rng),
                                                    qorzp::test::randomLengths(30, cc.distDepth, 30, rng));
        QorInflateState st{};
        prepare(st, c, false);
        ASSERT_EQ(st.tableKind, cc.expectKind) << cc.name;
        const size_t valuesAt = cc.expectKind == 1 ? 3072 : (2u << st.litMaxLength) + 1024;
        const size_t values = cc.expectKind == 1 ? 1024 + 256 : 1024;
        std::memset(st.tables + valuesAt, 0, 2 * values);
        const Body body = qorzp::test::randomBody(c, {}, 6000, rng);
        const WholeRun careful = decodeWhole(st, body, qorzp::inflate::FastKernel::Baseline, true);
        EXPECT_EQ(careful.status, qorStatusBadStream) << cc.name;
        for (FastKernel kernel : kernels()) {
            const WholeRun fast = decodeWhole(st, body, kernel, false);
            EXPECT_EQ(fast.status, qorStatusBadStream) << cc.name;
            EXPECT_EQ(fast.out, careful.out) << cc.name;
            EXPECT_EQ(fast.bitsConsumed, careful.bitsConsumed) << cc.name;
        }
    }
}

// A decoder call over a whole buffer; bits written by `w` become the source.
struct Call {
    std::vector<uint8_t> src;
    uint32_t bitBuffer = 0, bitCount = 0, mode = 0;
    size_t srcPos = 0;
    QorStatus run(QorInflateState& st, uint8_t* dst, uint32_t& dstLen, size_t srcBytes, uint32_t windowIndex = 0,
                  uint32_t dstOffset = 0, uint8_t** dstOut = nullptr) {
        const uint8_t* p = src.data() + srcPos;
        auto len = static_cast<uint32_t>(srcBytes);
        uint8_t* d = dst;
        const QorStatus s = qorsInflate_8u(&p, &len, &bitBuffer, &bitCount, windowIndex, &d, &dstLen, dstOffset, &mode, &st);
        srcPos = static_cast<size_t>(p - src.data());
        if (dstOut) *dstOut = d;
        return s;
    }
};

// Fixed-code writer helpers.
void fixedLiteral(qorzp::test::BitWriter& w, uint8_t b) {
    const auto c = fixedCodes();
    w.putCode(c.litCodes[b], c.litLengths[b]);
}
void fixedMatch(qorzp::test::BitWriter& w, uint32_t length, uint32_t distance) {
    const auto c = fixedCodes();
    uint32_t sym, extra, bits;
    qorzp::test::lengthSymbol(length, sym, extra, bits);
    w.putCode(c.litCodes[sym], c.litLengths[sym]);
    w.put(extra, bits);
    qorzp::test::distanceSymbol(distance, sym, extra, bits);
    w.putCode(sym, 5);
    w.put(extra, bits);
}
void fixedEnd(qorzp::test::BitWriter& w) { w.putCode(0, 7); }

TEST(InflateDecoder, EndOfBlockOnlyConsumesSevenBits) {
    QorInflateState st{};
    Call call;
    call.src = {0x00};
    call.bitBuffer = 0x80;  // 7 zero bits of end-of-block, then one more bit
    call.bitCount = 8;
    uint8_t out[4];
    uint32_t space = 4;
    ASSERT_EQ(call.run(st, out, space, 0), qorStatusOk);
    EXPECT_EQ(call.mode, 0u);
    EXPECT_EQ(call.bitCount, 1u);
    EXPECT_EQ(call.bitBuffer, 1u);
    EXPECT_EQ(space, 4u);
}

TEST(InflateDecoder, LiteralWithNoOutputSpaceIsSavedAndWrittenNext) {
    qorzp::test::BitWriter w;
    fixedLiteral(w, 'Q');
    fixedEnd(w);
    QorInflateState st{};
    Call call;
    call.src = w.finish();
    uint8_t out[4] = {};
    uint32_t space = 0;
    ASSERT_EQ(call.run(st, out, space, call.src.size()), qorStatusOk);
    EXPECT_EQ(call.mode, 2u);
    EXPECT_EQ(st.resumeState, 6u);
    EXPECT_EQ(st.pendingValue, static_cast<uint32_t>('Q'));
    space = 4;
    ASSERT_EQ(call.run(st, out, space, call.src.size() - call.srcPos), qorStatusOk);
    EXPECT_EQ(call.mode, 0u);
    EXPECT_EQ(out[0], 'Q');
    EXPECT_EQ(space, 3u);
}

TEST(InflateDecoder, LongMatchContinuesAcrossOutputPieces) {
    qorzp::test::BitWriter w;
    fixedLiteral(w, 'x');
    fixedMatch(w, 258, 1);
    fixedEnd(w);
    for (FastKernel kernel : kernels()) {
        QorInflateState st{};
        auto src = w.bytes;
        src.push_back(static_cast<uint8_t>(w.acc));
        src.resize(src.size() + 20);  // enough source for the fast loop
        std::vector<uint8_t> out(300);
        const uint8_t* p = src.data();
        auto srcLen = static_cast<uint32_t>(src.size());
        uint32_t bitBuffer = 0, bitCount = 0, mode = 0;
        uint8_t* d = out.data();
        uint32_t space = 101;
        ASSERT_EQ(qorzp::inflate::inflate(&p, &srcLen, &bitBuffer, &bitCount, 0, &d, &space, 0, &mode, &st, kernel),
                  qorStatusOk);
        EXPECT_EQ(mode, 2u);
        EXPECT_EQ(space, 0u);
        EXPECT_EQ(st.resumeState, 5u);
        EXPECT_EQ(st.pendingValue, 158u);
        EXPECT_EQ(st.pendingDistance, 1u);
        space = 199;
        ASSERT_EQ(qorzp::inflate::inflate(&p, &srcLen, &bitBuffer, &bitCount, 0, &d, &space, 101, &mode, &st, kernel),
                  qorStatusOk);
        EXPECT_EQ(mode, 0u);
        EXPECT_EQ(d - out.data(), 259);
        EXPECT_EQ(std::count(out.begin(), out.begin() + 259, 'x'), 259);
    }
}

TEST(InflateDecoder, InputEndingInsideSymbolsSavesTheStep) {
    // Length 72 is code 277 (7 bits) with 4 extra bits: too long to be merged, so
    // its extra bits are a separate step.
    qorzp::test::BitWriter w;
    fixedLiteral(w, 'a');
    fixedMatch(w, 72, 1);
    fixedEnd(w);
    const auto bytes = w.finish();
    QorInflateState st{};
    uint8_t out[100];
    // Literal (8 bits) + length code (7 bits) = 15 bits: hand them over as bit
    // buffer content only.
    uint32_t bitBuffer = bytes[0] | (bytes[1] & 0x7F) << 8, bitCount = 15, mode = 0;
    const uint8_t* p = bytes.data();
    uint32_t srcLen = 0, space = 100;
    uint8_t* d = out;
    ASSERT_EQ(qorsInflate_8u(&p, &srcLen, &bitBuffer, &bitCount, 0, &d, &space, 0, &mode, &st), qorStatusOk);
    EXPECT_EQ(mode, 2u);
    EXPECT_EQ(st.resumeState, 2u);
    EXPECT_EQ(st.pendingValue, 67u);
    EXPECT_EQ(st.pendingExtraBits, 4u);
    EXPECT_EQ(bitCount, 0u);
    // The rest of the stream, from bit 15 on.
    std::vector<uint8_t> rest;
    {
        qorzp::test::BitWriter r;
        for (uint64_t bit = 15; bit < w.bitsWritten; ++bit) r.put((bytes[bit / 8] >> (bit % 8)) & 1, 1);
        rest = r.finish();
    }
    p = rest.data();
    srcLen = static_cast<uint32_t>(rest.size());
    ASSERT_EQ(qorsInflate_8u(&p, &srcLen, &bitBuffer, &bitCount, 0, &d, &space, 1, &mode, &st), qorStatusOk);
    EXPECT_EQ(mode, 0u);
    EXPECT_EQ(d - out, 73);
}

TEST(InflateDecoder, IncompleteCodeStopsWithModeOneAndKeepsTheBits) {
    QorInflateState st{};
    // Four bits of an 8-bit literal code.
    uint32_t bitBuffer = 0x5, bitCount = 4, mode = 0, srcLen = 0, space = 10;
    const uint8_t none = 0;
    const uint8_t* p = &none;
    uint8_t out[10];
    uint8_t* d = out;
    ASSERT_EQ(qorsInflate_8u(&p, &srcLen, &bitBuffer, &bitCount, 0, &d, &space, 0, &mode, &st), qorStatusOk);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(bitBuffer, 0x5u);
    EXPECT_EQ(bitCount, 4u);
    EXPECT_EQ(space, 10u);
}

// A fixed-code block that starts with a match, then ends.
std::vector<uint8_t> matchAtStart(uint32_t length, uint32_t distance) {
    qorzp::test::BitWriter w;
    fixedMatch(w, length, distance);
    fixedEnd(w);
    return w.finish();
}

TEST(InflateDecoder, MatchFromTheWindowWrapsAndContinuesInTheOutput) {
    std::vector<uint8_t> window(16);
    for (int i = 0; i < 16; ++i) window[i] = static_cast<uint8_t>('A' + i);
    struct Case {
        uint32_t windowIndex, length, distance;
        const char* expected;
    } cases[] = {
        // window bytes 14, 15, 0, 1, 2, then the first five output bytes again
        {3, 10, 5, "OPABCOPABC"},
        // windowIndex == windowSize: the newest byte is the last one
        {16, 3, 1, "PPP"},
        {16, 4, 16, "ABCD"},
    };
    for (const auto& c : cases) {
        QorInflateState st{};
        st.window = window.data();
        st.windowSize = 16;
        Call call;
        call.src = matchAtStart(c.length, c.distance);
        uint8_t out[32] = {};
        uint32_t space = 32;
        ASSERT_EQ(call.run(st, out, space, call.src.size(), c.windowIndex), qorStatusOk);
        EXPECT_EQ(call.mode, 0u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 32 - space), c.expected);
    }
}

TEST(InflateDecoder, ReferencesOutsideTheHistoryAreBadStream) {
    std::vector<uint8_t> window(16, 'w');
    struct Case {
        bool withWindow;
        uint32_t dstOffset, distance;
    } cases[] = {{false, 0, 1}, {false, 4, 5}, {true, 4, 21}, {true, 0, 17}};
    for (const auto& c : cases) {
        QorInflateState st{};
        if (c.withWindow) {
            st.window = window.data();
            st.windowSize = 16;
        }
        for (size_t padding : {size_t{0}, size_t{32}}) {  // careful path, fast loop
            Call call;
            call.src = matchAtStart(3, c.distance);
            call.src.resize(call.src.size() + padding);
            std::vector<uint8_t> buf(64, 'o');
            uint32_t space = 40;
            EXPECT_EQ(call.run(st, buf.data() + c.dstOffset, space, call.src.size(), 0, c.dstOffset), qorStatusBadStream)
                << c.distance << " " << padding;
            EXPECT_EQ(space, 40u);
        }
    }
}

TEST(InflateDecoder, InvalidCodesAreBadStream) {
    // Fixed code: literal/length 286 (11000110) and distance 30 (11110).
    qorzp::test::BitWriter a;
    a.putCode(0xC6, 8);
    qorzp::test::BitWriter b;
    fixedLiteral(b, 'z');
    b.putCode(1, 7);  // length code 257 (3): 7 bits 0000001
    b.putCode(30, 5);
    for (auto* w : {&a, &b}) {
        for (size_t padding : {size_t{0}, size_t{32}}) {
            QorInflateState st{};
            Call call;
            call.src = w->bytes;
            call.src.push_back(static_cast<uint8_t>(w->acc));
            call.src.resize(call.src.size() + padding);
            uint8_t out[8];
            uint32_t space = 8;
            EXPECT_EQ(call.run(st, out, space, call.src.size()), qorStatusBadStream);
        }
    }
}

TEST(InflateDecoder, ArgumentChecksInOrder) {
    QorInflateState st{};
    uint8_t byte = 0, out[4];
    const uint8_t* src = &byte;
    uint8_t* dst = out;
    uint32_t srcLen = 1, bitBuffer = 0, bitCount = 0, dstLen = 4, mode = 0;
    EXPECT_EQ(qorsInflate_8u(nullptr, &srcLen, &bitBuffer, &bitCount, 0, &dst, &dstLen, 0, &mode, &st), qorStatusNullPtr);
    EXPECT_EQ(qorsInflate_8u(&src, &srcLen, &bitBuffer, &bitCount, 0, &dst, &dstLen, 0, nullptr, &st), qorStatusNullPtr);
    EXPECT_EQ(qorsInflate_8u(&src, &srcLen, &bitBuffer, &bitCount, 0, &dst, &dstLen, 0, &mode, nullptr), qorStatusNullPtr);
    const uint8_t* nullSrc = nullptr;
    EXPECT_EQ(qorsInflate_8u(&nullSrc, &srcLen, &bitBuffer, &bitCount, 0, &dst, &dstLen, 0, &mode, &st), qorStatusNullPtr);
    uint8_t* nullDst = nullptr;
    bitCount = 33;  // pointers come first
    EXPECT_EQ(qorsInflate_8u(&src, &srcLen, &bitBuffer, &bitCount, 0, &nullDst, &dstLen, 0, &mode, &st), qorStatusNullPtr);
    EXPECT_EQ(qorsInflate_8u(&src, &srcLen, &bitBuffer, &bitCount, 0, &dst, &dstLen, 0, &mode, &st), qorStatusBadSize);
    bitCount = 0;
    st.windowSize = 8;
    EXPECT_EQ(qorsInflate_8u(&src, &srcLen, &bitBuffer, &bitCount, 9, &dst, &dstLen, 0, &mode, &st), qorStatusBadSize);
    EXPECT_EQ(qorsInflate_8u(&src, &srcLen, &bitBuffer, &bitCount, 8, &dst, &dstLen, 0, &mode, &st), qorStatusOk);

    // Unsupported table kind, and a mode word of 2 with no saved step in the
    // record: refused with every parameter unchanged.
    for (int variant = 0; variant < 2; ++variant) {
        QorInflateState bad{};
        if (variant == 0) bad.tableKind = 3;
        if (variant == 1) bad.resumeState = 0;
        src = &byte;
        dst = out;
        srcLen = 1;
        bitBuffer = 5;
        bitCount = 3;
        dstLen = 4;
        mode = variant == 1 ? 2 : 0;
        EXPECT_EQ(qorsInflate_8u(&src, &srcLen, &bitBuffer, &bitCount, 0, &dst, &dstLen, 0, &mode, &bad),
                  qorStatusBadStream);
        EXPECT_EQ(src, &byte);
        EXPECT_EQ(dst, out);
        EXPECT_EQ(srcLen, 1u);
        EXPECT_EQ(bitBuffer, 5u);
        EXPECT_EQ(bitCount, 3u);
        EXPECT_EQ(dstLen, 4u);
        EXPECT_EQ(mode, variant == 1 ? 2u : 0u);
    }
}

}  // namespace
