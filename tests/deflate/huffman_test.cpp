// The Huffman side of Deflate compression through the public header: the bit
// writer against a plain bit-by-bit writer (both of its paths, any pending bits,
// any offset), the edge values of lengths and distances, fixed-code blocks that
// zlib decodes; the code-table builder's length limits and retries; and the
// dynamic header's layout, checked by parsing it back and by zlib.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "qorzp.h"
#include "support/test_data.h"
#include "zlib_oracle.h"

namespace {

using qorzp::test::Rng;

// A plain writer: one bit at a time, least significant first.
struct PlainBits {
    // Holds count bits in ceil(count / 8) bytes. If count is no multiple of 8, the last byte is
    // the incomplete one and its unused high bits are zero.
    std::vector<uint8_t> bytes;
    uint32_t count = 0;  // bits in total
    // Appends the low n bits of value; higher bits are ignored and n = 0 adds nothing. A new byte
    // is opened only when a bit is about to go into it, so bytes never ends in a byte that holds
    // no bits.
    void put(uint32_t value, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) {
            if (count % 8 == 0) bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>(((value >> k) & 1u) << (count % 8));
            ++count;
        }
    }
};

// The smallest value a code stands for and the number of extra bits after it. The extra bits carry
// the value minus base.
struct CodeRange {
    int base, extra;
};
// Finds the last base not above length; index 0 means symbol 257. Length 257 stops at i = 27,
// because base[27] = 227 fits and base[28] = 258 does not, so it is symbol 284 with extra value
// 30. Length 258 has an index of its own, 28, although 227 plus five extra bits could also reach
// it.
CodeRange lengthCode(int length, int* index) {
    static const int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    int i = 0;
    while (i < 28 && base[i + 1] <= length) ++i;
    *index = i;
    // From index 8 on, each group of four codes has one extra bit more: 8 to 11 have 1, 12 to 15
    // have 2, up to 24 to 27 with 5.
    const int extra = (i < 8 || i == 28) ? 0 : (i - 4) / 4;
    return {base[i], extra};
}
// Walks the codes from distance 1 upwards, adding the span of each code to base. Codes 0 to 3
// cover one distance each, then the extra bits grow by one with every second code. Distance 5
// gives code 4 (base 5, one extra bit); 32768 gives code 29 (base 24577, 13 extra bits, value
// 8191). The distance must be 1 to 32768 for a 30-entry table, as 32769 would already be code 30.
CodeRange distanceCode(int distance, int* index) {
    int code = 0, base = 1;
    while (true) {
        const int extra = code < 4 ? 0 : code / 2 - 1;
        if (distance < base + (1 << extra)) {
            *index = code;
            return {base, extra};
        }
        base += 1 << extra;
        ++code;
    }
}

void plainWrite(PlainBits& w, const std::vector<uint8_t>& ll, const std::vector<uint16_t>& dd,
                const QorDeflateTableEntry* litLen, const QorDeflateTableEntry* dist) {
    for (size_t k = 0; k < ll.size(); ++k) {
        // A zero distance marks a literal, and ll is then the byte itself. Otherwise ll is the
        // match length minus 3, so 0 to 255 stand for lengths 3 to 258.
        if (dd[k] == 0) {
            w.put(litLen[ll[k]].countOrCode, litLen[ll[k]].codeLength);
            continue;
        }
        int li, di;
        const CodeRange l = lengthCode(ll[k] + 3, &li);
        w.put(litLen[257 + li].countOrCode, litLen[257 + li].codeLength);
        // Extra bits follow their code directly, in the order length code, length extra, distance
        // code, distance extra. Where a code has none, put gets n = 0 and writes nothing. No
        // end-of-block symbol is added here, so callers that need a full block add it themselves.
        w.put(static_cast<uint32_t>(ll[k] + 3 - l.base), static_cast<uint32_t>(l.extra));
        const CodeRange d = distanceCode(dd[k], &di);
        w.put(dist[di].countOrCode, dist[di].codeLength);
        w.put(static_cast<uint32_t>(dd[k] - d.base), static_cast<uint32_t>(d.extra));
    }
}

struct Written {
    // The state after a call: whole bytes are in the buffer up to pos, and the remaining bitCount
    // bits wait in bitBuf for a further call.
    std::vector<uint8_t> bytes;
    uint16_t bitBuf;
    uint32_t bitCount, pos;
};

Written libraryWrite(const std::vector<uint8_t>& ll, const std::vector<uint16_t>& dd, const QorDeflateTableEntry* litLen,
                     const QorDeflateTableEntry* dist, uint16_t bitBuf, uint32_t bitCount, uint32_t offset) {
    // Six bytes are enough for one match at its longest: 15 code bits, 5 extra, 15 code bits and
    // 13 extra make 48 bits. The other 16 bytes leave room for the pending bits and for checks
    // just past the end. The fill 0xA5 lets a test see which bytes were left alone.
    Written w{std::vector<uint8_t>(offset + ll.size() * 6 + 16, 0xA5), bitBuf, bitCount, offset};
    // The data() of an empty vector may be null, and a null pointer is an error case of its own.
    // These stand-by variables give a call with zero symbols real addresses.
    const uint8_t noLitLen = 0;
    const uint16_t noDist = 0;
    EXPECT_EQ(qorsDeflateHuff_8u(ll.empty() ? &noLitLen : ll.data(), dd.empty() ? &noDist : dd.data(),
                                 static_cast<uint32_t>(ll.size()), &w.bitBuf, &w.bitCount, litLen, dist,
                                 w.bytes.data(), &w.pos),
              qorStatusOk);
    return w;
}

