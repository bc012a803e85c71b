// Bounded LZ4 block decoding.
//
// A block is a series of sequences: a token (literal length in the high nibble,
// match length minus 4 in the low one, 15 meaning that extension bytes follow),
// the literal length extension bytes (255 each while more follows), the
// literals, a 16-bit little-endian offset and the match length extension bytes.
// The last sequence is a literal run alone.
//
// Each sequence is decoded in two halves, the literal run and the match. Both
// halves check their run against the ends of the input and the output before
// copying anything; a run that is comfortably inside both is copied with wide
// stores that may run past its end (never past the capacity, and the bytes past
// the run are rewritten by what follows), any other run is copied exactly. So
// the wide copies only ever replace an exact copy that the same checks allowed,
// and the statuses, counts and decoded bytes are those of the plain loop.
//
// Near the ends of the buffers the format needs these rules:
//  - a literal run that is not the last one of the block must end at least 8
//    bytes before the input end (room for an offset and a final sequence);
//    one that ends closer without ending exactly at the input end means the
//    block was cut, and the literals present are decoded;
//  - a match may reach back over the bytes decoded so far and the history;
//    offset 0 never occurs in a valid block and is rejected with the bad
//    reference;
//  - with history in the same buffer the last literal run must fill the
//    output exactly or leave at least 8 bytes, and with a separate dictionary a
//    run that does not fit is not started and a non-final run must leave 12.
#include "lz4/decode.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "core/api.h"
#include "lz4/bytes.h"

namespace qorzp::lz4 {
namespace {

// kRepeatEvery[k] has a 1 in every k-th byte: multiplying k bytes by it
// repeats them across 8 bytes.
constexpr uint64_t repeatEvery(size_t k) {
    uint64_t m = 0;
    for (size_t bit = 0; bit < 64; bit += 8 * k) m |= uint64_t{1} << bit;
    return m;
}
constexpr uint64_t kRepeatEvery[8] = {0, repeatEvery(1), repeatEvery(2), repeatEvery(3),
                                      repeatEvery(4), repeatEvery(5), repeatEvery(6), repeatEvery(7)};

// For the pattern copy of offsets below 8, looked up rather than divided: the
// phase of the pattern 8 bytes on, and the largest multiple of the offset up
// to 16.
constexpr uint8_t kPhase[8] = {0, 8 % 1, 8 % 2, 8 % 3, 8 % 4, 8 % 5, 8 % 6, 8 % 7};
constexpr uint8_t kStep[8] = {0, 16 - 16 % 1, 16 - 16 % 2, 16 - 16 % 3, 16 - 16 % 4, 16 - 16 % 5, 16 - 16 % 6, 16 - 16 % 7};

// The wide match copy: may write up to 31 bytes past op + n; the caller has
// made sure they are inside the capacity and the source is in this buffer.
inline void copyMatchWide(uint8_t* op, size_t offset, size_t n) {
    const uint8_t* match = op - offset;
    uint8_t* const end = op + n;
    if (offset >= 8) {
        // Every 8-byte block reads bytes that are final before it is stored;
        // most matches are done after the first two.
        copy8(op, match);
        copy8(op + 8, match + 8);
        if (n <= 16) return;
        op += 16;
        match += 16;
        if (offset >= 32) {
            do {
                copy16(op, match);
                copy16(op + 16, match + 16);
                op += 32;
                match += 32;
            } while (op < end);
        } else if (offset >= 16) {
            do {
                copy16(op, match);
                op += 16;
                match += 16;
            } while (op < end);
        } else {
            do {
                copy8(op, match);
                op += 8;
                match += 8;
            } while (op < end);
        }
        return;
    }
    // Offsets below 8 repeat a pattern of offset bytes. Build 16 bytes of it in
    // registers (the offset bytes times a constant with a 1 every offset
    // bytes; the upper half starts at phase 8 mod offset) and store it at steps
    // of the largest multiple of the offset up to 16, so no load waits for a
    // store.
    const uint64_t mask = (uint64_t{1} << (8 * offset)) - 1;
    const uint64_t unit = load64(match) & mask;
    const size_t phase = kPhase[offset];
    const uint64_t rotated =
        phase == 0 ? unit : ((unit >> (8 * phase)) | (unit << (8 * (offset - phase)))) & mask;
    const __m128i pattern = _mm_set_epi64x(static_cast<long long>(rotated * kRepeatEvery[offset]),
                                           static_cast<long long>(unit * kRepeatEvery[offset]));
    // Two stores a round: the second starts where the pattern is in phase
    // again, step bytes on, so the last round still ends at most 31 bytes past
    // the match.
    const size_t step = kStep[offset];
    do {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(op), pattern);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(op + step), pattern);
        op += 2 * step;
    } while (op < end);
}

