// Zero-run coding, the multi-table Huffman coder and the one-pass block decode:
// the documented cases, round trips through our own encoder, and blocks that
// libbz2 wrote, decoded stage by stage and checked against the original bytes.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "qorzp.h"
#include "support/test_data.h"

namespace {

using qorzp::test::Rng;

// ---------------------------------------------------------------------------
// Zero-run coding

struct Z1Z2Result {
    // Outcome of one encoder call. The symbols are trimmed to the reported count, consumed is how
    // far the source pointer moved, and freq has 258 counters, one for each possible symbol.
    QorStatus status;
    std::vector<uint16_t> symbols;
    int32_t consumed;
    std::vector<uint32_t> freq;
};

// Both lengths are in-out values: the source length goes in as bytes offered and comes back as
// bytes left, while the destination length goes in as capacity and comes back as symbols written.
Z1Z2Result encodeZ1Z2(const std::vector<uint8_t>& bytes, int32_t capacity) {
    Z1Z2Result r;
    // The filler 0xEEEE lies far above 257, the largest symbol, so a slot that is reported as
    // written but was not shows up in a comparison.
    r.symbols.assign(static_cast<size_t>(capacity), 0xEEEE);
    r.freq.assign(258, 0);
    const uint8_t* src = bytes.data();
    int32_t srcLen = static_cast<int32_t>(bytes.size());
    int32_t dstLen = capacity;
    r.status = qorsEncodeZ1Z2_BZ2_8u16u(&src, &srcLen, r.symbols.data(), &dstLen, r.freq.data());
    r.symbols.resize(static_cast<size_t>(dstLen));
    r.consumed = static_cast<int32_t>(src - bytes.data());
    // The moved pointer and the remaining count describe the same position twice; together they
    // must still cover the whole input.
    EXPECT_EQ(r.consumed + srcLen, static_cast<int32_t>(bytes.size()));
    return r;
}

TEST(ZeroRun, EncodesRunsAsBijectiveDigits) {
    // Digit k of a run counts 2^k zeros as symbol 0 or 2^(k+1) as symbol 1, lowest digit first.
    // Three zeros are 1 + 2, giving 0, 0; byte 5 becomes 6, because non-zero bytes move up by one;
    // the last zero gives another 0. Symbol 0 is thus counted three times.
    const std::vector<uint8_t> input = {0, 0, 0, 5, 0};
    const Z1Z2Result r = encodeZ1Z2(input, 10);
    EXPECT_EQ(r.status, qorStatusOk);
    EXPECT_EQ(r.symbols, (std::vector<uint16_t>{0, 0, 6, 0}));
    EXPECT_EQ(r.freq[0], 3u);
    EXPECT_EQ(r.freq[6], 1u);
    EXPECT_EQ(encodeZ1Z2({0}, 4).symbols, (std::vector<uint16_t>{0}));
    EXPECT_EQ(encodeZ1Z2({0, 0}, 4).symbols, (std::vector<uint16_t>{1}));
    // Five zeros are 1 + 4: symbol 0 at weight 1, then symbol 1, which counts double, at weight 2.
    EXPECT_EQ(encodeZ1Z2({0, 0, 0, 0, 0}, 4).symbols, (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(encodeZ1Z2({255}, 4).symbols, (std::vector<uint16_t>{256}));

    // Nineteen symbols 1 stand for 2 * (2^19 - 1) = 1,048,574 zeros, the longest run with nineteen
    // digits. One more zero needs twenty digits, all of them symbol 0.
    const Z1Z2Result longest19 = encodeZ1Z2(std::vector<uint8_t>(1048574, 0), 64);
    EXPECT_EQ(longest19.symbols, std::vector<uint16_t>(19, 1));
    EXPECT_EQ(encodeZ1Z2(std::vector<uint8_t>(1048575, 0), 64).symbols.size(), 20u);
}

TEST(ZeroRun, EncoderStopsWhereTheOutputEnds) {
    // The run of two fits the single slot as one symbol 1, and byte 7 then finds no room. Only the
    // two zeros count as consumed, so a caller can continue at the 7.
    Z1Z2Result r = encodeZ1Z2({0, 0, 7}, 1);
    EXPECT_EQ(r.status, qorStatusDstFull);
    EXPECT_EQ(r.symbols, (std::vector<uint16_t>{1}));
    EXPECT_EQ(r.consumed, 2);
    r = encodeZ1Z2({0, 0, 7}, 2);
    EXPECT_EQ(r.status, qorStatusOk);
    EXPECT_EQ(r.symbols, (std::vector<uint16_t>{1, 8}));
    // A run longer than the free slots express: only the zeros of two RUNBs go.
    r = encodeZ1Z2({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}, 2);
    EXPECT_EQ(r.status, qorStatusDstFull);
    EXPECT_EQ(r.symbols, (std::vector<uint16_t>{1, 1}));
    EXPECT_EQ(r.consumed, 6);
    // The same cap applies in the fast phase to runs beyond 2^21 - 2 zeros.
    r = encodeZ1Z2(std::vector<uint8_t>(5000000, 0), 21);
    EXPECT_EQ(r.status, qorStatusDstFull);
    EXPECT_EQ(r.symbols, std::vector<uint16_t>(21, 1));
    EXPECT_EQ(r.consumed, (1 << 22) - 2);
}

struct UnZ1Z2Result {
    QorStatus status;
    std::vector<uint8_t> bytes;
    int32_t consumed;
};

// The counterpart of encodeZ1Z2, with the same in-out lengths. The filler 0xEE is not zero, so
// zeros that the decoder claims but did not write are noticed.
UnZ1Z2Result decodeZ1Z2(const std::vector<uint16_t>& symbols, int32_t capacity) {
    UnZ1Z2Result r;
    r.bytes.assign(static_cast<size_t>(capacity), 0xEE);
    const uint16_t* src = symbols.data();
    int32_t srcLen = static_cast<int32_t>(symbols.size());
    int32_t dstLen = capacity;
    r.status = qorsDecodeZ1Z2_BZ2_16u8u(&src, &srcLen, r.bytes.data(), &dstLen);
    r.bytes.resize(static_cast<size_t>(dstLen));
    r.consumed = static_cast<int32_t>(src - symbols.data());
    EXPECT_EQ(r.consumed + srcLen, static_cast<int32_t>(symbols.size()));
    return r;
}

TEST(ZeroRun, DecodesAndStopsBeforeWhatDoesNotFit) {
    EXPECT_EQ(decodeZ1Z2({0, 0, 6, 0}, 10).bytes, (std::vector<uint8_t>{0, 0, 0, 5, 0}));
    EXPECT_EQ(decodeZ1Z2({256}, 10).bytes, (std::vector<uint8_t>{255}));
    EXPECT_EQ(decodeZ1Z2({1, 1}, 10).bytes, std::vector<uint8_t>(6, 0));
    // The run of two fills the output exactly and is taken; symbol 2, which is byte 1, stays in
    // the input.
    UnZ1Z2Result r = decodeZ1Z2({1, 2}, 2);
    EXPECT_EQ(r.status, qorStatusDstFull);
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(r.consumed, 1);
    // Unlike the encoder, the decoder does not split a run. Two zeros do not fit one byte, so
    // nothing is written and the digit is left unread for a call with more room.
    r = decodeZ1Z2({1, 2}, 1);
    EXPECT_EQ(r.status, qorStatusDstFull);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(r.consumed, 0);
    // A digit sequence too long for 32 bits is just a run that does not fit.
    r = decodeZ1Z2(std::vector<uint16_t>(70, 1), 1000);
    EXPECT_EQ(r.status, qorStatusDstFull);
    EXPECT_EQ(r.consumed, 0);
}

TEST(ZeroRun, ArgumentChecks) {
    std::vector<uint8_t> bytes(4, 0);
    std::vector<uint16_t> symbols(4, 0);
    std::vector<uint32_t> freq(258, 0);
    const uint8_t* src = bytes.data();
    const uint8_t* nullSrc = nullptr;
    int32_t srcLen = 4, dstLen = 4, zero = 0;
    // The pointer to the source pointer and the source pointer itself are tried as null
    // separately, since they need separate tests in the callee. Zero lengths on either side are a
    // size error, not an empty success.
    EXPECT_EQ(qorsEncodeZ1Z2_BZ2_8u16u(nullptr, &srcLen, symbols.data(), &dstLen, freq.data()), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeZ1Z2_BZ2_8u16u(&nullSrc, &srcLen, symbols.data(), &dstLen, freq.data()), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeZ1Z2_BZ2_8u16u(&src, &srcLen, symbols.data(), &dstLen, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeZ1Z2_BZ2_8u16u(&src, &zero, symbols.data(), &dstLen, freq.data()), qorStatusBadSize);
    EXPECT_EQ(qorsEncodeZ1Z2_BZ2_8u16u(&src, &srcLen, symbols.data(), &zero, freq.data()), qorStatusBadSize);
    const uint16_t* symbolSrc = symbols.data();
    EXPECT_EQ(qorsDecodeZ1Z2_BZ2_16u8u(&symbolSrc, &srcLen, nullptr, &dstLen), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeZ1Z2_BZ2_16u8u(&symbolSrc, &zero, bytes.data(), &dstLen), qorStatusBadSize);
    // Rejected calls must leave the caller's position alone, so that it can still be used after an
    // error.
    EXPECT_EQ(src, bytes.data());
    EXPECT_EQ(srcLen, 4);
}

// Move-to-front-like bytes: mostly zeros in runs of every length, small values.
std::vector<uint8_t> mtfLike(size_t n, uint64_t seed) {
    Rng rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        if (rng.range(0, 2) == 0)
            v.insert(v.end(), static_cast<size_t>(rng.range(1, rng.range(0, 9) == 0 ? 5000 : 20)), 0);
        else
            v.push_back(static_cast<uint8_t>(rng.range(0, 3) == 0 ? rng.range(1, 255) : rng.range(1, 8)));
    }
    // The last run may have gone past n, so the vector is cut to the exact size.
    v.resize(n);
    return v;
}

TEST(ZeroRun, RoundTripWithOutputInPieces) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        const std::vector<uint8_t> input = mtfLike(100000, seed);
        // As many slots as input bytes are enough: a run of n zeros takes no more than n digits,
        // and another byte takes one symbol.
        const Z1Z2Result coded = encodeZ1Z2(input, static_cast<int32_t>(input.size()));
        ASSERT_EQ(coded.status, qorStatusOk);
        uint32_t total = 0;
        for (uint32_t f : coded.freq) total += f;
        EXPECT_EQ(total, coded.symbols.size());
        // Output supplied in random pieces gives the same bytes as one call.
        Rng rng(seed * 77);
        std::vector<uint8_t> out(input.size() + 16);
        const uint16_t* src = coded.symbols.data();
        int32_t srcLen = static_cast<int32_t>(coded.symbols.size());
        size_t produced = 0;
        bool stalled = false;  // a run longer than the piece: offer all the room
        while (srcLen > 0) {
            const int64_t room = static_cast<int64_t>(out.size() - produced);
            // A random piece is at most as large as the room left. Since the decoder will not
            // split a run, a call that wrote nothing is followed by one with all the room; without
            // this, a run longer than the largest piece would keep the loop going forever.
            int32_t dstLen = static_cast<int32_t>(stalled ? room : std::min<int64_t>(rng.piece(6000), room));
            const QorStatus status = qorsDecodeZ1Z2_BZ2_16u8u(&src, &srcLen, out.data() + produced, &dstLen);
            ASSERT_TRUE(status == qorStatusOk || status == qorStatusDstFull) << status;
            stalled = dstLen == 0;
            produced += static_cast<size_t>(dstLen);
        }
        out.resize(produced);
        EXPECT_EQ(out, input) << "seed " << seed;
    }
}

// The coding rule written out plainly: runs as digits, a run whose digits do not
// all fit goes out as the longest prefix the free slots express, and a symbol
// that finds no slot stops the call.
Z1Z2Result plainZ1Z2(const std::vector<uint8_t>& bytes, int32_t capacity) {
    // Starts from an Ok status and empty counters; put keeps the symbols and their counts in step,
    // so the total of freq equals the number of symbols.
    Z1Z2Result r{qorStatusOk, {}, 0, std::vector<uint32_t>(258, 0)};
    const int32_t n = static_cast<int32_t>(bytes.size());
    auto put = [&](uint16_t s) {
        r.symbols.push_back(s);
        ++r.freq[s];
    };
    int32_t i = 0;
    while (i < n) {
        int32_t run = 0;
        while (i + run < n && bytes[static_cast<size_t>(i + run)] == 0) ++run;
        const int32_t free = capacity - static_cast<int32_t>(r.symbols.size());
        int digits = 0;
        // Counts the digits without writing them, since the choice between a whole run and a
        // capped one must be made first. For a run of 5, v goes 5, 2, 0, which is two digits.
        for (uint32_t v = static_cast<uint32_t>(run); v > 0; v = (v - 1) >> 1) ++digits;
        if (digits > free) {
            // The largest run that the free slots can express consists of symbols 1. Three free
            // slots take 2^4 - 2 = 14 zeros. With no free slot the formula gives 2 - 2 = 0, so
            // nothing is consumed and the status still says full.
            for (int k = 0; k < free; ++k) put(1);
            r.consumed = i + ((1 << (free + 1)) - 2);
            r.status = qorStatusDstFull;
            return r;
        }
        // Digits leave lowest first: for 5, (5 - 1) & 1 is 0 and v becomes 2, then (2 - 1) & 1 is
        // 1 and v becomes 0, which gives the symbols 0, 1.
        for (uint32_t v = static_cast<uint32_t>(run); v > 0; v = (v - 1) >> 1) put(static_cast<uint16_t>((v - 1) & 1));
        i += run;
        // Input that ends with its run is complete even if the output is exactly full, so this
        // test must come before the capacity test.
        if (i == n) break;
        if (static_cast<int32_t>(r.symbols.size()) == capacity) {
            r.status = qorStatusDstFull;
            break;
        }
        put(static_cast<uint16_t>(bytes[static_cast<size_t>(i)] + 1));
        ++i;
    }
    r.consumed = i;
    return r;
}

TEST(ZeroRun, EncoderFollowsThePlainRuleAtEveryCapacity) {
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        // Sparse input (single non-zero bytes between runs), dense input
        // (stretches of non-zero bytes across windows, few zeros), and
        // stretches without a zero over many whole 64-byte blocks between
        // long runs.
        Rng rng(seed * 31);
        std::vector<uint8_t> dense(30000), stretches(30000);
        for (uint8_t& b : dense) b = static_cast<uint8_t>(rng.range(0, 9) == 0 ? 0 : rng.range(1, 255));
        // A thousand zeros alternate with two thousand non-zero bytes. The seed shifts the pattern
        // by 100 bytes: with seed 1 the zeros are bytes 0 to 899 and the next non-zero stretch
        // ends at 2899. The value 1 + i % 255 cannot be zero.
        for (size_t i = 0; i < stretches.size(); ++i)
            stretches[i] = static_cast<uint8_t>((i + 100 * seed) / 1000 % 3 == 0 ? 0 : 1 + i % 255);
        for (const std::vector<uint8_t>& input : {mtfLike(30000, seed), dense, stretches}) {
            for (int k = 0; k < 40; ++k) {
                // Half of the capacities are small and stop the encoder early, often inside a run;
                // the others range up to the input size, where the call can also finish.
                const int32_t capacity = static_cast<int32_t>(k < 20 ? rng.range(1, 400) : rng.range(400, 30000));
                const Z1Z2Result got = encodeZ1Z2(input, capacity);
                const Z1Z2Result want = plainZ1Z2(input, capacity);
                ASSERT_EQ(got.status, want.status) << "seed " << seed << " capacity " << capacity;
                ASSERT_EQ(got.consumed, want.consumed) << "seed " << seed << " capacity " << capacity;
                ASSERT_EQ(got.symbols, want.symbols) << "seed " << seed << " capacity " << capacity;
                ASSERT_EQ(got.freq, want.freq) << "seed " << seed << " capacity " << capacity;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Huffman coding

struct EncodeState {
    // The record has a size that depends on the symbol count, so it lives in a plain buffer.
    // 64-bit elements give it 8-byte alignment, which a byte vector would not promise by its type.
    std::vector<uint64_t> storage;
    QorHuffEncodeState* state() { return reinterpret_cast<QorHuffEncodeState*>(storage.data()); }
    explicit EncodeState(int32_t n) {
        uint32_t size = 0;
        EXPECT_EQ(qorsEncodeHuffGetSize_BZ2_16u8u(n, &size), qorStatusOk);
        // The size is in bytes; dividing by 8 and adding 1 covers a remainder. The 7782 bytes for
        // one group become 973 words, or 7784 bytes.
        storage.assign(size / 8 + 1, 0);
    }
};

struct DecodeState {
    // The decoder's counterpart of EncodeState. It is also initialised here with the alphabet
    // size, so a new object is ready for a table section.
    std::vector<uint64_t> storage;
    QorHuffDecodeState* state() { return reinterpret_cast<QorHuffDecodeState*>(storage.data()); }
    DecodeState(int32_t n, int alphaSize) {
        uint32_t size = 0;
        EXPECT_EQ(qorsDecodeHuffGetSize_BZ2_8u16u(n, &size), qorStatusOk);
        storage.assign(size / 8 + 1, 0);
        EXPECT_EQ(qorsDecodeHuffInit_BZ2_8u16u(alphaSize, state()), qorStatusOk);
        // One selector serves 50 symbols, so the count is rounded up: 50 symbols give 1, 51 give
        // 2. The decoder uses this as its limit, and a section that declares more selectors than
        // this is rejected.
        state()->selectorCapacity = static_cast<uint32_t>((n + 49) / 50);
    }
};

struct Coded {
    std::vector<uint8_t> bytes;  // table section followed by the symbols, padded
    // The table count and selectors are copied out of the encoder's record, which is gone once
    // huffEncode returns, so that huffDecode can compare what it unpacked with them.
    int tableCount;
    std::vector<uint8_t> selectors;
};

// Codes `symbols` (end-of-block symbol last) with a leading bit pattern of
// `lead` bits, the way a block header would precede them.
Coded huffEncode(const std::vector<uint16_t>& symbols, int alphaSize, int lead = 0) {
    std::vector<uint32_t> freq(258, 0);
    for (uint16_t s : symbols) ++freq[s];
    const int32_t n = static_cast<int32_t>(symbols.size());
    EncodeState enc(n);
    EXPECT_EQ(qorsEncodeHuffInit_BZ2_16u8u(alphaSize, freq.data(), symbols.data(), n, enc.state()), qorStatusOk);
    Coded c;
    c.tableCount = static_cast<int>(enc.state()->tableCount);
    c.selectors.assign(enc.state()->selectors, enc.state()->selectors + enc.state()->selectorCount);
    // A code has at most 17 bits, so three bytes per symbol are more than enough, and the fixed
    // part leaves room for the tables and selectors.
    c.bytes.assign(static_cast<size_t>(n) * 3 + 100000, 0);
    // Pending bits sit at the top of the word, and bits below them must be clear. With lead 5 the
    // mask is 0xF8000000 and the code becomes 0xA0000000, the bits 10100.
    uint32_t code = lead == 0 ? 0 : 0xA5A5A5A5u & ~(~0u >> lead);
    uint32_t bits = static_cast<uint32_t>(lead);
    int32_t len = static_cast<int32_t>(c.bytes.size());
    EXPECT_EQ(qorsPackHuffContext_BZ2_16u8u(&code, &bits, c.bytes.data(), &len, enc.state()), qorStatusOk);
    size_t pos = static_cast<size_t>(len);
    const uint16_t* src = symbols.data();
    int32_t srcLen = n;
    len = static_cast<int32_t>(c.bytes.size() - pos);
    EXPECT_EQ(qorsEncodeHuff_BZ2_16u8u(&code, &bits, &src, &srcLen, c.bytes.data() + pos, &len, enc.state()),
              qorStatusOk);
    EXPECT_EQ(srcLen, 0);
    pos += static_cast<size_t>(len);
    EXPECT_LE(bits, 32u);
    // Pending bits, then three bytes of padding so that the decoder always has
    // 20 bits after the last code.
    while (bits > 0) {
        // Writes the pending bits from the top, rounding up to whole bytes: 12 bits take two
        // bytes, the second half filled with zeros.
        c.bytes[pos++] = static_cast<uint8_t>(code >> 24);
        code <<= 8;
        bits = bits > 8 ? bits - 8 : 0;
    }
    c.bytes.resize(pos + 3);
    return c;
}

// Decodes what huffEncode wrote; the table section and symbols are fed in
// pieces from `pieces` (0: one call).
std::vector<uint16_t> huffDecode(const Coded& c, int alphaSize, int32_t maxSymbols, int lead, Rng* pieces,
                                 int32_t outPiece = 0) {
    DecodeState dec(maxSymbols, alphaSize);
    uint32_t code = 0;
    int32_t bits = 0;
    const uint8_t* src = c.bytes.data();
    const uint8_t* const end = c.bytes.data() + c.bytes.size();
    // Skip the lead bits the way a caller that read a header would.
    if (lead > 0) {
        // Loads four bytes and shifts the lead out, leaving 32 - lead valid bits at the top. With
        // lead 5 that is 27 bits, so the first table bit comes from the middle of a byte.
        code = static_cast<uint32_t>(src[0]) << 24 | static_cast<uint32_t>(src[1]) << 16 |
               static_cast<uint32_t>(src[2]) << 8 | src[3];
        src += 4;
        code <<= lead;
        bits = 32 - lead;
    }
    QorStatus status = qorStatusSrcIncomplete;
    while (status == qorStatusSrcIncomplete) {
        int32_t avail = static_cast<int32_t>(end - src);
        int32_t len = pieces ? static_cast<int32_t>(std::min<int64_t>(pieces->piece(64), avail)) : avail;
        status = qorsUnpackHuffContext_BZ2_8u16u(&code, &bits, &src, &len, dec.state());
        if (status == qorStatusSrcIncomplete) {
            // Asking for more input is valid only after the offered piece was used up; bytes left
            // behind would mean the decoder stopped early.
            EXPECT_EQ(len, 0);
        }
    }
    EXPECT_EQ(status, qorStatusOk);
    EXPECT_EQ(static_cast<int>(dec.state()->tableCount), c.tableCount);
    EXPECT_EQ(std::vector<uint8_t>(dec.state()->selectors, dec.state()->selectors + dec.state()->selectorCount),
              c.selectors);
    std::vector<uint16_t> out(static_cast<size_t>(maxSymbols) + 1);
    int32_t produced = 0;
    for (;;) {
        int32_t avail = static_cast<int32_t>(end - src);
        int32_t len = pieces ? static_cast<int32_t>(std::min<int64_t>(pieces->piece(4096), avail)) : avail;
        int32_t room = static_cast<int32_t>(out.size()) - produced;
        int32_t dstLen = outPiece > 0 ? std::min(room, outPiece) : room;
        // Input and output limits vary independently, so a call may stop for either reason and the
        // next one continues with new amounts of both. Any other status leaves the loop, which
        // would not end otherwise.
        status = qorsDecodeHuff_BZ2_8u16u(&code, &bits, &src, &len, out.data() + produced, &dstLen, dec.state());
        produced += dstLen;
        if (status == qorStatusOk) break;
        EXPECT_TRUE(status == qorStatusSrcIncomplete || status == qorStatusDstFull) << status;
        if (status != qorStatusSrcIncomplete && status != qorStatusDstFull) break;
    }
    // The decoder stores the end-of-block symbol after the last one but does not count it in
    // dstLen. The extra element brings it back, so the result compares equal to the encoder's full
    // input.
    out.resize(static_cast<size_t>(produced) + 1);  // with the end-of-block symbol
    return out;
}

// Builds a realistic symbol block from zero-run coded bytes. The array has one slot more than
// there are input bytes, and the coding does not lengthen its input, so the coder call cannot run
// out of room.
std::vector<uint16_t> blockSymbols(size_t n, int alphaSize, uint64_t seed) {
    const std::vector<uint8_t> mtf = mtfLike(n, seed);
    std::vector<uint16_t> symbols(mtf.size() + 1);
    std::vector<uint32_t> freq(258, 0);
    const uint8_t* src = mtf.data();
    int32_t srcLen = static_cast<int32_t>(mtf.size());
    int32_t dstLen = static_cast<int32_t>(symbols.size());
    qorsEncodeZ1Z2_BZ2_8u16u(&src, &srcLen, symbols.data(), &dstLen, freq.data());
    symbols.resize(static_cast<size_t>(dstLen));
    // The remainder keeps the values below alphaSize - 1, which is reserved for the end-of-block
    // symbol and so appears just once, at the end. With an alphabet of 3 the block consists of 0
    // and 1, closed by a 2.
    for (auto& s : symbols) s = static_cast<uint16_t>(s % (alphaSize - 1));
    symbols.push_back(static_cast<uint16_t>(alphaSize - 1));
    return symbols;
}

TEST(HuffmanEncoder, SizesAndTableCounts) {
    uint32_t size = 0;
    // One and fifty symbols both make one group and need the same record. The fifty-first starts a
    // second group and adds two bytes.
    const std::pair<int32_t, uint32_t> sizes[] = {{1, 7782}, {50, 7782}, {51, 7784}};
    for (auto [n, expected] : sizes) {
        EXPECT_EQ(qorsEncodeHuffGetSize_BZ2_16u8u(n, &size), qorStatusOk);
        EXPECT_EQ(size, expected);
    }
    EXPECT_EQ(qorsEncodeHuffGetSize_BZ2_16u8u(0, &size), qorStatusBadSize);
    EXPECT_EQ(qorsDecodeHuffGetSize_BZ2_8u16u(51, &size), qorStatusOk);
    EXPECT_EQ(size, 9366u);
    // Pairs on both sides of each threshold: the table count goes from 2 to 3 at 200 symbols, to 4
    // at 600, to 5 at 1200 and to 6 at 2400.
    const std::pair<int32_t, uint32_t> counts[] = {{199, 2},  {200, 3},  {599, 3},  {600, 4},
                                                   {1199, 4}, {1200, 5}, {2399, 5}, {2400, 6}};
    for (auto [n, tables] : counts) {
        const std::vector<uint16_t> symbols = blockSymbols(static_cast<size_t>(n) * 2, 30, 3);
        // The thresholds depend on the exact symbol count, so the block is cut to n first and the
        // frequencies are counted from the cut version, to agree with it.
        std::vector<uint16_t> cut(symbols.begin(), symbols.begin() + n);
        std::vector<uint32_t> freq(258, 0);
        for (uint16_t s : cut) ++freq[s];
        EncodeState enc(n);
        ASSERT_EQ(qorsEncodeHuffInit_BZ2_16u8u(30, freq.data(), cut.data(), n, enc.state()), qorStatusOk);
        EXPECT_EQ(enc.state()->tableCount, tables) << n;
        EXPECT_EQ(enc.state()->selectorCount, static_cast<uint32_t>((n + 49) / 50));
    }
}

// Symbols past the alphabet (the zero-run stage writes none) count as its last
// slot: tables and selectors are those of the same block with 257 in their place.
TEST(HuffmanEncoder, SymbolsPastTheAlphabetCountAsTheLastSlot) {
    std::vector<uint16_t> symbols = blockSymbols(20000, 258, 9);
    const int32_t n = static_cast<int32_t>(symbols.size());
    std::vector<uint16_t> clamped = symbols;
    for (size_t i = 0; i < symbols.size(); i += 7) {
        // Every seventh symbol gets a value from 258 to 1257, far outside the 258 counters. Both
        // encoders receive the frequencies of the clamped block, because counting the raw values
        // would index past the array.
        symbols[i] = static_cast<uint16_t>(258 + i % 1000);
        clamped[i] = 257;
    }
    std::vector<uint32_t> freq(258, 0);
    for (uint16_t s : clamped) ++freq[s];
    EncodeState a(n), b(n);
    ASSERT_EQ(qorsEncodeHuffInit_BZ2_16u8u(258, freq.data(), symbols.data(), n, a.state()), qorStatusOk);
    ASSERT_EQ(qorsEncodeHuffInit_BZ2_16u8u(258, freq.data(), clamped.data(), n, b.state()), qorStatusOk);
    EXPECT_EQ(std::memcmp(a.state()->lengthArray, b.state()->lengthArray, sizeof a.state()->lengthArray), 0);
    EXPECT_EQ(std::vector<uint8_t>(a.state()->selectors, a.state()->selectors + a.state()->selectorCount),
              std::vector<uint8_t>(b.state()->selectors, b.state()->selectors + b.state()->selectorCount));
}

TEST(HuffmanEncoder, TableWithoutSymbolsGetsEqualCodes) {
    // Ten symbols, all 0: the one group picks the table whose initial range holds
    // symbol 0; the other counts nothing and gives its four symbols weight 1 each.
    std::vector<uint16_t> symbols(10, 0);
    std::vector<uint32_t> freq(258, 0);
    freq[0] = 10;
    EncodeState enc(10);
    ASSERT_EQ(qorsEncodeHuffInit_BZ2_16u8u(4, freq.data(), symbols.data(), 10, enc.state()), qorStatusOk);
    // Ten symbols are below 200, so there are two tables, and the single selector names one of
    // them; 1 minus that is the other. Four equal weights give a balanced tree, so its codes are
    // 00, 01, 10 and 11.
    const int unused = 1 - enc.state()->selectors[0];
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(enc.state()->codeLengths[unused * 258 + s], 2);
        EXPECT_EQ(enc.state()->codes[unused * 258 + s], static_cast<uint32_t>(s));
    }
}

TEST(HuffmanEncoder, OutputTooSmallAndNothingToCode) {
    const std::vector<uint16_t> symbols = blockSymbols(5000, 30, 8);
    const int32_t n = static_cast<int32_t>(symbols.size());
    std::vector<uint32_t> freq(258, 0);
    for (uint16_t s : symbols) ++freq[s];
    EncodeState enc(n);
    ASSERT_EQ(qorsEncodeHuffInit_BZ2_16u8u(30, freq.data(), symbols.data(), n, enc.state()), qorStatusOk);
    std::vector<uint8_t> out(8);
    uint32_t code = 0xF0000000u, bits = 12;
    int32_t len = 8;
    // The table section needs far more than 8 bytes: bits were lost.
    EXPECT_EQ(qorsPackHuffContext_BZ2_16u8u(&code, &bits, out.data(), &len, enc.state()), qorStatusDstFull);
    EXPECT_EQ(len, 8);
    // More than 32 pending bits cannot be held in the code word, so a count above 32 is how a
    // caller sees that bits are missing, besides the status.
    EXPECT_GT(bits, 32u);
    code = 0xF0000000u;
    bits = 12;
    len = 8;
    const uint16_t* src = symbols.data();
    int32_t srcLen = n;
    EXPECT_EQ(qorsEncodeHuff_BZ2_16u8u(&code, &bits, &src, &srcLen, out.data(), &len, enc.state()), qorStatusDstFull);
    // The coder takes the symbols even when their codes no longer fit. A caller therefore cannot
    // enlarge the buffer and carry on from here; it has to code the block again.
    EXPECT_EQ(srcLen, 0);
    // No symbols: not even the pending byte is written.
    code = 0xF0000000u;
    bits = 12;
    len = 8;
    srcLen = 0;
    EXPECT_EQ(qorsEncodeHuff_BZ2_16u8u(&code, &bits, &src, &srcLen, out.data(), &len, enc.state()), qorStatusOk);
    // Pending bytes leave just before a code is added, so without a code the complete byte among
    // these 12 bits stays in the accumulator.
    EXPECT_EQ(len, 0);
    EXPECT_EQ(bits, 12u);
}

// The symbol coder against the rule written out bit by bit: before each code,
// the complete pending bytes leave as far as the output allows; bits beyond 64
// pending are lost and more than 32 left pending is reported. Capacities from
// a few bytes to more than the whole output, around the pieces the coder
// gathers its bytes in, with pending bits on entry and symbols past the
// alphabet; bytes past the ones reported stay as they were.
TEST(HuffmanEncoder, CodingFollowsTheBytewiseRuleAtEveryCapacity) {
    std::vector<uint16_t> symbols = blockSymbols(60000, 200, 12);
    // Scatters values from 300 to 306 through the block. The counts and the reference rule below
    // both map them to slot 257.
    for (size_t i = 5; i < symbols.size(); i += 97) symbols[i] = static_cast<uint16_t>(300 + i % 7);
    const int32_t n = static_cast<int32_t>(symbols.size());
    std::vector<uint32_t> freq(258, 0);
    for (uint16_t s : symbols) ++freq[std::min<uint16_t>(s, 257)];
    EncodeState enc(n);
    ASSERT_EQ(qorsEncodeHuffInit_BZ2_16u8u(200, freq.data(), symbols.data(), n, enc.state()), qorStatusOk);
    const QorHuffEncodeState& st = *enc.state();

    struct Result {
        QorStatus status;
        std::vector<uint8_t> out;  // the whole buffer, written or not
        int32_t written;
        uint32_t code, bits;
    };
    auto rule = [&](int32_t count, uint32_t code, uint32_t bits, int32_t capacity) {
        // Sixteen bytes beyond the capacity carry the filler 0x5A, so comparing the whole buffers
        // also finds writes past the reported end.
        Result r{qorStatusOk, std::vector<uint8_t>(static_cast<size_t>(capacity) + 16, 0x5A), 0, 0, 0};
        // Keeps only the top bits that are declared pending and moves them to the top of a 64-bit
        // accumulator. A count of 32 is treated apart because shifting a 32-bit value by 32 is
        // undefined.
        uint64_t acc = static_cast<uint64_t>(code & (bits >= 32 ? ~0u : ~(~0u >> bits))) << 32;
        uint64_t pending = bits;
        for (int32_t i = 0; i < count; ++i) {
            // With 12 bits pending, one byte leaves and 4 bits stay. Once the output is full
            // nothing leaves any more, and the pending count grows with the following codes.
            while (pending >= 8 && r.written < capacity) {
                r.out[static_cast<size_t>(r.written++)] = static_cast<uint8_t>(acc >> 56);
                acc <<= 8;
                pending -= 8;
            }
            // A selector covers 50 symbols, so symbol 49 uses the first and symbol 50 the second;
            // later symbols than the selectors cover keep using the last one.
            const uint32_t table = st.selectors[std::min<uint32_t>(static_cast<uint32_t>(i / 50), st.selectorCount - 1)];
            const int slot = std::min<int>(symbols[static_cast<size_t>(i)], 257);
            const int length = st.codeLengths[table * 258 + slot];
            if (length > 0 && pending + length <= 64)
                acc |= static_cast<uint64_t>(st.codes[table * 258 + slot]) << (64 - pending - length);
            // The length is added even if the code above was dropped, so the count shows how many
            // bits were due, not how many are held.
            pending += static_cast<uint64_t>(length);
        }
        r.code = static_cast<uint32_t>(acc >> 32);
        r.bits = static_cast<uint32_t>(std::min<uint64_t>(pending, 0xFFFFFFFFu));
        r.status = pending > 32 ? qorStatusDstFull : qorStatusOk;
        return r;
    };
    // Runs the real coder on the same entry state. The written field goes in as the capacity and
    // comes back as the byte count; code and bits are updated in place.
    auto coder = [&](int32_t count, uint32_t code, uint32_t bits, int32_t capacity) {
        Result r{qorStatusOk, std::vector<uint8_t>(static_cast<size_t>(capacity) + 16, 0x5A), capacity, code, bits};
        const uint16_t* src = symbols.data();
        int32_t srcLen = count;
        r.status = qorsEncodeHuff_BZ2_16u8u(&r.code, &r.bits, &src, &srcLen, r.out.data(), &r.written, enc.state());
        EXPECT_EQ(srcLen, 0);
        return r;
    };
    // Symbol counts lie around the group border at 50 and cover very short inputs. Capacities lie
    // around 8 and 4096 bytes, where a coder that gathers bytes in larger pieces changes its
    // behaviour.
    for (int32_t count : {1, 2, 3, 4, 50, 51, 53, 1000, n})
        for (uint32_t bits : {0u, 5u, 12u, 32u})
            for (int32_t capacity : {1, 7, 8, 9, 16, 100, 4095, 4096, 4097, 4104, 4105, 9000, 30000, 60000}) {
                // The entry word has bits set below the declared count, for example 27 undeclared
                // ones with 5 pending. The rule masks them off, so the coder must also keep them
                // out of its output.
                const Result want = rule(count, 0xC3A5F00Fu, bits, capacity);
                const Result got = coder(count, 0xC3A5F00Fu, bits, capacity);
                const auto where = testing::Message() << count << " symbols, " << bits << " bits, capacity " << capacity;
                ASSERT_EQ(got.status, want.status) << where;
                ASSERT_EQ(got.written, want.written) << where;
                ASSERT_EQ(got.out, want.out) << where;
                ASSERT_EQ(got.bits, want.bits) << where;
                ASSERT_EQ(got.code, want.code) << where;
            }
}

TEST(HuffmanEncoder, SkewedCountsStayWithin17BitsAndComplete) {
    // Fibonacci-like counts give the deepest trees: 26 levels before limiting.
    std::vector<uint16_t> symbols;
    uint32_t a = 1, b = 1;
    const int alphaSize = 28;
    // Symbol s occurs as often as the Fibonacci number at its place: 1, 1, 2, 3, 5 and so on. With
    // the end-of-block symbol this makes 514,229 symbols.
    for (int s = 0; s < alphaSize - 1; ++s) {
        symbols.insert(symbols.end(), a, static_cast<uint16_t>(s));
        const uint32_t next = a + b;
        a = b;
        b = next;
    }
    Rng rng(5);
    // Shuffling mixes the symbols across the groups; in sorted order a group would hold mostly one
    // symbol and the tables would not see the skewed counts. The end-of-block symbol is added
    // afterwards because it has to stay last.
    std::shuffle(symbols.begin(), symbols.end(), rng.engine());
    symbols.push_back(alphaSize - 1);
    std::vector<uint32_t> freq(258, 0);
    for (uint16_t s : symbols) ++freq[s];
    const int32_t n = static_cast<int32_t>(symbols.size());
    EncodeState enc(n);
    ASSERT_EQ(qorsEncodeHuffInit_BZ2_16u8u(alphaSize, freq.data(), symbols.data(), n, enc.state()), qorStatusOk);
    for (uint32_t t = 0; t < enc.state()->tableCount; ++t) {
        uint64_t kraft = 0;  // in units of 2^-17
        int longest = 0;
        for (int s = 0; s < alphaSize; ++s) {
            const int l = enc.state()->codeLengths[t * 258 + s];
            ASSERT_GE(l, 1);
            ASSERT_LE(l, 17);
            longest = std::max(longest, l);
            // A code of length l uses 2^(17 - l) units of the code space, so length 1 takes 65,536
            // and length 17 takes 1. A sum of exactly 2^17 means that the codes neither overlap
            // nor leave a pattern unused.
            kraft += uint64_t{1} << (17 - l);
        }
        EXPECT_EQ(kraft, uint64_t{1} << 17) << "table " << t;
    }
    // The stream decodes back.
    const Coded c = huffEncode(symbols, alphaSize);
    EXPECT_EQ(huffDecode(c, alphaSize, n, 0, nullptr), symbols);
}

TEST(HuffmanCoder, RoundTripWholeAndInPieces) {
    const int alphabets[] = {3, 20, 258};
    const size_t sizes[] = {1, 49, 120, 3000, 200000};
    for (int alphaSize : alphabets) {
        for (size_t size : sizes) {
            const std::vector<uint16_t> symbols = blockSymbols(size, alphaSize, size + alphaSize);
            const int32_t n = static_cast<int32_t>(symbols.size());
            // The lead shifts the section against the byte grid, so tables and codes are read at
            // other bit offsets than the aligned ones.
            for (int lead : {0, 5, 13}) {
                const Coded c = huffEncode(symbols, alphaSize, lead);
                EXPECT_EQ(huffDecode(c, alphaSize, n, lead, nullptr), symbols) << alphaSize << " " << size;
                Rng pieces(size * 31 + static_cast<uint64_t>(lead));
                // The output piece depends on the size, for example 2 symbols per call for size 1
                // and 91 for size 3000, so calls also end in the middle of a group of 50.
                EXPECT_EQ(huffDecode(c, alphaSize, n, lead, &pieces, 1 + static_cast<int32_t>(size % 97)), symbols)
                    << alphaSize << " " << size << " in pieces";
            }
        }
    }
}

TEST(HuffmanDecoder, TableSectionOneBytePerCall) {
    const std::vector<uint16_t> symbols = blockSymbols(50000, 60, 9);
    const int32_t n = static_cast<int32_t>(symbols.size());
    const Coded c = huffEncode(symbols, 60);
    // Two records receive the same section, one in a single call and one byte by byte, and must
    // end up with the same tables and selectors.
    DecodeState whole(n, 60), bytewise(n, 60);
    uint32_t code = 0;
    int32_t bits = 0;
    const uint8_t* src = c.bytes.data();
    int32_t len = static_cast<int32_t>(c.bytes.size());
    ASSERT_EQ(qorsUnpackHuffContext_BZ2_8u16u(&code, &bits, &src, &len, whole.state()), qorStatusOk);
    const size_t taken = static_cast<size_t>(src - c.bytes.data());
    const uint32_t wholeCode = code;
    const int32_t wholeBits = bits;

    code = 0;
    bits = 0;
    src = c.bytes.data();
    QorStatus status;
    size_t calls = 0;
    do {
        int32_t one = 1;
        status = qorsUnpackHuffContext_BZ2_8u16u(&code, &bits, &src, &one, bytewise.state());
        ++calls;
        if (status == qorStatusSrcIncomplete) {
            EXPECT_EQ(one, 0);
        }
    } while (status == qorStatusSrcIncomplete);
    ASSERT_EQ(status, qorStatusOk);
    // Every byte but those still pending in the accumulator was needed.
    EXPECT_EQ(static_cast<size_t>(src - c.bytes.data()), calls);
    // The two ways may hold different numbers of pending bits. Bytes taken times 8, minus the
    // pending bits, is the true end of the section and does not depend on that.
    EXPECT_EQ(static_cast<uint64_t>(src - c.bytes.data()) * 8 - static_cast<uint64_t>(bits),
              static_cast<uint64_t>(taken) * 8 - static_cast<uint64_t>(wholeBits));
    EXPECT_EQ(code >> (32 - std::min(bits, wholeBits)) << 1, wholeCode >> (32 - std::min(bits, wholeBits)) << 1);
    // The compared range runs from currentLengthArray through the first six bytes of
    // longLevelArray. The fields before it are left out, and the selectors are compared separately
    // up to their count.
    const size_t fixed = offsetof(QorHuffDecodeState, longLevelArray) + 6;
    const size_t compare = fixed - offsetof(QorHuffDecodeState, currentLengthArray);
    EXPECT_EQ(std::memcmp(&whole.state()->currentLengthArray, &bytewise.state()->currentLengthArray, compare), 0);
    EXPECT_EQ(std::memcmp(whole.state()->selectors, bytewise.state()->selectors, whole.state()->selectorCount), 0);
}

// A table section written bit by bit.
struct BitString {
    std::vector<uint8_t> bytes;
    int count = 0;
    // Appends the low n bits of value, highest first, and opens a zero byte after every eight
    // bits. As the first entry, put(2, 3) writes 010 and gives the byte 0x40.
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (count % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (count % 8));
            ++count;
        }
    }
};

// Feeds a handmade section to a fresh decoder. The default of 5000 symbols allows 100 selectors,
// which is why the case with 101 must fail.
QorStatus unpack(const BitString& section, int alphaSize, int32_t maxSymbols = 5000) {
    DecodeState dec(maxSymbols, alphaSize);
    uint32_t code = 0;
    int32_t bits = 0;
    std::vector<uint8_t> bytes = section.bytes;
    // Eight zero bytes follow the section, so a bad value is judged as such and the decoder does
    // not stop earlier to ask for more input.
    bytes.resize(bytes.size() + 8, 0);
    const uint8_t* src = bytes.data();
    int32_t len = static_cast<int32_t>(bytes.size());
    const QorStatus status = qorsUnpackHuffContext_BZ2_8u16u(&code, &bits, &src, &len, dec.state());
    if (status == qorStatusBadStream) {
        // A rejected section must leave the caller at the position where it began, with no bits
        // taken and the record back at its first stage.
        EXPECT_EQ(src, bytes.data());
        EXPECT_EQ(bits, 0);
        EXPECT_EQ(dec.state()->stage, 0u);
    }
    return status;
}

TEST(HuffmanDecoder, InvalidTableSections) {
    struct Case {
        const char* what;
        int tables, selectors;
        std::vector<std::pair<uint32_t, int>> rest;  // further (value, bits)
        QorStatus expected;
    };
    // Alphabet of 3: each table is a 5-bit start and three closing adjustments.
    const std::vector<std::pair<uint32_t, int>> twoTables = {{0, 1}, {2, 5}, {0, 1}, {0, 1}, {0, 1},
                                                             {2, 5}, {0, 1}, {0, 1}, {0, 1}};
    // In the cases, 0 closes a symbol, 10 lengthens its code by one and 11 shortens it. 0xB is
    // 1011, up then down, and 0xE is 1110, down then up; both are refused although the length ends
    // where it started. The selector 110 means the third table, and there are two.
    const Case cases[] = {
        {"valid", 2, 1, twoTables, qorStatusOk},
        {"one table", 1, 1, twoTables, qorStatusBadStream},
        {"seven tables", 7, 1, twoTables, qorStatusBadStream},
        {"no selectors", 2, 0, twoTables, qorStatusBadStream},
        {"more selectors than the record holds", 2, 101, twoTables, qorStatusBadStream},
        {"selector not below the table count", 2, 1, {{6, 3}}, qorStatusBadStream},
        {"start length 0", 2, 1, {{0, 1}, {0, 5}}, qorStatusBadStream},
        {"start length 21", 2, 1, {{0, 1}, {21, 5}}, qorStatusBadStream},
        {"longer then shorter", 2, 1, {{0, 1}, {2, 5}, {0, 1}, {0xB, 4}}, qorStatusBadStream},
        {"shorter then longer", 2, 1, {{0, 1}, {2, 5}, {0, 1}, {0xE, 4}}, qorStatusBadStream},
        {"shorter than 1", 2, 1, {{0, 1}, {1, 5}, {0, 1}, {3, 2}}, qorStatusBadStream},
        {"longer than 20", 2, 1, {{0, 1}, {20, 5}, {0, 1}, {2, 2}}, qorStatusBadStream},
    };
    for (const Case& c : cases) {
        BitString s;
        s.put(static_cast<uint32_t>(c.tables), 3);
        s.put(static_cast<uint32_t>(c.selectors), 15);
        for (auto [value, bits] : c.rest) s.put(value, bits);
        EXPECT_EQ(unpack(s, 3), c.expected) << c.what;
    }
}

TEST(HuffmanDecoder, StatusesOfDecoding) {
    const std::vector<uint16_t> symbols = blockSymbols(3000, 40, 4);
    const int32_t n = static_cast<int32_t>(symbols.size());
    const Coded c = huffEncode(symbols, 40);
    DecodeState dec(n, 40);
    uint32_t code = 0;
    int32_t bits = 0;
    const uint8_t* src = c.bytes.data();
    int32_t len = static_cast<int32_t>(c.bytes.size());
    std::vector<uint16_t> out(static_cast<size_t>(n));
    int32_t dstLen = 10;
    // Not unpacked yet.
    EXPECT_EQ(qorsDecodeHuff_BZ2_8u16u(&code, &bits, &src, &len, out.data(), &dstLen, dec.state()),
              qorStatusBadData);
    ASSERT_EQ(qorsUnpackHuffContext_BZ2_8u16u(&code, &bits, &src, &len, dec.state()), qorStatusOk);
    dstLen = 10;
    EXPECT_EQ(qorsDecodeHuff_BZ2_8u16u(&code, &bits, &src, &len, out.data(), &dstLen, dec.state()),
              qorStatusDstFull);
    EXPECT_EQ(dstLen, 10);
    // Ten symbols into a group of 50, the record remembers the place, so the next call keeps the
    // same table for the remaining 40.
    EXPECT_EQ(dec.state()->groupFill, 10u);
    dstLen = static_cast<int32_t>(out.size()) - 10;
    EXPECT_EQ(qorsDecodeHuff_BZ2_8u16u(&code, &bits, &src, &len, out.data() + 10, &dstLen, dec.state()),
              qorStatusOk);
    // The count leaves out the end-of-block symbol, yet the comparison of the whole vector shows
    // that it was stored in the last slot.
    EXPECT_EQ(dstLen + 10, n - 1);
    EXPECT_EQ(out, symbols);
    // Finishing a block clears the selector count in the record.
    EXPECT_EQ(dec.state()->selectorCount, 0u);

    // Input cut short: 32 with everything taken.
    DecodeState again(n, 40);
    code = 0;
    bits = 0;
    src = c.bytes.data();
    len = static_cast<int32_t>(c.bytes.size());
    ASSERT_EQ(qorsUnpackHuffContext_BZ2_8u16u(&code, &bits, &src, &len, again.state()), qorStatusOk);
    // Twenty bytes end long before the block does. The decoder takes them all, and fewer than 20
    // bits may stay pending, because 20 bits are enough for the longest code the format allows.
    len = 20;
    dstLen = static_cast<int32_t>(out.size());
    EXPECT_EQ(qorsDecodeHuff_BZ2_8u16u(&code, &bits, &src, &len, out.data(), &dstLen, again.state()),
              qorStatusSrcIncomplete);
    EXPECT_EQ(len, 0);
    EXPECT_LT(bits, 20);

    // A stage outside 0..2.
    again.state()->stage = 3;
    len = 10;
    EXPECT_EQ(qorsUnpackHuffContext_BZ2_8u16u(&code, &bits, &src, &len, again.state()), qorStatusBadData);
}

TEST(HuffmanDecoder, DecodingPastTheLastGroupStops) {
    // A section that declares one selector, followed by codes for 60 symbols
    // none of which is the end of the block.
    BitString s;
    // The section declares two tables, one selector and the selector value 0. The record is made
    // for 50 symbols, so one selector is also the most it accepts.
    s.put(2, 3);
    s.put(1, 15);
    s.put(0, 1);
    for (int t = 0; t < 2; ++t) {
        s.put(2, 5);  // three 2-bit codes (incomplete: 11 is not covered)
        s.put(0, 3);
    }
    // The bits 00 are symbol 0, sixty times. The selector pays for 50 of them, so decoding must
    // stop there with 50 symbols written. The 32 zero bits that follow rule out lack of input as
    // the cause.
    for (int i = 0; i < 60; ++i) s.put(0, 2);
    s.put(0, 32);
    DecodeState dec(50, 3);
    uint32_t code = 0;
    int32_t bits = 0;
    const uint8_t* src = s.bytes.data();
    int32_t len = static_cast<int32_t>(s.bytes.size());
    ASSERT_EQ(qorsUnpackHuffContext_BZ2_8u16u(&code, &bits, &src, &len, dec.state()), qorStatusOk);
    std::vector<uint16_t> out(100);
    int32_t dstLen = 100;
    EXPECT_EQ(qorsDecodeHuff_BZ2_8u16u(&code, &bits, &src, &len, out.data(), &dstLen, dec.state()),
              qorStatusBadData);
    EXPECT_EQ(dstLen, 50);

    // The pattern 11 of that incomplete table decodes to nothing.
    BitString u;
    u.put(2, 3);
    u.put(1, 15);
    u.put(0, 1);
    for (int t = 0; t < 2; ++t) {
        u.put(2, 5);
        u.put(0, 3);
    }
    // First 00, a valid symbol 0, then 11, for which the table has no code. The good symbol is
    // delivered and counted before the error is reported.
    u.put(0, 2);
    u.put(3, 2);
    u.put(0, 32);
    DecodeState dec2(50, 3);
    code = 0;
    bits = 0;
    src = u.bytes.data();
    len = static_cast<int32_t>(u.bytes.size());
    ASSERT_EQ(qorsUnpackHuffContext_BZ2_8u16u(&code, &bits, &src, &len, dec2.state()), qorStatusOk);
    dstLen = 100;
    EXPECT_EQ(qorsDecodeHuff_BZ2_8u16u(&code, &bits, &src, &len, out.data(), &dstLen, dec2.state()),
              qorStatusBadData);
    EXPECT_EQ(dstLen, 1);
}

// ---------------------------------------------------------------------------
// Block decode

TEST(BlockDecode, SmallBlockAndChecks) {
    uint32_t size = 0;
    // The work buffer takes four bytes per block byte, so 16,777,215 gives 67,108,860. One more
    // byte reaches 2^24 and is refused.
    EXPECT_EQ(qorsDecodeBlockGetSize_BZ2_8u(16777215, &size), qorStatusOk);
    EXPECT_EQ(size, 67108860u);
    EXPECT_EQ(qorsDecodeBlockGetSize_BZ2_8u(16777216, &size), qorStatusBadSize);

    uint8_t inUse[256] = {};
    inUse[65] = inUse[66] = 1;
    // Symbol 2 is rank 1. From the list 65, 66 the first one picks 66 and moves it to the front;
    // the second then picks 65. The transformed block 66, 65 with index 0 turns back into 65, 66.
    const uint16_t symbols[] = {2, 2};
    uint8_t out[8] = {};
    std::vector<uint8_t> buffer(4 * 8 + 1);
    int32_t len = 8;
    // An unaligned work buffer is fine.
    EXPECT_EQ(qorsDecodeBlock_BZ2_16u8u(symbols, 2, out, &len, 0, 2, inUse, buffer.data() + 1), qorStatusOk);
    ASSERT_EQ(len, 2);
    EXPECT_EQ(out[0], 65);
    EXPECT_EQ(out[1], 66);

    len = 8;
    // The dictionary size must match the number of marked bytes: 3 against two marks is bad data,
    // while 257 below is out of range and a size error. An index equal to the capacity of 8 is
    // likewise a size error.
    EXPECT_EQ(qorsDecodeBlock_BZ2_16u8u(symbols, 2, out, &len, 0, 3, inUse, buffer.data()), qorStatusBadData);
    len = 8;
    EXPECT_EQ(qorsDecodeBlock_BZ2_16u8u(symbols, 2, out, &len, 8, 2, inUse, buffer.data()), qorStatusBadSize);
    len = 8;
    EXPECT_EQ(qorsDecodeBlock_BZ2_16u8u(symbols, 2, out, &len, 0, 257, inUse, buffer.data()), qorStatusBadSize);
    len = 8;
    EXPECT_EQ(qorsDecodeBlock_BZ2_16u8u(symbols, 0, out, &len, 0, 2, inUse, buffer.data()), qorStatusBadSize);
    // A primary index below the capacity but past the two decoded bytes.
    len = 8;
    // The index can be checked against the real length only after the symbols are decoded, so the
    // length of 2 is reported, but the filler shows that no output was written.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(qorsDecodeBlock_BZ2_16u8u(symbols, 2, out, &len, 2, 2, inUse, buffer.data()), qorStatusBadData);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(out[0], 0xEE);
    // Symbols describing more bytes than the capacity: a run of 6 into 4.
    const uint16_t longRun[] = {1, 1, 2};
    len = 4;
    EXPECT_EQ(qorsDecodeBlock_BZ2_16u8u(longRun, 3, out, &len, 0, 2, inUse, buffer.data()), qorStatusBadData);
    EXPECT_EQ(len, 0);
    const uint16_t tooMany[] = {2, 2, 2, 2, 2};
    len = 4;
    EXPECT_EQ(qorsDecodeBlock_BZ2_16u8u(tooMany, 5, out, &len, 0, 2, inUse, buffer.data()), qorStatusBadData);
    EXPECT_EQ(len, 4);
}

// Large blocks take the piecewise walk; symbols drawn at random (links in several
// cycles, as damaged data gives) must still decode exactly as the separate stages do.
TEST(BlockDecode, LargeRandomBlocksMatchTheSeparateStages) {
    uint8_t inUse[256] = {};
    // Every fifth value from 0 to 255 is marked, which makes the 52 that dictSize states.
    for (int c = 0; c < 256; c += 5) inUse[c] = 1;
    const uint32_t dictSize = 52;
    for (int32_t count : {70000, 400000}) {
        Rng rng(static_cast<uint64_t>(count));
        std::vector<uint16_t> symbols(static_cast<size_t>(count));
        // The values go up to dictSize itself: 0 and 1 are run digits, and 2 to 52 stand for ranks
        // 1 to 51. A rank outside the dictionary therefore cannot occur.
        for (auto& s : symbols) s = static_cast<uint16_t>(rng.range(0, dictSize));
        const int32_t capacity = 3 * count;
        std::vector<uint8_t> ranks(static_cast<size_t>(capacity));
        const uint16_t* src = symbols.data();
        int32_t srcLen = count, length = capacity;
        // The reference result goes through four stages in this order: zero runs, move-to-front,
        // dictionary expansion and the inverse transform. The middle two work in place on ranks,
        // and the length found by the first serves the others.
        ASSERT_EQ(qorsDecodeZ1Z2_BZ2_16u8u(&src, &srcLen, ranks.data(), &length), qorStatusOk);
        QorMtfState mtf;
        ASSERT_EQ(qorsMTFInit_8u(&mtf), qorStatusOk);
        ASSERT_EQ(qorsMTFInv_8u(ranks.data(), ranks.data(), length, &mtf), qorStatusOk);
        ASSERT_EQ(qorsExpandDictionary_8u_I(inUse, ranks.data(), static_cast<uint32_t>(length), dictSize),
                  qorStatusOk);
        const int32_t index = length / 2;
        std::vector<uint8_t> expected(static_cast<size_t>(length));
        std::vector<uint8_t> inverseWork(4 * static_cast<size_t>(length) + 1024);
        ASSERT_EQ(qorsBWTInv_8u(ranks.data(), expected.data(), length, index, inverseWork.data()), qorStatusOk);

        std::vector<uint8_t> out(static_cast<size_t>(capacity)), work(4 * static_cast<size_t>(capacity));
        int32_t outLen = capacity;
        // The one-pass call starts from the symbols again and gets the capacity, not the decoded
        // length, so it has to find the length on its own.
        ASSERT_EQ(qorsDecodeBlock_BZ2_16u8u(symbols.data(), count, out.data(), &outLen, index, dictSize, inUse,
                                            work.data()),
                  qorStatusOk);
        ASSERT_EQ(outLen, length);
        out.resize(static_cast<size_t>(outLen));
        EXPECT_EQ(out, expected) << count;
    }
}

// ---------------------------------------------------------------------------
// Blocks written by libbz2

// MSB-first reader over a .bz2 file with the library's accumulator convention.
struct HeaderReader {
    // Valid bits are held at the top of code and count says how many there are. This matches the
    // decoder functions, so a caller can hand code, count and p straight to them.
    const uint8_t* p;
    const uint8_t* end;
    uint32_t code = 0;
    int32_t count = 0;
    // Bytes are added below the valid bits while fewer than n are there. With n up to 24 the count
    // is at most 23 at that point, so the shift stays positive. Past the end, zeros are supplied
    // and p still moves on.
    uint32_t get(int n) {  // n <= 24
        while (count < n) {
            code |= static_cast<uint32_t>(p < end ? *p : 0) << (24 - count);
            ++p;
            count += 8;
        }
        const uint32_t v = code >> (32 - n);
        code <<= n;
        count -= n;
        return v;
    }
};

// The bytes before the first run-length stage, the way the format restores them.
std::vector<uint8_t> undoRunLengths(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    int run = 0, last = -1;
    for (size_t i = 0; i < in.size();) {
        const uint8_t b = in[i++];
        out.push_back(b);
        run = b == last ? run + 1 : 1;
        last = b;
        // After four equal bytes the next one is a count of further copies, so 9 9 9 9 1 gives
        // five 9s and 9 9 9 9 0 gives four.
        if (run == 4 && i < in.size()) {
            out.insert(out.end(), in[i++], b);
            // The count ends the run, so an equal byte after it starts again at 1. Without this
            // reset, a run of 300 stored as 255 and 45 would have its second part misread.
            run = 0;
            last = -1;
        }
    }
    return out;
}

// Decodes the first block of a libbz2 stream with our stages, either with the
// table section in one call or one byte per call; returns the block's bytes
// before the run-length stage is undone and checks the block CRC.
std::vector<uint8_t> firstBlock(const std::vector<uint8_t>& bz2, bool bytewise) {
    // Starts after the four bytes of file header. The 48-bit block magic is read in two halves
    // because get delivers at most 24 bits at once.
    HeaderReader r{bz2.data() + 4, bz2.data() + bz2.size()};
    EXPECT_EQ(r.get(24), 0x314159u);
    EXPECT_EQ(r.get(24), 0x265359u);
    const uint32_t crc = r.get(16) << 16 | r.get(16);
    EXPECT_EQ(r.get(1), 0u);
    const int32_t origPtr = static_cast<int32_t>(r.get(24));
    uint8_t inUse[256] = {};
    // The first 16 bits say which ranges of 16 byte values occur, and just those have a detail
    // word. Byte 65 is in range 4, at position 1 of its word.
    const uint32_t ranges = r.get(16);
    for (int i = 0; i < 16; ++i) {
        if (!(ranges & (0x8000u >> i))) continue;
        const uint32_t bits = r.get(16);
        for (int j = 0; j < 16; ++j) inUse[i * 16 + j] = (bits >> (15 - j)) & 1;
    }
    uint32_t dictSize = 0;
    for (uint8_t u : inUse) dictSize += u;
    // Two run digits, one symbol for each rank from 1 to dictSize - 1, and the end-of-block symbol
    // add up to dictSize + 2. Rank 0 has no symbol of its own, as the digits express it.
    const int alphaSize = static_cast<int>(dictSize) + 2;
    const int32_t maxSymbols = 900001;
    DecodeState dec(maxSymbols, alphaSize);
    // The table section begins in the middle of a byte, so the bits the reader has already loaded
    // are passed on together with its position; starting again from a byte border would lose them.
    uint32_t code = r.code;
    int32_t bits = r.count;
    const uint8_t* src = r.p;
    const uint8_t* const end = bz2.data() + bz2.size();
    QorStatus status;
    do {
        int32_t len = bytewise ? 1 : static_cast<int32_t>(end - src);
        status = qorsUnpackHuffContext_BZ2_8u16u(&code, &bits, &src, &len, dec.state());
    } while (status == qorStatusSrcIncomplete);
    EXPECT_EQ(status, qorStatusOk);
    std::vector<uint16_t> symbols(static_cast<size_t>(maxSymbols) + 1);
    int32_t len = static_cast<int32_t>(end - src);
    int32_t dstLen = static_cast<int32_t>(symbols.size());
    EXPECT_EQ(qorsDecodeHuff_BZ2_8u16u(&code, &bits, &src, &len, symbols.data(), &dstLen, dec.state()), qorStatusOk);
    // The end-of-block symbol lies just behind the counted symbols, and dstLen without it is what
    // the block decode expects.
    EXPECT_EQ(symbols[static_cast<size_t>(dstLen)], alphaSize - 1);

    // 900,000 bytes is the block size at level 9, so the buffers hold a first block of whatever
    // level the caller used.
    std::vector<uint8_t> block(900000);
    std::vector<uint8_t> work(4 * block.size());
    int32_t blockLen = static_cast<int32_t>(block.size());
    EXPECT_EQ(qorsDecodeBlock_BZ2_16u8u(symbols.data(), dstLen, block.data(), &blockLen, origPtr, dictSize, inUse,
                                        work.data()),
              qorStatusOk);
    block.resize(static_cast<size_t>(std::max(blockLen, 0)));
    const std::vector<uint8_t> original = undoRunLengths(block);
    // The stored CRC covers the data before the first run-length stage, so it is computed after
    // the runs are expanded. The expanded bytes are also what is returned, and callers compare
    // them with the start of their sample.
    uint32_t ours = 0;
    qorsCRC32_BZ2_8u(original.data(), static_cast<int32_t>(original.size()), &ours);
    EXPECT_EQ(ours, crc);
    return original;
}

TEST(PeerBlocks, Libbz2BlocksDecodeStageByStage) {
    std::vector<qorzp::test::Sample> samples = qorzp::test::corpus();
    samples.push_back({"runs", qorzp::test::runs(300000, 2)});
    samples.push_back({"random", qorzp::test::randomBytes(100000, 3)});
    samples.push_back({"one byte", {42}});
    samples.push_back({"all values", {}});
    // 7 is odd, so each round of 256 steps visits all byte values once, and the sample holds every
    // value three times.
    for (int i = 0; i < 256 * 3; ++i) samples.back().bytes.push_back(static_cast<uint8_t>(i * 7));
    int level = 1;
    for (const auto& sample : samples) {
        // An empty stream has no block, only the end marker, so firstBlock would find the wrong
        // magic.
        if (sample.bytes.empty()) continue;
        // The first block holds up to 100k * level bytes after the run-length stage.
        std::vector<uint8_t> bz2(sample.bytes.size() + sample.bytes.size() / 50 + 1000);
        unsigned int size = static_cast<unsigned int>(bz2.size());
        ASSERT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(bz2.data()), &size,
                                           const_cast<char*>(reinterpret_cast<const char*>(sample.bytes.data())),
                                           static_cast<unsigned int>(sample.bytes.size()), level, 0, 0),
                  BZ_OK);
        bz2.resize(size);
        const std::vector<uint8_t> whole = firstBlock(bz2, false);
        ASSERT_FALSE(whole.empty()) << sample.name;
        // A long sample continues in further blocks, so the result is compared as a prefix. The
        // check above keeps an empty result from passing as a trivial match.
        EXPECT_TRUE(std::equal(whole.begin(), whole.end(), sample.bytes.begin())) << sample.name;
        if (sample.bytes.size() < 400000) {
            // Feeding the tables one byte per call must give the same block. Samples of 400,000
            // bytes or more are decoded just the first way.
            EXPECT_EQ(firstBlock(bz2, true), whole) << sample.name;
        }
        level = level % 9 + 1;
    }
}

}  // namespace