// Random codes: each symbol a random length 1..15 and a random code of that length.
void randomCodes(Rng& rng, QorDeflateTableEntry* litLen, QorDeflateTableEntry* dist) {
    // The codes are not prefix-free and may repeat, so the output could not be decoded. That does
    // no harm where two writers are compared, and it covers lengths and bit patterns that a real
    // code would rarely bring together.
    for (int s = 0; s < 286; ++s) {
        const int len = static_cast<int>(rng.range(1, 15));
        litLen[s] = {static_cast<uint16_t>(rng.range(0, (1 << len) - 1)), static_cast<uint16_t>(len)};
    }
    for (int s = 0; s < 30; ++s) {
        const int len = static_cast<int>(rng.range(1, 15));
        dist[s] = {static_cast<uint16_t>(rng.range(0, (1 << len) - 1)), static_cast<uint16_t>(len)};
    }
}

void randomSymbols(Rng& rng, size_t n, std::vector<uint8_t>& ll, std::vector<uint16_t>& dd) {
    ll.resize(n);
    dd.resize(n);
    for (size_t k = 0; k < n; ++k) {
        ll[k] = static_cast<uint8_t>(rng.range(0, 255));
        // About a quarter of the symbols become literals, a quarter matches at distances up to
        // 300, and half matches anywhere in the 32768 window. Without the near group, the codes
        // for short distances would hardly occur.
        const int kind = static_cast<int>(rng.range(0, 3));
        dd[k] = kind == 0 ? 0 : static_cast<uint16_t>(kind == 1 ? rng.range(1, 300) : rng.range(1, 32768));
    }
}

TEST(DeflateHuff, MatchesAPlainBitWriter) {
    Rng rng(77);
    // The sizes include no symbols, a few, and both sides of 2048, where the writer changes its
    // method.
    for (size_t n : {size_t{0}, size_t{1}, size_t{5}, size_t{700}, size_t{2047}, size_t{2048}, size_t{2049},
                     size_t{9000}}) {
        for (int trial = 0; trial < 6; ++trial) {
            QorDeflateTableEntry litLen[286], dist[30];
            randomCodes(rng, litLen, dist);
            std::vector<uint8_t> ll;
            std::vector<uint16_t> dd;
            randomSymbols(rng, n, ll, dd);
            // Up to 16 pending bits, which is a full bitBuf and more than one whole byte. The mask
            // clears the bits above pending, so the buffer holds nothing beyond its count.
            const uint32_t pending = static_cast<uint32_t>(rng.range(0, 16));
            const uint16_t pendingBits = static_cast<uint16_t>(rng.range(0, 65535) & ((1u << pending) - 1));
            const uint32_t offset = static_cast<uint32_t>(rng.range(0, 9));
            PlainBits plain;
            // The plain writer starts with the same pending bits, which puts both streams at the
            // same bit position before the first symbol.
            plain.put(pendingBits, pending);
            plainWrite(plain, ll, dd, litLen, dist);
            const Written got = libraryWrite(ll, dd, litLen, dist, pendingBits, pending, offset);
            // The library moves whole bytes to the buffer and keeps the rest. With 29 bits in
            // total, 3 bytes are written and 5 bits stay in bitBuf.
            const uint32_t whole = plain.count / 8;
            ASSERT_EQ(got.pos, offset + whole) << n;
            ASSERT_EQ(got.bitCount, plain.count % 8) << n;
            for (uint32_t k = 0; k < offset; ++k) ASSERT_EQ(got.bytes[k], 0xA5) << "byte before the offset written";
            for (uint32_t k = 0; k < whole; ++k) ASSERT_EQ(got.bytes[offset + k], plain.bytes[k]) << n << " byte " << k;
            ASSERT_EQ(got.bytes[got.pos], 0xA5) << "incomplete byte written";
            // With bits left over, the last plain byte is the incomplete one, zero above its bits,
            // so equality also shows that bitBuf has no stray high bits. With none left over, that
            // byte is already complete, or does not exist when nothing was written.
            if (got.bitCount > 0) {
                ASSERT_EQ(got.bitBuf, plain.bytes.back()) << n;
            }
        }
    }
}

TEST(DeflateHuff, BothPathsGiveTheSameBytes) {
    // 2047 symbols take the word writer, 2048 (one more) the merged-table path.
    Rng rng(5);
    QorDeflateTableEntry litLen[286], dist[30];
    randomCodes(rng, litLen, dist);
    std::vector<uint8_t> ll;
    std::vector<uint16_t> dd;
    randomSymbols(rng, 2048, ll, dd);
    // Both calls start from an empty bit buffer at offset 0, so the shorter output has to be a
    // prefix of the longer one. The last bits of the shorter run stay in its bitBuf and are not
    // part of the comparison.
    const Written longer = libraryWrite(ll, dd, litLen, dist, 0, 0, 0);
    ll.pop_back();
    dd.pop_back();
    const Written shorter = libraryWrite(ll, dd, litLen, dist, 0, 0, 0);
    ASSERT_LE(shorter.pos, longer.pos);
    EXPECT_TRUE(std::equal(shorter.bytes.begin(), shorter.bytes.begin() + shorter.pos, longer.bytes.begin()));
}

