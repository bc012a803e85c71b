// First run-length stage of the bzip2 stream format, and its inverse.
//
// Encoded form: a run of 4 to 259 equal bytes is its first four bytes followed by
// a count byte holding the number of further copies (0 to 255); shorter runs
// stay as they are, and after a count byte run detection starts afresh, so a
// longer run becomes several groups. The encoder also records every byte value
// it writes (literal or count) in the in-use table that drives the renumbering
// after the block sort.
//
// Both directions are resumable through one 264-byte record. The encoder keeps
// the previous byte and the length of the current run, so a run may span any
// number of calls: its four literals go out as soon as they are seen, its count
// byte when the run ends (in a later call, or in the flush at the end of the
// block). The decoder keeps the byte that may start a group and the copies of a
// run it still owes, so its output may come in pieces of any size.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "blocksort/rle.h"
#include "core/api.h"
#include "core/cpu.h"

namespace qorzp::blocksort {
namespace {

static_assert(sizeof(QorRleState) == 264);
static_assert(offsetof(QorRleState, lastByte) == 256 && offsetof(QorRleState, runCount) == 260);

constexpr uint32_t kNoByte = 0xFFFFFFFFu;
constexpr int32_t kLiteralRun = 4;   // run length at which the count byte becomes due
constexpr int32_t kLongestRun = 259;  // four literals and a count of 255
// Consecutive groups of one byte are merged into one pending run; merging stops
// here so the owed count stays far inside 32 bits (stopping changes nothing but
// how much input one call consumes).
constexpr int64_t kMergeCap = int64_t{1} << 30;

// In the window of 16 literals from src[in] (in >= 1, so src[in - 1] is the byte
// before), given the length of the run the byte before ends: 0 when no run
// reaches four bytes in it, otherwise the number of bytes up to and including
// the one that makes a run four long.
inline int32_t literalWindow(const uint8_t* src, int32_t in, int32_t run) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + in));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + in - 1));
    uint32_t equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
    // After a count byte the run starts afresh, even on an equal byte.
    if (run == 0) equal &= ~1u;
    // Bit k + 2: byte in + k equals the one before, within the run; bits 1 and 0
    // say the same of the two bytes before the window.
    const uint32_t chain = (equal << 2) | (run >= 2 ? 2u : 0u) | (run >= 3 ? 1u : 0u);
    const uint32_t fourth = chain & (chain >> 1) & (chain >> 2) & 0xFFFF;
    return fourth == 0 ? 0 : __builtin_ctz(fourth) + 1;
}

// Windows of 16 literals from src[in], where the three bytes before are
// literals too: a byte ends a run of four when it and the three before it are
// equal, read from four overlapping loads, so no state passes from one window
// to the next. Whole windows without such a byte are copied while input and
// output allow; returns 0 then, or for the window holding one, the number of
// bytes up to and including it (that window is not copied).
inline int32_t literalStretch(const uint8_t* src, int32_t& in, int32_t srcLen, uint8_t* dst, int32_t& out,
                              int32_t capacity) {
    while (srcLen - in >= 16 && capacity - out >= 16) {
        auto at = [&](int32_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + in - k)); };
        const __m128i here = at(0), back1 = at(1), back2 = at(2), back3 = at(3);
        const __m128i fourth = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(here, back1), _mm_cmpeq_epi8(back1, back2)),
                                             _mm_cmpeq_epi8(back2, back3));
        const uint32_t ends = static_cast<uint32_t>(_mm_movemask_epi8(fourth));
        if (ends != 0) return __builtin_ctz(ends) + 1;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + out), here);
        in += 16;
        out += 16;
    }
    return 0;
}

// The AVX2 marking gathers a 256-bit set of the values seen, in registers,
// and writes the table once: a store per byte is slower than a load per byte.
// Below this many bytes the table write would cost more than it saves.
constexpr int32_t kMarkSetFrom = 1024;

inline void markInUse(const uint8_t* bytes, int32_t n, uint8_t* inUse) {
    if (n >= kMarkSetFrom && markInUseAvx2Available())
        markInUseAvx2(bytes, n, inUse);
    else
        markInUseBaseline(bytes, n, inUse);
}

