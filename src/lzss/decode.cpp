// LZSS decoder, resumable at any byte of input and output.
//
// Source bytes enter a 64-bit accumulator ahead of need; a token is decoded only
// when all its bits are there. A match copies from this call's output where it
// reaches that far back and from the window of earlier output otherwise, one
// byte at a time when it overlaps itself (so short distances repeat their
// pattern). When the output fills inside a match, the rest of it is kept for
// the next call; when the source ends inside a token, its bits are kept. On
// return, whole bytes read ahead of the tokens decoded go back to the caller's
// source, so the record never holds more than a partial token, and the call's
// output goes into the ring of the last 32 KiB.
//
// Inputs the encoder never makes still decode to defined bytes: distance 0 gives
// zero bytes, and a match reaching before the start of the stream reads the
// window's initial zeros. No read leaves the window and this call's output.
#include <algorithm>
#include <cstring>

#include "core/api.h"
#include "core/memory.h"
#include "lzss/lzss_state.h"

namespace qorzp::lzss {

namespace {

struct Output {
    uint8_t* begin;
    uint8_t* at;
    uint8_t* end;
};

constexpr uint32_t kRing = kWindowSize - 1;

// Writes `length` bytes of the match `distance` back; the caller has checked the
// room. `windowEnd` is where the ring of earlier output ends.
inline void copyMatch(const DecodeState& s, uint32_t windowEnd, Output& out, uint32_t distance, size_t length) {
    uint8_t* to = out.at;
    out.at += length;
    if (distance == 0) {
        std::memset(to, 0, length);
        return;
    }
    size_t produced = static_cast<size_t>(to - out.begin);
    // The part that lies in the window of earlier calls.
    while (length > 0 && distance > produced) {
        *to++ = s.window[(windowEnd - (distance - static_cast<uint32_t>(produced))) & kRing];
        ++produced;
        --length;
    }
    const uint8_t* from = to - distance;
    if (distance >= length) {
        std::memcpy(to, from, length);
    } else {
        for (size_t k = 0; k < length; ++k) to[k] = from[k];
    }
}

// Adds this call's output to the ring; only the last 32768 bytes matter.
void keepWindow(DecodeState& s, uint32_t windowEnd, const uint8_t* out, size_t produced) {
    if (produced >= kWindowSize) {
        core::copyBytes(out + produced - kWindowSize, s.window, static_cast<int32_t>(kWindowSize));
        s.windowEnd = 0;
        return;
    }
    const size_t first = std::min<size_t>(produced, kWindowSize - windowEnd);
    core::copyBytes(out, s.window + windowEnd, static_cast<int32_t>(first));
    core::copyBytes(out + first, s.window, static_cast<int32_t>(produced - first));
    s.windowEnd = static_cast<int32_t>((windowEnd + produced) & kRing);
}

QorStatus decode(DecodeState& s, const uint8_t*& srcRef, int32_t& srcLen, uint8_t*& dstRef, int32_t& dstLen) {
    const uint8_t* src = srcRef;
    const uint8_t* const srcEnd = src + srcLen;
    Output out{dstRef, dstRef, dstRef + dstLen};

    // Values only a damaged record could hold are brought into range, so the
    // shifts and copies below stay defined.
    int count = s.pendingBitCount;
    if (count < 0 || count > 32) count = 0;
    uint64_t bits = count == 0 ? 0 : static_cast<uint64_t>(s.bitAccumulator & (~0u << (32 - count))) << 32;
    size_t pendingLength = s.pendingLength > 0 && s.pendingLength <= kMaxMatch ? static_cast<size_t>(s.pendingLength) : 0;
    const uint32_t pendingDistance = static_cast<uint32_t>(s.pendingDistance) & kMaxDistance;
    const uint32_t windowEnd = static_cast<uint32_t>(s.windowEnd) & kRing;
    int readThisCall = 0;  // bytes taken into `bits` by this call, as far as they could go back

    QorStatus status = qorStatusOk;
    if (pendingLength > 0) {
        const size_t room = static_cast<size_t>(out.end - out.at);
        const size_t now = pendingLength < room ? pendingLength : room;
        copyMatch(s, windowEnd, out, pendingDistance, now);
        pendingLength -= now;
    }
    if (pendingLength > 0) {
        status = qorStatusDstFull;
    } else {
        for (;;) {
            if (out.at == out.end) {
                status = qorStatusDstFull;
                break;
            }
            if (count < kMatchBits) {
                while (count <= 56 && src != srcEnd) {
                    bits |= static_cast<uint64_t>(*src++) << (56 - count);
                    count += 8;
                    ++readThisCall;
                }
            }
            if (count < kLiteralBits) break;
            if (bits >> 63) {
                *out.at++ = static_cast<uint8_t>(bits >> 55);
                bits <<= kLiteralBits;
                count -= kLiteralBits;
                continue;
            }
            if (count < kMatchBits) break;
            const uint32_t distance = static_cast<uint32_t>(bits >> 48) & kMaxDistance;
            const size_t length = static_cast<size_t>((bits >> 40) & 0xFF) + kMinMatch;
            bits <<= kMatchBits;
            count -= kMatchBits;
            const size_t room = static_cast<size_t>(out.end - out.at);
            if (length > room) {
                copyMatch(s, windowEnd, out, distance, room);
                pendingLength = length - room;
                s.pendingDistance = static_cast<int32_t>(distance);
                status = qorStatusDstFull;
                break;
            }
            copyMatch(s, windowEnd, out, distance, length);
        }
    }

    // Whole bytes read ahead go back to the source.
    if (status == qorStatusDstFull) {
        while (count >= 8 && readThisCall > 0) {
            count -= 8;
            --src;
            --readThisCall;
        }
        bits &= count == 0 ? 0 : ~uint64_t{0} << (64 - count);
    }
    s.pendingBitCount = count;
    s.bitAccumulator = static_cast<uint32_t>(bits >> 32);
    s.pendingLength = static_cast<int32_t>(pendingLength);
    if (pendingLength == 0) s.pendingDistance = 0;
    const size_t produced = static_cast<size_t>(out.at - out.begin);
    keepWindow(s, windowEnd, out.begin, produced);

    srcLen -= static_cast<int32_t>(src - srcRef);
    srcRef = src;
    dstLen -= static_cast<int32_t>(produced);
    dstRef = out.at;
    return status;
}

void initDecoder(DecodeState& s) {
    core::zeroFill(s.window, static_cast<int32_t>(sizeof(s.window)));
    s.windowEnd = 0;
    s.pendingBitCount = 0;
    s.bitAccumulator = 0;
    s.pendingLength = 0;
    s.pendingDistance = 0;
}

}  // namespace

}  // namespace qorzp::lzss

namespace lzss = qorzp::lzss;

QORZP_EXPORT QorStatus qorsDecodeLZSSInit_8u(QorLzssDecodeState* pLzssState) {
    QOR_REQUIRE_NOT_NULL(pLzssState);
    lzss::initDecoder(*pLzssState);
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsDecodeLZSS_8u(const uint8_t** ppSrc, int32_t* pSrcLen, uint8_t** ppDst, int32_t* pDstLen,
                                         QorLzssDecodeState* pLzssState) {
    QOR_REQUIRE_NOT_NULL(ppSrc, pSrcLen, ppDst, pDstLen, pLzssState);
    QOR_REQUIRE_NOT_NULL(*ppSrc, *ppDst);
    QOR_REQUIRE(*pSrcLen >= 0, qorStatusBadSize);
    QOR_REQUIRE(*pDstLen >= 1, qorStatusBadSize);
    return lzss::decode(*pLzssState, *ppSrc, *pSrcLen, *ppDst, *pDstLen);
}