TEST(DeflateHuff, AnySplitGivesTheSameBytes) {
    // One call against the same symbols in pieces on both sides of 2048, the bit
    // buffer carried from piece to piece. The distances include values above
    // 32768, which are no Deflate distances but must cost the same on both paths.
    Rng rng(91);
    for (int trial = 0; trial < 8; ++trial) {
        QorDeflateTableEntry litLen[286], dist[30];
        randomCodes(rng, litLen, dist);
        std::vector<uint8_t> ll;
        std::vector<uint16_t> dd;
        randomSymbols(rng, 12000, ll, dd);
        // Every third entry gets a new distance unless it is a literal, which must keep its 0. Odd
        // trials stay close to 32768 on both sides (32700 to 33100), even trials use the full
        // 16-bit range.
        for (size_t k = 0; k < dd.size(); k += 3)
            if (dd[k] != 0) dd[k] = static_cast<uint16_t>(rng.range(trial % 2 ? 32700 : 1, trial % 2 ? 33100 : 65535));
        const Written whole = libraryWrite(ll, dd, litLen, dist, 0, 0, 0);
        // The buffer is as large as that of the single call, and bitBuf, bitCount and pos start at
        // zero. They are then handed from piece to piece and must not be reset in between.
        Written pieces{std::vector<uint8_t>(whole.bytes.size(), 0xA5), 0, 0, 0};
        for (size_t at = 0; at < ll.size();) {
            // A piece may be empty; it then has to leave the stream as it is, and the loop draws
            // again. The min keeps the last piece within the symbols that remain.
            const size_t n = std::min(ll.size() - at, static_cast<size_t>(rng.range(0, 1) ? rng.range(0, 2047)
                                                                                           : rng.range(2048, 5000)));
            // The symbol pointers move on with each piece, but the destination stays at the start
            // of the buffer, because pos counts from there.
            ASSERT_EQ(qorsDeflateHuff_8u(ll.data() + at, dd.data() + at, static_cast<uint32_t>(n), &pieces.bitBuf,
                                         &pieces.bitCount, litLen, dist, pieces.bytes.data(), &pieces.pos),
                      qorStatusOk);
            at += n;
        }
        ASSERT_EQ(pieces.pos, whole.pos);
        ASSERT_EQ(pieces.bitCount, whole.bitCount);
        ASSERT_EQ(pieces.bitBuf, whole.bitBuf);
        EXPECT_TRUE(std::equal(whole.bytes.begin(), whole.bytes.begin() + whole.pos, pieces.bytes.begin()));
    }
}

TEST(DeflateHuff, PendingBitsOnly) {
    QorDeflateTableEntry litLen[286] = {}, dist[30] = {};
    uint8_t dst[4] = {0, 0, 0, 0};
    uint8_t ll = 0;
    uint16_t dd = 0;
    // Twelve pending bits hold one whole byte. The low eight, 0xBC, go to dst[1], since pos is 1,
    // and the upper four, 0xA, stay in the buffer.
    uint16_t buf = 0xABC;
    uint32_t count = 12, pos = 1;
    EXPECT_EQ(qorsDeflateHuff_8u(&ll, &dd, 0, &buf, &count, litLen, dist, dst, &pos), qorStatusOk);
    EXPECT_EQ(pos, 2u);
    EXPECT_EQ(dst[1], 0xBC);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(buf, 0xA);
    // Five bits are less than a byte, so the call must change neither pos, the buffer nor dst[2].
    buf = 0x15;
    count = 5;
    EXPECT_EQ(qorsDeflateHuff_8u(&ll, &dd, 0, &buf, &count, litLen, dist, dst, &pos), qorStatusOk);
    EXPECT_EQ(pos, 2u);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(buf, 0x15);
    EXPECT_EQ(dst[2], 0);
    // Each round makes exactly one of the eight pointers null; the array is set up again each
    // time, so the others are valid. The count is 1 here, so there is a symbol to write.
    for (int which = 0; which < 8; ++which) {
        const void* p[8] = {&ll, &dd, &buf, &count, litLen, dist, dst, &pos};
        p[which] = nullptr;
        EXPECT_EQ(qorsDeflateHuff_8u(static_cast<const uint8_t*>(p[0]), static_cast<const uint16_t*>(p[1]), 1,
                                     static_cast<uint16_t*>(const_cast<void*>(p[2])),
                                     static_cast<uint32_t*>(const_cast<void*>(p[3])),
                                     static_cast<const QorDeflateTableEntry*>(p[4]),
                                     static_cast<const QorDeflateTableEntry*>(p[5]),
                                     static_cast<uint8_t*>(const_cast<void*>(p[6])),
                                     static_cast<uint32_t*>(const_cast<void*>(p[7]))),
                  qorStatusNullPtr);
    }
}

TEST(DeflateHuff, EdgeLengthsAndDistances) {
    // Codes whose value is the symbol number in 9 bits, so the symbol shows in the output.
    QorDeflateTableEntry litLen[286], dist[30];
    // The codes are not bit-reversed: the writer puts out the value as it stands in the table,
    // lowest bit first, so symbol 285 reads back as 285 from the low nine bits.
    for (int s = 0; s < 286; ++s) litLen[s] = {static_cast<uint16_t>(s), 9};
    for (int s = 0; s < 30; ++s) dist[s] = {static_cast<uint16_t>(s), 5};
    // expectBits lists the fields from the lowest bit up. For length 11 and distance 5 these are
    // symbol 265 in bits 0 to 8, one extra length bit of 0 at bit 9, distance code 4 from bit 10,
    // and one extra distance bit of 0 at bit 15, 16 bits in total.
    const struct {
        int length, distance;
        uint32_t expectBits, expectCount;
    } cases[] = {
        {258, 1, 285u | (0u << 9), 9 + 5},                 // symbol 285, no extra; distance symbol 0
        {257, 1, 284u | (30u << 9) | (0u << 14), 9 + 5 + 5}, // symbol 284, extra 30 in 5 bits
        {3, 32768, 257u | (29u << 9) | (8191u << 14), 9 + 5 + 13},
        {11, 5, 265u | (0u << 9) | (4u << 10) | (0u << 15), 9 + 1 + 5 + 1},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> ll = {static_cast<uint8_t>(c.length - 3)};
        const std::vector<uint16_t> dd = {static_cast<uint16_t>(c.distance)};
        const Written w = libraryWrite(ll, dd, litLen, dist, 0, 0, 0);
        // Joins the written bytes and the bits still in bitBuf into one number. The longest case
        // has 27 bits, so 64 are plenty.
        uint64_t bits = 0;
        for (uint32_t k = 0; k < w.pos; ++k) bits |= static_cast<uint64_t>(w.bytes[k]) << (8 * k);
        bits |= static_cast<uint64_t>(w.bitBuf) << (8 * w.pos);
        EXPECT_EQ(w.pos * 8 + w.bitCount, c.expectCount) << c.length << " " << c.distance;
        EXPECT_EQ(bits, c.expectBits) << c.length << " " << c.distance;
    }
}

