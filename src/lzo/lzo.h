// Internal pieces of the LZO1X family: the encoder record, the instruction
// constants shared by the encoder and the decoders, and the entry points behind
// the exports.
//
// An LZO1X stream is a sequence of literal runs and matches. A match instruction
// carries 0 to 3 trailing literals in the low two bits of its last distance byte;
// longer literal runs get their own instruction. Four match forms exist: the
// two-byte form for short near matches (length 3 to 8, distance up to 2048), the
// 14-bit distance form, the far form that reaches 49151 bytes back (and doubles
// as the end-of-stream marker), and two short forms whose meaning depends on what
// came just before. Lengths that do not fit their instruction byte continue in a
// zero-byte extension: 255 for every zero byte, then a last nonzero byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/bytes.h"
#include "qorzp.h"

namespace qorzp::lzo {

using core::load16;
using core::load32;
using core::load64;

template <size_t N>
inline void copyUnit(uint8_t* d, const uint8_t* s) {
    uint8_t tmp[N];
    std::memcpy(tmp, s, N);
    std::memcpy(d, tmp, N);
}

// Copies n >= 1 bytes between separate buffers with fixed-size pieces, the last
// one ending exactly at d + n.
inline void copyLiterals(uint8_t* d, const uint8_t* s, size_t n) {
    if (n >= 16) {
        size_t i = 0;
        do {
            copyUnit<16>(d + i, s + i);
            i += 16;
        } while (n - i > 16);
        copyUnit<16>(d + n - 16, s + n - 16);
    } else if (n >= 8) {
        copyUnit<8>(d, s);
        copyUnit<8>(d + n - 8, s + n - 8);
    } else if (n >= 4) {
        copyUnit<4>(d, s);
        copyUnit<4>(d + n - 4, s + n - 4);
    } else {
        d[0] = s[0];
        d[n >> 1] = s[n >> 1];
        d[n - 1] = s[n - 1];
    }
}

// Longest distance any instruction can encode: 16384 + 16384 + 16383.
inline constexpr size_t kMaxDistance = 49151;
// Longest distance of the two-byte match form (11 distance bits).
inline constexpr size_t kNearDistance = 2048;
// Longest distance of the 14-bit distance form; farther matches use the far form.
inline constexpr size_t kMidDistance = 16384;

// The end-of-stream instruction: a far-form match with a zero distance field.
inline constexpr uint8_t kEndOfStream[3] = {0x11, 0x00, 0x00};

// Slots of the finder hash tables (14-bit hashes).
inline constexpr size_t kDictionarySlots = 16384;

// The caller-allocated encoder record. The finder-0 table holds source pointers
// (as integers, so that stale ones from earlier calls can be compared safely);
// finder 2 uses the first 32 KiB of the same space as u16 chunk offsets.
struct EncoderRecord {
    uint32_t methodWord;
    uint32_t reserved[7];
    uintptr_t dictionary[kDictionarySlots];
};
static_assert(sizeof(EncoderRecord) == 131104, "the record size reported by the size query");
static_assert(offsetof(EncoderRecord, dictionary) == 32);

inline constexpr uint32_t kMethodTabulation = 0;
inline constexpr uint32_t kMethodChunked = 2;

// Encoders: write a complete stream of src[0, n) into dst[0, *dstLen); the
// record's table is the finder's hash table. n is at least 1.
QorStatus encodeTabulation(const uint8_t* src, size_t n, uint8_t* dst, uint32_t* dstLen, uintptr_t* dictionary);
QorStatus encodeChunked(const uint8_t* src, size_t n, uint8_t* dst, uint32_t* dstLen, uint16_t* dictionary);

// Decoders of a whole source (plain streams or the container). For the fast
// decoder the capacity is unknown and *dstLen is only written.
QorStatus decodeSafe(const uint8_t* src, size_t n, uint8_t* dst, uint32_t* dstLen);
QorStatus decodeFast(const uint8_t* src, size_t n, uint8_t* dst, uint32_t* dstLen);

}  // namespace qorzp::lzo
