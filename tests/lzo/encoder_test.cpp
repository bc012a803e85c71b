// The LZO1X encoder through the public interface: the size query, the
// initialisation and the status rules; the exact bytes of the small cases; every
// method's streams against liblzo2's safe decompressor and both of our decoders
// on real and generated data; exact output-space checks; and a record whose
// table holds pointers from other calls (or garbage) still giving correct streams.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lzo/lzo_support.h"
#include "qorzp.h"
#include "support/test_data.h"

namespace {

using namespace qorzp::test::lzo;
using qorzp::test::Rng;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRecordSize = 131104;
constexpr uint32_t kMethods[] = {0, 1, 2};

TEST(LzoEncoderArguments, SizeQueryAndInitialisation) {
    uint32_t size = 77;
    EXPECT_EQ(qorsEncodeLZOGetSize(0, 0, nullptr), qorStatusNullPtr);
    for (uint32_t m : kMethods) {
        EXPECT_EQ(qorsEncodeLZOGetSize(m, 12345, &size), qorStatusOk);
        EXPECT_EQ(size, kRecordSize);
    }
    EXPECT_EQ(qorsEncodeLZOGetSize(3, 0, &size), qorStatusBadArg);
    EXPECT_EQ(size, 0u);

    std::vector<uint8_t> record(kRecordSize, 0xA5);
    auto* state = reinterpret_cast<QorLzoState*>(record.data());
    EXPECT_EQ(qorsEncodeLZOInit_8u(0, 0, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZOInit_8u(3, 0, state), qorStatusBadArg);
    EXPECT_EQ(record, std::vector<uint8_t>(kRecordSize, 0xA5));
    // Only the method word is written; the table keeps whatever it held.
    EXPECT_EQ(qorsEncodeLZOInit_8u(1, 0, state), qorStatusOk);
    uint32_t word;
    std::memcpy(&word, record.data(), 4);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 4, record.end()), std::vector<uint8_t>(kRecordSize - 4, 0xA5));
    EXPECT_EQ(qorsEncodeLZOInit_8u(2, 0, state), qorStatusOk);
    std::memcpy(&word, record.data(), 4);
    EXPECT_EQ(word, 2u);
}

TEST(LzoEncoderArguments, EncodeStatuses) {
    Encoder enc(0);
    const uint8_t src[4] = {1, 2, 3, 4};
    uint8_t dst[32] = {};
    uint32_t len = sizeof dst;
    EXPECT_EQ(qorsEncodeLZO_8u(nullptr, 4, dst, &len, enc.state()), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZO_8u(src, 4, nullptr, &len, enc.state()), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZO_8u(src, 4, dst, nullptr, enc.state()), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeLZO_8u(src, 4, dst, &len, nullptr), qorStatusNullPtr);
    EXPECT_EQ(len, sizeof dst);

    // An empty input gives an empty output, not even the end-of-stream marker;
    // it is accepted before the method word is looked at.
    std::vector<uint8_t> neverInitialised(kRecordSize, 0xFF);
    auto* bad = reinterpret_cast<QorLzoState*>(neverInitialised.data());
    EXPECT_EQ(qorsEncodeLZO_8u(src, 0, dst, &len, bad), qorStatusOk);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(dst[0], 0);

    len = sizeof dst;
    EXPECT_EQ(qorsEncodeLZO_8u(src, 4, dst, &len, bad), qorStatusBadArg);
    EXPECT_EQ(len, sizeof dst);
    EXPECT_EQ(dst[0], 0);
    uint32_t oneWord = 1;  // method 1 is stored as 0; a raw 1 is not a method word
    std::memcpy(neverInitialised.data(), &oneWord, 4);
    EXPECT_EQ(qorsEncodeLZO_8u(src, 4, dst, &len, bad), qorStatusBadArg);
}

TEST(LzoEncoderBytes, TenByteInputIsOneLiteralRun) {
    const Bytes data = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    Bytes want = {27};
    want.insert(want.end(), data.begin(), data.end());
    want.insert(want.end(), {0x11, 0x00, 0x00});
    for (uint32_t m : kMethods) {
        Encoder enc(m);
        EXPECT_EQ(enc.encode(data), want) << "method " << m;
    }
}