// The fixed code of RFC 1951, reversed, for the writer.
void fixedCodes(QorDeflateTableEntry* litLen, QorDeflateTableEntry* dist) {
    // Deflate sends a Huffman code from its most significant bit, while the writer sends the
    // lowest bit first, so the tables hold the codes reversed. Symbol 144 has the code 110010000
    // and is stored as 000010011, or 0x13.
    auto reverse = [](uint32_t code, int len) {
        uint32_t r = 0;
        for (int k = 0; k < len; ++k) r |= ((code >> k) & 1u) << (len - 1 - k);
        return static_cast<uint16_t>(r);
    };
    for (int s = 0; s < 286; ++s) {
        if (s < 144) litLen[s] = {reverse(0x30 + s, 8), 8};
        else if (s < 256) litLen[s] = {reverse(0x190 + s - 144, 9), 9};
        else if (s < 280) litLen[s] = {reverse(s - 256, 7), 7};
        else litLen[s] = {reverse(0xC0 + s - 280, 8), 8};
    }
    for (int d = 0; d < 30; ++d) dist[d] = {reverse(static_cast<uint32_t>(d), 5), 5};
}

// Matcher symbols of `data`, all in one call.
void symbolsOf(const std::vector<uint8_t>& data, int level, std::vector<uint8_t>& ll, std::vector<uint16_t>& dd,
               QorDeflateTableEntry* litLenStats, QorDeflateTableEntry* distStats) {
    // The entries start at -32768, a value that no position in the data can equal, since positions
    // begin at 0 here.
    std::vector<int32_t> heads(65536, -32768), chain(32768, -32768);
    ll.assign(data.size() + 1, 0);
    dd.assign(data.size() + 1, 0);
    const uint8_t* src = data.data();
    // room goes in as the capacity of ll and dd and comes back as what is still free, so the
    // number of symbols is the capacity minus room. One entry per input byte is enough even if
    // everything is a literal. The results are passed back through parameters because ASSERT_EQ
    // needs a function that returns void.
    int32_t len = static_cast<int32_t>(data.size()), pos = 0, room = len + 1;
    ASSERT_EQ(qorsDeflateLZ77_8u(&src, &len, &pos, src, 32768, heads.data(), chain.data(), 65536, litLenStats,
                                 distStats, ll.data(), dd.data(), &room, level, 2),
              qorStatusOk);
    ASSERT_EQ(len, 0);
    ll.resize(data.size() + 1 - static_cast<size_t>(room));
    dd.resize(ll.size());
}

TEST(DeflateHuff, FixedCodeBlockDecodesWithZlib) {
    for (const auto& s : qorzp::test::generatedSamples(50000)) {
        std::vector<uint8_t> ll;
        std::vector<uint16_t> dd;
        // The matcher call needs these statistics tables, but the block does not use them, as its
        // codes are fixed.
        QorDeflateTableEntry ls[286] = {}, ds[30] = {};
        symbolsOf(s.bytes, 1, ll, dd, ls, ds);
        QorDeflateTableEntry litLen[286], dist[30];
        fixedCodes(litLen, dist);
        // BFINAL 1, BTYPE 01 in the pending bits, then the body, then end of block.
        const Written w = libraryWrite(ll, dd, litLen, dist, 0x3, 3, 0);
        // The body ends inside a byte in general. Its leftover bits go first into the tail,
        // followed by the end-of-block code, so the tail starts on a byte boundary and can be
        // appended to the whole bytes.
        PlainBits tail;
        tail.put(w.bitBuf, w.bitCount);
        tail.put(litLen[256].countOrCode, litLen[256].codeLength);
        std::vector<uint8_t> block(w.bytes.begin(), w.bytes.begin() + w.pos);
        block.insert(block.end(), tail.bytes.begin(), tail.bytes.end());
        std::vector<uint8_t> out;
        // Negative window bits are zlib's convention for raw Deflate data, which fits a block that
        // has neither a zlib header nor a checksum.
        ASSERT_TRUE(qorzp::test::zlibInflate(block, -15, out)) << s.name;
        EXPECT_TRUE(out == s.bytes) << s.name;
    }
}

// Kraft sum of the lengths, scaled by 2^15 (a complete code sums to 32768).
uint64_t kraft(const QorDeflateTableEntry* t, int n) {
    // Lengths of 0 and above 15 add nothing, so a table with a code that is too long does not
    // reach the full sum. Two codes of 4 bits and 28 of 5 give 2 * 2048 + 28 * 1024 = 32768.
    uint64_t sum = 0;
    for (int s = 0; s < n; ++s)
        if (t[s].codeLength > 0 && t[s].codeLength <= 15) sum += 1u << (15 - t[s].codeLength);
    return sum;
}

