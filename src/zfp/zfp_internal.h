// Shared pieces of the ZFP block coder: the record's constants, the coefficient
// order, the block precision rule, and the word-at-a-time bit writer and reader
// over the stream buffer bound to a QorZfpState.
//
// The stream is a sequence of little-endian 64-bit words filled from bit 0. The
// writer stores a word only when 64 bits are pending and at least 8 bytes remain;
// the flush stores what is left. The reader loads a whole word while at least 8
// bytes remain and single bytes after that, and only when a bit is needed that it
// does not hold yet, so the loaded byte count is the same however the bits are
// consumed (one at a time or in runs).
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "qorzp.h"

namespace qorzp::zfp {

constexpr uint32_t kIdentifier = QOR_ZFP_STATE_IDENTIFIER;
constexpr uint32_t kStateSize = QOR_ZFP_STATE_SIZE;

constexpr int32_t kDefaultMinBits = 0;
constexpr int32_t kDefaultMaxBits = 4171;
constexpr int32_t kDefaultMaxPrec = 64;
constexpr int32_t kDefaultMinExp = -10740;

// One flag bit saying the block is nonzero, then its 8-bit biased exponent.
constexpr int kHeaderBits = 9;
constexpr int kExponentBias = 127;
// The coefficients are 32-bit integers, so a block has 32 bit planes.
constexpr int kPlanes = 32;
// Negabinary (base -2) offset: adding it and xoring it maps two's complement to
// digits whose magnitude order follows the bit planes.
constexpr uint32_t kNegabinaryMask = 0xAAAAAAAAu;

// Coefficients in order of increasing sequency (sum of the three frequency
// indices), the order in which the bit planes list them.
inline constexpr uint8_t kCoefficientOrder[64] = {
    0,  1,  4,  16, 20, 17, 5,  2,  8,  32, 21, 6,  18, 24, 9,  33, 36, 3,  12, 48, 22, 25,
    37, 40, 34, 10, 7,  19, 28, 13, 49, 52, 41, 38, 26, 23, 29, 53, 11, 35, 44, 14, 50, 56,
    42, 27, 39, 45, 30, 54, 57, 60, 51, 15, 43, 46, 58, 61, 55, 31, 62, 59, 47, 63};

// Bit planes a block with exponent emax gets: down to 2^minExp, with a margin of
// 2 * (3 + 1) planes for the growth of an error in one coefficient through the
// three inverse transform passes, and at most maxPrec. Clamped to 0..32, which
// codes the same planes as the unclamped value.
inline int blockPrecision(int emax, int64_t maxPrec, int32_t minExp) {
    int64_t p = static_cast<int64_t>(emax) - minExp + 2 * (3 + 1);
    if (p < 0) p = 0;
    if (p > maxPrec) p = maxPrec;
    if (p > kPlanes) p = kPlanes;
    return static_cast<int>(p);
}

// The three counts are unsigned, as the setters take them (so 0xFFFFFFFF means
// no limit); the record keeps their bits in its 32-bit fields.
inline int64_t minBitsOf(const QorZfpState* s) { return static_cast<uint32_t>(s->minBits); }
inline int64_t maxBitsOf(const QorZfpState* s) { return static_cast<uint32_t>(s->maxBits); }
inline int64_t maxPrecOf(const QorZfpState* s) { return static_cast<uint32_t>(s->maxPrec); }

// Transposes the 4x4 matrix of 32-bit lanes held in a, b, c, d (rows to columns).
inline void transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0);
    b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1);
    d = _mm_unpackhi_epi64(ab1, cd1);
}

inline uint64_t lowBits(uint64_t x, int n) {
    return n >= 64 ? x : x & ((uint64_t{1} << n) - 1);
}
inline uint64_t shiftDown(uint64_t x, int n) {
    return n >= 64 ? 0 : x >> n;
}

