// Move-to-front, symbol-set reduction and the first run-length stage through the
// public header: worked examples, plain reference coders, round trips on the
// corpus and streaming under random splits of input and output; and the forward
// move-to-front kernels directly, each against the rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "blocksort/mtf.h"
#include "blocksort/rle.h"
#include "qorzp.h"
#include "support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qorzp::test::Rng;

// Samples of every kind, cut to a size that keeps the suite quick.
std::vector<Bytes> samples() {
    std::vector<Bytes> out;
    for (const auto& s : qorzp::test::corpus())
        out.emplace_back(s.bytes.begin(), s.bytes.begin() + std::min<size_t>(s.bytes.size(), 200000));
    out.push_back(qorzp::test::runs(100000, 3));
    out.push_back(qorzp::test::randomBytes(20000, 4));
    Bytes longRuns;
    // Lengths sit around the run format's limits: 4 is the first run that gets a count byte, 259
    // the longest that one group can hold, 518 two full groups. The value is 'x', 'y' or 'z' by
    // len % 3, so 260 and 263, both with remainder 2, join into one run of 523 bytes, coded as
    // groups of 259, 259 and 5.
    for (int len : {1, 2, 3, 4, 5, 258, 259, 260, 263, 264, 518, 519, 1000}) longRuns.insert(longRuns.end(), len, 'x' + len % 3);
    out.push_back(longRuns);
    return out;
}

// ---------------------------------------------------------------- move-to-front

Bytes referenceMtf(const Bytes& in) {
    // The list is kept literally, front first, and a byte's code is its index. It starts with all
    // 256 values and each erase is paired with an insert of the same value, so the search always
    // finds its byte.
    Bytes list(256), out;
    for (int i = 0; i < 256; ++i) list[i] = static_cast<uint8_t>(i);
    for (uint8_t s : in) {
        const auto it = std::find(list.begin(), list.end(), s);
        out.push_back(static_cast<uint8_t>(it - list.begin()));
        list.erase(it);
        list.insert(list.begin(), s);
    }
    return out;
}

// The forward rule on a position table: the code is the position; every value
// in front of it moves back one place and the byte goes to position 0.
Bytes positionRuleCodes(const Bytes& data, Bytes& position) {
    // The table is indexed by byte value: position[s] says where s stands, the inverse of the list
    // in referenceMtf. The caller's table is updated in place and holds the final state on return,
    // which the tests compare with the state the library leaves.
    Bytes out;
    for (uint8_t s : data) {
        // The old position is copied first because the sweep and the final store change the table.
        // The strict comparison leaves s itself, and any other value that shares position p, where
        // it is. With p at most 255, q < p means the increment can't wrap.
        const uint8_t p = position[s];
        out.push_back(p);
        for (auto& q : position)
            if (q < p) ++q;
        position[s] = 0;
    }
    return out;
}

QorMtfState freshState() {
    QorMtfState state;
    EXPECT_EQ(qorsMTFInit_8u(&state), qorStatusOk);
    return state;
}

TEST(MoveToFront, WorkedExample) {
    // From the identity list, 1 is at index 1 and moves to the front, so the second 1 codes as 0.
    // The 0 has been pushed to index 1, and coding it pushes 1 back to index 1. None of this
    // reaches the tail, so 255 is still at index 255.
    const Bytes in = {1, 1, 0, 1, 255}, coded = {1, 0, 1, 1, 255};
    Bytes out(5);
    QorMtfState state = freshState();
    ASSERT_EQ(qorsMTFFwd_8u(in.data(), out.data(), 5, &state), qorStatusOk);
    EXPECT_EQ(out, coded);
    state = freshState();
    ASSERT_EQ(qorsMTFInv_8u(coded.data(), out.data(), 5, &state), qorStatusOk);
    EXPECT_EQ(out, in);
    uint32_t size = 0;
    EXPECT_EQ(qorsMTFGetSize_8u(&size), qorStatusOk);
    EXPECT_EQ(size, 256u);
}

TEST(MoveToFront, MatchesListCoderAndInvertsUnderSplits) {
    Rng rng(11);
    for (const Bytes& data : samples()) {
        const Bytes expected = referenceMtf(data);
        // Forward in pieces (and in place), carrying the state between them.
        Bytes coded = data;
        QorMtfState state = freshState();
        for (size_t pos = 0; pos < coded.size();) {
            const size_t piece = std::min<size_t>(coded.size() - pos, rng.piece(70000));
            ASSERT_EQ(qorsMTFFwd_8u(coded.data() + pos, coded.data() + pos, static_cast<int32_t>(piece), &state),
                      qorStatusOk);
            pos += piece;
        }
        ASSERT_EQ(coded, expected);
        Bytes restored(data.size());
        // Decoding starts again from the initial list and draws its own piece lengths, so the cuts
        // need not match those used for coding: the state alone links the pieces.
        state = freshState();
        for (size_t pos = 0; pos < coded.size();) {
            const size_t piece = std::min<size_t>(coded.size() - pos, rng.piece(70000));
            ASSERT_EQ(qorsMTFInv_8u(coded.data() + pos, restored.data() + pos, static_cast<int32_t>(piece), &state),
                      qorStatusOk);
            pos += piece;
        }
        ASSERT_EQ(restored, data);
    }
}