// The wide literal copy: whole 16- and 32-byte blocks, up to 31 bytes past
// op + n; the caller has made sure both buffers extend that far.
inline void copyLiteralsWide(uint8_t* op, const uint8_t* ip, size_t n) {
    copy16(op, ip);
    if (n <= 16) return;
    uint8_t* d = op + 16;
    const uint8_t* s = ip + 16;
    uint8_t* const e = op + n;
    do {
        copy16(d, s);
        copy16(d + 16, s + 16);
        d += 32;
        s += 32;
    } while (d < e);
}

// Copies a match of n bytes to op from offset bytes back, byte by byte forward
// (so an offset shorter than the match repeats the last offset bytes). With a
// separate dictionary a source before the output start reads the dictionary's
// tail first and continues with the output from its start. The fast decoder
// copies all but the last 32 bytes of a long match with the wide copy, whose
// overrun then stays inside the match.
template <History H, bool Fast>
void copyMatchExact(uint8_t* op, const uint8_t* out, size_t offset, size_t n, const uint8_t* dict,
                    int32_t dictSize) {
    if constexpr (H == History::Separate) {
        const size_t produced = static_cast<size_t>(op - out);
        if (offset > produced) {
            const size_t back = offset - produced;  // bytes of the source inside the dictionary
            const size_t fromDict = std::min(n, back);
            std::memcpy(op, dict + (static_cast<size_t>(dictSize) - back), fromDict);
            op += fromDict;
            n -= fromDict;
            // The rest starts at the output start, offset bytes back from here.
        }
    }
    if (Fast && n >= 64) {
        copyMatchWide(op, offset, n - 32);
        op += n - 32;
        n = 32;
    }
    const uint8_t* match = op - offset;
    for (size_t i = 0; i < n; ++i) op[i] = match[i];
}

// Adds the extension bytes of a length whose nibble was 15 (each 255 means
// another follows); false when the input ends before the last of them.
inline bool addLengthBytes(const uint8_t*& ip, const uint8_t* iend, size_t& length) {
    uint32_t extension;
    do {
        if (ip == iend) return false;
        extension = *ip++;
        length += extension;
    } while (extension == 255);
    return true;
}

struct Cursor {
    const uint8_t* ip;
    uint8_t* op;
};