inline uint64_t loadWord(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
inline void storeWord(uint8_t* p, uint64_t w) {
    std::memcpy(p, &w, 8);
}

// Appends bits to the stream. A word store that finds fewer than 8 bytes left
// marks the writer failed and keeps the full word pending (64 bits); later puts
// do nothing, so a coder can finish its loops and report the failure once.
struct BitWriter {
    uint64_t buffer;
    int count;
    bool failed;
    uint8_t* cursor;
    uint8_t* end;

    // Takes over the record's position. A record left full by a failed store
    // tries that store again first.
    explicit BitWriter(const QorZfpState* s)
        : buffer(s->bitBuffer), count(s->bitCount), failed(false), cursor(s->cursor), end(s->streamEnd) {
        if (count < 0) count = 0;
        if (count >= 64) {
            count = 64;
            storePending();
        } else {
            buffer = lowBits(buffer, count);
        }
    }

    void commit(QorZfpState* s) const {
        s->bitBuffer = buffer;
        s->bitCount = count;
        s->cursor = cursor;
    }

    void storePending() {
        if (end - cursor < 8) {
            failed = true;
            return;
        }
        storeWord(cursor, buffer);
        cursor += 8;
        buffer = 0;
        count = 0;
    }

    // Writes the n low bits of value (0 <= n <= 64; no bits above n set).
    inline void put(uint64_t value, int n) {
        if (count + n < 64) {
            buffer |= value << count;
            count += n;
            return;
        }
        putSlow(value, n);
    }

    void putSlow(uint64_t value, int n) {
        if (failed) return;
        const int room = 64 - count;
        buffer |= value << count;  // count < 64 here
        count = 64;
        storePending();
        if (failed) return;
        buffer = shiftDown(value, room);
        count = n - room;
    }

    void putZeros(int64_t n) {
        while (n > 0 && !failed) {
            const int chunk = n > 64 ? 64 : static_cast<int>(n);
            put(0, chunk);
            n -= chunk;
        }
    }
};

// Reads bits from the stream; a read past the end of the buffer marks the reader
// failed and yields zero bits, so a decoder can finish its loops.
struct BitReader {
    uint64_t buffer;
    int count;
    bool failed;
    const uint8_t* cursor;
    const uint8_t* end;

    explicit BitReader(const QorZfpState* s)
        : buffer(s->bitBuffer), count(s->bitCount), failed(false), cursor(s->cursor), end(s->streamEnd) {
        if (count < 0) count = 0;
        if (count > 64) count = 64;
        buffer = lowBits(buffer, count);
    }

    void commit(QorZfpState* s) const {
        s->bitBuffer = buffer;
        s->bitCount = count;
        s->cursor = const_cast<uint8_t*>(cursor);
    }

    // Loads the next word, or the next byte near the end; only called with count 0.
    inline bool refill() {
        if (end - cursor >= 8) {
            buffer = loadWord(cursor);
            cursor += 8;
            count = 64;
            return true;
        }
        if (cursor < end) {
            buffer = *cursor++;
            count = 8;
            return true;
        }
        failed = true;
        return false;
    }

    // Drops n (<= count) bits already held.
    inline void drop(int n) {
        buffer = shiftDown(buffer, n);
        count -= n;
    }

    inline uint64_t bit() {
        if (count == 0 && !refill()) return 0;
        const uint64_t b = buffer & 1;
        buffer >>= 1;
        --count;
        return b;
    }

    // Reads n bits (0 <= n <= 64), the first in bit 0.
    inline uint64_t bits(int n) {
        if (n <= count) {
            const uint64_t v = lowBits(buffer, n);
            buffer = shiftDown(buffer, n);
            count -= n;
            return v;
        }
        uint64_t v = buffer;
        int got = count;
        buffer = 0;
        count = 0;
        while (got < n) {
            if (!refill()) return 0;
            const int take = n - got < count ? n - got : count;
            v |= lowBits(buffer, take) << got;
            buffer = shiftDown(buffer, take);
            count -= take;
            got += take;
        }
        return v;
    }

    // Reads up to limit bits, stopping after the first 1 bit. Returns the number of
    // 0 bits read; *found says whether the 1 was reached within the limit.
    inline int64_t zerosBeforeOne(int64_t limit, bool* found) {
        int64_t zeros = 0;
        while (limit > 0) {
            if (count == 0 && !refill()) break;
            if (buffer != 0) {
                const int z = __builtin_ctzll(buffer);
                if (z < limit) {
                    buffer = shiftDown(buffer, z + 1);
                    count -= z + 1;
                    *found = true;
                    return zeros + z;
                }
            }
            const int take = limit < count ? static_cast<int>(limit) : count;
            buffer = shiftDown(buffer, take);
            count -= take;
            zeros += take;
            limit -= take;
        }
        *found = false;
        return zeros;
    }

    void skip(int64_t n) {
        if (n <= 0) return;
        if (n <= count) {
            buffer = shiftDown(buffer, static_cast<int>(n));
            count -= static_cast<int>(n);
            return;
        }
        n -= count;
        buffer = 0;
        count = 0;
        // Whole words move the cursor without looking at them.
        const int64_t words = n / 64;
        const int64_t wordsLeft = (end - cursor) / 8;
        const int64_t jump = words < wordsLeft ? words : wordsLeft;
        cursor += jump * 8;
        n -= jump * 64;
        while (n > 0) {
            if (!refill()) return;
            const int take = n < count ? static_cast<int>(n) : count;
            buffer = shiftDown(buffer, take);
            count -= take;
            n -= take;
        }
    }
};

// The block coders behind the exports (the record checks are done by then).
QorStatus encodeBlock(const float* src, int32_t rowStep, int32_t planeStep, QorZfpState* state);
QorStatus decodeBlock(QorZfpState* state, float* dst, int32_t rowStep, int32_t planeStep);

// Plain bit-at-a-time coders that follow the algorithm step by step; the tests
// hold the fast coders to them.
QorStatus encodeBlockPlain(const float* src, int32_t rowStep, int32_t planeStep, QorZfpState* state);
QorStatus decodeBlockPlain(QorZfpState* state, float* dst, int32_t rowStep, int32_t planeStep);

}  // namespace qorzp::zfp
