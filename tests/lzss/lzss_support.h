// Drivers for the LZSS tests: whole-buffer coding through the streaming calls
// with optional random splits of input and output, and a token reader for the
// bit format.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "qorzp.h"
#include "support/test_data.h"

namespace qorzp::test::lzss {

struct Token {
    bool literal;
    uint32_t value;     // the byte of a literal
    uint32_t distance;  // of a match
    uint32_t length;

    bool operator==(const Token&) const = default;
};

void PrintTo(const Token& t, std::ostream* os);

inline Token literal(uint8_t byte) { return {true, byte, 0, 0}; }
inline Token match(uint32_t distance, uint32_t length) { return {false, 0, distance, length}; }

// Packs tokens into a stream, the last byte padded with 0 bits. Distances and
// lengths go in as given (masked to their fields), so streams the encoder would
// never write can be made.
std::vector<uint8_t> writeTokens(const std::vector<Token>& tokens);

// Reads whole tokens from the first `bitCount` bits of a stream.
std::vector<Token> readTokens(const std::vector<uint8_t>& stream, size_t bitCount);

// Encodes `data` and flushes. With rng, the source is offered in random pieces
// (one byte often) and the output space is random as well; pieces given in one
// call are coded as one input, so input splits change the stream, output splits
// do not. `inputPieces` false keeps the source whole while still splitting the
// output.
std::vector<uint8_t> encode(const std::vector<uint8_t>& data, Rng* rng = nullptr, bool inputPieces = true);

// Decodes `stream` into exactly `size` bytes, with random input and output
// pieces when rng is given.
std::vector<uint8_t> decode(const std::vector<uint8_t>& stream, size_t size, Rng* rng = nullptr);

// A record of the reported size, suitably aligned.
struct Record {
    Record();
    ~Record();
    QorLzssEncodeState* encoder() { return reinterpret_cast<QorLzssEncodeState*>(bytes); }
    QorLzssDecodeState* decoder() { return reinterpret_cast<QorLzssDecodeState*>(bytes); }
    uint8_t* bytes;
};

}  // namespace qorzp::test::lzss
