/*
 * Drives the streaming codec over whole buffers and converts between token lists and packed bits.
 * encode and decode each initialise a fresh Record, then repeat the codec call with the pointers
 * and lengths it advanced, checking after each call that the status agrees with what was consumed
 * and produced. With an Rng the same loops offer random amounts of input and output space.
 * writeTokens and readTokens share one bit layout but never call the codec, so they serve as an
 * independent view of the format.
 */
#include "lzss_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qorzp::test::lzss {

Record::Record() {
    int32_t size = 0;
    EXPECT_EQ(qorsLZSSGetSize_8u(&size), qorStatusOk);
    // aligned_alloc wants a size that is a multiple of the alignment: 327744 is 5121 * 64. The
    // memory is not cleared, so an Init call must come before any coding.
    bytes = static_cast<uint8_t*>(std::aligned_alloc(64, static_cast<size_t>(size)));
}

Record::~Record() { std::free(bytes); }

// GoogleTest finds this by argument-dependent lookup and uses it to print tokens in failed
// comparisons. Values are integers, so 'x' shows as 120.
void PrintTo(const Token& t, std::ostream* os) {
    if (t.literal) *os << "literal " << t.value;
    else *os << "match " << t.distance << "," << t.length;
}

std::vector<uint8_t> writeTokens(const std::vector<Token>& tokens) {
    std::vector<uint8_t> out;
    size_t at = 0;
    auto put = [&](uint32_t value, int width) {
        // Highest bit first. A zero byte is appended whenever a new one is begun, which is what
        // makes the padding 0 bits.
        for (int k = width - 1; k >= 0; --k, ++at) {
            if (at % 8 == 0) out.push_back(0);
            out.back() |= static_cast<uint8_t>(((value >> k) & 1) << (7 - at % 8));
        }
    };
    for (const Token& t : tokens) {
        if (t.literal) {
            // The ninth bit is the literal flag: 'A' is 0x41, so 0x141 goes out as 1 01000001.
            put(0x100 | (t.value & 0xFF), 9);
        } else {
            put(0, 1);
            put(t.distance & 0x7FFF, 15);
            // Lengths 3 to 258 are stored as 0 to 255. A length of 2 would wrap to 255 and read
            // back as 258.
            put((t.length - 3) & 0xFF, 8);
        }
    }
    return out;
}

// There is no bounds check, so bitCount must not exceed 8 * stream.size().
std::vector<Token> readTokens(const std::vector<uint8_t>& stream, size_t bitCount) {
    auto bitsAt = [&](size_t at, int width) {
        uint32_t v = 0;
        for (int k = 0; k < width; ++k, ++at) v = v << 1 | ((stream[at / 8] >> (7 - at % 8)) & 1);
        return v;
    };
    std::vector<Token> tokens;
    size_t at = 0;
    while (at + 9 <= bitCount) {
        if (bitsAt(at, 1)) {
            tokens.push_back(literal(static_cast<uint8_t>(bitsAt(at + 1, 8))));
            at += 9;
        } else {
            // A match needs 24 bits; a shorter rest is left unread.
            if (at + 24 > bitCount) break;
            tokens.push_back(match(bitsAt(at + 1, 15), bitsAt(at + 16, 8) + 3));
            at += 24;
        }
    }
    return tokens;
}