// The fast decoder's main loop: decodes whole sequences while at least 32
// input and 64 output bytes are left at the start of each, and stops at the
// start of the first sequence it leaves to the rule-by-rule steps of decode().
// Far from both ends none of the end rules can apply: a literal run that ends
// at least 32 bytes before both ends, and a match that ends 32 bytes before the
// output end, are copied with wide stores whose overrun stays inside both
// buffers and is rewritten by what follows. A sequence that needs anything
// else (a bad offset, length bytes cut by the input end, a run that comes
// nearer an end, a match into a separate dictionary) is left as it is, nothing
// of it consumed, so the steps below give it its exact result. low is the
// earliest byte a match may copy from here: the output start, or with the
// history in place the history start.
//
// Once 65535 bytes lie between low and the output position every offset
// reaches far enough, and the AnyOffset form leaves out that check; the other
// form returns as soon as that point is passed.
//
// It is a function of its own so that its few live values keep their
// registers; the steps below need many more.
template <bool AnyOffset>
__attribute__((noinline)) Cursor decodeFar(const uint8_t* ip, uint8_t* op, const uint8_t* const iend,
                                           uint8_t* const oend, const uintptr_t low) {
    // The caller has checked that both limits lie inside the buffers; the
    // form that checks offsets stops where it would no longer need to.
    const uint8_t* const ipLimit = iend - 32;
    const uintptr_t opLimit = std::min(reinterpret_cast<uintptr_t>(oend) - 64,
                                       AnyOffset ? UINTPTR_MAX : low + (kMaxOffset - 1));
    const auto reaches = [low](size_t offset, const uint8_t* from) {
        return AnyOffset || offset <= reinterpret_cast<uintptr_t>(from) - low;
    };
    while (__builtin_expect(ip <= ipLimit && reinterpret_cast<uintptr_t>(op) <= opLimit, 1)) {
        const uint32_t token = *ip;
        size_t literalRun = token >> 4;
        size_t offset = load16(ip + 1 + literalRun);
        // The common short sequence: fewer than 15 literals and a match of at
        // most 18 bytes from 8 or more bytes back, copied with fixed 16- and
        // 8-byte blocks.
        if (__builtin_expect(literalRun < kNibbleMax && (token & kNibbleMax) != kNibbleMax && offset >= 8 &&
                                 reaches(offset, op + literalRun),
                             1)) {
            copy16(op, ip + 1);
            op += literalRun;
            // ip + 3 is formed while the token is loaded, so the next token's
            // address waits for one addition after the shift, not a
            // three-operand address computation.
            const uint8_t* afterOffset = ip + 3;
            __asm__("" : "+r"(afterOffset));
            ip = afterOffset + literalRun;
            const uint8_t* match = op - offset;
            copy8(op, match);
            copy8(op + 8, match + 8);
            std::memcpy(op + 16, match + 16, 2);
            op += (token & kNibbleMax) + kMinMatch;
            continue;
        }
        const uint8_t* q = ip + 1;
        if (literalRun == kNibbleMax) {
            if (!addLengthBytes(q, iend, literalRun)) break;
            if (literalRun + 32 > static_cast<size_t>(iend - q) || literalRun + 32 > static_cast<size_t>(oend - op))
                break;
            copyLiteralsWide(op, q, literalRun);
            offset = load16(q + literalRun);
        } else {
            copy16(op, q);
        }
        q += literalRun + 2;
        uint8_t* const matchOp = op + literalRun;
        if (offset == 0 || !reaches(offset, matchOp)) break;
        size_t matchLength = token & kNibbleMax;
        if (matchLength == kNibbleMax && !addLengthBytes(q, iend, matchLength)) break;
        matchLength += kMinMatch;
        if (matchLength + 32 > static_cast<size_t>(oend - matchOp)) break;
        copyMatchWide(matchOp, offset, matchLength);
        ip = q;
        op = matchOp + matchLength;
    }
    return {ip, op};
}

