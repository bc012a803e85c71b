// The two LZO1X decoders through the public interface: liblzo2's streams from
// all three of its compressors reproduced exactly; the short-match forms that
// follow a stream's first literal run; streams back to back; the multi-part
// container; and the status of every kind of malformed or truncated input.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lzo/lzo_support.h"
#include "qorzp.h"
#include "support/test_data.h"

namespace {

using namespace qorzp::test::lzo;
using Bytes = std::vector<uint8_t>;

using Decoder = QorStatus (*)(const Bytes&, size_t, Bytes*);
struct NamedDecoder {
    const char* name;
    Decoder fn;
};
const NamedDecoder kDecoders[] = {{"safe", decodeSafe}, {"fast", decodeFast}};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

void putLe32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A container of the given compressed parts with total decoded length `total`.
Bytes container(const std::vector<Bytes>& parts, uint32_t total) {
    Bytes out = {0x55, static_cast<uint8_t>(parts.size()), static_cast<uint8_t>(parts.size() ^ 0x55)};
    putLe32(&out, total);
    for (size_t k = 0; k + 1 < parts.size(); ++k) putLe32(&out, static_cast<uint32_t>(parts[k].size()));
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Offset of the instruction after a stream's first literal run.
size_t firstRunEnd(const Bytes& s) {
    if (s[0] > 17) return 1 + s[0] - 17u;
    if (s[0] != 0) return 1 + s[0] + 3u;
    size_t i = 1, t = 18;
    while (i < s.size() && s[i] == 0) t += 255, ++i;
    return i < s.size() ? i + 1 + t + s[i] : s.size();
}

// The zero-byte extension of a length x >= 1.
void putExtension(Bytes* b, size_t x) {
    for (; x > 255; x -= 255) b->push_back(0);
    b->push_back(static_cast<uint8_t>(x));
}

TEST(LzoDecoderArguments, NullsEmptyAndTheSmallestStreams) {
    uint8_t src[3] = {0x11, 0, 0}, dst[4];
    uint32_t len = 4;
    for (auto fn : {qorsDecodeLZOSafe_8u, qorsDecodeLZO_8u}) {
        len = 4;
        EXPECT_EQ(fn(nullptr, 3, dst, &len), qorStatusNullPtr);
        EXPECT_EQ(fn(src, 3, nullptr, &len), qorStatusNullPtr);
        EXPECT_EQ(fn(src, 3, dst, nullptr), qorStatusNullPtr);
        EXPECT_EQ(len, 4u);
        EXPECT_EQ(fn(src, 0, dst, &len), qorStatusOk);
        EXPECT_EQ(len, 0u);
        len = 4;
        EXPECT_EQ(fn(src, 3, dst, &len), qorStatusOk);
        EXPECT_EQ(len, 0u);
    }
    const Bytes ten = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    const Bytes stream = concat({{27}, ten, {0x11, 0, 0}});
    for (const auto& d : kDecoders) {
        Bytes out;
        EXPECT_EQ(d.fn(stream, 10, &out), qorStatusOk) << d.name;
        EXPECT_EQ(out, ten) << d.name;
    }
}

// liblzo2's three compressors on every sample: both decoders give the input
// back; the safe one needs exactly its size as capacity.
TEST(LzoDecoderPeers, Liblzo2StreamsDecodeExactly) {
    std::vector<qorzp::test::Sample> samples = qorzp::test::corpus();
    for (auto& s : qorzp::test::generatedSamples(150000)) samples.push_back(std::move(s));
    const Bytes text = qorzp::test::textLike(5000, 3);
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 20u, 100u, 3000u})
        samples.push_back({"text " + std::to_string(n), Bytes(text.begin(), text.begin() + n)});
    // Random data with one 3-byte repeat 2049 to 3072 bytes back after a first
    // run of 2100 literals: lzo1x_999 codes it with the short form that follows
    // a stream's first run.
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        Bytes d = qorzp::test::randomBytes(2100, seed);
        const size_t back = 2049 + 6 * seed;
        for (int i = 0; i < 3; ++i) {
            const uint8_t b = d[d.size() - back];
            d.push_back(b);
        }
        const Bytes tail = qorzp::test::randomBytes(50, seed + 100);
        d.insert(d.end(), tail.begin(), tail.end());
        samples.push_back({"far repeat " + std::to_string(seed), d});
    }
    size_t opensWithShortMatch = 0;
    for (Peer peer : {Peer::lzo1x_1, Peer::lzo1x_1_15, Peer::lzo1x_999}) {
        for (const auto& s : samples) {
            SCOPED_TRACE(std::string(peerName(peer)) + " on " + s.name);
            const Bytes stream = peerCompress(peer, s.bytes);
            Bytes out;
            ASSERT_EQ(decodeSafe(stream, s.bytes.size(), &out), qorStatusOk);
            ASSERT_EQ(out, s.bytes);
            ASSERT_EQ(decodeFast(stream, s.bytes.size(), &out), qorStatusOk);
            ASSERT_EQ(out, s.bytes);
            if (!s.bytes.empty()) {
                EXPECT_EQ(decodeSafe(stream, s.bytes.size() - 1, &out), qorStatusBadLzoStream);
            }
            if (firstRunEnd(stream) < stream.size() && stream[firstRunEnd(stream)] < 16) ++opensWithShortMatch;
        }
    }
    EXPECT_GT(opensWithShortMatch, 0u);
}

