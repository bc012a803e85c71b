// The LZ4 high-compression encoder over multi-block streams: liblz4 must decode
// every block exactly, in the in-place, separate-dictionary and dictionary-limit
// configurations and at every level; a block cut for lack of room must decode to
// exactly the input it reports; and the level mapping and distance limit hold.
#include <gtest/gtest.h>
#include <lz4.h>

#include <algorithm>
#include <vector>

#include "qorzp.h"
#include "support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes its sizes from the library and starts from filled buffers, so an init call that failed to
// clear the hash table would leave 0xAAAAAAAA behind as positions. The pointers refer to this
// object's vectors and do not follow a copy.
struct Tables {
    Bytes hash, chain;
    uint8_t* pointers[2];
    Tables() {
        int32_t hashSize = 0, chainSize = 0;
        // The checks here are non-fatal because GoogleTest's fatal ones cannot be used in a
        // constructor.
        EXPECT_EQ(qorsEncodeLZ4HCHashTableGetSize_8u(&hashSize, &chainSize), qorStatusOk);
        hash.assign(hashSize, 0xAA);
        chain.assign(chainSize, 0xAA);
        pointers[0] = hash.data();
        pointers[1] = chain.data();
        EXPECT_EQ(qorsEncodeLZ4HCHashTableInit_8u(pointers), qorStatusOk);
    }
};

struct Sequence {
    size_t literals, matchLength, offset;  // matchLength 0: final literal run
};

// A plain decoder that also accepts a block ending after a match (a cut block)
// and reports the sequences; history is whatever precedes `out` in `window`.
bool referenceDecode(const Bytes& block, Bytes& window, std::vector<Sequence>* sequences = nullptr) {
    size_t ip = 0;
    // An empty block skips the loop and counts as valid with no output, which is what a cut at
    // capacity 0 needs.
    while (ip < block.size()) {
        const uint8_t token = block[ip++];
        size_t literals = token >> 4;
        // A nibble of 15 is continued by bytes that are added up until one is below 255, so 255
        // followed by 0 gives 270.
        if (literals == 15) {
            uint8_t b;
            do {
                if (ip >= block.size()) return false;
                b = block[ip++];
                literals += b;
            } while (b == 255);
        }
        if (ip + literals > block.size()) return false;
        window.insert(window.end(), block.begin() + ip, block.begin() + ip + literals);
        ip += literals;
        // Running out of input right after literals marks the final run, which has no offset. A
        // block that stops after a match leaves through the loop condition instead.
        if (ip == block.size()) {
            if (sequences) sequences->push_back({literals, 0, 0});
            return true;
        }
        if (ip + 2 > block.size()) return false;
        const size_t offset = block[ip] | block[ip + 1] << 8;
        ip += 2;
        size_t length = (token & 15) + 4;
        if ((token & 15) == 15) {
            uint8_t b;
            do {
                if (ip >= block.size()) return false;
                b = block[ip++];
                length += b;
            } while (b == 255);
        }
        // The window includes the history given by the caller, so an offset may reach in front of
        // this block but not past the oldest byte supplied.
        if (offset == 0 || offset > window.size()) return false;
        // Copying one byte at a time lets a match overlap its own output: with offset 1 each new
        // byte repeats the one just added. Computing the index from the growing size keeps the
        // distance constant.
        for (size_t i = 0; i < length; ++i) window.push_back(window[window.size() - offset]);
        if (sequences) sequences->push_back({literals, length, offset});
    }
    return true;
}

// Encodes `data` as a stream of blocks whose history lies in front of them in the
// same buffer, and checks each block with liblz4 against the preceding 64 KiB.
void roundTripInPlace(const Bytes& data, size_t blockSize, int level, const std::string& what) {
    // One set of tables serves all blocks, since later blocks depend on the positions stored by
    // earlier ones.
    Tables tables;
    Bytes block(LZ4_compressBound(static_cast<int>(blockSize)) + 16);
    Bytes decoded(data.size());
    for (size_t pos = 0; pos < data.size(); pos += blockSize) {
        int32_t srcLen = static_cast<int32_t>(std::min(blockSize, data.size() - pos));
        int32_t dstLen = static_cast<int32_t>(block.size());
        const int32_t history = static_cast<int32_t>(std::min<size_t>(pos, 65536));
        ASSERT_EQ(qorsEncodeLZ4HC_8u(data.data() + pos, static_cast<int32_t>(pos), &srcLen, block.data(), &dstLen,
                                     tables.pointers, data.data() + pos - history, history, level),
                  qorStatusOk)
            << what;
        // The loop advances by blockSize, so a block that was consumed only in part would leave a
        // gap in the stream.
        ASSERT_EQ(srcLen, static_cast<int32_t>(std::min(blockSize, data.size() - pos)));
        // The decoder's dictionary is its own earlier output, as it would be for a real stream,
        // and not the original data.
        const int got = LZ4_decompress_safe_usingDict(
            reinterpret_cast<const char*>(block.data()), reinterpret_cast<char*>(decoded.data() + pos), dstLen,
            srcLen, reinterpret_cast<const char*>(decoded.data() + pos - history), history);
        ASSERT_EQ(got, srcLen) << what << " block at " << pos;
        ASSERT_TRUE(std::equal(decoded.begin() + pos, decoded.begin() + pos + srcLen, data.begin() + pos))
            << what << " block at " << pos;
    }
}