template <History H, bool Fast>
DecodeResult decode(const uint8_t* const src, const int32_t srcLen, uint8_t* const out, const int32_t capacity,
                    const uint8_t* const dict, const int32_t dictSize) {
    const uint8_t* ip = src;
    const uint8_t* const iend = src + srcLen;
    uint8_t* op = out;
    uint8_t* const oend = out + capacity;
    // One byte alone cannot be a block; a block that ends normally after a
    // single byte of input still says so.
    const QorStatus endStatus = srcLen >= 2 ? qorStatusOk : qorStatusSrcIncomplete;
    const size_t history = H == History::None ? 0 : static_cast<size_t>(dictSize);
    const auto stop = [&](QorStatus status) {
        return DecodeResult{status, static_cast<int32_t>(ip - src), static_cast<int32_t>(op - out)};
    };

    // Matches may copy from low on: the output start, or the history start
    // with the history in place (a separate dictionary is the steps' below).
    const uintptr_t low = reinterpret_cast<uintptr_t>(out) - (H == History::InPlace ? history : 0);

    for (;;) {
        if (Fast && iend - ip >= 32 && oend - op >= 64) {
            Cursor at{ip, op};
            const auto reachesAll = [low](const uint8_t* p) {
                return reinterpret_cast<uintptr_t>(p) - low >= static_cast<uintptr_t>(kMaxOffset);
            };
            if (!reachesAll(at.op)) at = decodeFar<false>(at.ip, at.op, iend, oend, low);
            if (reachesAll(at.op)) at = decodeFar<true>(at.ip, at.op, iend, oend, low);
            ip = at.ip;
            op = at.op;
        }
        // A sequence needs at least its token and one more byte.
        if (iend - ip < 2) return stop(endStatus);
        const uint8_t* const sequenceStart = ip;
        const uint32_t token = *ip++;

        // Literal run. Lengths are kept in size_t, which even the longest run of
        // extension bytes a 2 GiB input can hold does not overflow; a run longer
        // than 2^31 - 1 bytes is malformed like such a match.
        size_t literalRun = token >> 4;
        if (literalRun == kNibbleMax) {
            if (!addLengthBytes(ip, iend, literalRun)) {
                // Length bytes cut by the input end: report the sequence as
                // not started.
                ip = sequenceStart;
                return stop(qorStatusSrcIncomplete);
            }
            if (literalRun > static_cast<size_t>(INT32_MAX)) return DecodeResult{qorStatusBadSize, 0, 0};
        }
        const size_t inLeft = static_cast<size_t>(iend - ip);
        const size_t outLeft = static_cast<size_t>(oend - op);
        if (Fast && literalRun + 32 <= inLeft && literalRun + 32 <= outLeft) {
            // Far from both ends: none of the end rules can apply, and copying
            // whole 16- and 32-byte blocks stays inside both buffers.
            copyLiteralsWide(op, ip, literalRun);
            ip += literalRun;
            op += literalRun;
        } else {
            const auto run = static_cast<int64_t>(literalRun);
            const bool noRoom =
                H == History::InPlace
                    ? run > static_cast<int64_t>(outLeft) - 8 && literalRun != outLeft
                    : literalRun > outLeft;
            if (noRoom) {
                // The run does not fit: decode what fits and is present, except
                // with a separate dictionary, where the run is not started.
                if constexpr (H != History::Separate) {
                    const size_t n = std::min({literalRun, outLeft, inLeft});
                    std::memcpy(op, ip, n);
                    ip += n;
                    op += n;
                }
                return stop(qorStatusDstFull);
            }
            const bool lastRun = literalRun == inLeft;
            const bool tooClose = run > static_cast<int64_t>(inLeft) - 8 ||
                                  (H == History::Separate && run > static_cast<int64_t>(outLeft) - 12);
            if (!lastRun && tooClose) {
                const size_t n = std::min({literalRun, inLeft, outLeft});
                std::memcpy(op, ip, n);
                ip += n;
                op += n;
                return stop(qorStatusSrcIncomplete);
            }
            std::memcpy(op, ip, literalRun);
            ip += literalRun;
            op += literalRun;
            // A valid block ends here, after its last literal run.
            if (ip == iend || op == oend) return stop(endStatus);
        }

        // Match. The literal rules above leave at least 8 input bytes here.
        const uint8_t* const matchStart = ip;
        const size_t offset = load16(ip);
        ip += 2;
        const size_t produced = static_cast<size_t>(op - out);
        if (offset == 0 || offset > produced + history) return DecodeResult{qorStatusBadData, 0, 0};
        size_t matchLength = token & kNibbleMax;
        if (matchLength == kNibbleMax && !addLengthBytes(ip, iend, matchLength)) {
            ip = matchStart;
            return stop(qorStatusSrcIncomplete);
        }
        matchLength += kMinMatch;
        if (matchLength > static_cast<size_t>(INT32_MAX)) return DecodeResult{qorStatusBadSize, 0, 0};

        const size_t room = static_cast<size_t>(oend - op);
        if (Fast && matchLength + 32 <= room && (H != History::Separate || offset <= produced)) {
            copyMatchWide(op, offset, matchLength);
            op += matchLength;
            continue;
        }
        if (matchLength > room) {
            // With a separate dictionary the match is not started; otherwise
            // the output is filled to its last byte.
            if constexpr (H != History::Separate) {
                copyMatchExact<H, Fast>(op, out, offset, room, dict, dictSize);
                op = oend;
            }
            return stop(qorStatusDstFull);
        }
        copyMatchExact<H, Fast>(op, out, offset, matchLength, dict, dictSize);
        op += matchLength;
    }
}

