// The dictionary encoders: loading a dictionary, the table preparation that
// runs before the checks, the first match reaching into a dictionary and its
// cut at the dictionary end, and multi-block streams in the prefix and
// separate-dictionary configurations, unbounded and bounded, decoded by
// liblz4's LZ4_decompress_safe_usingDict and by our dictionary decoder.
#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "qorzp.h"
#include "support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Table {
    Table() { qorsEncodeLZ4DictHashTableInit_8u(bytes, 1); }
    int32_t entry(int i) const {
        int32_t e;
        std::memcpy(&e, bytes + 4 * i, 4);
        return e;
    }
    void fill(int32_t v) {
        for (int i = 0; i < 4096; ++i) std::memcpy(bytes + 4 * i, &v, 4);
    }
    uint8_t bytes[16384];
};

Bytes encodeDict(const uint8_t* src, int32_t srcIdx, int32_t n, Table& t, const uint8_t* dict, int32_t dictSize) {
    Bytes block(n + n / 255 + 16);
    int32_t size = -1;
    EXPECT_EQ(qorsEncodeLZ4Dict_8u(src, srcIdx, n, block.data(), &size, t.bytes, dict, dictSize), qorStatusOk);
    block.resize(std::max(0, size));
    return block;
}

// Both decoders with the given history: liblz4's, and ours with the history
// as a separate dictionary.
void expectDecodes(const Bytes& block, const uint8_t* want, int32_t n, const uint8_t* history, int32_t historySize,
                   const std::string& what) {
    Bytes out(n);
    const int got = LZ4_decompress_safe_usingDict(reinterpret_cast<const char*>(block.data()),
                                                  reinterpret_cast<char*>(out.data()), static_cast<int>(block.size()),
                                                  n, reinterpret_cast<const char*>(history), historySize);
    EXPECT_EQ(got, n) << what;
    EXPECT_EQ(std::memcmp(out.data(), want, n), 0) << what;
    Bytes ours(historySize + n + 8, 0);
    int32_t srcLen = static_cast<int32_t>(block.size()), dstLen = n + 8;
    const QorStatus s = historySize > 0
                            ? qorsDecodeLZ4Dict_8u(block.data(), &srcLen, ours.data(), historySize, &dstLen, history,
                                                   historySize)
                            : qorsDecodeLZ4Dict_8u(block.data(), &srcLen, ours.data(), 0, &dstLen, nullptr, 0);
    EXPECT_EQ(s, qorStatusOk) << what;
    EXPECT_EQ(dstLen, n) << what;
    EXPECT_EQ(std::memcmp(ours.data() + historySize, want, n), 0) << what;
}

}  // namespace

TEST(Lz4DictEncode, LoadingEntersEveryThirdPosition) {
    const Bytes dict = qorzp::test::randomBytes(64, 3);
    for (auto [size, want] : {std::pair{8, std::set<int32_t>{}}, std::pair{12, std::set<int32_t>{0, 3}},
                              std::pair{20, std::set<int32_t>{0, 3, 6, 9}}}) {
        Table t;
        t.fill(-1);  // loading does not clear
        ASSERT_EQ(qorsEncodeLZ4LoadDict_8u(t.bytes, dict.data(), size), qorStatusOk);
        std::set<int32_t> entered;
        for (int i = 0; i < 4096; ++i)
            if (t.entry(i) != -1) entered.insert(t.entry(i));
        EXPECT_EQ(entered, want) << size;
    }
    Table t;
    EXPECT_EQ(qorsEncodeLZ4LoadDict_8u(nullptr, dict.data(), 20), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZ4LoadDict_8u(t.bytes, nullptr, 20), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZ4LoadDict_8u(t.bytes, dict.data(), 0), qorStatusBadSize);
    EXPECT_EQ(qorsEncodeLZ4DictHashTableInit_8u(nullptr, 5), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZ4DictHashTableInit_8u(t.bytes, 0), qorStatusBadSize);
}