// Encodes one independent block with fresh tables, index 0 and no dictionary, so results from
// different calls can be compared directly. A capacity of -1 means ample room.
Bytes encodeOnce(const Bytes& data, int level, QorStatus* status = nullptr, int32_t capacity = -1,
                 int32_t* consumed = nullptr) {
    Tables tables;
    const int32_t room = capacity >= 0 ? capacity : LZ4_compressBound(static_cast<int>(data.size())) + 16;
    Bytes block(room + 1);  // never empty, so a capacity of 0 still passes a real pointer
    int32_t srcLen = static_cast<int32_t>(data.size()), dstLen = room;
    const QorStatus s =
        qorsEncodeLZ4HC_8u(data.data(), 0, &srcLen, block.data(), &dstLen, tables.pointers, nullptr, 0, level);
    if (status) *status = s;
    if (consumed) *consumed = srcLen;
    // dstLen now holds the bytes written, which for a cut block is less than the room offered.
    block.resize(dstLen);
    return block;
}

}  // namespace

TEST(Lz4Hc, MultiBlockStreamsDecodeWithLiblz4AtEveryLevel) {
    for (const auto& sample : qorzp::test::corpus()) {
        for (int level : {1, 4, 9}) roundTripInPlace(sample.bytes, 65536, level, sample.name + " level " + std::to_string(level));
    }
    const Bytes text = qorzp::test::textLike(300000, 8);
    // With 40000-byte blocks the second one sees 40000 bytes of history and the third, at 80000,
    // the capped 65536, so both the growing and the sliding history are covered.
    for (int level = 1; level <= 9; ++level) roundTripInPlace(text, 40000, level, "text level " + std::to_string(level));
    // The model starts searching at 15 bytes, so 14, 15 and 16 sit around that threshold. One-byte
    // blocks can hold nothing but a literal.
    for (size_t blockSize : {1, 14, 15, 16, 100, 4096}) roundTripInPlace(qorzp::test::runs(20000, 4), blockSize, 9, "runs");
}

TEST(Lz4Hc, SeparateDictionaryAndDictionaryLimitBlocksDecodeWithLiblz4) {
    const Bytes data = qorzp::test::textLike(200000, 21);
    const size_t dictSize = 50000;
    const Bytes dict(data.begin(), data.begin() + dictSize);  // a copy: separate from the source
    // The source takes index 50000 in all variants, so the dictionary covers virtual positions 0
    // to 49999.
    const Bytes src(data.begin() + dictSize, data.begin() + dictSize + 60000);
    Bytes block(LZ4_compressBound(static_cast<int>(src.size())));
    Bytes decoded(src.size());
    // Variant 0 uses the plain call, variant 1 the dictionary-limit call with limit 0, and variant
    // 2 the same call with limit 1, which admits every dictionary position but 0.
    for (int variant = 0; variant < 3; ++variant) {
        // Fresh tables for each variant keep one run's positions from helping the next.
        Tables tables;
        int32_t srcLen = static_cast<int32_t>(src.size()), dstLen = static_cast<int32_t>(block.size());
        QorStatus s;
        if (variant == 0)
            s = qorsEncodeLZ4HC_8u(src.data(), dictSize, &srcLen, block.data(), &dstLen, tables.pointers, dict.data(),
                                   dictSize, 9);
        else
            s = qorsEncodeLZ4HCDictLimit_8u(src.data(), dictSize, &srcLen, block.data(), &dstLen, tables.pointers,
                                            dict.data(), dictSize, 9, variant == 1 ? 0 : 1);
        ASSERT_EQ(s, qorStatusOk) << variant;
        ASSERT_EQ(LZ4_decompress_safe_usingDict(reinterpret_cast<const char*>(block.data()),
                                                reinterpret_cast<char*>(decoded.data()), dstLen, srcLen,
                                                reinterpret_cast<const char*>(dict.data()), dictSize),
                  srcLen)
            << variant;
        EXPECT_EQ(decoded, src) << variant;
        // The dictionary must actually be used: the first bytes repeat it.
        std::vector<Sequence> sequences;
        Bytes window = dict;
        ASSERT_TRUE(referenceDecode(Bytes(block.begin(), block.begin() + dstLen), window, &sequences));
        EXPECT_TRUE(std::any_of(sequences.begin(), sequences.end(),
                                [&](const Sequence& q) { return q.matchLength && q.offset > 10000; }))
            << "no match reaches into the dictionary, variant " << variant;
    }
}