QorStatus encode(const uint8_t** ppSrc, int32_t* pSrcLen, uint8_t* dst, int32_t* pDstLen, QorRleState* state) {
    const uint8_t* const src = *ppSrc;
    const int32_t srcLen = *pSrcLen;
    const int32_t capacity = *pDstLen;
    uint32_t last = state->lastByte;
    int32_t run = state->runCount;
    int32_t in = 0, out = 0;
    int32_t fresh = 0;  // where the literals since the call's start or the last count byte begin
    QorStatus status = qorStatusOk;
    // After whole windows of literals: `take` bytes more, the last of them the
    // fourth of a run, or with take 0 the run that the windows' last bytes end.
    const auto endWindows = [&](int32_t take) {
        if (take != 0) {
            std::memcpy(dst + out, src + in, static_cast<size_t>(take));
            in += take;
            out += take;
            last = src[in - 1];
            run = kLiteralRun;
        } else {
            last = src[in - 1];
            run = 1 + (src[in - 2] == last ? 1 + (src[in - 3] == last ? 1 : 0) : 0);
        }
    };
    for (;;) {
        // Literals, until a run reaches four bytes: whole windows of 16 while
        // input and output allow, single bytes otherwise.
        while (run < kLiteralRun && in < srcLen && out < capacity) {
            if (in - 3 >= fresh && srcLen - in >= 16 && capacity - out >= 16) {
                // The three bytes before the window are literals of this call
                // since the last count byte, so the run they end is read from
                // the bytes themselves, window after window.
                endWindows(literalStretch(src, in, srcLen, dst, out, capacity));
                continue;
            }
            if (in >= 1 && srcLen - in >= 16 && capacity - out >= 16) {
                const int32_t take = literalWindow(src, in, run);
                if (take == 0) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + out),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + in)));
                    in += 16;
                    out += 16;
                }
                endWindows(take);
                continue;
            }
            const uint8_t b = src[in++];
            dst[out++] = b;
            run = b == last ? run + 1 : 1;
            last = b;
        }
        if (out == capacity) {
            if (in < srcLen) status = qorStatusDstFull;
            break;
        }
        if (run < kLiteralRun) break;  // input used up
        // The body of a run costs no output, only the count at its end.
        const __m128i runByte = _mm_set1_epi8(static_cast<char>(last));
        while (srcLen - in >= 16 && kLongestRun - run >= 16) {
            const uint32_t equal = static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + in)), runByte)));
            if (equal != 0xFFFF) {
                const int32_t same = __builtin_ctz(~equal);
                in += same;
                run += same;
                break;
            }
            in += 16;
            run += 16;
        }
        while (in < srcLen && run < kLongestRun && src[in] == last) {
            ++in;
            ++run;
        }
        if (in == srcLen && run < kLongestRun) break;  // the run may go on in the next call
        const uint8_t count = static_cast<uint8_t>(run - kLiteralRun);
        dst[out++] = count;
        run = 0;
        fresh = in;
    }
    // Every byte written, literal or count, is a value in use.
    markInUse(dst, out, state->inUse);
    state->lastByte = last;
    state->runCount = run;
    *ppSrc = src + in;
    *pSrcLen = srcLen - in;
    *pDstLen = out;
    return status;
}

QorStatus encodeFlush(uint8_t* dst, int32_t* pDstLen, QorRleState* state) {
    if (state->runCount >= kLiteralRun) {
        const uint8_t count = static_cast<uint8_t>(state->runCount - kLiteralRun);
        dst[0] = count;
        state->inUse[count] = 1;
        state->runCount = 0;
        *pDstLen = 1;
    } else {
        *pDstLen = 0;
    }
    return qorStatusOk;
}

// Writes up to `owed` copies of the byte into the space left; returns how many.
inline int64_t fill(uint8_t* dst, int64_t space, uint8_t byte, int64_t owed) {
    const int64_t count = owed < space ? owed : space;
    if (count > 0) std::memset(dst, byte, static_cast<size_t>(count));
    return count > 0 ? count : 0;
}

