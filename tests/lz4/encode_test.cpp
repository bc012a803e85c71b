// The hash-table encoders through the public interface: the table functions,
// the argument checks (the table is cleared before them), the blocks the
// format fixes byte for byte, the bounded encoder at every capacity, and the
// accelerated search at acceleration 1 and above. Every block is decoded again
// with our decoder; the peer test does the same with liblz4.
#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <string>
#include <vector>

#include "block_builder.h"
#include "qorzp.h"
#include "support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Table {
    Table() { std::memset(bytes, 0xA5, sizeof bytes); }
    uint8_t bytes[16384];
};

Bytes encode(const Bytes& src, int acceleration = 1) {
    Table t;
    Bytes dst(src.size() + src.size() / 255 + 16, 0xA5);
    int32_t n = -1;
    const QorStatus s = acceleration == 1
                            ? qorsEncodeLZ4_8u(src.data(), static_cast<int32_t>(src.size()), dst.data(), &n, t.bytes)
                            : qorsEncodeLZ4Fast_8u(src.data(), static_cast<int32_t>(src.size()), dst.data(), &n,
                                                   t.bytes, acceleration);
    EXPECT_EQ(s, qorStatusOk);
    // Nothing is written past the block.
    EXPECT_EQ(std::count(dst.begin() + n, dst.end(), 0xA5), static_cast<long>(dst.size()) - n);
    dst.resize(n);
    return dst;
}

struct Bounded {
    QorStatus status;
    int32_t consumed;
    Bytes block;
};

// The bounded encoder into exactly capacity bytes, with guard bytes behind them
// that must stay untouched.
Bounded encodeBounded(const Bytes& src, int32_t capacity) {
    Table t;
    Bytes dst(capacity + 32, 0x5A);
    int32_t srcLen = static_cast<int32_t>(src.size());
    int32_t dstLen = capacity;
    const QorStatus s = qorsEncodeLZ4Safe_8u(src.data(), &srcLen, dst.data(), &dstLen, t.bytes);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(dst[capacity + i], 0x5A) << "capacity " << capacity << " overrun";
    EXPECT_LE(dstLen, capacity);
    dst.resize(std::max(0, dstLen));
    return {s, srcLen, dst};
}

Bytes decode(const Bytes& block, size_t size) {
    Bytes out(size + 1);
    int32_t srcLen = static_cast<int32_t>(block.size());
    int32_t dstLen = static_cast<int32_t>(out.size());
    // The empty block (a lone token) reads as a source too short to be a block.
    const QorStatus want = block.size() == 1 ? qorStatusSrcIncomplete : qorStatusOk;
    EXPECT_EQ(qorsDecodeLZ4Dict_8u(block.data(), &srcLen, out.data(), 0, &dstLen, nullptr, 0), want);
    if (want == qorStatusOk) {
        EXPECT_EQ(srcLen, static_cast<int32_t>(block.size()));
    }
    out.resize(std::max(0, dstLen));
    return out;
}

Bytes hex(std::initializer_list<int> b) { return Bytes(b.begin(), b.end()); }

}  // namespace

TEST(Lz4Encode, TableSizeAndClearing) {
    int32_t size = 0;
    EXPECT_EQ(qorsEncodeLZ4HashTableGetSize_8u(nullptr), qorStatusNullPtr);
    ASSERT_EQ(qorsEncodeLZ4HashTableGetSize_8u(&size), qorStatusOk);
    EXPECT_EQ(size, 16384);
    Table t;
    EXPECT_EQ(qorsEncodeLZ4HashTableInit_8u(nullptr, 10), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZ4HashTableInit_8u(t.bytes, 0), qorStatusBadSize);
    EXPECT_EQ(t.bytes[0], 0xA5);
    // Below 64 KiB only the 16-bit half is used and cleared.
    ASSERT_EQ(qorsEncodeLZ4HashTableInit_8u(t.bytes, 65535), qorStatusOk);
    EXPECT_EQ(std::count(t.bytes, t.bytes + 8192, 0), 8192);
    EXPECT_EQ(t.bytes[8192], 0xA5);
    ASSERT_EQ(qorsEncodeLZ4HashTableInit_8u(t.bytes, 65536), qorStatusOk);
    EXPECT_EQ(std::count(t.bytes, t.bytes + 16384, 0), 16384);
}

