// LZSS encoder: a three-byte hash with chains over the 32 KiB window.
//
// Every position more than two bytes before the end of the call's input is
// entered into the hash chains; a position that starts no match is searched:
// up to 16 chain entries, each first tested on the two bytes that would make it
// longer than the best so far (offsets best - 1 and best), and only then
// compared in full. Positions inside a match are entered into the chains but
// not searched. The last two bytes of each call are coded as literals, so a
// call never needs input it has not been given. Tokens go through a 64-bit
// accumulator and leave it a byte at a time; the call stops the moment the
// output space reaches zero, keeping the unwritten bits for the next call.
#include <cstring>

#include "core/api.h"
#include "core/bytes.h"
#include "core/lz_hash_tables.h"
#include "core/memory.h"
#include "lzss/lzss_state.h"

namespace qorzp::lzss {

using core::load16;
using core::load64;

namespace {

inline uint32_t hashAt(const uint8_t* p) {
    return core::kLzHashT0[p[0]] ^ core::kLzHashT1[p[1]] ^ core::kLzHashT2[p[2]];
}

// Equal leading bytes of a and b, at most limit.
inline size_t matchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t k = 0;
    for (; k + 8 <= limit; k += 8) {
        const uint64_t diff = load64(a + k) ^ load64(b + k);
        if (diff != 0) return k + static_cast<size_t>(__builtin_ctzll(diff)) / 8;
    }
    while (k < limit && a[k] == b[k]) ++k;
    return k;
}

// The accumulator of a call: pending bits at the top of `bits`.
struct BitWriter {
    uint64_t bits;
    int count;
    uint8_t* dst;
    uint8_t* dstEnd;

    void put(uint32_t value, int width) {
        bits |= static_cast<uint64_t>(value) << (64 - count - width);
        count += width;
    }
    // Writes whole bytes; false once the output space has reached zero.
    bool drain() {
        while (count >= 8) {
            *dst++ = static_cast<uint8_t>(bits >> 56);
            bits <<= 8;
            count -= 8;
            if (dst == dstEnd) return false;
        }
        return true;
    }
};

BitWriter loadWriter(const EncodeState& s, uint8_t* dst, int32_t dstLen) {
    int count = s.pendingBitCount;
    if (count < 0 || count > 32) count = 0;  // a record we never wrote; keep the shifts defined
    uint64_t bits = static_cast<uint64_t>(s.bitAccumulatorHigh) << 32 | s.bitAccumulatorLow;
    bits &= count == 0 ? 0 : ~uint64_t{0} << (64 - count);
    return {bits, count, dst, dst + dstLen};
}

void storeWriter(EncodeState& s, const BitWriter& w) {
    s.pendingBitCount = w.count;
    s.bitAccumulatorHigh = static_cast<uint32_t>(w.bits >> 32);
    s.bitAccumulatorLow = static_cast<uint32_t>(w.bits);
}

inline void insert(EncodeState& s, uint32_t position, const uint8_t* bytes) {
    const uint32_t h = hashAt(bytes);
    s.chainLinks[position & (kWindowSize - 1)] = s.hashHeads[h];
    s.hashHeads[h] = static_cast<int32_t>(position);
}

// Where the history ends; a value only a damaged record could hold starts over.
size_t historyEnd(const EncodeState& s) {
    const int32_t end = s.historyEnd;
    return end >= static_cast<int32_t>(kWindowSize) && end <= static_cast<int32_t>(2 * kWindowSize - kMaxMatch)
               ? static_cast<size_t>(end)
               : kWindowSize;
}

// Appends `consumed` more input bytes to the history, moving the last 32768
// back to the front when the room behind them (for the next call's first bytes)
// would drop below 258.
void keepHistory(EncodeState& s, size_t end, const uint8_t* src, size_t consumed) {
    if (consumed >= kWindowSize) {
        core::copyBytes(src + consumed - kWindowSize, s.history, static_cast<int32_t>(kWindowSize));
        end = kWindowSize;
    } else if (end + consumed <= 2 * kWindowSize - kMaxMatch) {
        core::copyBytes(src, s.history + end, static_cast<int32_t>(consumed));
        end += consumed;
    } else {
        const size_t kept = kWindowSize - consumed;
        std::memmove(s.history, s.history + end - kept, kept);
        core::copyBytes(src, s.history + kept, static_cast<int32_t>(consumed));
        end = kWindowSize;
    }
    s.historyEnd = static_cast<int32_t>(end);
}

QorStatus encode(EncodeState& s, const uint8_t*& src, int32_t& srcLen, uint8_t*& dst, int32_t& dstLen) {
    const size_t n = static_cast<size_t>(srcLen);
    // Matches that start in earlier data run on into this input through the copy.
    const size_t end = historyEnd(s);
    uint8_t* const historyAtStart = s.history + end;
    core::copyBytes(src, historyAtStart, static_cast<int32_t>(n < kMaxMatch ? n : kMaxMatch));

    BitWriter w = loadWriter(s, dst, dstLen);
    bool full = !w.drain();
    // Positions count from the start of the stream; distances are taken modulo
    // 2^32 so they stay right when the count wraps, and any link that does not
    // land 1..32767 bytes back ends the search.
    const uint32_t base = static_cast<uint32_t>(s.position);
    size_t i = 0;
    while (!full && i + 2 < n) {
        const uint8_t* current = src + i;
        const uint32_t p = base + static_cast<uint32_t>(i);
        const uint32_t h = hashAt(current);
        uint32_t distance = p - static_cast<uint32_t>(s.hashHeads[h]);
        s.chainLinks[p & (kWindowSize - 1)] = s.hashHeads[h];
        s.hashHeads[h] = static_cast<int32_t>(p);

        const size_t limit = n - 2 - i < kMaxMatch ? n - 2 - i : kMaxMatch;
        size_t best = 2;
        uint32_t bestDistance = 0;
        // The quick test: the two bytes that would make a candidate longer than
        // the best so far must match before the whole candidate is compared.
        uint16_t wanted = load16(current + best - 1);
        for (int examined = 0; examined < kCandidates && best < limit && distance - 1 < kMaxDistance; ++examined) {
            // A candidate before this call's input is read from the history copy.
            const uint8_t* candidate =
                distance > i ? historyAtStart - (distance - i) : current - distance;
            const uint32_t next = p - static_cast<uint32_t>(s.chainLinks[(p - distance) & (kWindowSize - 1)]);
            if (__builtin_expect(load16(candidate + best - 1) == wanted, 0)) {
                const size_t length = matchLength(candidate, current, limit);
                if (length > best) {
                    best = length;
                    bestDistance = distance;
                    if (best < limit) wanted = load16(current + best - 1);
                }
            }
            distance = next;
        }

        if (best >= kMinMatch) {
            w.put(bestDistance << 8 | static_cast<uint32_t>(best - kMinMatch), kMatchBits);
            for (size_t k = 1; k < best; ++k) insert(s, p + static_cast<uint32_t>(k), current + k);
            i += best;
        } else {
            w.put(0x100u | *current, kLiteralBits);
            ++i;
        }
        full = !w.drain();
    }
    for (; !full && i < n; ++i) {
        w.put(0x100u | src[i], kLiteralBits);
        full = !w.drain();
    }

    keepHistory(s, end, src, i);
    s.position = static_cast<int32_t>(base + static_cast<uint32_t>(i));
    storeWriter(s, w);
    src += i;
    srcLen -= static_cast<int32_t>(i);
    dstLen = static_cast<int32_t>(w.dstEnd - w.dst);
    dst = w.dst;
    return full ? qorStatusDstFull : qorStatusOk;
}

void initEncoder(EncodeState& s) {
    s.hashTable = core::kLzHashT0;
    for (uint32_t k = 0; k < kWindowSize; ++k) {
        s.chainLinks[k] = kNoPosition;
        s.hashHeads[k] = kNoPosition;
    }
    core::zeroFill(s.history, static_cast<int32_t>(sizeof(s.history)));
    s.historyEnd = static_cast<int32_t>(kWindowSize);
    s.position = 0;
    s.pendingBitCount = 0;
    s.bitAccumulatorHigh = 0;
    s.bitAccumulatorLow = 0;
}

QorStatus flush(EncodeState& s, uint8_t*& dst, int32_t& dstLen) {
    BitWriter w = loadWriter(s, dst, dstLen);
    if (w.count == 0) return qorStatusOk;
    // Pads the last partial byte with the zero bits below it.
    w.count = (w.count + 7) & ~7;
    const bool full = !w.drain();
    storeWriter(s, w);
    dstLen = static_cast<int32_t>(w.dstEnd - w.dst);
    dst = w.dst;
    return full ? qorStatusDstFull : qorStatusOk;
}

}  // namespace

}  // namespace qorzp::lzss