// The forward coder on its position table as written, for any state: a
// shuffled list, and tables with repeated positions (no call sequence makes
// those, but the result is defined for them too).
TEST(MoveToFront, ForwardFollowsThePositionTableFromAnyState) {
    Rng rng(5);
    Bytes shuffled(256);
    for (int v = 0; v < 256; ++v) shuffled[v] = static_cast<uint8_t>(v);
    std::shuffle(shuffled.begin(), shuffled.end(), rng.engine());
    Bytes repeated = shuffled;
    repeated[7] = repeated[9];
    // In the all-zero table every byte has position 0 and no entry is below 0, so the expected
    // codes are all 0 and the table never changes.
    const Bytes states[] = {shuffled, repeated, qorzp::test::randomBytes(256, 6), Bytes(256, 0)};
    Bytes data = qorzp::test::textLike(3000, 8);
    const Bytes noise = qorzp::test::randomBytes(1000, 9);
    data.insert(data.end(), noise.begin(), noise.end());
    for (const Bytes& start : states) {
        Bytes position = start;
        const Bytes expected = positionRuleCodes(data, position);
        QorMtfState state;
        std::memcpy(state.entry, start.data(), 256);
        Bytes out(data.size());
        ASSERT_EQ(qorsMTFFwd_8u(data.data(), out.data(), static_cast<int32_t>(data.size()), &state), qorStatusOk);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(Bytes(state.entry, state.entry + 256), position);
    }
}

// The forward kernels against each other and against the rule: the SSE3 one
// and, where the processor has it, the AVX2 one must give the same codes and
// the same final state for every input length (around the 16-byte windows and
// the 4096-byte pieces of the AVX2 kernel), every kind of data (bytes found in
// the front of the list, deep ones, long runs), any starting state and in place
// as well as between buffers.
namespace {

using Kernel = void (*)(const uint8_t*, uint8_t*, int32_t, uint8_t*);

// Each kernel this processor can run, on `data` from `start`, between buffers
// and in place, against the rule.
void expectKernelsFollowTheRule(const Bytes& data, const Bytes& start) {
    Bytes position = start;
    const Bytes expected = positionRuleCodes(data, position);
    std::vector<std::pair<const char*, Kernel>> kernels = {{"baseline", qorzp::blocksort::mtfForwardBaseline}};
    // The AVX2 kernel joins only after the processor check, since running it without those
    // instructions would end the test program.
    if (qorzp::blocksort::mtfForwardAvx2Available()) kernels.push_back({"avx2", qorzp::blocksort::mtfForwardAvx2});
    for (const auto& [name, kernel] : kernels)
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(testing::Message() << name << (inPlace ? " in place" : "") << ", " << data.size() << " bytes");
            // State and buffers are made anew for each run because a kernel overwrites the state
            // and, in place, its own input. In the in-place run out stays unused and the codes are
            // read back from buffer.
            Bytes state = start, out(data.size()), buffer = data;
            kernel(buffer.data(), inPlace ? buffer.data() : out.data(), static_cast<int32_t>(data.size()), state.data());
            EXPECT_EQ(inPlace ? buffer : out, expected);
            EXPECT_EQ(state, position);
        }
}

}  // namespace

TEST(MoveToFrontKernels, AgreeOnEveryLengthKindAndState) {
    qorzp::test::Rng rng(21);
    Bytes identity(256), shuffled(256);
    for (int v = 0; v < 256; ++v) identity[v] = shuffled[v] = static_cast<uint8_t>(v);
    std::shuffle(shuffled.begin(), shuffled.end(), rng.engine());
    Bytes repeated = shuffled;  // no permutation: the table is swept as written
    repeated[3] = repeated[200];

    // Front hits, deep bytes and runs mixed: text, noise and runs of both.
    Bytes mixed = qorzp::test::textLike(6000, 1);
    for (const Bytes& part : {qorzp::test::randomBytes(5000, 2), qorzp::test::runs(6000, 3),
                              qorzp::test::binaryLike(4000, 4)})
        mixed.insert(mixed.end(), part.begin(), part.end());
    // Each length takes a prefix of mixed. 4095 to 4098 straddle one 4096-byte piece, 4112 to 4114
    // are a piece and a 16-byte window with 0 to 2 bytes over, and 8193 is two pieces and one
    // byte.
    for (size_t len : std::initializer_list<size_t>{1, 2, 3, 15, 16, 17, 18, 31, 32, 33, 4095, 4096, 4097, 4098, 4112, 4113, 4114, 8193, 12000,
                       mixed.size()})
        for (const Bytes& start : {identity, shuffled, repeated})
            expectKernelsFollowTheRule(Bytes(mixed.begin(), mixed.begin() + static_cast<std::ptrdiff_t>(len)), start);

    // Long stretches of one byte across piece boundaries, and every byte
    // changing, from the state a first call leaves.
    Bytes runs(20000, 7), changing(20000);
    // The breaks fall at 0, 4097, 8194, 12291 and 16388, which is 0 to 4 bytes into successive
    // 4096-byte pieces, and the cast gives them the values 0 to 4, all different from the 7 around
    // them.
    for (size_t i = 0; i < runs.size(); i += 4097) runs[i] = static_cast<uint8_t>(i);
    // Neighbours differ by 37, or by 38 where i / 256 steps up, so no byte repeats its
    // predecessor. Since 37 is odd, each full block of 256 holds every value once.
    for (size_t i = 0; i < changing.size(); ++i) changing[i] = static_cast<uint8_t>(i * 37 + i / 256);
    Bytes after = identity;
    positionRuleCodes(qorzp::test::randomBytes(3000, 5), after);
    for (const Bytes& data : {runs, changing}) expectKernelsFollowTheRule(data, after);
}

