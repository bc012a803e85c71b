// LZO1X decoders: the safe one, which checks every read, write and
// back-reference, and the fast one for trusted streams, which skips the output
// checks (the caller guarantees room) but still keeps every read inside the
// source and every back-reference inside the output. Both accept streams back to
// back and the multi-part container, whose parts are always decoded with the
// full checks against their own slices.
//
// The meaning of an instruction byte below 16 depends on what came before it:
//  - after a match without trailing literals (and at a stream's start) it
//    announces a literal run of 4 or more bytes;
//  - after such a run, or after a stream's first run of 4 or more literals, it
//    is a 3-byte match 2049 to 3072 bytes back;
//  - after the 1 to 3 trailing literals of a match, or after a stream's first
//    run of 1 to 3 literals, it is a 2-byte match 1 to 1024 bytes back.
// The decoder is a small state machine over these three situations.
//
// Copies are exact: no wide store ever passes the end of the current literal
// run or match, so the fast decoder writes nothing beyond the result of a valid
// stream even though it does not know the capacity.
#include <cstring>

#include "core/api.h"
#include "lzo/lzo.h"

namespace qorzp::lzo {
namespace {

// Copies a match of len >= 2 bytes from dist bytes back, byte by byte in effect:
// an overlapping match repeats its pattern. Distances of 8 or more move 8 bytes
// at a time (each piece reads only bytes already written); shorter distances
// first write 16 bytes one at a time and then move 8 bytes at a time from a
// multiple of the distance that is at least 8 back, which repeats the same
// pattern. The last piece ends exactly at op + len.
inline void copyMatch(uint8_t* op, size_t dist, size_t len) {
    const uint8_t* m = op - dist;
    if (dist >= 8) {
        if (len <= 8) {
            if (len >= 4) {
                copyUnit<4>(op, m);
                copyUnit<4>(op + len - 4, m + len - 4);
            } else {
                copyUnit<2>(op, m);
                copyUnit<2>(op + len - 2, m + len - 2);
            }
            return;
        }
        if (dist >= 16 && len > 16) {
            size_t i = 0;
            do {
                copyUnit<16>(op + i, m + i);
                i += 16;
            } while (len > i + 16);
            copyUnit<16>(op + len - 16, m + len - 16);
            return;
        }
        size_t i = 0;
        do {
            copyUnit<8>(op + i, m + i);
            i += 8;
        } while (len > i + 8);
        copyUnit<8>(op + len - 8, m + len - 8);
        return;
    }
    if (len <= 16) {
        for (size_t i = 0; i < len; ++i) op[i] = m[i];
        return;
    }
    for (size_t i = 0; i < 16; ++i) op[i] = m[i];
    // 8, 8, 9, 8, 10, 12, 14: the smallest multiple of the distance >= 8.
    const size_t period = dist * ((8 + dist - 1) / dist);
    size_t i = 16;
    while (len > i + 8) {
        copyUnit<8>(op + i, op + i - period);
        i += 8;
    }
    copyUnit<8>(op + len - 8, op + len - 8 - period);
}

// Decodes the streams in src[0, n) one after another into dst. With CheckOutput
// every write is checked against dstEnd; without, dstEnd is ignored. Returns
// false for a malformed source; *produced is the output length on success.
template <bool CheckOutput>
bool decodeStreams(const uint8_t* src, size_t n, uint8_t* dst, uint8_t* dstEnd, size_t* produced) {
    const uint8_t* ip = src;
    const uint8_t* const ipEnd = src + n;
    uint8_t* op = dst;
    size_t t, len, dist, trailing;

#define LZO_NEED_INPUT(k) \
    if (static_cast<size_t>(ipEnd - ip) < (k)) return false
#define LZO_NEED_OUTPUT(k) \
    if (CheckOutput && static_cast<size_t>(dstEnd - op) < (k)) return false
// A zero-byte length extension: 255 per zero byte, then the first nonzero byte.
#define LZO_EXTENSION(base)          \
    do {                             \
        size_t zeros = 0;            \
        for (;;) {                   \
            LZO_NEED_INPUT(1);       \
            if (*ip != 0) break;     \
            ++ip;                    \
            ++zeros;                 \
        }                            \
        t = (base) + zeros * 255 + *ip++; \
    } while (0)

newStream:
    t = *ip;
    if (t > 17) {
        // The stream opens with a run of t - 17 literals.
        ++ip;
        t -= 17;
        LZO_NEED_INPUT(t + 1);
        LZO_NEED_OUTPUT(t);
        copyLiterals(op, ip, t);
        op += t;
        ip += t;
        if (t < 4) goto afterTrailing;
        goto afterRun;
    }
    if (t == 16) return false;
    // Anything else is read as an ordinary instruction: 0 to 15 a literal run,
    // 17 the end-of-stream instruction (or a far match, which has nothing to
    // reach at a stream's start).

afterMatch:
    LZO_NEED_INPUT(1);
    t = *ip++;
    if (t >= 16) goto match;
    if (t == 0) {
        LZO_EXTENSION(18);
    } else {
        t += 3;
    }
    LZO_NEED_INPUT(t + 1);
    LZO_NEED_OUTPUT(t);
    copyLiterals(op, ip, t);
    op += t;
    ip += t;

afterRun:
    t = *ip++;  // present: checked with the run
    if (t >= 16) goto match;
    LZO_NEED_INPUT(1);
    dist = 2049 + (t >> 2) + (static_cast<size_t>(*ip++) << 2);
    len = 3;
    trailing = t & 3;
    goto copy;

afterTrailing:
    t = *ip++;  // present: checked with the literals
    if (t >= 16) goto match;
    LZO_NEED_INPUT(1);
    dist = 1 + (t >> 2) + (static_cast<size_t>(*ip++) << 2);
    len = 2;
    trailing = t & 3;
    goto copy;

match:
    if (t >= 64) {
        LZO_NEED_INPUT(1);
        dist = 1 + ((t >> 2) & 7) + (static_cast<size_t>(*ip++) << 3);
        len = (t >> 5) + 1;
        trailing = t & 3;
    } else if (t >= 32) {
        len = t & 31;
        if (len == 0) {
            LZO_EXTENSION(33);
            len = t;
        } else {
            len += 2;
        }
        LZO_NEED_INPUT(2);
        const size_t f = load16(ip);
        ip += 2;
        dist = (f >> 2) + 1;
        trailing = f & 3;
    } else {
        const size_t farBit = (t & 8) << 11;
        len = t & 7;
        if (len == 0) {
            LZO_EXTENSION(9);
            len = t;
        } else {
            len += 2;
            LZO_NEED_INPUT(2);
            // Bytes 17 to 23 with a zero distance field end the stream.
            if (farBit == 0 && (load16(ip) >> 2) == 0) {
                ip += 2;
                if (ip == ipEnd) {
                    *produced = static_cast<size_t>(op - dst);
                    return true;
                }
                goto newStream;
            }
        }
        LZO_NEED_INPUT(2);
        const size_t f = load16(ip);
        ip += 2;
        dist = kMidDistance + farBit + (f >> 2);
        trailing = f & 3;
    }

copy:
    if (dist > static_cast<size_t>(op - dst)) return false;
    LZO_NEED_OUTPUT(len);
    copyMatch(op, dist, len);
    op += len;
    if (trailing == 0) goto afterMatch;
    LZO_NEED_INPUT(trailing + 1);
    LZO_NEED_OUTPUT(trailing);
    op[0] = ip[0];
    op[trailing >> 1] = ip[trailing >> 1];
    op[trailing - 1] = ip[trailing - 1];
    op += trailing;
    ip += trailing;
    goto afterTrailing;

#undef LZO_EXTENSION
#undef LZO_NEED_OUTPUT
#undef LZO_NEED_INPUT
}

// The multi-part container: 0x55, n (1 to 32), n ^ 0x55, the total length, the
// compressed sizes of parts 0 to n-2, then the parts. A source is taken for one
// when its header fits, the first part lies inside the source and ends with the
// end-of-stream instruction 0x11 0x00 0x00. With n = 1 there are no size fields
// and the only part is the rest of the source.
struct Container {
    uint32_t parts;
    uint32_t total;
    size_t headerSize;
};

bool recogniseContainer(const uint8_t* src, size_t n, Container* c) {
    if (n < 4 || src[0] != 0x55) return false;
    const uint32_t parts = src[1];
    if (parts < 1 || parts > 32 || src[2] != (parts ^ 0x55)) return false;
    const size_t headerSize = 3 + 4 * static_cast<size_t>(parts);
    if (n < headerSize) return false;
    const size_t firstSize = parts > 1 ? load32(src + 7) : n - headerSize;
    if (firstSize < 3 || firstSize > n - headerSize) return false;
    if (std::memcmp(src + headerSize + firstSize - 3, kEndOfStream, 3) != 0) return false;
    c->parts = parts;
    c->total = load32(src + 3);
    c->headerSize = headerSize;
    return true;
}

// Decodes every part into its slice with the full checks. A part fails when it
// lies outside the source, is malformed, or does not fill its slice exactly.
bool decodeContainer(const uint8_t* src, size_t n, const Container& c, uint8_t* dst, size_t* produced) {
    const size_t slice = c.total / c.parts;
    size_t pos = c.headerSize;
    size_t sum = 0;
    bool ok = true;
    for (uint32_t k = 0; k < c.parts; ++k) {
        const bool last = k + 1 == c.parts;
        const size_t size = last ? n - pos : load32(src + 7 + 4 * k);
        const size_t sliceLen = last ? slice + c.total % c.parts : slice;
        if (size > n - pos) {
            ok = false;
            pos = n;
            continue;
        }
        uint8_t* out = dst + k * slice;
        size_t got = 0;
        if (size == 0 ? sliceLen != 0
                      : !decodeStreams<true>(src + pos, size, out, out + sliceLen, &got) || got != sliceLen)
            ok = false;
        sum += got;
        pos += size;
    }
    *produced = sum;
    return ok;
}

}  // namespace

QorStatus decodeSafe(const uint8_t* src, size_t n, uint8_t* dst, uint32_t* dstLen) {
    size_t produced = 0;
    Container c;
    if (recogniseContainer(src, n, &c)) {
        if (c.total > *dstLen || !decodeContainer(src, n, c, dst, &produced)) return qorStatusBadLzoStream;
    } else if (!decodeStreams<true>(src, n, dst, dst + *dstLen, &produced)) {
        return qorStatusBadLzoStream;
    }
    *dstLen = static_cast<uint32_t>(produced);
    return qorStatusOk;
}

QorStatus decodeFast(const uint8_t* src, size_t n, uint8_t* dst, uint32_t* dstLen) {
    size_t produced = 0;
    Container c;
    if (recogniseContainer(src, n, &c)) {
        if (!decodeContainer(src, n, c, dst, &produced)) return qorStatusBadLzoStream;
    } else if (!decodeStreams<false>(src, n, dst, nullptr, &produced)) {
        return qorStatusBadLzoStream;
    }
    *dstLen = static_cast<uint32_t>(produced);
    return qorStatusOk;
}

}  // namespace qorzp::lzo

QORZP_EXPORT QorStatus qorsDecodeLZOSafe_8u(const uint8_t* pSrc, uint32_t srcLen, uint8_t* pDst, uint32_t* pDstLen) {
    QOR_REQUIRE_NOT_NULL(pSrc, pDst, pDstLen);
    if (srcLen == 0) {
        *pDstLen = 0;
        return qorStatusOk;
    }
    return qorzp::lzo::decodeSafe(pSrc, srcLen, pDst, pDstLen);
}

QORZP_EXPORT QorStatus qorsDecodeLZO_8u(const uint8_t* pSrc, uint32_t srcLen, uint8_t* pDst, uint32_t* pDstLen) {
    QOR_REQUIRE_NOT_NULL(pSrc, pDst, pDstLen);
    if (srcLen == 0) {
        *pDstLen = 0;
        return qorStatusOk;
    }
    return qorzp::lzo::decodeFast(pSrc, srcLen, pDst, pDstLen);
}