// After a stream's first run of one to three literals a byte below 16 is a
// 2-byte match 1 + (t >> 2) + (next << 2) back; after a first run of four or more
// it is a 3-byte match 2049 + (t >> 2) + (next << 2) back. Each carries its
// trailing literals in the low bits of t.
TEST(LzoDecoderForms, ShortMatchesAfterTheFirstLiteralRun) {
    struct Case {
        const char* what;
        Bytes stream, want;
    };
    Bytes longRun = qorzp::test::randomBytes(2100, 5);
    // 2100 literals: a zero byte, eight zero bytes and 2082 - 8 * 255 = 42; then
    // t = (1 << 2) | 1, next 2: 3 bytes from 2049 + 1 + 8 = 2058 back, 1 literal.
    Bytes farWant = longRun;
    for (int i = 0; i < 3; ++i) {
        const uint8_t b = farWant[farWant.size() - 2058];
        farWant.push_back(b);
    }
    farWant.push_back('Z');
    const Case cases[] = {
        {"one literal, 2 bytes 1 back", {18, 'a', 0, 0, 0x11, 0, 0}, {'a', 'a', 'a'}},
        {"three literals, 2 bytes 3 back, 2 trailing", {20, 'a', 'b', 'c', (2 << 2) | 2, 0, 'x', 'y', 0x11, 0, 0},
         {'a', 'b', 'c', 'a', 'b', 'x', 'y'}},
        {"then a 2-byte match after the trailing literals",
         {20, 'a', 'b', 'c', (2 << 2) | 1, 0, 'x', (1 << 2), 0, 0x11, 0, 0},
         {'a', 'b', 'c', 'a', 'b', 'x', 'b', 'x'}},
        {"long first run, 3 bytes 2058 back",
         concat({{0, 0, 0, 0, 0, 0, 0, 0, 0, 42}, longRun, {(1 << 2) | 1, 2, 'Z', 0x11, 0, 0}}), farWant},
    };
    for (const Case& c : cases) {
        for (const auto& d : kDecoders) {
            Bytes out;
            EXPECT_EQ(d.fn(c.stream, c.want.size(), &out), qorStatusOk) << c.what << " / " << d.name;
            EXPECT_EQ(out, c.want) << c.what << " / " << d.name;
        }
        Bytes peer;
        EXPECT_TRUE(peerDecompress(c.stream, c.want.size(), &peer)) << c.what;
        EXPECT_EQ(peer, c.want) << c.what;
    }
    // A first run of four literals followed by the 3-byte form reaches 2049 back:
    // before the output's start, so malformed.
    Bytes out;
    EXPECT_EQ(decodeSafe({21, 'a', 'b', 'c', 'd', 0, 0, 0x11, 0, 0}, 100, &out), qorStatusBadLzoStream);
    EXPECT_EQ(decodeFast({21, 'a', 'b', 'c', 'd', 0, 0, 0x11, 0, 0}, 100, &out), qorStatusBadLzoStream);
}

// Neither decoder writes past the result, whatever room follows it: copies are
// exact, so the bytes after the result keep their values.
TEST(LzoDecoderOutput, NothingWrittenPastTheResult) {
    std::vector<Bytes> inputs = {qorzp::test::textLike(20000, 3), qorzp::test::runs(20000, 4),
                                 qorzp::test::binaryLike(20000, 5)};
    for (size_t n : {1u, 2u, 5u, 9u, 17u, 33u}) inputs.push_back(qorzp::test::textLike(n, n));
    Encoder ours(0);
    for (const Bytes& data : inputs) {
        for (const Bytes& stream : {peerCompress(Peer::lzo1x_1, data), peerCompress(Peer::lzo1x_999, data),
                                    ours.encode(data)}) {
            for (auto fn : {qorsDecodeLZOSafe_8u, qorsDecodeLZO_8u}) {
                Bytes out(data.size() + 64, 0xA5);
                uint32_t len = static_cast<uint32_t>(out.size());
                ASSERT_EQ(fn(stream.data(), static_cast<uint32_t>(stream.size()), out.data(), &len), qorStatusOk);
                ASSERT_EQ(len, data.size());
                EXPECT_EQ(Bytes(out.begin(), out.begin() + len), data);
                EXPECT_EQ(Bytes(out.begin() + len, out.end()), Bytes(64, 0xA5)) << "wrote past the result";
            }
        }
    }
}

