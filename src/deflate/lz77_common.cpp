// The shared parts of the Deflate LZ77 stage: position rebasing, priming the hash
// tables (bytes coded by other means, a preset dictionary) and the level-driven
// matcher entry point.
#include <algorithm>

#include "core/api.h"
#include "core/memory.h"
#include "deflate/lz77.h"

namespace qorzp::deflate {
namespace {

// Moves every entry down by `shift` (negative), clamped so that nothing falls
// below the empty value: max(e, -32768) + shift, or -32768 below -32767. Written
// without 64-bit arithmetic so that the loop vectorises.
void rebaseTable(int32_t* table, int32_t count, int32_t shift) {
    const int32_t threshold = -32767 - shift;  // entries below it end up empty
    for (int32_t k = 0; k < count; ++k) {
        const int32_t e = std::max(table[k], kEmptyPosition);
        table[k] = e < threshold ? kEmptyPosition : e + shift;
    }
}

// Enters `count` positions from pos on, whose bytes start at p.
void enterPositions(const uint8_t* p, int32_t pos, int32_t count, const HashTables& tables, bool fourByte) {
    if (fourByte) {
        for (int32_t k = 0; k < count; ++k) tables.insert4(p + k, pos + k);
        return;
    }
    uint32_t h = (static_cast<uint32_t>(p[0]) << 5) ^ p[1];
    for (int32_t k = 0; k < count; ++k) {
        h = ((h << 5) ^ p[k + 2]) & tables.headMask;
        tables.heads[h] = pos + k;
    }
}

HashTables tablesOf(int32_t* heads, int32_t headCount, int32_t* chain, int32_t windowSize) {
    return {heads, chain, static_cast<uint32_t>(headCount - 1), static_cast<uint32_t>(windowSize - 1), windowSize};
}

}  // namespace

void rebasePositions(int32_t* pSrcPos, int32_t srcLen, int32_t windowSize, int32_t* heads, int32_t headCount,
                     int32_t* chain, bool withChain) {
    const uint32_t p = static_cast<uint32_t>(*pSrcPos);
    const uint32_t n = static_cast<uint32_t>(srcLen);
    if (p + static_cast<uint32_t>(windowSize) + n < (0x7FFFFFFFu ^ n)) return;
    if (p <= static_cast<uint32_t>(windowSize)) return;
    const int32_t shift = static_cast<int32_t>(static_cast<uint32_t>(windowSize) - p);
    *pSrcPos = windowSize;
    rebaseTable(heads, headCount, shift);
    if (withChain) rebaseTable(chain, windowSize, shift);
}

}  // namespace qorzp::deflate

using namespace qorzp::deflate;

QORZP_EXPORT QorStatus qorsDeflateUpdateHash_8u(const uint8_t* pSrc, int32_t srcPos, int32_t srcLen,
                                                int32_t* pHashHeads, int32_t headCount, int32_t* pHashChain,
                                                int32_t windowSize, int32_t hashMode) {
    QOR_REQUIRE_NOT_NULL(pSrc, pHashHeads, pHashChain);
    QOR_REQUIRE(windowSize >= 256 && windowSize <= 32768, qorStatusBadSize);
    QOR_REQUIRE(headCount >= 256 && headCount <= 65536, qorStatusBadSize);
    const bool fourByte = hashMode != 0;
    const int32_t hashBytes = fourByte ? 4 : 3;
    if (srcLen < hashBytes) return qorStatusOk;
    enterPositions(pSrc, srcPos, srcLen - hashBytes + 1, tablesOf(pHashHeads, headCount, pHashChain, windowSize),
                   fourByte);
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsDeflateDictionarySet_8u(const uint8_t* pDict, int32_t dictLen, int32_t* pHashHeads,
                                                   int32_t headCount, int32_t* pHashChain, uint8_t* pWindow,
                                                   int32_t windowSize, int32_t hashMode) {
    QOR_REQUIRE_NOT_NULL(pDict, pHashHeads, pHashChain, pWindow);
    QOR_REQUIRE(windowSize >= 256 && windowSize <= 32768, qorStatusBadSize);
    QOR_REQUIRE(headCount >= 256 && headCount <= 65536, qorStatusBadSize);
    const bool fourByte = hashMode != 0;
    if (dictLen < (fourByte ? 4 : 3)) return qorStatusOk;
    const int32_t n = std::min(dictLen, windowSize);
    qorzp::core::copyBytes(pDict + (dictLen - n), pWindow, n);
    // The last 257 positions stay out of the tables: a match starting there could
    // not have its full 258 bytes plus hash lookahead inside the dictionary.
    if (n < kMaxMatch) return qorStatusOk;
    enterPositions(pWindow, 0, n - (kMaxMatch - 1), tablesOf(pHashHeads, headCount, pHashChain, windowSize),
                   fourByte);
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsDeflateLZ77_8u(const uint8_t** ppSrc, int32_t* pSrcLen, int32_t* pSrcPos,
                                          const uint8_t* pHistory, int32_t windowSize, int32_t* pHashHeads,
                                          int32_t* pHashChain, int32_t headCount, QorDeflateTableEntry* pLitLenStats,
                                          QorDeflateTableEntry* pDistStats, uint8_t* pLitLenSyms,
                                          uint16_t* pDistSyms, int32_t* pSymRoom, int32_t level, int32_t flushMode) {
    QOR_REQUIRE(static_cast<uint32_t>(level) <= 29u, qorStatusBadSize);
    // Levels whose last digit is 5 to 9 run the lazy matcher, the others the greedy one.
    const QorDeflateMatchParams params = kLevelTable[level];
    if (level % 10 > 4)
        return qorsDeflateLZ77Slow_8u(ppSrc, pSrcLen, pSrcPos, pHistory, windowSize, pHashHeads, pHashChain,
                                      headCount, pLitLenStats, pDistStats, pLitLenSyms, pDistSyms, pSymRoom, &params,
                                      flushMode);
    return qorsDeflateLZ77Fast_8u(ppSrc, pSrcLen, pSrcPos, pHistory, windowSize, pHashHeads, pHashChain, headCount,
                                  pLitLenStats, pDistStats, pLitLenSyms, pDistSyms, pSymRoom, &params, flushMode);
}