TEST(Lz4DictEncode, TablePreparedBeforeTheChecks) {
    const uint8_t src[4] = {};
    uint8_t dst[64];
    int32_t n = 0;
    // Lowered to srcIdx - 1 by the unbounded encoder, to srcIdx by the bounded
    // one, even though the call then fails.
    for (int bounded = 0; bounded < 2; ++bounded) {
        Table t;
        t.fill(100);
        std::memcpy(t.bytes + 4, "\3\0\0\0", 4);
        int32_t srcLen = 0, dstLen = 64;
        const QorStatus s = bounded ? qorsEncodeLZ4DictSafe_8u(src, 5, &srcLen, dst, &dstLen, t.bytes, nullptr, 0)
                                    : qorsEncodeLZ4Dict_8u(src, 5, 0, dst, &n, t.bytes, nullptr, 0);
        EXPECT_EQ(s, qorStatusBadSize);
        EXPECT_EQ(t.entry(0), bounded ? 5 : 4);
        EXPECT_EQ(t.entry(1), 3);
    }
    // srcIdx 0 or below clears; a negative srcIdx is then a bad argument.
    const uint8_t dict[16] = {};
    Table t;
    t.fill(7);
    EXPECT_EQ(qorsEncodeLZ4Dict_8u(src, -1, 4, dst, &n, t.bytes, dict, 16), qorStatusBadArg);
    EXPECT_EQ(t.entry(0), 0);
    t.fill(7);
    EXPECT_EQ(qorsEncodeLZ4Dict_8u(src, 0, 4, dst, &n, t.bytes, dict, -2), qorStatusBadSize);
    EXPECT_EQ(t.entry(99), 0);
    EXPECT_EQ(qorsEncodeLZ4Dict_8u(src, 0, 4, dst, &n, nullptr, dict, 16), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZ4Dict_8u(nullptr, 0, 4, dst, &n, t.bytes, dict, 16), qorStatusNullPtr);
    int32_t srcLen = 4, dstLen = 0;
    EXPECT_EQ(qorsEncodeLZ4DictSafe_8u(src, 0, nullptr, dst, &dstLen, t.bytes, dict, 16), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZ4DictSafe_8u(src, 0, &srcLen, dst, &dstLen, t.bytes, dict, 16), qorStatusBadSize);
    dstLen = 64;
    EXPECT_EQ(qorsEncodeLZ4DictSafe_8u(src, -3, &srcLen, dst, &dstLen, t.bytes, nullptr, 0), qorStatusBadArg);
    EXPECT_EQ(srcLen, 4);
    EXPECT_EQ(dstLen, 64);
}

TEST(Lz4DictEncode, FirstMatchReachesIntoTheDictionary) {
    const Bytes dict = qorzp::test::randomBytes(40, 8);
    // 'Z', then the dictionary's first 8 bytes, then bytes that match nothing.
    Bytes src = {'Z'};
    src.insert(src.end(), dict.begin(), dict.begin() + 8);
    const Bytes tail = qorzp::test::randomBytes(30, 9);
    src.insert(src.end(), tail.begin(), tail.end());
    const int32_t n = static_cast<int32_t>(src.size());

    Table t;
    ASSERT_EQ(qorsEncodeLZ4LoadDict_8u(t.bytes, dict.data(), 40), qorStatusOk);
    const Bytes separate = encodeDict(src.data(), 40, n, t, dict.data(), 40);
    ASSERT_GE(separate.size(), 4u);
    EXPECT_EQ(separate[0] >> 4, 1);                           // one literal
    EXPECT_EQ(separate[2] | separate[3] << 8, 41);            // offset dictSize + 1
    expectDecodes(separate, src.data(), n, dict.data(), 40, "separate");

    // The same bytes as a prefix in one buffer give the same block.
    Bytes joined = dict;
    joined.insert(joined.end(), src.begin(), src.end());
    Table t2;
    ASSERT_EQ(qorsEncodeLZ4LoadDict_8u(t2.bytes, joined.data(), 40), qorStatusOk);
    EXPECT_EQ(encodeDict(joined.data() + 40, 40, n, t2, joined.data(), 40), separate);
}