// Overlapping matches at every short distance and length repeat their pattern.
TEST(LzoDecoderForms, OverlappingMatchesRepeatTheirPattern) {
    for (size_t dist = 1; dist <= 20; ++dist) {
        for (size_t len : {3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 64u, 300u}) {
            // dist literals (17 + dist opens the stream), then the match in the
            // 14-bit distance form with an extension when needed.
            Bytes stream = {static_cast<uint8_t>(17 + dist)};
            Bytes want;
            for (size_t i = 0; i < dist; ++i) want.push_back(static_cast<uint8_t>('a' + i));
            stream.insert(stream.end(), want.begin(), want.end());
            if (len <= 33) {
                stream.push_back(static_cast<uint8_t>(32 | (len - 2)));
            } else {
                stream.push_back(32);
                putExtension(&stream, len - 33);
            }
            stream.push_back(static_cast<uint8_t>((dist - 1) << 2));
            stream.push_back(static_cast<uint8_t>((dist - 1) >> 6));
            stream.insert(stream.end(), {0x11, 0, 0});
            for (size_t i = 0; i < len; ++i) {
                const uint8_t b = want[want.size() - dist];
                want.push_back(b);
            }
            for (const auto& d : kDecoders) {
                Bytes out;
                ASSERT_EQ(d.fn(stream, want.size(), &out), qorStatusOk) << dist << "/" << len << " " << d.name;
                ASSERT_EQ(out, want) << dist << "/" << len << " " << d.name;
            }
        }
    }
}

TEST(LzoDecoderStreams, BackToBackStreamsAppend) {
    const Bytes a = qorzp::test::textLike(30000, 1), b = qorzp::test::binaryLike(20000, 2);
    const Bytes sa = peerCompress(Peer::lzo1x_1, a), sb = peerCompress(Peer::lzo1x_999, b);
    const Bytes empty = {0x11, 0, 0};
    struct Case {
        const char* what;
        Bytes source, want;
    } cases[] = {
        {"two streams", concat({sa, sb}), concat({a, b})},
        {"an empty stream first", concat({empty, sb}), b},
        {"empty streams around", concat({empty, sa, empty, empty, sb, empty}), concat({a, b})},
    };
    for (const Case& c : cases) {
        for (const auto& d : kDecoders) {
            Bytes out;
            EXPECT_EQ(d.fn(c.source, c.want.size(), &out), qorStatusOk) << c.what << " / " << d.name;
            EXPECT_EQ(out, c.want) << c.what << " / " << d.name;
        }
    }
    // A second stream cut short is malformed.
    Bytes out;
    const Bytes cut = concat({sa, Bytes(sb.begin(), sb.end() - 1)});
    EXPECT_EQ(decodeSafe(cut, a.size() + b.size(), &out), qorStatusBadLzoStream);
    EXPECT_EQ(decodeFast(cut, a.size() + b.size(), &out), qorStatusBadLzoStream);
}

// Every truncation of a valid stream is malformed for both decoders; the fast
// one may not read past the shortened source either (the sanitizers watch).
TEST(LzoDecoderMalformed, EveryTruncationIsRejected) {
    for (Peer peer : {Peer::lzo1x_1, Peer::lzo1x_999}) {
        const Bytes data = qorzp::test::textLike(3000, 7);
        const Bytes stream = peerCompress(peer, data);
        for (size_t cut = 1; cut < stream.size(); ++cut) {
            const Bytes part(stream.begin(), stream.begin() + cut);
            Bytes out;
            ASSERT_EQ(decodeSafe(part, data.size(), &out), qorStatusBadLzoStream) << cut;
            ASSERT_EQ(decodeFast(part, data.size(), &out), qorStatusBadLzoStream) << cut;
        }
    }
}

