// A small Deflate block-body writer for the Inflate tests: canonical codes from
// code lengths, random complete codes of a chosen depth, and random symbol
// sequences (literals and matches with every length and distance code) whose
// decoded bytes are known.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/test_data.h"

namespace qorzp::test {

// Produces Deflate block bodies together with the bytes they must decode to, so that a decoder can
// be checked against known output. Code lengths from randomLengths or fixedLitLengths go through
// makeCodes, which adds the canonical codes; randomBody then draws symbols, writes them through
// BitWriter and mirrors their effect in a plain byte vector. BitWriter fills bytes from the least
// significant bit up and holds fewer than eight bits back between calls, so finish has to follow
// the last put.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint64_t acc = 0;
    uint32_t n = 0;
    uint64_t bitsWritten = 0;

    void put(uint32_t value, uint32_t bits) {
        // The value must have no bits set at or above `bits`, or they would be ORed into the
        // fields that follow.
        acc |= static_cast<uint64_t>(value) << n;
        n += bits;
        bitsWritten += bits;
        while (n >= 8) {
            bytes.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            n -= 8;
        }
    }
    // Huffman codes go most significant bit first.
    void putCode(uint32_t code, uint32_t len) {
        // put sends the lowest bit first, so the code is mirrored: 110 with length 3 goes in as
        // 011.
        uint32_t r = 0;
        for (uint32_t i = 0; i < len; ++i) r |= ((code >> i) & 1u) << (len - 1 - i);
        put(r, len);
    }
    std::vector<uint8_t> finish() {
        if (n > 0) bytes.push_back(static_cast<uint8_t>(acc));
        acc = 0;
        n = 0;
        return bytes;
    }
};