TEST(LzoEncoderBytes, RepeatedValueWithFinder2MatchesTheChunkStart) {
    const Bytes data(300, 'x');
    Encoder enc(2);
    const Bytes got = enc.encode(data);
    // A run of the first 5 bytes (t - 3 = 2), then a match of 275 bytes (up to
    // 20 before the end) 5 back: 32, extension 242, distance field 4 << 2; then
    // the last 20 bytes as a long run (0, 2) and the end-of-stream instruction.
    Bytes want = {2, 'x', 'x', 'x', 'x', 'x', 32, 242, 16, 0, 0, 2};
    want.insert(want.end(), 20, 'x');
    want.insert(want.end(), {0x11, 0x00, 0x00});
    EXPECT_EQ(got, want);
}

// Random bytes with a copy of 8 bytes `distance` back at position 2148: finder 0
// must find it and choose the instruction form by distance.
TEST(LzoEncoderBytes, NearFormEndsAt2048) {
    struct Case {
        size_t distance;
        Bytes instruction;
    } cases[] = {
        {2048, {0xFC, 0xFF}},      // (8 - 1) << 5 | (2047 & 7) << 2, 2047 >> 3
        {2049, {32 | 6, 0, 32}},   // 32 | (8 - 2), 2048 << 2 & 0xFF, 2048 >> 6
    };
    for (const Case& c : cases) {
        Bytes data = qorzp::test::randomBytes(4000, 12);
        const size_t at = 2148;
        std::memcpy(&data[at], &data[at - c.distance], 8);
        data[at + 8] = static_cast<uint8_t>(data[at - c.distance + 8] ^ 1);
        Encoder enc(0);
        const Bytes got = enc.encode(data);
        // 2148 literals first: a zero byte, eight zero bytes and 2130 - 8 * 255.
        ASSERT_GT(got.size(), 10 + at + c.instruction.size());
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 10), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 90}));
        EXPECT_EQ(Bytes(got.begin() + 10 + at, got.begin() + 10 + at + c.instruction.size()), c.instruction)
            << "distance " << c.distance;
        Bytes back;
        EXPECT_TRUE(peerDecompress(got, data.size(), &back));
        EXPECT_EQ(back, data);
    }
}

// Every method on every sample: liblzo2 and both of our decoders give the input
// back, and the exact capacity succeeds while one byte less does not.
TEST(LzoEncoderPeers, StreamsDecodeWithLiblzo2AndOurDecoders) {
    std::vector<qorzp::test::Sample> samples = qorzp::test::corpus();
    for (auto& s : qorzp::test::generatedSamples(150000)) samples.push_back(std::move(s));
    // Sizes around the chunk boundaries of finder 2 and the short-input limits.
    const Bytes text = qorzp::test::textLike(200000, 9);
    for (size_t n : {1u, 3u, 17u, 18u, 19u, 31u, 32u, 238u, 239u, 49152u, 49153u, 49173u, 49174u, 98304u + 21})
        samples.push_back({"text " + std::to_string(n), Bytes(text.begin(), text.begin() + n)});
    for (uint32_t m : kMethods) {
        Encoder enc(m);
        for (const auto& s : samples) {
            SCOPED_TRACE("method " + std::to_string(m) + " on " + s.name);
            // Finder 0 may find other matches through what earlier calls left in
            // its table; from a cleared table the stream is reproducible.
            enc.reset();
            const Bytes stream = enc.encode(s.bytes);
            Bytes back;
            ASSERT_TRUE(peerDecompress(stream, s.bytes.size(), &back));
            ASSERT_EQ(back, s.bytes);
            ASSERT_EQ(decodeSafe(stream, s.bytes.size(), &back), qorStatusOk);
            ASSERT_EQ(back, s.bytes);
            ASSERT_EQ(decodeFast(stream, s.bytes.size(), &back), qorStatusOk);
            ASSERT_EQ(back, s.bytes);

            Bytes exact(stream.size());
            uint32_t len = static_cast<uint32_t>(exact.size());
            enc.reset();
            const uint32_t n = static_cast<uint32_t>(s.bytes.size());
            ASSERT_EQ(qorsEncodeLZO_8u(s.bytes.data(), n, exact.data(), &len, enc.state()), qorStatusOk);
            EXPECT_EQ(exact, stream);
            Bytes shorter(stream.size() - 1);
            len = static_cast<uint32_t>(shorter.size());
            enc.reset();
            EXPECT_EQ(qorsEncodeLZO_8u(s.bytes.data(), n, shorter.data(), &len, enc.state()), qorStatusDstFull);
            EXPECT_LE(len, shorter.size());
            EXPECT_EQ(Bytes(shorter.begin(), shorter.begin() + len), Bytes(stream.begin(), stream.begin() + len));
        }
    }
}

