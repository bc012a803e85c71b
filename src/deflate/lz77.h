// What the Deflate LZ77 matchers share: the level table, the two hash functions,
// position rebasing, the symbol output with its statistics, and the matcher
// call's in/out arguments gathered in one record.
//
// Positions are signed 32-bit stream offsets. Inside a call the matchers work on
// indices relative to the call's first source byte: index i is position
// start + i, bytes at negative indices come from the caller's history.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "core/bytes.h"
#include "core/lz_hash_tables.h"
#include "deflate/deflate_codes.h"
#include "qorzp.h"

namespace qorzp::deflate {

using core::load32;
using core::load64;

// Rows of qorsDeflateLZ77_8u's level table: maxChain, goodLength, niceLength, lazyLength.
inline constexpr QorDeflateMatchParams kLevelTable[30] = {
    {0, 0, 0, 0},       {4, 8, 8, 8},        {4, 16, 16, 9},      {4, 16, 16, 12},     {48, 32, 32, 16},
    {32, 8, 32, 16},    {128, 8, 256, 16},   {144, 8, 256, 16},   {192, 32, 258, 128}, {256, 32, 258, 258},
    {0, 0, 0, 0},       {3, 7, 8, 258},      {3, 8, 16, 258},     {5, 8, 16, 258},     {16, 32, 32, 258},
    {24, 6, 32, 16},    {120, 7, 256, 16},   {140, 7, 256, 16},   {192, 32, 258, 128}, {512, 32, 258, 258},
    {0, 0, 0, 0},       {4, 8, 8, 258},      {4, 16, 16, 258},    {4, 16, 16, 258},    {16, 32, 32, 258},
    {32, 8, 32, 16},    {128, 8, 256, 16},   {144, 8, 256, 16},   {192, 32, 258, 128}, {512, 32, 258, 258},
};

// The smallest position ever stored: an entry at or below it is never a candidate.
inline constexpr int32_t kEmptyPosition = -32768;

// Lookahead kept by calls that do not flush: 258 bytes of match plus the 3 bytes
// that follow the last match byte in a four-byte hash.
inline constexpr int32_t kChainLookahead = 261;
// The single-probe mode's three-byte hash needs one byte less.
inline constexpr int32_t kProbeLookahead = 260;

// The four tables of the four-byte hash one after the other, so that a hash
// needs one base address instead of four.
inline constexpr std::array<uint16_t, 1024> kHash4Tables = [] {
    std::array<uint16_t, 1024> t{};
    for (int b = 0; b < 256; ++b) {
        t[b] = core::kLzHashT0[b];
        t[256 + b] = core::kLzHashT1[b];
        t[512 + b] = core::kLzHashT2[b];
        t[768 + b] = core::kLzHashT3[b];
    }
    return t;
}();

// Tabulation hash of the four bytes at p, before masking with headCount - 1.
// One 32-bit load (the bytes in little-endian order) feeds the four look-ups.
inline uint32_t hash4(const uint8_t* p) {
    // The bytes are widened to 64 bits before the tables' offsets are added, so
    // that each offset becomes part of the load's address.
    const uint64_t w = load32(p);
    const uint16_t* const t = kHash4Tables.data();
    return static_cast<uint32_t>(t[w & 255] ^ t[256 + ((w >> 8) & 255)] ^ t[512 + ((w >> 16) & 255)] ^
                                 t[768 + (w >> 24)]);
}

// Number of leading bytes (up to cap) on which a and b agree.
inline int32_t matchLength(const uint8_t* a, const uint8_t* b, int32_t cap) {
    int32_t n = 0;
    while (n + 8 <= cap) {
        const uint64_t diff = load64(a + n) ^ load64(b + n);
        if (diff != 0) return n + (__builtin_ctzll(diff) >> 3);
        n += 8;
    }
    while (n < cap && a[n] == b[n]) ++n;
    return n;
}

// The hash tables of one call, with their masks.
struct HashTables {
    int32_t* heads;
    int32_t* chain;
    uint32_t headMask;
    uint32_t windowMask;
    int32_t windowSize;

    // Four-byte insertion of position pos whose bytes start at p; returns the
    // previous head of its hash, the first chain candidate.
    int32_t insert4(const uint8_t* p, int32_t pos) const {
        const uint32_t h = hash4(p) & headMask;
        const int32_t previous = heads[h];
        chain[static_cast<uint32_t>(pos) & windowMask] = previous;
        heads[h] = pos;
        return previous;
    }
};

// Symbol output and statistics of one matcher call.
struct SymbolSink {
    uint8_t* litLen;
    uint16_t* dist;
    QorDeflateTableEntry* litLenStats;
    QorDeflateTableEntry* distStats;
    int32_t written;
    int32_t room;