TEST(Lz4DictEncode, DictionaryMatchStopsAtTheDictionaryEnd) {
    const Bytes dict = qorzp::test::randomBytes(40, 10);
    // From position 1 the source repeats the dictionary's last 16 bytes and
    // then itself, so the bytes after the dictionary end keep agreeing.
    Bytes src = {'Z'};
    for (int r = 0; r < 2; ++r) {
        src.insert(src.end(), dict.begin() + 24, dict.end());
        src.push_back('Z');
    }
    const Bytes tail = qorzp::test::randomBytes(24, 11);
    src.insert(src.end(), tail.begin(), tail.end());
    const int32_t n = static_cast<int32_t>(src.size());

    Table t;
    qorsEncodeLZ4LoadDict_8u(t.bytes, dict.data(), 40);
    const Bytes separate = encodeDict(src.data(), 40, n, t, dict.data(), 40);
    EXPECT_EQ(separate[0], 0x1C);  // one literal, a match of exactly 16
    expectDecodes(separate, src.data(), n, dict.data(), 40, "separate");

    // In one buffer the match runs on across the block start.
    Bytes joined = dict;
    joined.insert(joined.end(), src.begin(), src.end());
    Table t2;
    qorsEncodeLZ4LoadDict_8u(t2.bytes, joined.data(), 40);
    const Bytes prefix = encodeDict(joined.data() + 40, 40, n, t2, joined.data(), 40);
    EXPECT_GT(prefix[0] & 15, 12);
    expectDecodes(prefix, src.data(), n, dict.data(), 40, "prefix");
}

TEST(Lz4DictEncode, WithoutHistoryMatchesTheBlockEncoderOnLargeInputs) {
    const Bytes src = qorzp::test::textLike(100000, 12);
    const int32_t n = static_cast<int32_t>(src.size());
    Table t;
    uint8_t plainTable[16384];
    Bytes plain(n + n / 255 + 16);
    int32_t size = 0;
    ASSERT_EQ(qorsEncodeLZ4_8u(src.data(), n, plain.data(), &size, plainTable), qorStatusOk);
    plain.resize(size);
    EXPECT_EQ(encodeDict(src.data(), 0, n, t, nullptr, 0), plain);
}

TEST(Lz4DictEncode, StreamsOfBlocksBothConfigurations) {
    for (const auto& s : qorzp::test::corpus()) {
        const Bytes& data = s.bytes;
        if (data.size() < 30000) continue;
        const size_t blockSize = 20000;
        Table prefixTable, separateTable, boundedTable;
        for (size_t start = 0; start < data.size(); start += blockSize) {
            const int32_t n = static_cast<int32_t>(std::min(blockSize, data.size() - start));
            const int32_t srcIdx = static_cast<int32_t>(start);
            const uint8_t* src = data.data() + start;
            const int32_t history = static_cast<int32_t>(std::min<size_t>(start, 65536));
            const std::string what = s.name + " block at " + std::to_string(start);

            // Prefix: the stream so far right before the block.
            const Bytes a = encodeDict(src, srcIdx, n, prefixTable, nullptr, 0);
            expectDecodes(a, src, n, src - history, history, what + " prefix");

            // Separate: the last 64 KiB copied into a buffer of their own.
            const Bytes dict(src - history, src);
            const Bytes b = encodeDict(src, srcIdx, n, separateTable, history ? dict.data() : nullptr, history);
            expectDecodes(b, src, n, dict.data(), history, what + " separate");

            // Bounded, separate, with room for about half the block.
            int32_t srcLen = n, dstLen = static_cast<int32_t>(b.size() / 2 + 1);
            Bytes cut(dstLen + 16, 0xC3);
            const QorStatus st = qorsEncodeLZ4DictSafe_8u(src, srcIdx, &srcLen, cut.data(), &dstLen,
                                                          boundedTable.bytes, history ? dict.data() : nullptr, history);
            EXPECT_EQ(st, srcLen == n ? qorStatusOk : qorStatusDstFull) << what;
            EXPECT_EQ(cut[b.size() / 2 + 1], 0xC3) << what << " wrote past the capacity";
            cut.resize(dstLen);
            if (srcLen > 0) expectDecodes(cut, src, srcLen, dict.data(), history, what + " bounded");
        }
    }
}