int longest(const QorDeflateTableEntry* t, int n) {
    int m = 0;
    for (int s = 0; s < n; ++s) m = std::max<int>(m, t[s].codeLength);
    return m;
}

// Codes must be canonical: rebuilt from the lengths by RFC 1951's rule.
void expectCanonical(const QorDeflateTableEntry* t, int n) {
    // Lengths index this array, so they must be at most 15. Callers check the limit or the status
    // first.
    int count[16] = {};
    for (int s = 0; s < n; ++s) ++count[t[s].codeLength];
    // Symbols without a code must not move the first code of length 1.
    count[0] = 0;
    uint32_t next[16] = {}, code = 0;
    // The first code of a length follows the last one of the length before, with a zero bit added.
    // With two codes of 4 bits and 28 of 5, next[4] is 0 and next[5] is (0 + 2) << 1 = 4.
    for (int len = 1; len < 16; ++len) {
        code = (code + static_cast<uint32_t>(count[len - 1])) << 1;
        next[len] = code;
    }
    for (int s = 0; s < n; ++s) {
        const int len = t[s].codeLength;
        // Symbols of equal length take consecutive codes in symbol order, and the table holds them
        // bit-reversed. A symbol of length 0 is expected to have the code 0.
        uint32_t c = next[len]++, r = 0;
        for (int k = 0; k < len; ++k) r |= ((c >> k) & 1u) << (len - 1 - k);
        ASSERT_EQ(t[s].countOrCode, r) << "symbol " << s;
    }
}

TEST(DeflateCodeBuilder, AllZeroCountsStillCodeEverySymbol) {
    uint32_t litLenFreq[286] = {}, distFreq[30] = {};
    QorDeflateTableEntry litLen[286], dist[30];
    ASSERT_EQ(qorsDeflateLZ77FastestGenHuffTable_8u(litLenFreq, distFreq, litLen, dist), qorStatusOk);
    // Equal weights give a tree whose depths differ by at most one. For 286 symbols, a complete
    // code then has 226 codes of 8 bits and 60 of 9: 226 * 128 + 60 * 64 = 32768. For 30 symbols,
    // it has 2 of 4 bits and 28 of 5.
    for (int s = 0; s < 286; ++s) EXPECT_TRUE(litLen[s].codeLength == 8 || litLen[s].codeLength == 9) << s;
    for (int s = 0; s < 30; ++s) EXPECT_TRUE(dist[s].codeLength == 4 || dist[s].codeLength == 5) << s;
    EXPECT_EQ(kraft(litLen, 286), 32768u);
    EXPECT_EQ(kraft(dist, 30), 32768u);
    expectCanonical(litLen, 286);
    expectCanonical(dist, 30);
}

TEST(DeflateCodeBuilder, SkewedCountsAreFlattenedToTheLimit) {
    // Fibonacci counts make a tree as deep as there are symbols; the retries
    // flatten it to 15 bits (literal/length) and 9 bits (distance).
    uint32_t litLenFreq[286] = {}, distFreq[30] = {};
    uint32_t a = 1, b = 1;
    for (int s = 0; s < 30; ++s) {
        litLenFreq[s] = a;
        distFreq[s] = a;
        const uint32_t c = a + b;
        a = b;
        b = c;
    }
    QorDeflateTableEntry litLen[286], dist[30];
    ASSERT_EQ(qorsDeflateLZ77FastestGenHuffTable_8u(litLenFreq, distFreq, litLen, dist), qorStatusOk);
    EXPECT_LE(longest(litLen, 286), 15);
    EXPECT_LE(longest(dist, 30), 9);
    EXPECT_EQ(longest(dist, 30), 9) << "the first attempt that fits is kept, not a flatter one";
    EXPECT_EQ(kraft(litLen, 286), 32768u);
    EXPECT_EQ(kraft(dist, 30), 32768u);
    expectCanonical(litLen, 286);
    expectCanonical(dist, 30);
    // The most frequent symbol gets the shortest code.
    for (int s = 0; s < 30; ++s) EXPECT_LE(dist[29].codeLength, dist[s].codeLength);
}

TEST(DeflateCodeBuilder, HopelesslySkewedCountsReportCodeTooLong) {
    // Doubling counts up to 2^31 cannot be flattened by adding at most 4095.
    uint32_t litLenFreq[286] = {}, distFreq[30] = {};
    // The counts run from 4 to 2^31, each twice the one before. Even with 4095 added, 2^31 gets 1
    // bit, 2^30 gets 2 and so on, so that 2^22 already needs 10 bits, over the limit of 9.
    for (int s = 0; s < 30; ++s) distFreq[s] = 1u << (s + 2);
    QorDeflateTableEntry litLen[286], dist[30];
    EXPECT_EQ(qorsDeflateLZ77FastestGenHuffTable_8u(litLenFreq, distFreq, litLen, dist), qorStatusCodeTooLong);
    EXPECT_GT(longest(dist, 30), 9);
    EXPECT_EQ(longest(litLen, 286), 9) << "the other table is still built";
    // Counts near 2^32 do not overflow into a broken tree.
    for (int s = 0; s < 286; ++s) litLenFreq[s] = 0xFFFFFFFFu - static_cast<uint32_t>(s);
    // The status still comes from the distance counts, which are unchanged. The literal/length
    // counts are now nearly equal, but their sum needs more than 32 bits, and the complete Kraft
    // sum shows that the tree is intact.
    EXPECT_EQ(qorsDeflateLZ77FastestGenHuffTable_8u(litLenFreq, distFreq, litLen, dist), qorStatusCodeTooLong);
    EXPECT_EQ(kraft(litLen, 286), 32768u);
    uint32_t ok[30] = {};
    EXPECT_EQ(qorsDeflateLZ77FastestGenHuffTable_8u(nullptr, ok, litLen, dist), qorStatusNullPtr);
    EXPECT_EQ(qorsDeflateLZ77FastestGenHuffTable_8u(litLenFreq, ok, litLen, nullptr), qorStatusNullPtr);
}