inline std::vector<uint32_t> canonical(const std::vector<uint16_t>& lengths) {
    uint32_t perLength[16] = {};
    for (uint16_t l : lengths) ++perLength[l];
    // Unused symbols must not shift the first code. Lengths {2, 1, 3, 3} give first codes 0, 2 and
    // 6 for lengths 1 to 3, hence the codes 10, 0, 110, 111.
    perLength[0] = 0;
    uint32_t next[16] = {}, code = 0;
    for (int l = 1; l < 16; ++l) {
        code = (code + perLength[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// A random complete code over `count` symbols with no code longer than
// maxDepth: a tree grown by splitting leaves, deepest leaf first with
// probability deepBias percent.
inline std::vector<uint16_t> randomLengths(size_t count, uint32_t maxDepth, int deepBias, Rng& rng) {
    // Each split turns one leaf into two that are one level deeper, which keeps the code complete.
    // `count` must not exceed 2^maxDepth, or no leaf is left to split.
    std::vector<uint16_t> leaves{0};
    while (leaves.size() < count) {
        size_t pick = 0;
        if (rng.range(0, 99) < deepBias) {
            // Finds the deepest leaf that can still be split; a full leaf at index 0 gives way to
            // the first one with room.
            for (size_t i = 0; i < leaves.size(); ++i)
                if (leaves[i] < maxDepth && (leaves[pick] >= maxDepth || leaves[i] > leaves[pick])) pick = i;
        } else {
            do pick = static_cast<size_t>(rng.range(0, static_cast<int64_t>(leaves.size()) - 1));
            while (leaves[pick] >= maxDepth);
        }
        const uint16_t d = static_cast<uint16_t>(leaves[pick] + 1);
        leaves[pick] = d;
        leaves.push_back(d);
    }
    std::shuffle(leaves.begin(), leaves.end(), rng.engine());
    return leaves;
}

inline std::vector<uint16_t> fixedLitLengths() {
    std::vector<uint16_t> l(288);
    // Symbols 286 and 287 stand for no length, but the code is complete only with them.
    for (size_t s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return l;
}

struct BlockCodes {
    std::vector<uint16_t> litLengths, distLengths;
    std::vector<uint32_t> litCodes, distCodes;
};

inline BlockCodes makeCodes(std::vector<uint16_t> lit, std::vector<uint16_t> dist) {
    BlockCodes c{std::move(lit), std::move(dist), {}, {}};
    c.litCodes = canonical(c.litLengths);
    c.distCodes = canonical(c.distLengths);
    return c;
}

inline void lengthSymbol(uint32_t length, uint32_t& symbol, uint32_t& extra, uint32_t& extraBits) {
    static const uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t bits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    // 258 has symbol 285 to itself; searched from index 27 it would become symbol 284 with extra
    // value 31.
    int s = length == 258 ? 28 : 27;
    while (s > 0 && base[s] > length) --s;
    symbol = 257 + static_cast<uint32_t>(s);
    extra = length - base[s];
    extraBits = bits[s];
}

inline void distanceSymbol(uint32_t distance, uint32_t& symbol, uint32_t& extra, uint32_t& extraBits) {
    uint32_t s = 29;
    // From symbol 4 on, pairs share an extra-bit count. Distance 100 gives symbol 13 (base 97),
    // extra 3 in 5 bits. A distance of 0 would run s below zero.
    auto base = [](uint32_t k) { return k < 4 ? k + 1 : ((2u + (k & 1)) << (k / 2 - 1)) + 1; };
    while (base(s) > distance) --s;
    symbol = s;
    extra = distance - base(s);
    extraBits = s < 4 ? 0 : s / 2 - 1;
}

// A block body of random literals and matches (ending with end-of-block) and
// the bytes it decodes to, given `history` bytes that precede it.
struct Body {
    std::vector<uint8_t> stream;
    uint64_t bits = 0;  // stream length in bits, up to and including end-of-block
    std::vector<uint8_t> decoded;
};

// Every length and distance symbol and end-of-block needs a code here, since only literals are
// redrawn when their length is 0.
inline Body randomBody(const BlockCodes& c, const std::vector<uint8_t>& history, size_t symbols, Rng& rng) {
    BitWriter w;
    // Starts with the history so that matches can reach back into it; only the bytes from `start`
    // on are returned.
    std::vector<uint8_t> all = history;
    const size_t start = all.size();
    for (size_t i = 0; i < symbols; ++i) {
        const bool match = !all.empty() && rng.range(0, 2) != 0;
        if (!match) {
            uint32_t lit;
            do lit = static_cast<uint32_t>(rng.range(0, 255));
            while (c.litLengths[lit] == 0);
            w.putCode(c.litCodes[lit], c.litLengths[lit]);
            all.push_back(static_cast<uint8_t>(lit));
            continue;
        }
        const uint32_t maxDist = static_cast<uint32_t>(std::min<size_t>(all.size(), 32768));
        uint32_t distance;
        // Half the draws favour short distances, where copies often overlap their own output.
        switch (rng.range(0, 3)) {
            case 0: distance = static_cast<uint32_t>(rng.range(1, std::min<uint32_t>(maxDist, 8))); break;
            case 1: distance = static_cast<uint32_t>(rng.range(1, std::min<uint32_t>(maxDist, 300))); break;
            default: distance = static_cast<uint32_t>(rng.range(1, maxDist)); break;
        }
        const uint32_t length = rng.range(0, 5) == 0 ? static_cast<uint32_t>(rng.range(3, 258))
                                                      : static_cast<uint32_t>(rng.range(3, 20));
        uint32_t sym, extra, extraBits;
        lengthSymbol(length, sym, extra, extraBits);
        w.putCode(c.litCodes[sym], c.litLengths[sym]);
        w.put(extra, extraBits);
        distanceSymbol(distance, sym, extra, extraBits);
        w.putCode(c.distCodes[sym], c.distLengths[sym]);
        w.put(extra, extraBits);
        // Copies byte by byte because the source may include bytes just written: distance 2 after
        // "ab" with length 5 appends "ababa".
        for (uint32_t k = 0; k < length; ++k) all.push_back(all[all.size() - distance]);
    }
    w.putCode(c.litCodes[256], c.litLengths[256]);
    Body b;
    // Excludes the zero bits that pad the last byte, so a test can check exactly where decoding
    // stopped.
    b.bits = w.bitsWritten;
    b.stream = w.finish();
    b.decoded.assign(all.begin() + static_cast<std::ptrdiff_t>(start), all.end());
    return b;
}

}  // namespace qorzp::test