std::vector<uint8_t> encode(const std::vector<uint8_t>& data, Rng* rng, bool inputPieces) {
    Record record;
    EXPECT_EQ(qorsEncodeLZSSInit_8u(record.encoder()), qorStatusOk);
    // A literal costs 9 bits for one byte and a match 24 bits for at least three, so 9/8 of the
    // input is the worst case: 1000 bytes need 1125. The spare 16 keep room above zero, which
    // flush requires.
    std::vector<uint8_t> out(data.size() * 9 / 8 + 16);
    uint8_t* dst = out.data();
    const uint8_t* src = data.data();
    size_t left = data.size();
    while (left > 0) {
        const size_t piece = rng && inputPieces ? std::min<size_t>(left, rng->piece(5000)) : left;
        const uint8_t* const pieceEnd = src + piece;
        int32_t srcLen = static_cast<int32_t>(piece);
        // After a full output the rest of the same piece is offered again. The loop watches
        // srcLen, not the status, because the output can fill just as the last input byte is
        // consumed.
        while (srcLen > 0) {
            const size_t room = static_cast<size_t>(out.data() + out.size() - dst);
            int32_t dstLen = static_cast<int32_t>(rng ? std::min<size_t>(room, rng->piece(3000)) : room);
            const int32_t dstBefore = dstLen;
            uint8_t* const dstStart = dst;
            const QorStatus st = qorsEncodeLZSS_8u(&src, &srcLen, &dst, &dstLen, record.encoder());
            EXPECT_TRUE(st == qorStatusOk || st == qorStatusDstFull) << st;
            EXPECT_EQ(src, pieceEnd - srcLen);
            EXPECT_EQ(dst - dstStart, dstBefore - dstLen);
            if (st == qorStatusOk) {
                EXPECT_EQ(srcLen, 0);
            } else {
                EXPECT_EQ(dstLen, 0);
            }
            // Any other status may leave the pointers unmoved, and the loop would never end.
            if (st != qorStatusOk && st != qorStatusDstFull) return {};
        }
        left -= piece;
    }
    for (;;) {
        const size_t room = static_cast<size_t>(out.data() + out.size() - dst);
        int32_t dstLen = static_cast<int32_t>(rng ? std::min<size_t>(room, rng->piece(4)) : room);
        const QorStatus st = qorsEncodeLZSSFlush_8u(&dst, &dstLen, record.encoder());
        if (st == qorStatusOk) break;
        EXPECT_EQ(st, qorStatusDstFull);
        if (st != qorStatusDstFull) return {};
    }
    out.resize(static_cast<size_t>(dst - out.data()));
    return out;
}

std::vector<uint8_t> decode(const std::vector<uint8_t>& stream, size_t size, Rng* rng) {
    Record record;
    EXPECT_EQ(qorsDecodeLZSSInit_8u(record.decoder()), qorStatusOk);
    std::vector<uint8_t> out(size);
    uint8_t dummy = 0;
    const uint8_t* src = stream.empty() ? &dummy : stream.data();
    const uint8_t* const srcEnd = src + stream.size();
    uint8_t* dst = out.data();
    size_t given = 0;  // source bytes offered so far
    while (static_cast<size_t>(dst - out.data()) < size) {
        // The end of the offered input never moves back. With 10 bytes consumed and 100 offered, a
        // piece of 5 keeps 100 and a piece of 200 gives 210.
        if (rng) given = std::min<size_t>(stream.size(), std::max<size_t>(given, (src - stream.data()) + rng->piece(3000)));
        else given = stream.size();
        int32_t srcLen = static_cast<int32_t>(stream.data() + given - src);
        const size_t room = size - static_cast<size_t>(dst - out.data());
        // Stays at least 1, since the loop runs only while room is left; the decoder rejects a
        // zero output length.
        int32_t dstLen = static_cast<int32_t>(rng ? std::min<size_t>(room, rng->piece(3000)) : room);
        const uint8_t* const srcBefore = src;
        uint8_t* const dstBefore = dst;
        const QorStatus st = qorsDecodeLZSS_8u(&src, &srcLen, &dst, &dstLen, record.decoder());
        EXPECT_TRUE(st == qorStatusOk || st == qorStatusDstFull) << st;
        if (st == qorStatusOk) {
            EXPECT_EQ(srcLen, 0);
        } else {
            EXPECT_EQ(dstLen, 0);
        }
        if (st != qorStatusOk && st != qorStatusDstFull) break;
        // A stream that holds less than `size` bytes stops making progress.
        if (st == qorStatusOk && src == srcEnd && srcBefore == src && dstBefore == dst) break;
    }
    // Shorter than `size` when the stream ran out early, so a caller's comparison fails instead of
    // seeing zero filler.
    out.resize(static_cast<size_t>(dst - out.data()));
    return out;
}

}  // namespace qorzp::test::lzss