// Every capacity from 0 to the stream's size on small inputs: all short ones stop
// with qorStatusDstFull having written a prefix of the stream, never beyond it.
TEST(LzoEncoderOutputSpace, EveryShortCapacityStops) {
    const Bytes inputs[] = {qorzp::test::textLike(700, 5), qorzp::test::runs(900, 6),
                            qorzp::test::randomBytes(300, 7), qorzp::test::textLike(12, 8)};
    for (uint32_t m : {0u, 2u}) {
        Encoder enc(m);
        for (const Bytes& data : inputs) {
            enc.reset();
            const Bytes stream = enc.encode(data);
            for (size_t cap = 0; cap <= stream.size(); ++cap) {
                enc.reset();
                Bytes out(cap + 16, 0xEE);
                uint32_t len = static_cast<uint32_t>(cap);
                const QorStatus st =
                    qorsEncodeLZO_8u(data.data(), static_cast<uint32_t>(data.size()), out.data(), &len, enc.state());
                ASSERT_EQ(st, cap == stream.size() ? qorStatusOk : qorStatusDstFull) << "capacity " << cap;
                ASSERT_LE(len, cap);
                ASSERT_EQ(Bytes(out.begin(), out.begin() + len), Bytes(stream.begin(), stream.begin() + len));
                ASSERT_EQ(Bytes(out.begin() + cap, out.end()), Bytes(16, 0xEE)) << "wrote past the capacity";
            }
        }
    }
}

// Finder 0 keeps its table between calls. Whatever it holds (pointers from calls
// on other or overlapping buffers, pointers at or after the probed position or
// outside the input, plain garbage), the stream must be correct.
TEST(LzoEncoderRecord, StaleTableEntriesNeverYieldWrongMatches) {
    Encoder enc(0);
    Bytes big = qorzp::test::textLike(300000, 21);
    Rng rng(22);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Windows of the same buffer at moving offsets and lengths, its contents
        // changed between calls, so that old pointers land everywhere in the new
        // input, including ahead of the probed position.
        const size_t start = static_cast<size_t>(rng.range(0, 100000));
        const size_t n = static_cast<size_t>(rng.range(1, 200000));
        for (int k = 0; k < 2000; ++k) big[static_cast<size_t>(rng.range(0, big.size() - 1))] ^= 0x20;
        const Bytes window(big.begin() + start, big.begin() + start + n);
        if (round % 3 == 2) {
            // Every slot poisoned: pointers before the input, inside it, at and
            // after every position, beyond its end, or plain garbage.
            uintptr_t* slots = reinterpret_cast<uintptr_t*>(enc.record.data() + 4);
            const uintptr_t base = reinterpret_cast<uintptr_t>(big.data() + start);
            for (size_t i = 0; i < 16384; ++i)
                slots[i] = round % 2 ? base + static_cast<uintptr_t>(rng.range(-70000, static_cast<int64_t>(n) + 70000))
                                     : static_cast<uintptr_t>(rng.engine()());
        }
        std::vector<uint8_t> out(n + n / 4 + 64);
        uint32_t len = static_cast<uint32_t>(out.size());
        ASSERT_EQ(qorsEncodeLZO_8u(big.data() + start, static_cast<uint32_t>(n), out.data(), &len, enc.state()),
                  qorStatusOk);
        out.resize(len);
        Bytes back;
        ASSERT_TRUE(peerDecompress(out, n, &back));
        ASSERT_EQ(back, window);

    }
}

}  // namespace