QorStatus decode(const uint8_t** ppSrc, int32_t* pSrcLen, uint8_t** ppDst, int32_t* pDstLen, QorRleState* state) {
    const uint8_t* const src = *ppSrc;
    const int32_t srcLen = *pSrcLen;
    uint8_t* const dst = *ppDst;
    const int32_t space = *pDstLen;
    uint32_t last = state->lastByte;
    int64_t owed = state->runCount > 0 ? state->runCount : 0;
    int32_t in = 0;
    int64_t out = 0;

    // A run cut short by the previous call's full output comes first.
    if (owed > 0) {
        out = fill(dst, space, static_cast<uint8_t>(last), owed);
        owed -= out;
        if (owed == 0) last = kNoByte;
    }
    if (owed == 0) {
        // A group is recognised at its second byte: the byte before it (already
        // written as a literal) and the next three are equal, and a count byte
        // follows. The look-ahead stops four bytes before the end.
        const int32_t scanEnd = srcLen - 3;
        while (in < scanEnd) {
            // Windows of 16 positions that start no group are copied whole; a
            // window that does is copied up to the group, which is taken below.
            if (in >= 1 && scanEnd - in >= 16 && space - out >= 16) {
                auto at = [&](int32_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + in + k)); };
                const __m128i here = at(0), next = at(1);
                uint32_t starts = static_cast<uint32_t>(_mm_movemask_epi8(
                    _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(at(-1), here), _mm_cmpeq_epi8(here, next)),
                                  _mm_cmpeq_epi8(next, at(2)))));
                // The byte before the window counts only if it was a literal.
                if (last == kNoByte) starts &= ~1u;
                if (starts == 0) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + out), here);
                    in += 16;
                    out += 16;
                    last = src[in - 1];
                    continue;
                }
                const int32_t literals = __builtin_ctz(starts);
                if (literals > 0) {
                    std::memcpy(dst + out, src + in, static_cast<size_t>(literals));
                    in += literals;
                    out += literals;
                    last = src[in - 1];
                }
            }
            const uint8_t b = src[in];
            if (b == last && src[in + 1] == b && src[in + 2] == b) {
                int64_t copies = 3 + int64_t{src[in + 3]};
                in += 4;
                // Groups of the same byte that follow directly join the run.
                while (in + 4 < srcLen && copies < kMergeCap && src[in] == b && src[in + 1] == b &&
                       src[in + 2] == b && src[in + 3] == b) {
                    copies += 4 + int64_t{src[in + 4]};
                    in += 5;
                }
                last = kNoByte;  // the count byte and what follows start afresh
                const int64_t written = fill(dst + out, space - out, b, copies);
                out += written;
                if (written < copies) {
                    owed = copies - written;
                    last = b;
                    break;
                }
                continue;
            }
            if (out == space) break;
            dst[out++] = b;
            last = b;
            ++in;
        }
        // The tail (at most three bytes) cannot hold a group: copy it as it is.
        if (owed == 0 && in >= scanEnd) {
            while (in < srcLen && out < space) dst[out++] = src[in++];
            last = kNoByte;
        }
    }
    state->lastByte = last;
    state->runCount = static_cast<int32_t>(owed);
    *ppSrc = src + in;
    *pSrcLen = srcLen - in;
    *ppDst = dst + out;
    *pDstLen = space - static_cast<int32_t>(out);
    return (owed > 0 || in < srcLen) ? qorStatusDstFull : qorStatusOk;
}

QorStatus decodeFlush(QorRleState* state, uint8_t** ppDst, int32_t* pDstLen) {
    const int64_t owed = state->runCount > 0 ? state->runCount : 0;
    const int64_t written = fill(*ppDst, *pDstLen, static_cast<uint8_t>(state->lastByte), owed);
    *ppDst += written;
    *pDstLen -= static_cast<int32_t>(written);
    state->runCount = static_cast<int32_t>(owed - written);
    if (written < owed) return qorStatusDstFull;
    state->lastByte = kNoByte;
    return qorStatusOk;
}

}  // namespace

void markInUseBaseline(const uint8_t* bytes, int32_t n, uint8_t* inUse) {
    for (int32_t k = 0; k < n; ++k) inUse[bytes[k]] = 1;
}

namespace {

// kValueBits.row[v]: the 256-bit set holding v alone.
struct ValueBits {
    alignas(32) uint8_t row[256][32];
};
constexpr ValueBits makeValueBits() {
    ValueBits t{};
    for (int v = 0; v < 256; ++v) t.row[v][v >> 3] = static_cast<uint8_t>(1u << (v & 7));
    return t;
}
constexpr ValueBits kValueBits = makeValueBits();

__attribute__((target("avx2"))) inline __m256i valueSet(uint8_t v) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(kValueBits.row[v]));
}

}  // namespace

bool markInUseAvx2Available() { return core::cpuHasAvx2(); }