TEST(Lz4Encode, ArgumentChecksClearTheTableFirst) {
    const Bytes src(100, 0);
    Bytes dst(200);
    int32_t n = 7;
    Table t;
    EXPECT_EQ(qorsEncodeLZ4_8u(src.data(), 100, dst.data(), &n, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZ4_8u(nullptr, 100, dst.data(), &n, t.bytes), qorStatusNullPtr);
    EXPECT_EQ(t.bytes[0], 0);  // cleared although the call failed
    EXPECT_EQ(t.bytes[8192], 0xA5);
    Table t2;
    EXPECT_EQ(qorsEncodeLZ4_8u(src.data(), 0, dst.data(), &n, t2.bytes), qorStatusBadSize);
    EXPECT_EQ(qorsEncodeLZ4_8u(src.data(), 100, nullptr, &n, t2.bytes), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZ4_8u(src.data(), 100, dst.data(), nullptr, t2.bytes), qorStatusNullPtr);
    EXPECT_EQ(n, 7);

    int32_t srcLen = 100, dstLen = 200;
    Table t3;
    EXPECT_EQ(qorsEncodeLZ4Safe_8u(src.data(), nullptr, dst.data(), &dstLen, t3.bytes), qorStatusNullPtr);
    EXPECT_EQ(t3.bytes[0], 0xA5);  // the source length decides the clearing, so it comes first
    EXPECT_EQ(qorsEncodeLZ4Safe_8u(src.data(), &srcLen, dst.data(), &dstLen, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZ4Safe_8u(src.data(), &srcLen, nullptr, &dstLen, t3.bytes), qorStatusNullPtr);
    EXPECT_EQ(t3.bytes[0], 0);
    EXPECT_EQ(qorsEncodeLZ4Safe_8u(src.data(), &srcLen, dst.data(), nullptr, t3.bytes), qorStatusNullPtr);
    srcLen = 0;
    EXPECT_EQ(qorsEncodeLZ4Safe_8u(src.data(), &srcLen, dst.data(), &dstLen, t3.bytes), qorStatusBadSize);
    srcLen = 100;
    dstLen = 0;
    EXPECT_EQ(qorsEncodeLZ4Safe_8u(src.data(), &srcLen, dst.data(), &dstLen, t3.bytes), qorStatusBadSize);
    EXPECT_EQ(srcLen, 100);
    EXPECT_EQ(dstLen, 0);

    // The accelerated search checks pointers, then the length, then the
    // acceleration, and only then clears its table.
    Table t4;
    EXPECT_EQ(qorsEncodeLZ4Fast_8u(src.data(), 100, dst.data(), &n, nullptr, 2), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZ4Fast_8u(nullptr, 0, dst.data(), &n, t4.bytes, 0), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZ4Fast_8u(src.data(), 0, dst.data(), &n, t4.bytes, 0), qorStatusBadSize);
    EXPECT_EQ(qorsEncodeLZ4Fast_8u(src.data(), 100, dst.data(), &n, t4.bytes, 0), qorStatusOutOfRange);
    EXPECT_EQ(qorsEncodeLZ4Fast_8u(src.data(), 100, dst.data(), &n, t4.bytes, -5), qorStatusOutOfRange);
    EXPECT_EQ(t4.bytes[0], 0xA5);
    EXPECT_EQ(n, 7);
    // Acceleration 1 is the plain encoder, clearing included.
    EXPECT_EQ(qorsEncodeLZ4Fast_8u(nullptr, 100, dst.data(), &n, t4.bytes, 1), qorStatusNullPtr);
    EXPECT_EQ(t4.bytes[0], 0);
}

TEST(Lz4Encode, ShortSourcesAreOneLiteralRun) {
    const Bytes data = qorzp::test::textLike(21, 3);
    for (size_t n = 1; n <= 21; ++n) {
        const Bytes src(data.begin(), data.begin() + n);
        Bytes want = {static_cast<uint8_t>(n < 15 ? n << 4 : 0xF0)};
        if (n >= 15) want.push_back(static_cast<uint8_t>(n - 15));
        want.insert(want.end(), src.begin(), src.end());
        for (int acceleration : {1, 2, 9})
            EXPECT_EQ(encode(src, acceleration), want) << n << " bytes, acceleration " << acceleration;
        const Bounded b = encodeBounded(src, static_cast<int32_t>(want.size()));
        EXPECT_EQ(b.status, qorStatusOk);
        EXPECT_EQ(b.block, want);
    }
    EXPECT_EQ(encode(hex({1, 2, 3, 4, 5})), hex({0x50, 1, 2, 3, 4, 5}));
}

TEST(Lz4Encode, HundredZeros) {
    const Bytes zeros(100, 0);
    const Bytes want = hex({0x1F, 0x00, 0x01, 0x00, 0x4B, 0x50, 0, 0, 0, 0, 0});
    EXPECT_EQ(encode(zeros), want);
    EXPECT_EQ(encode(zeros, 2), want);
    Bounded b = encodeBounded(zeros, 11);
    EXPECT_EQ(b.status, qorStatusOk);
    EXPECT_EQ(b.consumed, 100);
    EXPECT_EQ(b.block, want);
    // One byte less: the match is dropped and the block is the nine literals
    // that fit.
    b = encodeBounded(zeros, 10);
    EXPECT_EQ(b.status, qorStatusDstFull);
    EXPECT_EQ(b.consumed, 9);
    EXPECT_EQ(b.block, hex({0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Lz4Encode, FirstMatchShortenedToFitTheCapacity) {
    // One long match: its length bytes cannot all fit, so the match is
    // shortened and the block still ends inside the capacity.
    const Bytes zeros(5000, 0);
    for (int32_t capacity = 11; capacity <= 29; ++capacity) {
        const Bounded b = encodeBounded(zeros, capacity);
        ASSERT_EQ(b.status, qorStatusDstFull) << capacity;
        EXPECT_EQ(decode(b.block, b.consumed), Bytes(b.consumed, 0)) << capacity;
        EXPECT_GT(b.consumed, 255 * (capacity - 16)) << capacity;
    }
}

TEST(Lz4Encode, BoundedAtEveryCapacity) {
    // Every capacity from the full block down to one byte: a decodable block of
    // the reported prefix and never a byte past the capacity.
    const std::vector<Bytes> inputs = {qorzp::test::textLike(3000, 1), qorzp::test::binaryLike(2500, 2),
                                       qorzp::test::runs(3000, 3), qorzp::test::randomBytes(700, 4)};
    for (const Bytes& src : inputs) {
        const Bytes full = encode(src);
        const Bounded whole = encodeBounded(src, static_cast<int32_t>(full.size()));
        ASSERT_EQ(whole.status, qorStatusOk);
        EXPECT_EQ(whole.block, full);
        int32_t last = -1;
        for (int32_t capacity = static_cast<int32_t>(full.size()) - 1; capacity >= 1; --capacity) {
            const Bounded b = encodeBounded(src, capacity);
            ASSERT_EQ(b.status, qorStatusDstFull) << capacity;
            ASSERT_EQ(decode(b.block, b.consumed), Bytes(src.begin(), src.begin() + b.consumed)) << capacity;
            // liblz4 holds cut blocks to the format's end rules too.
            if (b.consumed > 0) {
                Bytes peer(b.consumed);
                ASSERT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(b.block.data()),
                                              reinterpret_cast<char*>(peer.data()), static_cast<int>(b.block.size()),
                                              b.consumed),
                          b.consumed)
                    << capacity;
            }
            last = b.consumed;
        }
        EXPECT_EQ(last, 0);  // one byte holds an empty final run
    }
}

TEST(Lz4Encode, RoundTripsAndDeterminism) {
    std::vector<Bytes> inputs;
    for (const auto& s : qorzp::test::corpus()) inputs.push_back(s.bytes);
    for (auto& s : qorzp::test::generatedSamples(150000)) inputs.push_back(std::move(s.bytes));
    // Sizes on both sides of the table switch.
    const Bytes text = qorzp::test::textLike(70000, 9);
    inputs.emplace_back(text.begin(), text.begin() + 65535);
    inputs.emplace_back(text.begin(), text.begin() + 65536);
    for (const Bytes& src : inputs) {
        if (src.empty()) continue;
        for (int acceleration : {1, 2, 3, 8, 64, 1 << 30}) {
            const Bytes block = encode(src, acceleration);
            ASSERT_EQ(decode(block, src.size()), src) << src.size() << " bytes, acceleration " << acceleration;
            EXPECT_EQ(encode(src, acceleration), block);
        }
        const Bounded b = encodeBounded(src, static_cast<int32_t>(src.size() + src.size() / 255 + 16));
        EXPECT_EQ(b.status, qorStatusOk);
        EXPECT_EQ(b.block, encode(src));
    }
}

TEST(Lz4Encode, WideTableNeverReachesPast65535) {
    // The same 300 bytes 65536 bytes apart with random bytes in between: with
    // 32-bit entries the repeat is out of reach and must stay literals.
    Bytes src = qorzp::test::randomBytes(300, 11);
    const Bytes filler = qorzp::test::randomBytes(65236, 12);
    src.insert(src.end(), filler.begin(), filler.end());
    const Bytes head(src.begin(), src.begin() + 300);
    src.insert(src.end(), head.begin(), head.end());
    src.insert(src.end(), 64, 'z');
    for (int acceleration : {1, 2}) {
        const Bytes block = encode(src, acceleration);
        ASSERT_EQ(decode(block, src.size()), src);
        // Random bytes do not compress: only the run of 'z' can be a match.
        EXPECT_GT(block.size(), src.size() - 64) << acceleration;
    }
}

// Every match runs as far as its bytes agree, and stops exactly at the end
// limit when they agree further: 5 bytes before the end for the first match
// of the plain search and for every match of the accelerated one, 12 bytes
// before it for the later plain matches. The one exception is a match found
// at a triple's second or third position at or just past the search limit,
// which is 8 bytes long and may pass the limit. Short sources of run-heavy
// and text-like data put many matches against the limit.
TEST(Lz4Encode, MatchesEndAtAMismatchOrAtTheEndLimit) {
    std::vector<Bytes> inputs;
    for (size_t n = 22; n <= 400; ++n) {
        inputs.push_back(qorzp::test::runs(n, n));
        inputs.push_back(qorzp::test::textLike(n, n));
    }
    for (const auto& s : qorzp::test::corpus()) inputs.push_back(s.bytes);
    for (const Bytes& src : inputs) {
        const int64_t size = static_cast<int64_t>(src.size());
        for (int acceleration : {1, 2}) {
            const Bytes block = encode(src, acceleration);
            const auto walk = qorzp::test::matchesOf(block);
            for (size_t k = 0; k < walk.matches.size(); ++k) {
                const auto& m = walk.matches[k];
                const bool first = k == 0;
                const int64_t end = m.outPos + m.length;
                const int64_t limit = size - (first || acceleration > 1 ? 5 : 12);
                const std::string where =
                    std::to_string(size) + " bytes, acceleration " + std::to_string(acceleration) + ", match at " +
                    std::to_string(m.outPos);
                if (end > limit) {
                    // Probed at size - 20 or size - 19: 8 or 7 bytes before the limit.
                    EXPECT_TRUE(!first && acceleration == 1 && end - 8 >= size - 20 && end - 8 <= size - 19) << where;
                } else if (end < limit) {
                    EXPECT_NE(src[end], src[end - m.offset]) << where;
                }
            }
            ASSERT_EQ(walk.decodedSize, size);
        }
    }
}