// The code lengths of the builder, done the plain way: at each attempt t every
// weight is its count plus t (0 becomes 1), the list is sorted by the fixed
// procedure (a median-of-three quicksort, ranges of up to 9 by selection), and
// the two lightest nodes merge into one placed before the first node at least as
// heavy, found by walking the list. Returns the lengths of the first attempt
// within `limit`, or of the last one.
std::vector<int> plainLengths(const uint32_t* counts, int n, int limit) {
    struct E {
        // 64 bits, so that a count near 2^32 plus t, and the sums of merged nodes, do not wrap.
        int64_t w;
        int sym;
    };
    std::vector<int> lengths(static_cast<size_t>(n));
    for (int t = 0; t < 4096; ++t) {
        std::vector<E> e;
        for (int s = 0; s < n; ++s) e.push_back({std::max<int64_t>(1, static_cast<int64_t>(counts[s]) + t), s});
        // Ranges still to be sorted. The sort is written out by hand because it is not stable: the
        // order it leaves equal weights in decides which symbols get the longer codes, and
        // std::sort could leave another.
        std::vector<std::pair<int, int>> stack;
        int lo = 0, hi = n - 1;
        while (n > 1) {
            if (hi - lo + 1 <= 9) {
                for (; hi > lo; --hi) {
                    // Selection moves the largest weight to the end of the range. Among equals the
                    // last one wins, because the comparison is >=, and this is part of the order
                    // to be reproduced.
                    int big = lo;
                    for (int k = lo + 1; k <= hi; ++k)
                        if (e[k].w >= e[big].w) big = k;
                    std::swap(e[big], e[hi]);
                }
                if (stack.empty()) break;
                std::tie(lo, hi) = stack.back();
                stack.pop_back();
                continue;
            }
            // Moves the heavier of the first two entries to lo, before the median is taken from
            // lo, mid and hi. Afterwards lo holds the lightest of those three, mid the median and
            // hi the heaviest.
            if (e[lo].w < e[lo + 1].w) std::swap(e[lo], e[lo + 1]);
            const int mid = lo + (hi - lo + 1) / 2;
            E a = e[lo], b = e[mid], c;
            if (b.w < a.w) std::swap(a, b);
            if (a.w <= e[hi].w) {
                e[lo] = a;
                c = e[hi];
            } else {
                e[lo] = e[hi];
                c = a;
            }
            if (c.w < b.w) std::swap(b, c);
            e[mid] = b;
            e[hi] = c;
            const int64_t pivot = e[mid].w;
            // When i and j meet, the entries before i are at most the pivot and those from i on
            // are at least the pivot.
            int i = lo + 1, j = hi;
            for (;;) {
                while (i < j && e[i].w <= pivot) ++i;
                while (j > i && e[j].w > pivot) --j;
                if (i == j) break;
                std::swap(e[i], e[j]);
            }
            // Entries equal to the pivot next to the boundary are already in place, so the left
            // range ends before them.
            int k = i - 1;
            while (k > lo && e[k].w == pivot) --k;
            const int m = i;
            // The larger range is put on the stack and the smaller one is sorted next, which keeps
            // the stack short. A range of a single entry is dropped instead of being handled.
            if (k - lo >= hi - m) {
                if (m == hi) {
                    hi = k;
                } else {
                    stack.push_back({lo, k});
                    lo = m;
                }
            } else if (k == lo) {
                lo = m;
            } else {
                stack.push_back({m, hi});
                hi = k;
            }
        }
        // Nodes: the leaves in sorted order, then the merged ones; each records its parent.
        std::vector<int64_t> w;
        for (const E& x : e) w.push_back(x.w);
        // The n leaves and at most n - 1 merged nodes fit in 2n entries. A parent of -1 marks the
        // root.
        std::vector<int> parent(static_cast<size_t>(2 * n), -1), list;
        for (int k = 0; k < n; ++k) list.push_back(k);
        while (list.size() > 1) {
            // The list stays sorted by weight, so its first two nodes are the lightest.
            const int x = list[0], y = list[1];
            list.erase(list.begin(), list.begin() + 2);
            const int node = static_cast<int>(w.size());
            w.push_back(w[x] + w[y]);
            parent[x] = parent[y] = node;
            // The new node goes before others of the same weight, which changes the lengths.
            // Weights 1, 1, 2, 2 give the merged 2 first place, so it joins a leaf of 2 next and
            // the lengths are 3, 3, 2, 1. Placed after them, it would give 2 for all four.
            size_t at = 0;
            while (at < list.size() && w[list[at]] < w[node]) ++at;
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), node);
        }
        int longestLength = 0;
        for (int k = 0; k < n; ++k) {
            int depth = 0;
            // The number of steps up to the root is the code length. A single symbol is its own
            // root with depth 0 and gets length 1 instead.
            for (int v = k; parent[v] >= 0; v = parent[v]) ++depth;
            lengths[e[k].sym] = n == 1 ? 1 : depth;
            longestLength = std::max(longestLength, lengths[e[k].sym]);
        }
        if (longestLength <= limit) break;
    }
    return lengths;
}