__attribute__((target("avx2"))) void markInUseAvx2(const uint8_t* bytes, int32_t n, uint8_t* inUse) {
    // Four sets, so that the unions do not wait on each other.
    __m256i set0 = _mm256_setzero_si256(), set1 = set0, set2 = set0, set3 = set0;
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        set0 = _mm256_or_si256(set0, valueSet(bytes[k]));
        set1 = _mm256_or_si256(set1, valueSet(bytes[k + 1]));
        set2 = _mm256_or_si256(set2, valueSet(bytes[k + 2]));
        set3 = _mm256_or_si256(set3, valueSet(bytes[k + 3]));
    }
    for (; k < n; ++k) set0 = _mm256_or_si256(set0, valueSet(bytes[k]));
    alignas(32) uint8_t seen[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(seen),
                       _mm256_or_si256(_mm256_or_si256(set0, set1), _mm256_or_si256(set2, set3)));
    for (int v = 0; v < 256; ++v)
        if (seen[v >> 3] >> (v & 7) & 1) inUse[v] = 1;
}

}  // namespace qorzp::blocksort

using namespace qorzp::blocksort;

QORZP_EXPORT QorStatus qorsRLEGetSize_BZ2_8u(uint32_t* pSize) {
    QOR_REQUIRE_NOT_NULL(pSize);
    *pSize = sizeof(QorRleState);
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsEncodeRLEInit_BZ2_8u(QorRleState* pRleState) {
    QOR_REQUIRE_NOT_NULL(pRleState);
    std::memset(pRleState->inUse, 0, sizeof pRleState->inUse);
    pRleState->lastByte = kNoByte;
    pRleState->runCount = 0;
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsEncodeRLE_BZ2_8u(const uint8_t** ppSrc, int32_t* pSrcLen, uint8_t* pDst, int32_t* pDstLen,
                                            QorRleState* pRleState) {
    QOR_REQUIRE_NOT_NULL(ppSrc, pSrcLen, pDst, pDstLen);
    QOR_REQUIRE_NOT_NULL(*ppSrc);
    QOR_REQUIRE_NOT_NULL(pRleState);
    QOR_REQUIRE(*pSrcLen >= 1, qorStatusBadSize);
    QOR_REQUIRE(*pDstLen >= 1, qorStatusBadSize);
    return encode(ppSrc, pSrcLen, pDst, pDstLen, pRleState);
}

QORZP_EXPORT QorStatus qorsEncodeRLEFlush_BZ2_8u(uint8_t* pDst, int32_t* pDstLen, QorRleState* pRleState) {
    QOR_REQUIRE_NOT_NULL(pDst, pDstLen, pRleState);
    QOR_REQUIRE(*pDstLen >= 1, qorStatusBadSize);
    return encodeFlush(pDst, pDstLen, pRleState);
}

QORZP_EXPORT QorStatus qorsRLEGetInUseTable_8u(uint8_t* pInUse, const QorRleState* pRleState) {
    QOR_REQUIRE_NOT_NULL(pInUse, pRleState);
    // The areas may overlap (a caller may copy the table within the record): copy
    // in the direction that reads each byte before it is overwritten.
    const uint8_t* table = pRleState->inUse;
    if (pInUse <= table) {
        for (int i = 0; i < 256; ++i) pInUse[i] = table[i];
    } else {
        for (int i = 256; i-- > 0;) pInUse[i] = table[i];
    }
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsDecodeRLEStateInit_BZ2_8u(QorRleState* pRleState) {
    QOR_REQUIRE_NOT_NULL(pRleState);
    pRleState->lastByte = kNoByte;
    pRleState->runCount = 0;
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsDecodeRLEState_BZ2_8u(const uint8_t** ppSrc, int32_t* pSrcLen, uint8_t** ppDst,
                                                 int32_t* pDstLen, QorRleState* pRleState) {
    QOR_REQUIRE_NOT_NULL(ppSrc, pSrcLen, ppDst, pDstLen);
    QOR_REQUIRE_NOT_NULL(*ppSrc);
    QOR_REQUIRE_NOT_NULL(*ppDst, pRleState);
    QOR_REQUIRE(*pSrcLen >= 1, qorStatusBadSize);
    QOR_REQUIRE(*pDstLen >= 1, qorStatusBadSize);
    return decode(ppSrc, pSrcLen, ppDst, pDstLen, pRleState);
}

QORZP_EXPORT QorStatus qorsDecodeRLEStateFlush_BZ2_8u(QorRleState* pRleState, uint8_t** ppDst, int32_t* pDstLen) {
    QOR_REQUIRE_NOT_NULL(pRleState, ppDst, pDstLen);
    QOR_REQUIRE_NOT_NULL(*ppDst);
    return decodeFlush(pRleState, ppDst, pDstLen);
}