// The corpus after the block sort, as the coders see it in a compressor.
TEST(MoveToFrontKernels, AgreeOnTheSortedCorpus) {
    Bytes identity(256);
    for (int v = 0; v < 256; ++v) identity[v] = static_cast<uint8_t>(v);
    for (const auto& sample : qorzp::test::corpus()) {
        SCOPED_TRACE(sample.name);
        const int32_t n = static_cast<int32_t>(std::min<size_t>(sample.bytes.size(), 60000));
        uint32_t size = 0;
        ASSERT_EQ(qorsBWTFwdGetSize_8u(n, &size), qorStatusOk);
        Bytes sorted(static_cast<size_t>(n)), work(size);
        int32_t index = 0;
        ASSERT_EQ(qorsBWTFwd_8u(sample.bytes.data(), sorted.data(), n, &index, work.data()), qorStatusOk);
        expectKernelsFollowTheRule(sorted, identity);
    }
}

TEST(MoveToFront, TwoPiecesEqualOneCall) {
    const Bytes data = qorzp::test::textLike(4000, 2);
    Bytes whole(data.size()), split(data.size());
    QorMtfState a = freshState(), b = freshState();
    ASSERT_EQ(qorsMTFFwd_8u(data.data(), whole.data(), 4000, &a), qorStatusOk);
    // The cut at 1234 is not a multiple of 16 (77 * 16 = 1232), so the first piece ends inside a
    // 16-byte window. State b carries the list from this call into the next.
    ASSERT_EQ(qorsMTFFwd_8u(data.data(), split.data(), 1234, &b), qorStatusOk);
    ASSERT_EQ(qorsMTFFwd_8u(data.data() + 1234, split.data() + 1234, 4000 - 1234, &b), qorStatusOk);
    EXPECT_EQ(whole, split);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(MoveToFront, ArgumentChecks) {
    uint8_t byte = 0;
    QorMtfState state = freshState();
    const QorMtfState before = state;
    EXPECT_EQ(qorsMTFGetSize_8u(nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsMTFInit_8u(nullptr), qorStatusNullPtr);
    // Both directions share a signature and the same checks. A null state with length 0 reports
    // the null pointer, which fixes the order: pointers first, then the length, where zero and
    // negative values are refused.
    for (auto fn : {qorsMTFFwd_8u, qorsMTFInv_8u}) {
        EXPECT_EQ(fn(nullptr, &byte, 1, &state), qorStatusNullPtr);
        EXPECT_EQ(fn(&byte, nullptr, 1, &state), qorStatusNullPtr);
        EXPECT_EQ(fn(&byte, &byte, 0, nullptr), qorStatusNullPtr);
        EXPECT_EQ(fn(&byte, &byte, 0, &state), qorStatusBadSize);
        EXPECT_EQ(fn(&byte, &byte, -4, &state), qorStatusBadSize);
    }
    EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);
}

// ------------------------------------------------------------ symbol-set maps

TEST(SymbolSet, SingleValueTable) {
    uint8_t inUse[256] = {};
    inUse[65] = 1;
    uint8_t data[3] = {65, 65, 65};
    uint32_t dictSize = 0;
    ASSERT_EQ(qorsReduceDictionary_8u_I(inUse, data, 3, &dictSize), qorStatusOk);
    EXPECT_EQ(dictSize, 1u);
    EXPECT_EQ(data[0], 0);
    ASSERT_EQ(qorsExpandDictionary_8u_I(inUse, data, 3, 1), qorStatusOk);
    EXPECT_EQ(data[2], 65);
    // The table marks one value but the caller claims two, which is reported as bad data. The
    // bytes are already expanded at this point, so a 65 that is still there shows the check comes
    // before any mapping.
    EXPECT_EQ(qorsExpandDictionary_8u_I(inUse, data, 3, 2), qorStatusBadData);
    EXPECT_EQ(data[0], 65) << "data changed on a size mismatch";
}

TEST(SymbolSet, FullTableIsTheIdentity) {
    uint8_t inUse[256];
    std::memset(inUse, 1, sizeof inUse);
    Bytes data(256);
    for (int i = 0; i < 256; ++i) data[i] = static_cast<uint8_t>(i);
    const Bytes original = data;
    uint32_t dictSize = 0;
    ASSERT_EQ(qorsReduceDictionary_8u_I(inUse, data.data(), 256, &dictSize), qorStatusOk);
    EXPECT_EQ(dictSize, 256u);
    EXPECT_EQ(data, original);
    ASSERT_EQ(qorsExpandDictionary_8u_I(inUse, data.data(), 256, 256), qorStatusOk);
    EXPECT_EQ(data, original);
}

TEST(SymbolSet, RanksAreDenseAndExpandBack) {
    for (const Bytes& sample : samples()) {
        uint8_t inUse[256] = {};
        for (uint8_t b : sample) inUse[b] = 1;
        Bytes data = sample;
        uint32_t dictSize = 0;
        ASSERT_EQ(qorsReduceDictionary_8u_I(inUse, data.data(), static_cast<int32_t>(data.size()), &dictSize),
                  qorStatusOk);
        const uint32_t values = static_cast<uint32_t>(std::count(inUse, inUse + 256, 1));
        EXPECT_EQ(dictSize, values);
        // The rank of a byte is the number of marked values below it: with 10, 20 and 65 marked,
        // 65 would have rank 2. Counting entries equal to 1 works because the table holds nothing
        // but 0 and 1.
        for (size_t i = 0; i < data.size(); ++i)
            ASSERT_EQ(data[i], std::count(inUse, inUse + sample[i], 1)) << "rank of byte " << int(sample[i]);
        ASSERT_EQ(qorsExpandDictionary_8u_I(inUse, data.data(), static_cast<uint32_t>(data.size()),
                                            static_cast<int32_t>(dictSize)),
                  qorStatusOk);
        EXPECT_EQ(data, sample);
    }
}

TEST(SymbolSet, RanksBeyondTheSetExpandToAFixedValue) {
    uint8_t inUse[256] = {};
    inUse[10] = inUse[20] = 1;
    // Two marked values give the ranks 0 and 1. The ranks 2 and 255 lie past the set; they are
    // accepted with an Ok status and come out as 0, even though 0 itself isn't marked.
    uint8_t data[4] = {0, 1, 2, 255};
    ASSERT_EQ(qorsExpandDictionary_8u_I(inUse, data, 4, 2), qorStatusOk);
    EXPECT_EQ(data[0], 10);
    EXPECT_EQ(data[1], 20);
    EXPECT_EQ(data[2], 0);
    EXPECT_EQ(data[3], 0);
}

TEST(SymbolSet, ArgumentChecks) {
    uint8_t inUse[256] = {1};
    uint8_t data[2] = {0, 0};
    uint32_t dictSize = 99;
    EXPECT_EQ(qorsReduceDictionary_8u_I(nullptr, data, 2, &dictSize), qorStatusNullPtr);
    EXPECT_EQ(qorsReduceDictionary_8u_I(inUse, nullptr, 2, &dictSize), qorStatusNullPtr);
    EXPECT_EQ(qorsReduceDictionary_8u_I(inUse, data, 0, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsReduceDictionary_8u_I(inUse, data, 0, &dictSize), qorStatusBadSize);
    EXPECT_EQ(dictSize, 99u);
    EXPECT_EQ(qorsExpandDictionary_8u_I(nullptr, data, 2, 1), qorStatusNullPtr);
    EXPECT_EQ(qorsExpandDictionary_8u_I(inUse, nullptr, 0, 0), qorStatusNullPtr);
    EXPECT_EQ(qorsExpandDictionary_8u_I(inUse, data, 0, 1), qorStatusBadSize);
    // The expand call takes an unsigned length, and 0x80000000 is one more than the largest
    // int32_t, so it must be refused as a size.
    EXPECT_EQ(qorsExpandDictionary_8u_I(inUse, data, 0x80000000u, 1), qorStatusBadSize);
    EXPECT_EQ(qorsExpandDictionary_8u_I(inUse, data, 2, 0), qorStatusBadSize);
}

// ------------------------------------------------------------ run-length stage

// The format, written plainly: runs of 4 to 259 become four bytes and a count.
Bytes referenceRleEncode(const Bytes& in) {
    // The cap of 259 comes from the count byte: four literal bytes plus at most 255 more. 300
    // equal bytes split into 259 and 41 and give four bytes and 255, then four bytes and 37.
    Bytes out;
    for (size_t i = 0; i < in.size();) {
        size_t run = 1;
        while (i + run < in.size() && in[i + run] == in[i] && run < 259) ++run;
        // A run of exactly four still gets a count byte, with value 0, since a decoder takes the
        // byte after four equal ones as a count in any case. The output can thus grow, by one byte
        // in four at worst.
        out.insert(out.end(), std::min<size_t>(run, 4), in[i]);
        if (run >= 4) out.push_back(static_cast<uint8_t>(run - 4));
        i += run;
    }
    return out;
}

// Its inverse for any byte sequence: the byte after four equal ones is a count.
Bytes referenceRleDecode(const Bytes& in) {
    Bytes out;
    // -1 can't equal any byte, so after a count the next byte starts a new run at 1 even if it
    // repeats the old value. Thus 1 1 1 1 0 1 1 1 1 0 decodes to eight ones, with both zeros read
    // as counts.
    int prev = -1, count = 0;
    for (uint8_t x : in) {
        if (count == 4) {
            out.insert(out.end(), x, static_cast<uint8_t>(prev));
            prev = -1;
            count = 0;
            continue;
        }
        out.push_back(x);
        count = x == prev ? count + 1 : 1;
        prev = x;
    }
    return out;
}

QorRleState encoderState() {
    QorRleState state;
    // The fill gives Init a dirty structure to work on. It also gives any two states made here the
    // same bytes even where Init might write nothing, which the memcmp in ArgumentChecks relies
    // on.
    std::memset(&state, 0x5C, sizeof state);
    EXPECT_EQ(qorsEncodeRLEInit_BZ2_8u(&state), qorStatusOk);
    return state;
}

QorRleState decoderState() {
    QorRleState state;
    std::memset(&state, 0x5C, sizeof state);
    EXPECT_EQ(qorsDecodeRLEStateInit_BZ2_8u(&state), qorStatusOk);
    return state;
}

// Encodes with input pieces and output capacities drawn from rng (maxPiece 0:
// everything in one call), then flushes.
Bytes encodeRle(const Bytes& in, QorRleState& state, Rng* rng = nullptr, int maxPiece = 0) {
    Bytes out;
    const uint8_t* src = in.data();
    int32_t left = static_cast<int32_t>(in.size());
    while (left > 0) {
        int32_t pieceLen = rng ? std::min<int32_t>(left, static_cast<int32_t>(rng->piece(maxPiece))) : left;
        // In one call the room is enough for the worst growth, five bytes for every four, with one
        // to spare: two runs of four need 10 bytes and get 11. With rng the capacity is drawn
        // apart from the input length, so a call can run out of either.
        const int32_t capacity = rng ? static_cast<int32_t>(rng->piece(maxPiece)) : pieceLen + pieceLen / 4 + 1;
        Bytes dst(capacity);
        // The call replaces pieceLen with the number of bytes it left unread, so the offered
        // length is saved to work out how much was consumed. src isn't adjusted here because the
        // call itself moves it forward.
        const int32_t pieceStart = pieceLen;
        int32_t written = capacity;
        const QorStatus status = qorsEncodeRLE_BZ2_8u(&src, &pieceLen, dst.data(), &written, &state);
        EXPECT_TRUE(status == qorStatusOk || status == qorStatusDstFull);
        EXPECT_EQ(status == qorStatusDstFull, pieceLen > 0);
        EXPECT_LE(written, capacity);
        out.insert(out.end(), dst.begin(), dst.begin() + written);
        left -= pieceStart - pieceLen;
    }
    // A run still open at the end hasn't had its count written, because more equal bytes could
    // have followed. The flush writes that one byte for a run of four or more (ten sevens leave a
    // 6) and sets the length to 0 for a shorter one.
    uint8_t last = 0;
    int32_t one = 1;
    EXPECT_EQ(qorsEncodeRLEFlush_BZ2_8u(&last, &one, &state), qorStatusOk);
    if (one == 1) out.push_back(last);
    return out;
}

TEST(RunLength, EncoderExamples) {
    const struct {
        Bytes in, out;
    } cases[] = {
        {Bytes(10, 7), {7, 7, 7, 7, 6}},
        {Bytes(3, 9), {9, 9, 9}},
        {Bytes(300, 1), {1, 1, 1, 1, 255, 1, 1, 1, 1, 37}},
        {Bytes(259, 2), {2, 2, 2, 2, 255}},
        {Bytes(260, 2), {2, 2, 2, 2, 255, 2}},
    };
    for (const auto& c : cases) {
        QorRleState state = encoderState();
        EXPECT_EQ(encodeRle(c.in, state), c.out) << c.in.size() << " bytes";
    }
    QorRleState state = encoderState();
    encodeRle(Bytes(10, 7), state);
    uint8_t inUse[256];
    ASSERT_EQ(qorsRLEGetInUseTable_8u(inUse, &state), qorStatusOk);
    // The table marks the bytes that were written, not those read: 6 is present only as the count
    // of the ten sevens, and encodeRle gets it out through its flush.
    for (int c = 0; c < 256; ++c) EXPECT_EQ(inUse[c], c == 7 || c == 6) << c;
}

TEST(RunLength, EncoderOpenRunAcrossCalls) {
    QorRleState state = encoderState();
    const Bytes in(10, 7);
    const uint8_t* src = in.data();
    int32_t srcLen = 10, dstLen = 4;
    uint8_t dst[8];
    EXPECT_EQ(qorsEncodeRLE_BZ2_8u(&src, &srcLen, dst, &dstLen, &state), qorStatusDstFull);
    EXPECT_EQ(dstLen, 4);
    EXPECT_EQ(srcLen, 6);
    dstLen = 8;
    // The first call took four sevens as literals. The other six only lengthen the open run: the
    // input is used up, nothing is written, and runCount reaches 10. The count byte waits for the
    // flush, which writes 10 - 4 = 6; after that nothing is owed and a second flush writes
    // nothing.
    EXPECT_EQ(qorsEncodeRLE_BZ2_8u(&src, &srcLen, dst, &dstLen, &state), qorStatusOk);
    EXPECT_EQ(dstLen, 0);
    EXPECT_EQ(srcLen, 0);
    EXPECT_EQ(state.runCount, 10);
    dstLen = 8;
    EXPECT_EQ(qorsEncodeRLEFlush_BZ2_8u(dst, &dstLen, &state), qorStatusOk);
    EXPECT_EQ(dstLen, 1);
    EXPECT_EQ(dst[0], 6);
    EXPECT_EQ(state.lastByte, 7u);
    dstLen = 8;
    EXPECT_EQ(qorsEncodeRLEFlush_BZ2_8u(dst, &dstLen, &state), qorStatusOk);
    EXPECT_EQ(dstLen, 0);
}

TEST(RunLength, EncoderMatchesTheFormatUnderAnySplit) {
    Rng rng(77);
    for (const Bytes& data : samples()) {
        const Bytes expected = referenceRleEncode(data);
        // 0 means a single call. Pieces of at most 3 bytes are shorter than a coded group of five,
        // so groups are forced to spread over several calls.
        for (int maxPiece : {0, 3, 700, 100000}) {
            QorRleState state = encoderState();
            ASSERT_EQ(encodeRle(data, state, maxPiece ? &rng : nullptr, maxPiece), expected)
                << data.size() << " bytes, pieces up to " << maxPiece;
            bool seen[256] = {};
            for (uint8_t b : expected) seen[b] = true;
            for (int c = 0; c < 256; ++c) ASSERT_EQ(state.inUse[c], seen[c] ? 1 : 0) << c;
        }
    }
}

// Decodes the whole input in one piece (or in pieces ending at the given split
// points), giving output space in pieces drawn from rng, then flushes.
Bytes decodeRle(const Bytes& in, Rng* rng, int maxOut, const std::vector<size_t>& splits = {}) {
    QorRleState state = decoderState();
    Bytes out;
    std::vector<size_t> ends = splits;
    ends.push_back(in.size());
    size_t begin = 0;
    uint8_t space[1 << 17];
    for (size_t end : ends) {
        if (end == begin) continue;
        const uint8_t* src = in.data() + begin;
        int32_t srcLen = static_cast<int32_t>(end - begin);
        for (;;) {
            const int32_t capacity = rng ? static_cast<int32_t>(rng->piece(maxOut)) : sizeof space;
            uint8_t* dst = space;
            int32_t dstLen = capacity;
            const QorStatus status = qorsDecodeRLEState_BZ2_8u(&src, &srcLen, &dst, &dstLen, &state);
            // The decoder moves dst forward and lowers dstLen to the room left, so the two changes
            // must add up to capacity. The encoder differs: its length comes back as the number of
            // bytes written.
            EXPECT_EQ(dst - space, capacity - dstLen);
            out.insert(out.end(), space, dst);
            if (status == qorStatusOk) break;
            EXPECT_EQ(status, qorStatusDstFull);
            if (status != qorStatusDstFull) return out;
            // With the piece used up, another call would pass a length of zero, which is refused.
            // The owed bytes stay in runCount and are written by the call for the next piece or,
            // after the last one, by the flush.
            if (srcLen == 0 && state.runCount > 0) break;  // only a run is owed: the flush writes it
        }
        begin = end;
    }
    // A count can owe up to 255 bytes while capacity may be as small as 1, so the flush is
    // repeated until it reports Ok.
    for (;;) {
        const int32_t capacity = rng ? static_cast<int32_t>(rng->piece(maxOut)) : sizeof space;
        uint8_t* dst = space;
        int32_t dstLen = capacity;
        const QorStatus status = qorsDecodeRLEStateFlush_BZ2_8u(&state, &dst, &dstLen);
        out.insert(out.end(), space, dst);
        if (status == qorStatusOk) break;
        EXPECT_EQ(status, qorStatusDstFull);
    }
    // After the flush lastByte holds a value outside 0 to 255, so no following byte can look like
    // a continuation of the old run.
    EXPECT_EQ(state.lastByte, 0xFFFFFFFFu);
    return out;
}

TEST(RunLength, DecoderExamples) {
    EXPECT_EQ(decodeRle({7, 7, 7, 7, 6}, nullptr, 0), Bytes(10, 7));
    EXPECT_EQ(decodeRle({1, 1, 1, 1, 0, 1, 1, 1, 1, 0}, nullptr, 0), Bytes(8, 1));
    for (const Bytes& tiny : {Bytes{5}, Bytes{5, 5}, Bytes{5, 5, 5}, Bytes{1, 2, 3}})
        EXPECT_EQ(decodeRle(tiny, nullptr, 0), tiny);

    QorRleState state = decoderState();
    const Bytes in = {7, 7, 7, 7, 6};
    const uint8_t* src = in.data();
    // The input stands for ten sevens but there is room for five: the four literals and one of the
    // six extra bytes. All input is read, and runCount holds the 5 still owed, which the flush
    // then writes behind them.
    int32_t srcLen = 5, dstLen = 5;
    uint8_t out[16];
    uint8_t* dst = out;
    EXPECT_EQ(qorsDecodeRLEState_BZ2_8u(&src, &srcLen, &dst, &dstLen, &state), qorStatusDstFull);
    EXPECT_EQ(srcLen, 0);
    EXPECT_EQ(dst, out + 5);
    EXPECT_EQ(state.runCount, 5);
    dstLen = 11;
    EXPECT_EQ(qorsDecodeRLEStateFlush_BZ2_8u(&state, &dst, &dstLen), qorStatusOk);
    EXPECT_EQ(dst, out + 10);
    EXPECT_EQ(dstLen, 6);
    EXPECT_EQ(Bytes(out, out + 10), Bytes(10, 7));
}

TEST(RunLength, DecoderRestoresTheEncoderOutputUnderAnySplit) {
    Rng rng(4242);
    for (const Bytes& data : samples()) {
        const Bytes coded = referenceRleEncode(data);
        ASSERT_EQ(decodeRle(coded, nullptr, 0), data);
        for (int maxOut : {1, 5, 300, 70000}) ASSERT_EQ(decodeRle(coded, &rng, maxOut), data) << maxOut;
        // Input pieces that end between groups: before a byte that differs from
        // the one before it, never in front of a count byte.
        std::vector<size_t> splits;
        int prev = -1, count = 0;
        for (size_t i = 0; i < coded.size(); ++i) {
            const bool isCount = count == 4;
            // prev is -1 right after a count, which permits a split there even if the next literal
            // equals the count byte: in 7 7 7 7 7 7 the fifth byte is a count and the sixth starts
            // a new group.
            if (i > 0 && !isCount && (coded[i] != coded[i - 1] || prev == -1) && rng.range(0, 40) == 0)
                splits.push_back(i);
            if (isCount) {
                prev = -1;
                count = 0;
            } else {
                count = coded[i] == prev ? count + 1 : 1;
                prev = coded[i];
            }
        }
        ASSERT_EQ(decodeRle(coded, &rng, 5000, splits), data) << splits.size() << " input pieces";
    }
}

TEST(RunLength, DecoderAcceptsAnyBytes) {
    Rng rng(99);
    for (int i = 0; i < 200; ++i) {
        Bytes junk(static_cast<size_t>(rng.range(1, 3000)));
        // Few distinct values make four equal bytes in a row likely, while the occasional byte
        // from a wider range varies the counts. Junk may also stop right after four equal bytes,
        // with no count to follow.
        const int alphabet = static_cast<int>(rng.range(1, 4));
        for (auto& b : junk) b = static_cast<uint8_t>(rng.range(0, 3) == 0 ? rng.range(0, 255) : rng.range(0, alphabet));
        ASSERT_EQ(decodeRle(junk, &rng, 400), referenceRleDecode(junk)) << i;
    }
}

// The encoder's in-use marking kernels: the plain one and, where the processor
// has it, the AVX2 one set the same entries to 1, from tables already holding
// other values, for every length around the AVX2 kernel's steps of four.
TEST(RunLength, InUseMarkingKernelsAgree) {
    namespace bs = qorzp::blocksort;
    const Bytes noise = qorzp::test::randomBytes(5000, 31), text = qorzp::test::textLike(5000, 32);
    Bytes start(256, 0);
    // Every fifth entry starts as 1 or 7 (0 gets 1, 5 and 10 get 7). A marked 7 must turn into 1
    // and an unmarked one stay 7, so a kernel may neither skip nonzero entries nor clear the
    // table.
    for (int v = 0; v < 256; v += 5) start[v] = static_cast<uint8_t>(v % 3 == 0 ? 1 : 7);
    for (const Bytes* data : {&noise, &text})
        for (int32_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 255, 1023, 1024, 1025, 5000})
            for (const Bytes& before : {Bytes(256, 0), start}) {
                Bytes expected = before;
                for (int32_t k = 0; k < n; ++k) expected[(*data)[static_cast<size_t>(k)]] = 1;
                Bytes plain = before;
                bs::markInUseBaseline(data->data(), n, plain.data());
                EXPECT_EQ(plain, expected) << n << " bytes";
                if (!bs::markInUseAvx2Available()) continue;
                Bytes wide = before;
                bs::markInUseAvx2(data->data(), n, wide.data());
                EXPECT_EQ(wide, expected) << n << " bytes";
            }
}

TEST(RunLength, ArgumentChecks) {
    QorRleState enc = encoderState(), dec = decoderState();
    uint8_t byte = 1, out[4];
    const uint8_t* src = &byte;
    const uint8_t* nullSrc = nullptr;
    uint8_t* dst = out;
    uint8_t* nullDst = nullptr;
    int32_t one = 1, zero = 0, capacity = 4;
    uint32_t size = 0;
    EXPECT_EQ(qorsRLEGetSize_BZ2_8u(&size), qorStatusOk);
    EXPECT_EQ(size, 264u);
    EXPECT_EQ(qorsRLEGetSize_BZ2_8u(nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeRLEInit_BZ2_8u(nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeRLEStateInit_BZ2_8u(nullptr), qorStatusNullPtr);

    EXPECT_EQ(qorsEncodeRLE_BZ2_8u(nullptr, &one, out, &capacity, &enc), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeRLE_BZ2_8u(&src, nullptr, out, &capacity, &enc), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeRLE_BZ2_8u(&src, &one, nullptr, &capacity, &enc), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeRLE_BZ2_8u(&src, &one, out, nullptr, &enc), qorStatusNullPtr);
    // The argument is a valid address, but the pointer stored there is null. That counts as a null
    // pointer too, and it is reported ahead of the zero length.
    EXPECT_EQ(qorsEncodeRLE_BZ2_8u(&nullSrc, &zero, out, &capacity, &enc), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeRLE_BZ2_8u(&src, &zero, out, &capacity, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeRLE_BZ2_8u(&src, &zero, out, &capacity, &enc), qorStatusBadSize);
    EXPECT_EQ(qorsEncodeRLE_BZ2_8u(&src, &one, out, &zero, &enc), qorStatusBadSize);
    EXPECT_EQ(qorsEncodeRLEFlush_BZ2_8u(nullptr, &capacity, &enc), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeRLEFlush_BZ2_8u(out, nullptr, &enc), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeRLEFlush_BZ2_8u(out, &capacity, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeRLEFlush_BZ2_8u(out, &zero, &enc), qorStatusBadSize);
    EXPECT_EQ(qorsRLEGetInUseTable_8u(nullptr, &enc), qorStatusNullPtr);
    EXPECT_EQ(qorsRLEGetInUseTable_8u(out, nullptr), qorStatusNullPtr);

    EXPECT_EQ(qorsDecodeRLEState_BZ2_8u(nullptr, &one, &dst, &capacity, &dec), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeRLEState_BZ2_8u(&src, nullptr, &dst, &capacity, &dec), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeRLEState_BZ2_8u(&src, &one, nullptr, &capacity, &dec), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeRLEState_BZ2_8u(&src, &one, &dst, nullptr, &dec), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeRLEState_BZ2_8u(&nullSrc, &zero, &nullDst, &capacity, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeRLEState_BZ2_8u(&src, &zero, &nullDst, &capacity, &dec), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeRLEState_BZ2_8u(&src, &zero, &dst, &capacity, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeRLEState_BZ2_8u(&src, &zero, &dst, &capacity, &dec), qorStatusBadSize);
    EXPECT_EQ(qorsDecodeRLEState_BZ2_8u(&src, &one, &dst, &zero, &dec), qorStatusBadSize);
    EXPECT_EQ(qorsDecodeRLEStateFlush_BZ2_8u(nullptr, &dst, &capacity), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeRLEStateFlush_BZ2_8u(&dec, nullptr, &capacity), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeRLEStateFlush_BZ2_8u(&dec, &dst, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeRLEStateFlush_BZ2_8u(&dec, &nullDst, &capacity), qorStatusNullPtr);
    // The flush has no length check: with nothing owed it writes nothing.
    EXPECT_EQ(qorsDecodeRLEStateFlush_BZ2_8u(&dec, &dst, &zero), qorStatusOk);

    // No call above, whether refused or with nothing to write, may move the caller's pointers, and
    // the encoder state must still equal a newly made one.
    EXPECT_EQ(src, &byte);
    EXPECT_EQ(dst, out);
    const QorRleState untouched = encoderState();
    EXPECT_EQ(std::memcmp(&enc, &untouched, sizeof enc), 0);
}

}  // namespace