TEST(DeflateCodeBuilder, LengthsFollowThePlainConstruction) {
    // Few distinct counts give many ties, whose order decides the tree; skewed
    // counts need retries.
    Rng rng(41);
    for (int trial = 0; trial < 60; ++trial) {
        uint32_t litLenFreq[286], distFreq[30];
        // A spread of 4 makes ties common, while 300 and 60000 make them rarer. In odd trials the
        // first 20 distance counts are 0 or a power of two up to 512, a skew that can push a tree
        // past 9 bits.
        const uint32_t spread = trial % 3 == 0 ? 4 : trial % 3 == 1 ? 300 : 60000;
        for (uint32_t& c : litLenFreq) c = rng.range(0, 2) == 0 ? 0 : static_cast<uint32_t>(rng.range(0, spread));
        for (int d = 0; d < 30; ++d)
            distFreq[d] = trial % 2 == 0 ? static_cast<uint32_t>(rng.range(0, spread))
                                         : (d < 20 ? static_cast<uint32_t>(rng.range(0, 1) << (d / 2)) : 0u);
        QorDeflateTableEntry litLen[286], dist[30];
        qorsDeflateLZ77FastestGenHuffTable_8u(litLenFreq, distFreq, litLen, dist);
        const std::vector<int> l = plainLengths(litLenFreq, 286, 15), d = plainLengths(distFreq, 30, 9);
        for (int s = 0; s < 286; ++s) ASSERT_EQ(litLen[s].codeLength, l[s]) << "trial " << trial << " symbol " << s;
        for (int s = 0; s < 30; ++s) ASSERT_EQ(dist[s].codeLength, d[s]) << "trial " << trial << " distance " << s;
    }
}

// Reads a dynamic header back: the lengths it describes and the item symbols.
struct ParsedHeader {
    // The fields as they are stored: hlit is the number of literal/length lengths minus 257, hdist
    // the number of distance lengths minus 1, hclen the number of code-length codes minus 4.
    int bfinal, btype, hlit, hdist, hclen;
    std::vector<int> litLenLengths, distLengths, itemSymbols;
    // Set only at the end of a complete parse, so each early return reports failure.
    bool ok = false;
};