template <bool Fast>
DecodeResult decodeWith(History history, const uint8_t* src, int32_t srcLen, uint8_t* out, int32_t capacity,
                        const uint8_t* dict, int32_t dictSize) {
    switch (history) {
        case History::None: return decode<History::None, Fast>(src, srcLen, out, capacity, dict, dictSize);
        case History::InPlace: return decode<History::InPlace, Fast>(src, srcLen, out, capacity, dict, dictSize);
        case History::Separate: break;
    }
    return decode<History::Separate, Fast>(src, srcLen, out, capacity, dict, dictSize);
}

}  // namespace

DecodeResult decodeBlock(History history, bool fast, const uint8_t* src, int32_t srcLen, uint8_t* out,
                         int32_t capacity, const uint8_t* dict, int32_t dictSize) {
    return fast ? decodeWith<true>(history, src, srcLen, out, capacity, dict, dictSize)
                : decodeWith<false>(history, src, srcLen, out, capacity, dict, dictSize);
}

}  // namespace qorzp::lz4

using qorzp::lz4::decodeBlock;
using qorzp::lz4::DecodeResult;
using qorzp::lz4::History;

QORZP_EXPORT QorStatus qorsDecodeLZ4_8u(const uint8_t* pSrc, int32_t srcLen, uint8_t* pDst, int32_t* pDstLen) {
    QOR_REQUIRE_NOT_NULL(pSrc, pDst, pDstLen);
    QOR_REQUIRE(srcLen >= 1, qorStatusBadSize);
    QOR_REQUIRE(*pDstLen >= 1, qorStatusBadSize);
    const DecodeResult r = decodeBlock(History::None, true, pSrc, srcLen, pDst, *pDstLen, nullptr, 0);
    if (r.status >= 0) *pDstLen = r.produced;
    return r.status;
}

QORZP_EXPORT QorStatus qorsDecodeLZ4Dict_8u(const uint8_t* pSrc, int32_t* pSrcLen, uint8_t* pDst, int32_t dstIdx,
                                            int32_t* pDstLen, const uint8_t* pDict, int32_t dictSize) {
    // The history is chosen first; it decides which pointer stands for the
    // output. Addresses are compared as integers, so a null pDst with an index
    // is never turned into a pointer.
    const uintptr_t outStart = reinterpret_cast<uintptr_t>(pDst) + static_cast<uintptr_t>(static_cast<intptr_t>(dstIdx));
    History history = History::Separate;
    if (pDict == nullptr || dictSize == 0) {
        history = History::None;
    } else if (dictSize > 0 && reinterpret_cast<uintptr_t>(pDict) + static_cast<uintptr_t>(dictSize) == outStart) {
        history = History::InPlace;
    }
    if (history == History::Separate) {
        QOR_REQUIRE_NOT_NULL(pSrc, pSrcLen, pDst, pDstLen);
        QOR_REQUIRE(*pSrcLen >= 1, qorStatusBadSize);
        QOR_REQUIRE(*pDstLen >= 1, qorStatusBadSize);
        QOR_REQUIRE(dictSize >= 1, qorStatusBadSize);
    } else {
        QOR_REQUIRE(outStart != 0, qorStatusNullPtr);
        QOR_REQUIRE_NOT_NULL(pSrc, pSrcLen, pDstLen);
        QOR_REQUIRE(*pSrcLen >= 1, qorStatusBadSize);
        QOR_REQUIRE(*pDstLen >= 1, qorStatusBadSize);
    }
    // With a separate dictionary the dictionary stands for the dictSize bytes
    // right before the output start, whatever dstIdx is; pDst[0..dstIdx) is
    // never read or written.
    const DecodeResult r =
        decodeBlock(history, true, pSrc, *pSrcLen, reinterpret_cast<uint8_t*>(outStart), *pDstLen, pDict, dictSize);
    if (r.status >= 0) {
        *pSrcLen = r.consumed;
        *pDstLen = r.produced;
    }
    return r.status;
}