namespace lzss = qorzp::lzss;

QORZP_EXPORT QorStatus qorsLZSSGetSize_8u(int32_t* pSize) {
    QOR_REQUIRE_NOT_NULL(pSize);
    *pSize = QOR_LZSS_STATE_SIZE;
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsEncodeLZSSInit_8u(QorLzssEncodeState* pLzssState) {
    QOR_REQUIRE_NOT_NULL(pLzssState);
    lzss::initEncoder(*pLzssState);
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsEncodeLZSS_8u(const uint8_t** ppSrc, int32_t* pSrcLen, uint8_t** ppDst, int32_t* pDstLen,
                                         QorLzssEncodeState* pLzssState) {
    QOR_REQUIRE_NOT_NULL(ppSrc, pSrcLen, ppDst, pDstLen, pLzssState);
    QOR_REQUIRE_NOT_NULL(*ppSrc, *ppDst);
    QOR_REQUIRE(*pSrcLen >= 0, qorStatusBadSize);
    QOR_REQUIRE(*pDstLen >= 0, qorStatusBadSize);
    if (*pDstLen == 0) return qorStatusDstFull;
    if (*pSrcLen == 0) return qorStatusOk;
    return lzss::encode(*pLzssState, *ppSrc, *pSrcLen, *ppDst, *pDstLen);
}

QORZP_EXPORT QorStatus qorsEncodeLZSSFlush_8u(uint8_t** ppDst, int32_t* pDstLen, QorLzssEncodeState* pLzssState) {
    QOR_REQUIRE_NOT_NULL(ppDst, pDstLen, pLzssState);
    QOR_REQUIRE_NOT_NULL(*ppDst);
    QOR_REQUIRE(*pDstLen >= 1, qorStatusBadSize);
    return lzss::flush(*pLzssState, *ppDst, *pDstLen);
}