TEST(LzoDecoderMalformed, EachCheckRejectsItsCase) {
    struct Case {
        const char* what;
        Bytes stream;
        size_t capacity;
        bool fastRejects;  // the fast decoder checks the source and back-references only
    } cases[] = {
        {"no end-of-stream instruction", {20, 'a', 'b', 'c'}, 10, true},
        {"16 opens a stream", {16, 0, 0, 0x11, 0, 0}, 10, true},
        {"a far match opens a stream", {17, 4, 0, 0x11, 0, 0}, 10, true},
        {"match one byte before the output's start",
         {21, 'a', 'b', 'c', 'd', 32 | 1, 4 << 2, 0, 0x11, 0, 0}, 10, true},
        {"match reaching exactly the start is fine, one short of output",
         {21, 'a', 'b', 'c', 'd', 32 | 1, 3 << 2, 0, 0x11, 0, 0}, 6, false},
        {"truncated inside a literal-length extension", {0, 0, 0, 0}, 1000, true},
        {"truncated inside a match-length extension", {21, 'a', 'b', 'c', 'd', 32, 0, 0}, 1000, true},
        {"literal run past the source", {17 + 9, 'a', 'b'}, 100, true},
        {"literal run too long for the output", {17 + 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x11, 0, 0}, 8, false},
        {"trailing literals past the source", {21, 'a', 'b', 'c', 'd', 32 | 1, (3 << 2) | 3, 0, 'x'}, 100, true},
        {"4 bytes 0x55 with a wrong third byte (plain stream)", {0x55, 1, 0x55, 0}, 100, true},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(decodeSafe(c.stream, c.capacity, &out), qorStatusBadLzoStream) << c.what;
        if (c.fastRejects) {
            EXPECT_EQ(decodeFast(c.stream, c.capacity, &out), qorStatusBadLzoStream) << c.what;
        }
    }
    // The in-reach twin of the start case decodes with room for it.
    Bytes out;
    EXPECT_EQ(decodeSafe({21, 'a', 'b', 'c', 'd', 32 | 1, 3 << 2, 0, 0x11, 0, 0}, 7, &out), qorStatusOk);
    EXPECT_EQ(out, Bytes({'a', 'b', 'c', 'd', 'a', 'b', 'c'}));
}

// Containers of n parts decode into consecutive slices of floor(D / n) bytes, the
// last one taking the remainder, with both decoders.
TEST(LzoDecoderContainer, PartsFillTheirSlices) {
    const Bytes data = qorzp::test::textLike(100003, 12);
    Encoder ours(2);
    for (uint32_t n : {1u, 2u, 3u, 7u, 32u}) {
        const size_t slice = data.size() / n;
        std::vector<Bytes> parts;
        for (uint32_t k = 0; k < n; ++k) {
            const size_t len = k + 1 == n ? data.size() - k * slice : slice;
            const Bytes piece(data.begin() + k * slice, data.begin() + k * slice + len);
            parts.push_back(k % 2 ? ours.encode(piece) : peerCompress(Peer::lzo1x_999, piece));
        }
        const Bytes source = container(parts, static_cast<uint32_t>(data.size()));
        for (const auto& d : kDecoders) {
            Bytes out;
            ASSERT_EQ(d.fn(source, data.size(), &out), qorStatusOk) << n << " parts, " << d.name;
            ASSERT_EQ(out, data) << n << " parts, " << d.name;
        }
        Bytes out;
        EXPECT_EQ(decodeSafe(source, data.size() - 1, &out), qorStatusBadLzoStream) << "total above the capacity";
    }
}

TEST(LzoDecoderContainer, FailingPartsAndRecognition) {
    const Bytes a = qorzp::test::textLike(1000, 1), b = qorzp::test::textLike(1000, 2);
    const Bytes sa = peerCompress(Peer::lzo1x_1, a), sb = peerCompress(Peer::lzo1x_1, b);
    Bytes corruptB = sb;
    corruptB[0] = 16;
    struct Case {
        const char* what;
        Bytes source;
    } cases[] = {
        {"second part corrupt", container({sa, corruptB}, 2000)},
        {"second part cut short", container({sa, Bytes(sb.begin(), sb.end() - 4)}, 2000)},
        {"total larger than the parts give", container({sa, sb}, 2002)},
        {"first part's size beyond the source is a plain stream", [&] {
             Bytes s = container({sa, sb}, 2000);
             s[7] = 0xFF, s[8] = 0xFF, s[9] = 0xFF;
             return s;
         }()},
    };
    for (const Case& c : cases) {
        for (const auto& d : kDecoders) {
            Bytes out;
            EXPECT_EQ(d.fn(c.source, 4000, &out), qorStatusBadLzoStream) << c.what << " / " << d.name;
        }
    }
    // The first part is decoded although the second fails.
    Bytes source = container({sa, corruptB}, 2000);
    Bytes dst(2000, 0);
    uint32_t len = 2000;
    EXPECT_EQ(qorsDecodeLZOSafe_8u(source.data(), static_cast<uint32_t>(source.size()), dst.data(), &len),
              qorStatusBadLzoStream);
    EXPECT_EQ(len, 2000u);
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 1000), a);
}

}  // namespace