ParsedHeader parseHeader(const uint8_t* p, int32_t bits) {
    ParsedHeader h{};
    int32_t at = 0;
    // Reads an n-bit number with its lowest bit first and moves the shared position on. Huffman
    // codes come the other way round, and are therefore read below one bit at a time.
    auto get = [&](int n) {
        uint32_t v = 0;
        for (int k = 0; k < n; ++k, ++at) v |= ((p[at / 8] >> (at % 8)) & 1u) << k;
        return static_cast<int>(v);
    };
    h.bfinal = get(1);
    h.btype = get(2);
    h.hlit = get(5);
    h.hdist = get(5);
    h.hclen = get(4);
    // RFC 1951 stores the code-length code in this order, so that seldom used lengths come last
    // and can be left out. Those not sent keep the length 0.
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int clen[19] = {};
    for (int k = 0; k < h.hclen + 4; ++k) clen[order[k]] = get(3);
    // Canonical code-length code, decoded bit by bit.
    int count[8] = {};
    for (int s = 0; s < 19; ++s) ++count[clen[s]];
    count[0] = 0;
    int next[8] = {}, code = 0;
    for (int len = 1; len < 8; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    int codes[19];
    // -1 marks a symbol without a code, which no value read from the stream can match.
    for (int s = 0; s < 19; ++s) codes[s] = clen[s] ? next[clen[s]]++ : -1;
    std::vector<int> lengths;
    const int total = h.hlit + 257 + h.hdist + 1;
    // Literal/length and distance lengths are decoded as one sequence, since a repeat may run over
    // from the first group into the second.
    while (static_cast<int>(lengths.size()) < total && at < bits) {
        int c = 0, len = 0, sym = -1;
        // The code grows by one bit at the low end until a symbol of that length matches.
        // Code-length codes have at most 7 bits, so no match by then means a bad header.
        while (sym < 0 && len < 7) {
            c = (c << 1) | get(1);
            ++len;
            for (int s = 0; s < 19; ++s)
                if (clen[s] == len && codes[s] == c) sym = s;
        }
        if (sym < 0) return h;
        h.itemSymbols.push_back(sym);
        if (sym < 16) {
            lengths.push_back(sym);
        } else if (sym == 16) {
            // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come first.
            const int r = 3 + get(2);
            if (lengths.empty()) return h;
            lengths.insert(lengths.end(), static_cast<size_t>(r), lengths.back());
        } else {
            // Symbol 17 stands for 3 to 10 zeros, symbol 18 for 11 to 138.
            const int r = sym == 17 ? 3 + get(3) : 11 + get(7);
            lengths.insert(lengths.end(), static_cast<size_t>(r), 0);
        }
    }
    // A last repeat may overshoot the total, and bits may be left over or missing; the header is
    // accepted only if both counts come out exactly.
    if (static_cast<int>(lengths.size()) != total || at != bits) return h;
    h.litLenLengths.assign(lengths.begin(), lengths.begin() + h.hlit + 257);
    h.distLengths.assign(lengths.begin() + h.hlit + 257, lengths.end());
    h.ok = true;
    return h;
}

TEST(DeflateCodeBuilder, HeaderDescribesTheTables) {
    Rng rng(3);
    for (int trial = 0; trial < 40; ++trial) {
        uint32_t litLenFreq[286], distFreq[30];
        // Every third trial has all-zero literal/length counts, the others have many zeros. The
        // builder codes those symbols too, so the tables can write any matcher output later on.
        for (auto& f : litLenFreq) f = trial % 3 == 0 ? 0 : static_cast<uint32_t>(rng.range(0, 1) ? 0 : rng.range(0, 5000));
        for (auto& f : distFreq) f = static_cast<uint32_t>(rng.range(0, 300));
        QorDeflateTableEntry litLen[286], dist[30];
        ASSERT_EQ(qorsDeflateLZ77FastestGenHuffTable_8u(litLenFreq, distFreq, litLen, dist), qorStatusOk);
        // At most 17 + 19 * 3 bits come before the lengths, and 316 lengths take at most 7 bits
        // each, so 286 bytes are enough. The fill 0xEE shows a write past the end.
        uint8_t header[600];
        std::fill(header, header + 600, 0xEE);
        int32_t bytes = 0, bits = 0;
        ASSERT_EQ(qorsDeflateLZ77FastestGenHeader_8u(litLen, dist, header, &bytes, &bits), qorStatusOk);
        ASSERT_EQ(bytes, (bits + 7) / 8);
        ASSERT_LE(bytes, 600);
        EXPECT_EQ(header[bytes], 0xEE) << "written past the header";
        if (bits % 8) {
            EXPECT_EQ(header[bytes - 1] >> (bits % 8), 0) << "unused high bits must be zero";
        }
        const ParsedHeader h = parseHeader(header, bits);
        ASSERT_TRUE(h.ok) << "trial " << trial;
        EXPECT_EQ(h.bfinal, 1);
        EXPECT_EQ(h.btype, 2);
        // 29 stands for 286 lengths, and the 29 of hdist for 30: nothing is cut off at the end, as
        // each symbol has a code.
        EXPECT_EQ(h.hlit, 29);
        EXPECT_EQ(h.hdist, 29);
        for (int s = 0; s < 286; ++s) ASSERT_EQ(h.litLenLengths[static_cast<size_t>(s)], litLen[s].codeLength);
        for (int s = 0; s < 30; ++s) ASSERT_EQ(h.distLengths[static_cast<size_t>(s)], dist[s].codeLength);

        // zlib accepts the header followed by a body and the end-of-block code.
        std::vector<uint8_t> data = qorzp::test::textLike(3000, static_cast<uint64_t>(trial));
        std::vector<uint8_t> ll;
        std::vector<uint16_t> dd;
        QorDeflateTableEntry ls[286] = {}, ds[30] = {};
        symbolsOf(data, 1, ll, dd, ls, ds);
        const Written body = libraryWrite(ll, dd, litLen, dist, 0, 0, 0);
        PlainBits block;
        // The header rarely ends on a byte boundary, while the body was written from bit 0. Both
        // are therefore put together again bit by bit, with the end-of-block code last.
        for (int32_t b = 0; b < bits; ++b) block.put((header[b / 8] >> (b % 8)) & 1u, 1);
        for (uint32_t k = 0; k < body.pos; ++k) block.put(body.bytes[k], 8);
        block.put(body.bitBuf, body.bitCount);
        block.put(litLen[256].countOrCode, litLen[256].codeLength);
        std::vector<uint8_t> out;
        ASSERT_TRUE(qorzp::test::zlibInflate(block.bytes, -15, out)) << "trial " << trial;
        EXPECT_TRUE(out == data);
    }
}

TEST(DeflateCodeBuilder, HeaderOfAllNineBitLengths) {
    QorDeflateTableEntry litLen[286], dist[30];
    // The codes can stay 0, because a header describes lengths only.
    for (auto& e : litLen) e = {0, 9};
    for (auto& e : dist) e = {0, 5};
    uint8_t header[600];
    int32_t bytes = 0, bits = 0;
    ASSERT_EQ(qorsDeflateLZ77FastestGenHeader_8u(litLen, dist, header, &bytes, &bits), qorStatusOk);
    const ParsedHeader h = parseHeader(header, bits);
    ASSERT_TRUE(h.ok);
    // 286 = 1 + 47 * 6 + 3: one 9, 47 repeats of 6, one repeat of 3.
    ASSERT_GE(h.itemSymbols.size(), 49u);
    EXPECT_EQ(h.itemSymbols[0], 9);
    for (size_t k = 1; k <= 48; ++k) EXPECT_EQ(h.itemSymbols[k], 16) << k;
    // The 49 items before it cover the 286 literal/length lengths, so this one is the first
    // distance length, 5.
    EXPECT_EQ(h.itemSymbols[49], 5);
    // The first 17 bits: BFINAL 1, BTYPE 2, HLIT 29, HDIST 29, then HCLEN.
    const uint32_t first = header[0] | (header[1] << 8) | (header[2] << 16);
    EXPECT_EQ(first & 0x1FFF, 1u | (2u << 1) | (29u << 3) | (29u << 8));
    EXPECT_EQ((first >> 13) & 15, static_cast<uint32_t>(h.hclen));

    // With a null pointer for the bit count, the call must fail before it stores the byte count.
    int32_t untouched = -1;
    EXPECT_EQ(qorsDeflateLZ77FastestGenHeader_8u(litLen, dist, header, &untouched, nullptr), qorStatusNullPtr);
    EXPECT_EQ(untouched, -1);
    EXPECT_EQ(qorsDeflateLZ77FastestGenHeader_8u(litLen, nullptr, header, &bytes, &bits), qorStatusNullPtr);
}

}  // namespace
