// The length and distance codes of the Deflate format (RFC 1951, 3.2.5), laid
// out for direct look-up by the matchers and the bit writers.
//
// Lengths 3..258 map to 29 length codes (literal/length symbols 257..285), each
// with a base length and 0..5 extra bits; length 258 has its own code with no
// extra bits. Distances 1..32768 map to 30 distance codes, each with a base and
// 0..13 extra bits. The distance look-up has 512 entries: index d - 1 for d up
// to 256, and 256 + ((d - 1) >> 7) above, which works because every distance
// code from 16 on (distances 257 and up) spans a multiple of 128 distances.
#pragma once

#include <array>
#include <cstdint>

namespace qorzp::deflate {

struct CodeRange {
    uint16_t base;
    uint8_t extraBits;
};

// Base length and extra bits of length code 0..28 (symbol 257 + index).
inline constexpr CodeRange kLengthCodes[29] = {
    {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},   {8, 0},   {9, 0},   {10, 0},  {11, 1},  {13, 1},
    {15, 1},  {17, 1},  {19, 2},  {23, 2},  {27, 2},  {31, 2},  {35, 3},  {43, 3},  {51, 3},  {59, 3},
    {67, 4},  {83, 4},  {99, 4},  {115, 4}, {131, 5}, {163, 5}, {195, 5}, {227, 5}, {258, 0},
};

// Base distance and extra bits of distance code 0..29.
inline constexpr CodeRange kDistanceCodes[30] = {
    {1, 0},     {2, 0},     {3, 0},     {4, 0},     {5, 1},     {7, 1},     {9, 2},     {13, 2},
    {17, 3},    {25, 3},    {33, 4},    {49, 4},    {65, 5},    {97, 5},    {129, 6},   {193, 6},
    {257, 7},   {385, 7},   {513, 8},   {769, 8},   {1025, 9},  {1537, 9},  {2049, 10}, {3073, 10},
    {4097, 11}, {6145, 11}, {8193, 12}, {12289, 12}, {16385, 13}, {24577, 13},
};

// Length code index of each length - 3 (0..255).
inline constexpr std::array<uint8_t, 256> kLengthCodeOf = [] {
    std::array<uint8_t, 256> table{};
    for (int code = 0; code < 28; ++code) {
        const int first = kLengthCodes[code].base - 3;
        const int count = 1 << kLengthCodes[code].extraBits;
        for (int k = 0; k < count && first + k < 255; ++k) table[first + k] = static_cast<uint8_t>(code);
    }
    table[255] = 28;  // length 258 has a code of its own; 227 + 31 would also reach it
    return table;
}();

// Distance code of each distance, at index d - 1 (d <= 256) or 256 + ((d - 1) >> 7).
inline constexpr std::array<uint8_t, 512> kDistanceCodeOf = [] {
    std::array<uint8_t, 512> table{};
    for (int code = 0; code < 30; ++code) {
        const int first = kDistanceCodes[code].base;
        const int count = 1 << kDistanceCodes[code].extraBits;
        for (int d = first; d < first + count; ++d) {
            if (d <= 256)
                table[d - 1] = static_cast<uint8_t>(code);
            else
                table[256 + ((d - 1) >> 7)] = static_cast<uint8_t>(code);
        }
    }
    return table;
}();

static_assert(kLengthCodeOf[0] == 0 && kLengthCodeOf[8] == 8 && kLengthCodeOf[254] == 27 && kLengthCodeOf[255] == 28);
static_assert(kDistanceCodeOf[0] == 0 && kDistanceCodeOf[255] == 15 && kDistanceCodeOf[256 + 2] == 16 &&
              kDistanceCodeOf[511] == 29);

// Distance code of a distance 1..32768. Larger values (not a Deflate distance)
// are folded into the table rather than read past it.
inline uint32_t distanceCode(uint32_t distance) {
    const uint32_t d = distance - 1;
    return d < 256 ? kDistanceCodeOf[d] : kDistanceCodeOf[256 + ((d >> 7) & 255)];
}

inline constexpr int kLiteralLengthSymbols = 286;
inline constexpr int kDistanceSymbols = 30;
inline constexpr int kEndOfBlock = 256;
inline constexpr int kMaxMatch = 258;
inline constexpr int kMinMatch = 3;

}  // namespace qorzp::deflate
