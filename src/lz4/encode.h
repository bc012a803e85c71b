// Internal interface of the LZ4 hash-table encoders, shared by the exports and
// the white-box tests.
#pragma once

#include <cstdint>

#include "lz4/bytes.h"

namespace qorzp::lz4 {

// Bytes of the caller's hash table, and the source length from which the
// encoders switch from 16-bit to 32-bit entries.
inline constexpr int32_t kHashTableBytes = 16384;
inline constexpr int32_t kWideTableFrom = 65536;

// Hash of the 5 bytes at p: their 40-bit little-endian value times
// 0xA1BACDCBB, the Bits bits from bit 24 of the 64-bit product.
// Those bits of a product depend only on the low 24 + Bits bits of its
// factors, so the whole 8-byte word can be multiplied instead of its low
// 40 bits; with the multiplier shifted left by 40 - Bits the wanted bits come
// out at the top, and one shift yields the table index.
template <int Bits>
inline uint32_t hash5(const uint8_t* p) {
    constexpr uint64_t kMultiplier = 0xA1BACDCBBull << (40 - Bits);
    return static_cast<uint32_t>((load64(p) * kMultiplier) >> (64 - Bits));
}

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