TEST(Lz4Hc, SecondBlockReachesIntoTheFirstWithoutReinsertingIt) {
    const Bytes first = qorzp::test::textLike(30000, 5);
    Bytes stream = first;
    const Bytes second = qorzp::test::randomBytes(2000, 6);
    stream.insert(stream.end(), second.begin(), second.end());
    // The stream is now 30000 bytes of text, 2000 random ones and 4900 repeated ones. The repeat
    // starts at 32000 and copies position 100, a distance of 31900.
    stream.insert(stream.end(), first.begin() + 100, first.begin() + 5000);  // repeats block one
    Tables tables;
    Bytes block(80000);
    int32_t srcLen = static_cast<int32_t>(first.size()), dstLen = static_cast<int32_t>(block.size());
    ASSERT_EQ(qorsEncodeLZ4HC_8u(stream.data(), 0, &srcLen, block.data(), &dstLen, tables.pointers, nullptr, 0, 9),
              qorStatusOk);
    // The second call gets index 30000 and the same tables. Its matches into block one rest on the
    // entries left by the first call.
    const int32_t start = static_cast<int32_t>(first.size());
    srcLen = static_cast<int32_t>(stream.size()) - start;
    dstLen = static_cast<int32_t>(block.size());
    ASSERT_EQ(qorsEncodeLZ4HC_8u(stream.data() + start, start, &srcLen, block.data(), &dstLen, tables.pointers,
                                 stream.data(), start, 9),
              qorStatusOk);
    Bytes window(stream.begin(), stream.begin() + start);
    std::vector<Sequence> sequences;
    ASSERT_TRUE(referenceDecode(Bytes(block.begin(), block.begin() + dstLen), window, &sequences));
    // The window began as block one, so equality with the whole stream proves that the second
    // block decodes exactly.
    EXPECT_EQ(window, stream);
    size_t longest = 0;
    for (const auto& q : sequences) longest = std::max(longest, q.matchLength);
    // The repeat is 4900 bytes long and the last five bytes of a block must be literals, so the
    // bound leaves some slack.
    EXPECT_GT(longest, 4000u) << "the repeat of block one should be one long match";
}

TEST(Lz4Hc, LevelsMapZeroToNineAndClampOutOfRangeValues) {
    const Bytes data = qorzp::test::textLike(100000, 3);
    EXPECT_EQ(encodeOnce(data, 0), encodeOnce(data, 9));
    EXPECT_EQ(encodeOnce(data, 12), encodeOnce(data, 9));
    EXPECT_EQ(encodeOnce(data, -3), encodeOnce(data, 1));
    // Guards against a mapping that sends every level to the same search, which the equalities
    // above would not notice.
    EXPECT_LT(encodeOnce(data, 9).size(), encodeOnce(data, 1).size());
}

TEST(Lz4Hc, ShortSourceIsOneLiteralRun) {
    const Bytes data = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'};  // 14 bytes
    QorStatus status;
    const Bytes block = encodeOnce(data, 9, &status);
    EXPECT_EQ(status, qorStatusOk);
    // Fourteen equal bytes would compress well, but the input is too short to hold a match. The
    // token is 14 << 4, or 0xE0, and needs no extra length byte.
    Bytes expected = {0xE0};
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(block, expected);
}

TEST(Lz4Hc, CandidateExactly65535BackIsNotUsed) {
    // Both distances fit the two-byte offset field, so the refusal of 65535 is a rule of this
    // encoder and not of the format.
    for (size_t distance : {65534u, 65535u}) {
        Bytes data = qorzp::test::randomBytes(distance + 100, 17);
        // The 100 bytes added after `distance` leave 60 behind the 40-byte repeat, so the
        // end-of-block rules cannot be what prevents the match.
        std::copy(data.begin(), data.begin() + 40, data.begin() + distance);  // the only repeat
        std::vector<Sequence> sequences;
        Bytes window;
        ASSERT_TRUE(referenceDecode(encodeOnce(data, 9), window, &sequences));
        ASSERT_EQ(window, data);
        const bool used = std::any_of(sequences.begin(), sequences.end(),
                                      [&](const Sequence& q) { return q.matchLength && q.offset == distance; });
        EXPECT_EQ(used, distance == 65534u) << distance;
    }
}

