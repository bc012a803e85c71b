// The two LZSS records and the constants of the bit format.
//
// Tokens: a literal is a 1 bit and the byte; a match is a 0 bit, a 15-bit
// distance and the length minus 3 in 8 bits. The window is 32 KiB, so a match
// reaches at most 32767 bytes back, and a length fits 3..258.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qorzp.h"

namespace qorzp::lzss {

inline constexpr int kLiteralBits = 9;
inline constexpr int kMatchBits = 24;
inline constexpr int kMinMatch = 3;
inline constexpr int kMaxMatch = 258;
inline constexpr uint32_t kWindowSize = 32768;
inline constexpr uint32_t kMaxDistance = kWindowSize - 1;
inline constexpr int32_t kNoPosition = -32768;  // empty hash head or chain link
inline constexpr int kCandidates = 16;          // chain entries examined per position

// Encoder record. `history` holds the input of earlier calls in stream order,
// the last 32768 bytes of it ending at history[historyEnd], and behind that a
// copy of the current call's first bytes, so a match that starts in earlier data
// can be compared straight on into the current input. New input is appended
// after each call; only when the end comes within 258 bytes of the buffer's end
// are the last 32768 bytes moved back to the front, so short calls cost little.
struct EncodeState {
    const uint16_t* hashTable;            // the first of the three hash tables
    int32_t chainLinks[kWindowSize];      // previous position with the same hash, by position mod 32768
    int32_t hashHeads[kWindowSize];       // latest position per hash value
    uint8_t history[2 * kWindowSize];
    int32_t historyEnd;                   // kWindowSize .. 2 * kWindowSize - kMaxMatch
    int32_t position;                     // input bytes consumed since Init
    int32_t pendingBitCount;              // bits waiting in the accumulator
    uint32_t bitAccumulatorHigh;          // pending bits, aligned at the top of the 64-bit pair
    uint32_t bitAccumulatorLow;
};

// Decoder record. `window` is a ring of the last 32768 output bytes of earlier
// calls, the newest just before window[windowEnd]; zero before the start of the
// stream.
struct DecodeState {
    uint8_t window[kWindowSize];
    int32_t windowEnd;         // 0 .. 32767
    int32_t pendingBitCount;   // bits of a partly read token
    uint32_t bitAccumulator;   // those bits, aligned at the top
    int32_t pendingLength;     // bytes of a match still to be written
    int32_t pendingDistance;   // its distance
};

static_assert(sizeof(EncodeState) <= QOR_LZSS_STATE_SIZE);
static_assert(sizeof(DecodeState) <= QOR_LZSS_STATE_SIZE);

}  // namespace qorzp::lzss

struct QorLzssEncodeState : qorzp::lzss::EncodeState {};
struct QorLzssDecodeState : qorzp::lzss::DecodeState {};
