// Internal interface of the LZ4 hash-table encoders, shared by the exports and
// the white-box tests.
#pragma once

#include <cstdint>

namespace qorzp::lz4 {

// Bytes of the caller's hash table, and the source length from which the
// encoders switch from 16-bit to 32-bit entries.
inline constexpr int32_t kHashTableBytes = 16384;
inline constexpr int32_t kWideTableFrom = 65536;

struct EncodeResult {
    int32_t consumed;  // source bytes the block encodes
    int32_t written;   // block size
};

// The plain search into an unbounded output (capacity ignored) or, bounded,
// into capacity bytes. The table must have been cleared for srcLen.
EncodeResult encodePlain(const uint8_t* src, int32_t srcLen, uint8_t* dst, int32_t capacity, bool bounded,
                         uint8_t* table);

// The plain search against history: the bytes before src in the caller's
// buffer (dict null) or a separate dictionary of dictSize bytes standing right
// before src. Table entries are virtual positions, src[0] being srcIdx.
EncodeResult encodeWithHistory(const uint8_t* src, int32_t srcIdx, int32_t srcLen, uint8_t* dst, int32_t capacity,
                               bool bounded, uint8_t* table, const uint8_t* dict, int32_t dictSize);

// The accelerated search (acceleration 2 or more) into an unbounded output;
// the table must have been cleared in full.
EncodeResult encodeAccelerated(const uint8_t* src, int32_t srcLen, uint8_t* dst, uint8_t* table,
                               int32_t acceleration);

}  // namespace qorzp::lz4