    bool full() const { return written >= room; }
    void literal(uint8_t byte) {
        litLen[written] = byte;
        dist[written] = 0;
        ++written;
        ++litLenStats[byte].countOrCode;
    }
    void match(int32_t length, int32_t distance) {
        const uint8_t l = static_cast<uint8_t>(length - 3);
        litLen[written] = l;
        dist[written] = static_cast<uint16_t>(distance);
        ++written;
        ++litLenStats[257 + kLengthCodeOf[l]].countOrCode;
        ++distStats[distanceCode(static_cast<uint32_t>(distance))].countOrCode;
    }
};

// One matcher call: where its source is, its hash tables and its output.
struct MatchCall {
    const uint8_t* src;   // index 0
    const uint8_t* hist;  // base for indices below 0
    int32_t srcLen;       // bytes the call may use
    int32_t start;        // position of index 0
    HashTables tables;
    SymbolSink out;
    bool flush;
    int32_t consumed;     // result: bytes processed

};

// The pieces of a call that the chain matchers share, held by value so that the
// symbol stores (byte stores, which may alias anything) do not force reloads.
struct ChainContext {
    const uint8_t* src;
    const uint8_t* hist;
    int32_t n;
    int32_t start;
    int32_t* heads;
    int32_t* chain;
    uint32_t headMask;
    uint32_t windowMask;
    int32_t windowSize;

    explicit ChainContext(const MatchCall& call)
        : src(call.src),
          hist(call.hist),
          n(call.srcLen),
          start(call.start),
          heads(call.tables.heads),
          chain(call.tables.chain),
          headMask(call.tables.headMask),
          windowMask(call.tables.windowMask),
          windowSize(call.tables.windowSize) {}

    const uint8_t* at(int32_t pos) const {
        const int32_t i = pos - start;
        return (i < 0 ? hist : src) + i;
    }
    bool inWindow(int32_t candidate, int32_t pos) const {
        return static_cast<uint32_t>(pos) - static_cast<uint32_t>(candidate) - 1u <
               static_cast<uint32_t>(windowSize - 1);
    }
    // Four-byte insertion of index i; returns the previous head, the first candidate.
    int32_t insert(int32_t i) const {
        const int32_t pos = start + i;
        const uint32_t h = hash4(src + i) & headMask;
        const int32_t previous = heads[h];
        chain[static_cast<uint32_t>(pos) & windowMask] = previous;
        heads[h] = pos;
        return previous;
    }

    // The end of a flushing call: the bytes from i on as literals while room
    // lasts, hashed while four bytes remain. The last three positions have no
    // four-byte hash; their chain entries are cleared when they hold a stale
    // position (not behind them, or from before this call), so that nothing reads
    // them as a chain link later. Returns the next index.
    int32_t finishWithLiterals(int32_t i, SymbolSink& out) const {
        while (i < n && !out.full()) {
            const int32_t pos = start + i;
            if (i < n - 3) {
                insert(i);
            } else {
                int32_t& link = chain[static_cast<uint32_t>(pos) & windowMask];
                if (link >= pos || link < start) link = -windowSize;
            }
            out.literal(src[i]);
            ++i;
        }
        return i;
    }
};

// Rebases positions when the stream approaches 2^31 (before anything is read).
void rebasePositions(int32_t* pSrcPos, int32_t srcLen, int32_t windowSize, int32_t* heads, int32_t headCount,
                     int32_t* chain, bool withChain);

// The greedy matcher over one call (arguments checked, positions rebased).
void greedyMatch(MatchCall& call, const QorDeflateMatchParams& params);
// The lazy matcher over one call (arguments checked, positions rebased).
void lazyMatch(MatchCall& call, const QorDeflateMatchParams& params);

// Runs a checked matcher call: rebase, fill the call record, run `matcher`, and
// write back the in/out arguments.
template <typename Matcher>
QorStatus runMatcher(const uint8_t** ppSrc, int32_t* pSrcLen, int32_t* pSrcPos, const uint8_t* pHistory,
                     int32_t windowSize, int32_t* pHashHeads, int32_t* pHashChain, int32_t headCount,
                     QorDeflateTableEntry* pLitLenStats, QorDeflateTableEntry* pDistStats, uint8_t* pLitLenSyms,
                     uint16_t* pDistSyms, int32_t* pSymRoom, bool usesChain, int32_t flushMode, Matcher matcher) {
    rebasePositions(pSrcPos, *pSrcLen, windowSize, pHashHeads, headCount, pHashChain, usesChain);
    MatchCall call;
    call.src = *ppSrc;
    call.hist = pHistory;
    call.start = *pSrcPos;
    // A negative length is an empty source; a source that would carry positions
    // past 2^31 - 1 is taken only up to there (the next call rebases first).
    int32_t len = *pSrcLen > 0 ? *pSrcLen : 0;
    bool flush = flushMode >= 2;
    if (static_cast<int64_t>(len) > INT32_MAX - static_cast<int64_t>(call.start)) {
        len = static_cast<int32_t>(INT32_MAX - static_cast<int64_t>(call.start));
        flush = false;
    }
    call.srcLen = len;
    call.tables = {pHashHeads, pHashChain, static_cast<uint32_t>(headCount - 1), static_cast<uint32_t>(windowSize - 1),
                   windowSize};
    call.out = {pLitLenSyms, pDistSyms, pLitLenStats, pDistStats, 0, *pSymRoom > 0 ? *pSymRoom : 0};
    call.flush = flush;
    call.consumed = 0;
    if (call.srcLen > 0 && call.out.room > 0) matcher(call);
    *ppSrc += call.consumed;
    *pSrcLen -= call.consumed;
    *pSrcPos += call.consumed;
    *pSymRoom -= call.out.written;
    return qorStatusOk;
}

}  // namespace qorzp::deflate