TEST(Lz4Hc, OutOfRoomBlocksAreCutToADecodablePrefix) {
    const Bytes data = qorzp::test::textLike(20000, 9);
    const Bytes full = encodeOnce(data, 9);
    int cuts = 0, fulls = 0;
    // Small capacities are tried one by one up to 64, where few or no matches fit; then steps of
    // 97 sample the rest.
    for (int32_t capacity = 0; capacity <= static_cast<int32_t>(full.size()) + 2; capacity += capacity < 64 ? 1 : 97) {
        QorStatus status;
        int32_t consumed = 0;
        const Bytes block = encodeOnce(data, 9, &status, capacity, &consumed);
        ASSERT_LE(block.size(), static_cast<size_t>(capacity));
        if (status == qorStatusOk) {
            // When the block fits, a tighter capacity must not change how it is parsed.
            EXPECT_EQ(block, full);
            continue;
        }
        ASSERT_TRUE(status == qorStatusBlockCut || status == qorStatusDstFull) << status;
        (status == qorStatusBlockCut ? cuts : fulls)++;
        Bytes window;
        // The local decoder is needed here because a cut block may end after a match, without the
        // closing literal run.
        ASSERT_TRUE(referenceDecode(block, window)) << "capacity " << capacity;
        // A caller continues from the consumed count, so it must equal the decoded length; a
        // mismatch would lose or repeat input.
        ASSERT_EQ(window.size(), static_cast<size_t>(consumed)) << "capacity " << capacity;
        EXPECT_TRUE(std::equal(window.begin(), window.end(), data.begin())) << "capacity " << capacity;
    }
    EXPECT_GT(cuts, 0);
}

TEST(Lz4Hc, ArgumentChecksComeInTheirOrderAndChangeNothing) {
    Tables tables;
    const Bytes data = qorzp::test::textLike(1000, 1);
    Bytes out(2000, 0x5A);
    int32_t srcLen = 1000, dstLen = 2000;
    const uint8_t* src = data.data();
    EXPECT_EQ(qorsEncodeLZ4HC_8u(nullptr, 0, &srcLen, out.data(), &dstLen, tables.pointers, nullptr, 0, 9), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZ4HC_8u(src, 0, nullptr, out.data(), &dstLen, tables.pointers, nullptr, 0, 9), qorStatusNullPtr);
    // Shares the hash buffer with `tables`, so the init call near the end of this test acts on the
    // same bytes.
    uint8_t* noChain[2] = {tables.hash.data(), nullptr};
    EXPECT_EQ(qorsEncodeLZ4HC_8u(src, 0, &srcLen, out.data(), &dstLen, noChain, nullptr, 0, 9), qorStatusNullPtr);
    int32_t zero = 0;
    // A separate zero is passed so that srcLen keeps its 1000 for the checks that follow.
    EXPECT_EQ(qorsEncodeLZ4HC_8u(src, 0, &zero, out.data(), &dstLen, tables.pointers, nullptr, 0, 9), qorStatusBadSize);
    EXPECT_EQ(qorsEncodeLZ4HC_8u(src, -1, &srcLen, out.data(), &dstLen, tables.pointers, nullptr, 0, 9), qorStatusBadArg);
    // A separate dictionary with a negative size is a size error before the null checks.
    EXPECT_EQ(qorsEncodeLZ4HC_8u(nullptr, 0, &srcLen, out.data(), &dstLen, tables.pointers, data.data(), -4, 9),
              qorStatusBadSize);
    // The rejected calls must leave lengths, output and hash table as they were. The hash table is
    // still zero from its init, which shows that no position was inserted.
    EXPECT_EQ(srcLen, 1000);
    EXPECT_EQ(dstLen, 2000);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x5A; }));
    EXPECT_TRUE(std::all_of(tables.hash.begin(), tables.hash.end(), [](uint8_t b) { return b == 0; }));

    int32_t a = 0, b = 0;
    EXPECT_EQ(qorsEncodeLZ4HCHashTableGetSize_8u(nullptr, &b), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZ4HCHashTableGetSize_8u(&a, &b), qorStatusOk);
    // These are 32768 heads and 65536 links of four bytes each.
    EXPECT_EQ(a, 131072);
    EXPECT_EQ(b, 262144);
    EXPECT_EQ(qorsEncodeLZ4HCHashTableInit_8u(nullptr), qorStatusNullPtr);
    // Non-zero bytes are put in first, so that zeros afterwards can only come from the failing
    // init call.
    std::fill(tables.hash.begin(), tables.hash.end(), 7);
    EXPECT_EQ(qorsEncodeLZ4HCHashTableInit_8u(noChain), qorStatusNullPtr);
    EXPECT_TRUE(std::all_of(tables.hash.begin(), tables.hash.end(), [](uint8_t v) { return v == 0; }))
        << "the hash table is cleared before the chain pointer is checked";
}
