// The fastest Deflate path through the public header: a plain reference parse
// that both the statistics pass and the compressor must follow exactly (the
// compressor's bits equal the bit writer's for the reference symbols), with the
// history right before the source or in other memory, tight
// output room in many small calls still giving a stream zlib decodes, the header
// rule at the start of a stream, the first-position rule, and the argument
// checks in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "reference.h"
#include "qorzp.h"
#include "support/test_data.h"
#include "zlib_oracle.h"

namespace {

using qorzp::test::distanceSymbol;
using qorzp::test::lengthSymbol;
using qorzp::test::Rng;

constexpr int32_t kWindow = 32768, kHeads = 32768;

QorDeflateTableEntry reverseCode(uint32_t code, int len) {
    uint32_t r = 0;
    for (int k = 0; k < len; ++k) r |= ((code >> k) & 1u) << (len - 1 - k);
    return {static_cast<uint16_t>(r), static_cast<uint16_t>(len)};
}

struct Fixed {
    QorDeflateTableEntry litLen[288], dist[32];
    Fixed() {
        for (uint32_t s = 0; s < 288; ++s)
            litLen[s] = s < 144 ? reverseCode(0x30 + s, 8)
                        : s < 256 ? reverseCode(0x190 + s - 144, 9)
                        : s < 280 ? reverseCode(s - 256, 7)
                                  : reverseCode(0xC0 + s - 280, 8);
        for (uint32_t d = 0; d < 32; ++d) dist[d] = reverseCode(d, 5);
    }
};
const Fixed kFixed;


struct Parse {
    std::vector<uint8_t> litLen;
    std::vector<uint16_t> dist;
    uint32_t litLenFreq[286] = {}, distFreq[30] = {};
    int32_t consumed = 0;
};

// The fastest parse written out plainly, over data[first, first + n) at
// position start, with the stream before `first` as history.
Parse referenceParse(const std::vector<uint8_t>& data, int32_t first, int32_t start, int32_t n, bool flush,
                     std::vector<int32_t>& heads) {
    Parse r;
    auto b = [&](int64_t pos) { return data[static_cast<size_t>(first + (pos - start))]; };
    auto slot = [&](int64_t pos) { return qorzp::test::learnedHash4(b(pos), b(pos + 1), b(pos + 2), b(pos + 3), kHeads); };
    const int64_t end = static_cast<int64_t>(start) + n;
    int64_t p = start;
    auto pass = [&](int64_t limit, bool flushPass) {
        while (p < limit) {
            const uint32_t h = slot(p);
            const int32_t c = heads[h];
            heads[h] = static_cast<int32_t>(p);
            int32_t length = 0;
            if (c > p - kWindow && b(c) == b(p) && b(c + 1) == b(p + 1) && b(c + 2) == b(p + 2) &&
                b(c + 3) == b(p + 3)) {
                const int64_t cap = flushPass ? std::min<int64_t>(258, end - p) : 258;
                length = 4;
                while (length < cap && b(c + length) == b(p + length)) ++length;
            }
            if (length == 0) {
                r.litLen.push_back(b(p));
                r.dist.push_back(0);
                ++r.litLenFreq[b(p)];
                ++p;
                continue;
            }
            const int32_t d = static_cast<int32_t>(p - c);
            r.litLen.push_back(static_cast<uint8_t>(length - 3));
            r.dist.push_back(static_cast<uint16_t>(d));
            ++r.litLenFreq[lengthSymbol(length)];
            ++r.distFreq[distanceSymbol(d)];
            for (int64_t q = p + 1; q <= p + 3 && q + 3 < end; ++q) heads[slot(q)] = static_cast<int32_t>(q);
            p += length;
        }
    };
    pass(end - 258, false);
    if (flush) {
        pass(end - 3, true);
        for (; p < end; ++p) {
            r.litLen.push_back(b(p));
            r.dist.push_back(0);
            ++r.litLenFreq[b(p)];
        }
    }
    r.consumed = static_cast<int32_t>(p - start);
    return r;
}

struct Bits {
    std::vector<uint8_t> bytes;
    uint16_t buf = 0;
    uint32_t count = 0;
};

// The reference symbols through the bit writer, after `pending` bits.
Bits huffOf(const Parse& r, const QorDeflateTableEntry* litLen, const QorDeflateTableEntry* dist, uint16_t buf,
            uint32_t count) {
    Bits out;
    out.bytes.resize(r.litLen.size() * 6 + 8);
    uint32_t pos = 0;
    const uint8_t ll0 = 0;
    const uint16_t dd0 = 0;
    out.buf = buf;
    out.count = count;
    EXPECT_EQ(qorsDeflateHuff_8u(r.litLen.empty() ? &ll0 : r.litLen.data(), r.dist.empty() ? &dd0 : r.dist.data(),
                                 static_cast<uint32_t>(r.litLen.size()), &out.buf, &out.count, litLen, dist,
                                 out.bytes.data(), &pos),
              qorStatusOk);
    out.bytes.resize(pos);
    return out;
}

TEST(DeflateFastest, StatisticsAndCompressorFollowTheReferenceParse) {
    const auto data = qorzp::test::mixedData(120000, 4);
    Rng rng(17);
    std::vector<int32_t> refHeads(kHeads, -kWindow), statHeads = refHeads, heads = refHeads;
    int32_t done = 0, pos = 0;
    while (done < static_cast<int32_t>(data.size())) {
        const bool last = rng.range(0, 4) == 0 || static_cast<int32_t>(data.size()) - done < 2000;
        const int32_t n = last ? static_cast<int32_t>(data.size()) - done
                               : static_cast<int32_t>(rng.range(0, 20000));
        const int32_t flush = last ? 2 : 0;
        const Parse ref = referenceParse(data, done, pos, n, flush == 2, refHeads);
        // Some calls have their source in a buffer of its own, so the history
        // is only where pHistory points, not in the memory before the source.
        const uint8_t* const history = data.data() + done;
        const std::vector<uint8_t> own(data.begin() + done, data.begin() + done + n);
        const uint8_t* const base = rng.range(0, 1) == 0 || n == 0 ? history : own.data();

        uint32_t litLenFreq[286] = {}, distFreq[30] = {};
        const uint8_t* src = base;
        int32_t len = n, statPos = pos;
        ASSERT_EQ(qorsDeflateLZ77FastestGetStat_8u(&src, &len, &statPos, history, kWindow,
                                                   statHeads.data(), kHeads, litLenFreq, distFreq, flush),
                  qorStatusOk);
        ASSERT_EQ(src - base, ref.consumed);
        ASSERT_EQ(statPos, pos + ref.consumed);
        for (int s = 0; s < 286; ++s) ASSERT_EQ(litLenFreq[s], ref.litLenFreq[s]) << "symbol " << s;
        for (int s = 0; s < 30; ++s) ASSERT_EQ(distFreq[s], ref.distFreq[s]) << "distance " << s;
        ASSERT_TRUE(statHeads == refHeads);

        // The compressor with the fixed code and ample room codes those symbols.
        const uint16_t pendingIn = static_cast<uint16_t>(rng.range(0, 127));
        const uint32_t countIn = 7;
        std::vector<uint8_t> out(static_cast<size_t>(n) * 2 + 64, 0);
        uint16_t buf = pendingIn;
        uint32_t count = countIn;
        int32_t dstPos = 0;
        src = base;
        len = n;
        int32_t fastPos = pos;
        ASSERT_EQ(qorsDeflateLZ77Fastest_8u(&src, &len, &fastPos, history, kWindow, heads.data(), kHeads,
                                            &buf, &count, out.data(), static_cast<int32_t>(out.size()), &dstPos,
                                            nullptr, nullptr, flush),
                  qorStatusOk);
        ASSERT_EQ(src - base, ref.consumed);
        ASSERT_TRUE(heads == refHeads);
        const Bits want = huffOf(ref, kFixed.litLen, kFixed.dist, pendingIn, countIn);
        // The writer leaves fewer than 8 bits pending, the fast path up to 15.
        std::vector<uint8_t> got(out.begin(), out.begin() + dstPos);
        uint32_t extraBits = count;
        uint16_t extra = buf;
        while (extraBits >= 8) {
            got.push_back(static_cast<uint8_t>(extra));
            extra = static_cast<uint16_t>(extra >> 8);
            extraBits -= 8;
        }
        ASSERT_TRUE(got == want.bytes) << "at " << done;
        ASSERT_EQ(extraBits, want.count);
        ASSERT_EQ(extra & ((1u << extraBits) - 1), want.buf & ((1u << want.count) - 1));
        done += ref.consumed;
        pos += ref.consumed;
    }
}

// Compresses `data` as one final block in calls whose output room is drawn
// from rng (down to one byte), with the fixed code or with dynamic codes built
// from the statistics; returns the raw Deflate stream.
std::vector<uint8_t> compressInTinyCalls(const std::vector<uint8_t>& data, bool dynamic, uint64_t seed) {
    Rng rng(seed);
    std::vector<int32_t> heads(kHeads, -kWindow);
    QorDeflateTableEntry litLen[286], dist[30];
    uint8_t header[600];
    int32_t headerBytes = 0, headerBits = 0;
    if (dynamic) {
        std::vector<int32_t> statHeads = heads;
        uint32_t litLenFreq[286] = {}, distFreq[30] = {};
        const uint8_t* src = data.data();
        int32_t len = static_cast<int32_t>(data.size()), pos = 0;
        EXPECT_EQ(qorsDeflateLZ77FastestGetStat_8u(&src, &len, &pos, data.data(), kWindow, statHeads.data(), kHeads,
                                                   litLenFreq, distFreq, 2),
                  qorStatusOk);
        litLenFreq[256] = 1;
        EXPECT_EQ(qorsDeflateLZ77FastestGenHuffTable_8u(litLenFreq, distFreq, litLen, dist), qorStatusOk);
        EXPECT_EQ(qorsDeflateLZ77FastestGenHeader_8u(litLen, dist, header, &headerBytes, &headerBits), qorStatusOk);
    }
    // Bytes not yet given as room keep a mark, so that a store past the room
    // shows even when it writes zeros.
    constexpr uint8_t kUnwritten = 0xA5;
    std::vector<uint8_t> out(data.size() * 2 + 1024, kUnwritten);
    int32_t dstPos = 0, pos = 0, done = 0;
    uint16_t buf = dynamic ? 0x5 : 0x3;  // BFINAL 1, BTYPE 2 or 1
    uint32_t count = 3;
    int stalls = 0;
    while (done < static_cast<int32_t>(data.size()) || count >= 8) {
        // The first call must have room for the header; the rest get little.
        const int32_t room = pos == 0 && dynamic ? headerBytes + 1
                                                 : static_cast<int32_t>(rng.range(1, rng.range(0, 3) == 0 ? 40 : 9));
        const uint8_t* src = data.data() + done;
        int32_t len = static_cast<int32_t>(data.size()) - done;
        const int32_t before = dstPos;
        const QorStatus status = qorsDeflateLZ77FastestPrecompHeader_8u(
            &src, &len, &pos, data.data() + done, kWindow, heads.data(), kHeads, &buf, &count, out.data(),
            dstPos + room, &dstPos, dynamic ? litLen : nullptr, dynamic ? dist : nullptr,
            dynamic ? header : nullptr, dynamic ? headerBits : 0, 2);
        EXPECT_EQ(status, qorStatusOk) << "at " << done << " room " << room << " pos " << dstPos;
        if (status != qorStatusOk) break;
        EXPECT_LE(count, 16u);
        EXPECT_LE(dstPos - before, room);
        bool pastRoomUnwritten = true;
        for (int32_t k = before + room; k < before + room + 16; ++k)
            pastRoomUnwritten = pastRoomUnwritten && out[static_cast<size_t>(k)] == kUnwritten;
        EXPECT_TRUE(pastRoomUnwritten) << "written past the room at " << done << " room " << room;
        if (!pastRoomUnwritten) break;
        const int32_t consumed = static_cast<int32_t>(src - (data.data() + done));
        if (consumed == 0 && dstPos == before && ++stalls > 1000) break;
        done += consumed;
    }
    EXPECT_EQ(done, static_cast<int32_t>(data.size()));
    out.resize(static_cast<size_t>(dstPos));
    // The end-of-block code after the pending bits.
    const QorDeflateTableEntry eob = dynamic ? litLen[256] : kFixed.litLen[256];
    uint64_t bits = buf | (static_cast<uint64_t>(eob.countOrCode) << count);
    uint32_t total = count + eob.codeLength;
    while (total > 0) {
        out.push_back(static_cast<uint8_t>(bits));
        bits >>= 8;
        total = total > 8 ? total - 8 : 0;
    }
    return out;
}

TEST(DeflateFastest, TightRoomInManySmallCallsStillGivesAValidStream) {
    for (const auto& s : qorzp::test::generatedSamples(20000)) {
        for (bool dynamic : {false, true}) {
            const auto packed = compressInTinyCalls(s.bytes, dynamic, dynamic ? 2 : 1);
            std::vector<uint8_t> back;
            ASSERT_TRUE(qorzp::test::zlibInflate(packed, -15, back)) << s.name << (dynamic ? " dynamic" : " fixed");
            EXPECT_TRUE(back == s.bytes) << s.name;
        }
    }
}

TEST(DeflateFastest, RunOfOneByte) {
    // A literal, one match of 258 at distance 1, then matches of 258 reaching
    // back 255: only the three positions after a match's start are hashed.
    const std::vector<uint8_t> run(3000, 'r');
    std::vector<int32_t> heads(kHeads, -kWindow);
    const Parse ref = referenceParse(run, 0, 0, 3000, true, heads);
    ASSERT_GE(ref.dist.size(), 5u);
    EXPECT_EQ(ref.dist[0], 0);
    EXPECT_EQ(ref.dist[1], 1);
    EXPECT_EQ(ref.litLen[1], 255);
    for (size_t k = 2; k + 3 < ref.dist.size(); ++k) EXPECT_EQ(ref.dist[k], 255) << k;
    uint32_t litLenFreq[286] = {}, distFreq[30] = {};
    std::vector<int32_t> h2(kHeads, -kWindow);
    const uint8_t* src = run.data();
    int32_t len = 3000, pos = 0;
    ASSERT_EQ(qorsDeflateLZ77FastestGetStat_8u(&src, &len, &pos, run.data(), kWindow, h2.data(), kHeads, litLenFreq,
                                               distFreq, 2),
              qorStatusOk);
    EXPECT_EQ(distFreq[0], 1u);                  // distance 1
    EXPECT_EQ(distFreq[distanceSymbol(255)], ref.distFreq[distanceSymbol(255)]);
    EXPECT_EQ(litLenFreq[285], ref.litLenFreq[285]);
}

struct FastCall {
    std::vector<uint8_t> data = std::vector<uint8_t>(300, 'a');
    const uint8_t* src = data.data();
    int32_t len = 300, pos = 0, dstPos = 0;
    std::vector<int32_t> heads = std::vector<int32_t>(kHeads, -kWindow);
    uint16_t buf = 0;
    uint32_t count = 0;
    uint8_t dst[2000] = {};
    QorDeflateTableEntry litLen[286], dist[30];
    uint8_t header[600] = {};
    int32_t headerBits = 0;
    FastCall() {
        // Codes for counts that are all 0: every symbol gets 8 or 9 bits (4 or 5).
        const uint32_t none[286] = {};
        qorsDeflateLZ77FastestGenHuffTable_8u(none, none, litLen, dist);
        int32_t bytes = 0;
        qorsDeflateLZ77FastestGenHeader_8u(litLen, dist, header, &bytes, &headerBits);
    }
    QorStatus run(const QorDeflateTableEntry* ll, const QorDeflateTableEntry* dd, const uint8_t* h, int32_t bits,
                  int32_t dstLen = 2000, int32_t flush = 2) {
        return qorsDeflateLZ77FastestPrecompHeader_8u(&src, &len, &pos, data.data(), kWindow, heads.data(), kHeads,
                                                      &buf, &count, dst, dstLen, &dstPos, ll, dd, h, bits, flush);
    }
};

TEST(DeflateFastest, ArgumentChecksInOrder) {
    {
        FastCall c;
        EXPECT_EQ(qorsDeflateLZ77Fastest_8u(&c.src, &c.len, &c.pos, c.data.data(), kWindow, c.heads.data(), kHeads,
                                            &c.buf, &c.count, c.dst, 2000, nullptr, nullptr, nullptr, 2),
                  qorStatusNullPtr);
        c.src = nullptr;
        EXPECT_EQ(c.run(nullptr, nullptr, nullptr, 0), qorStatusNullPtr);
    }
    {
        FastCall c;
        EXPECT_EQ(qorsDeflateLZ77Fastest_8u(&c.src, &c.len, &c.pos, c.data.data(), 255, c.heads.data(), kHeads, &c.buf,
                                            &c.count, c.dst, 2000, &c.dstPos, nullptr, nullptr, 2),
                  qorStatusBadSize);
        c.dstPos = 2000;  // no room
        EXPECT_EQ(c.run(nullptr, nullptr, nullptr, 0), qorStatusBadSize);
        c.dstPos = -1;  // compared as unsigned
        EXPECT_EQ(c.run(nullptr, nullptr, nullptr, 0), qorStatusBadSize);
    }
    FastCall c;
    EXPECT_EQ(c.run(c.litLen, nullptr, nullptr, 0), qorStatusNullPtr);
    EXPECT_EQ(c.run(c.litLen, c.dist, c.header, 0), qorStatusBadSize);
    EXPECT_EQ(c.run(nullptr, c.dist, nullptr, 0), qorStatusNullPtr);
    EXPECT_EQ(c.run(nullptr, nullptr, c.header, 10), qorStatusNullPtr);
    EXPECT_EQ(c.run(c.litLen, c.dist, nullptr, 0), qorStatusNullPtr) << "tables at the start need a header";
    EXPECT_EQ(c.run(c.litLen, c.dist, c.header, c.headerBits, 10), qorStatusBadSize) << "header does not fit";
    EXPECT_EQ(c.len, 300) << "errors leave the call untouched";
    EXPECT_EQ(c.dstPos, 0);
    uint32_t f[286], d[30];
    EXPECT_EQ(qorsDeflateLZ77FastestGetStat_8u(&c.src, &c.len, &c.pos, c.data.data(), kWindow, c.heads.data(), kHeads,
                                               nullptr, d, 2),
              qorStatusNullPtr);
    EXPECT_EQ(qorsDeflateLZ77FastestGetStat_8u(&c.src, &c.len, &c.pos, c.data.data(), kWindow, c.heads.data(), 65537,
                                               f, d, 2),
              qorStatusBadSize);
}

TEST(DeflateFastest, HeaderBitsFollowThePendingBits) {
    FastCall c;
    c.buf = 0x5;  // BFINAL 1, BTYPE 2
    c.count = 3;
    c.len = 0;
    ASSERT_EQ(c.run(c.litLen, c.dist, c.header, c.headerBits), qorStatusOk);
    // Output = the caller's 3 bits then header bits 3.. = the header itself.
    std::vector<uint8_t> got(c.dst, c.dst + c.dstPos);
    if (c.count > 0) got.push_back(static_cast<uint8_t>(c.buf));
    const std::vector<uint8_t> want(c.header, c.header + (c.headerBits + 7) / 8);
    EXPECT_TRUE(got == want);
    EXPECT_EQ(c.dstPos * 8 + static_cast<int32_t>(c.count), c.headerBits);
}

TEST(DeflateFastest, ShortSources) {
    // Without flushing, 258 bytes or fewer are not consumed; only whole pending bytes go out.
    FastCall c;
    c.len = 258;
    c.buf = 0x1FF;
    c.count = 9;
    c.pos = 5000;  // not a stream start
    ASSERT_EQ(c.run(nullptr, nullptr, nullptr, 0, 2000, 0), qorStatusOk);
    EXPECT_EQ(c.len, 258);
    EXPECT_EQ(c.dstPos, 1);
    EXPECT_EQ(c.count, 1u);
    // With tables and a stream of three bytes, the first-position rule codes a
    // literal and enters nothing (its four bytes are not all in the source).
    for (int32_t n : {1, 3, 4, 100}) {
        FastCall t;
        t.data.assign(static_cast<size_t>(n), 'x');
        t.src = t.data.data();
        t.len = n;
        t.buf = 0x5;
        t.count = 3;
        ASSERT_EQ(t.run(t.litLen, t.dist, t.header, t.headerBits), qorStatusOk) << n;
        EXPECT_EQ(t.len, 0) << n;
        const bool entered = std::any_of(t.heads.begin(), t.heads.end(), [](int32_t e) { return e == 0; });
        if (n <= 4) {
            EXPECT_EQ(entered, n == 4) << n;
        }
        std::vector<uint8_t> out(t.dst, t.dst + t.dstPos);
        uint64_t bits = t.buf | (static_cast<uint64_t>(t.litLen[256].countOrCode) << t.count);
        for (uint32_t total = t.count + t.litLen[256].codeLength; total > 0; total = total > 8 ? total - 8 : 0) {
            out.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
        }
        std::vector<uint8_t> back;
        ASSERT_TRUE(qorzp::test::zlibInflate(out, -15, back)) << n;
        EXPECT_TRUE(back == t.data) << n;
    }
}

}  // namespace
