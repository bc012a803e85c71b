// The greedy LZ77 matcher: at every position it takes the best match its bounded
// search finds, without looking ahead.
//
// Single-probe mode (maxChain 0): a three-byte rolling hash and the head table
// only; the one candidate per position is taken when it matches 3 bytes or more.
// Chain mode: the four-byte tabulation hash with hash chains; up to maxChain
// candidates, each first rejected cheaply when the four bytes that would extend
// the best match so far differ. Chain mode takes matches of 4 bytes or more.
// Inner positions of a match are hashed only when the match is no longer than
// lazyLength, which is what makes the low levels fast on repetitive data.
#include <algorithm>

#include "core/api.h"
#include "deflate/lz77.h"

namespace qorzp::deflate {
namespace {

void singleProbe(MatchCall& call) {
    const ChainContext context(call);
    const uint8_t* const s = call.src;
    const int32_t n = call.srcLen;
    const int32_t start = call.start;
    int32_t* const heads = call.tables.heads;
    const uint32_t mask = call.tables.headMask;
    SymbolSink out = call.out;

    uint32_t h = n >= 3 ? (static_cast<uint32_t>(s[0]) << 5) ^ s[1] : 0;
    int32_t i = 0;
    // Positions below `limit`; matches end no later than index capEnd.
    auto pass = [&](int32_t limit, int32_t capEnd) {
        while (i < limit && !out.full()) {
            h = ((h << 5) ^ s[i + 2]) & mask;
            const int32_t pos = start + i;
            const int32_t candidate = heads[h];
            heads[h] = pos;
            int32_t length = 0;
            if (context.inWindow(candidate, pos))
                length = matchLength(s + i, context.at(candidate), std::min(kMaxMatch, capEnd - i));
            if (length < kMinMatch) {
                out.literal(s[i]);
                ++i;
                continue;
            }
            out.match(length, pos - candidate);
            for (int32_t q = i + 1; q < i + length; ++q) {
                h = ((h << 5) ^ s[q + 2]) & mask;
                heads[h] = start + q;
            }
            i += length;
        }
    };
    pass(n - kProbeLookahead, n);
    if (call.flush) {
        pass(n - 2, n - 2);
        while (i < n && !out.full()) out.literal(s[i++]);
    }
    call.out = out;
    call.consumed = i;
}

// The greedy search and passes over a chain-mode call.
struct ChainMatcher : ChainContext {
    QorDeflateMatchParams params;

    // Longest match at index i from the chain that starts at `candidate`, up to
    // cap; returns its length (3 when nothing of 4 or more was found).
    int32_t search(int32_t i, int32_t candidate, int32_t cap, bool mayCutBudget, int32_t& bestCandidate) const {
        const uint8_t* const p = src + i;
        const int32_t pos = start + i;
        int32_t bestLength = 3;
        bestCandidate = candidate;
        int32_t budget = params.maxChain;
        bool cut = false;
        int32_t examined = 0;
        int32_t c = candidate;
        for (;;) {
            const int32_t next = chain[static_cast<uint32_t>(c) & windowMask];
            const uint8_t* const q = at(c);
            // The match can only grow if the bytes just past the best length agree.
            if (load32(p + bestLength - 3) == load32(q + bestLength - 3)) {
                const int32_t length = matchLength(p, q, cap);
                if (length > bestLength) {
                    bestLength = length;
                    bestCandidate = c;
                    if (mayCutBudget && !cut && length >= params.goodLength) {
                        budget = params.maxChain >> 2;
                        cut = true;
                    }
                    if (length >= params.niceLength) break;
                }
            }
            if (++examined >= budget) break;
            c = next;
            if (!inWindow(c, pos)) break;
        }
        return bestLength;
    }

    // Processes positions from i while below limit and room lasts; returns the
    // next index. The main pass caps matches at 258 and may cut the budget; the
    // flush pass caps them at n - 3 - i and never cuts.
    template <bool kFlushPass>
    int32_t pass(int32_t i, int32_t limit, int32_t insertLimit, SymbolSink& sink) const {
        SymbolSink out = sink;
        // The head slot of the next position is fetched one step ahead: after a
        // literal it is the slot the next step reads.
        uint32_t h = i < limit ? hash4(src + i) & headMask : 0;
        while (i < limit && !out.full()) {
            const int32_t pos = start + i;
            const uint32_t nextHash = i + 4 < n ? hash4(src + i + 1) & headMask : 0;
            __builtin_prefetch(heads + nextHash);
            const int32_t candidate = heads[h];
            chain[static_cast<uint32_t>(pos) & windowMask] = candidate;
            heads[h] = pos;
            h = nextHash;
            if (!inWindow(candidate, pos)) {
                out.literal(src[i]);
                ++i;
                continue;
            }
            const int32_t cap = kFlushPass ? std::min(kMaxMatch, n - 3 - i) : kMaxMatch;
            int32_t bestCandidate;
            const int32_t length = search(i, candidate, cap, !kFlushPass, bestCandidate);
            if (length < 4) {
                out.literal(src[i]);
                ++i;
                continue;
            }
            out.match(length, pos - bestCandidate);
            if (length <= insertLimit)
                for (int32_t q = 1; q < length; ++q) insert(i + q);
            i += length;
            h = i + 3 < n ? hash4(src + i) & headMask : 0;
        }
        sink = out;
        return i;
    }
};

void chainMode(MatchCall& call, const QorDeflateMatchParams& params) {
    const ChainMatcher m{ChainContext(call), params};
    const int32_t n = call.srcLen;
    SymbolSink out = call.out;

    int32_t i = 0;
    // A call that does not flush and holds exactly 261 bytes still processes its
    // first position; a match there must leave the last hashed position's bytes
    // inside the source, hence the insertion limit of at most 257.
    if (!call.flush && n == kChainLookahead)
        i = m.pass<false>(0, 1, std::min(params.lazyLength, kMaxMatch - 1), out);
    else
        i = m.pass<false>(0, n - kChainLookahead, params.lazyLength, out);

    if (call.flush) {
        i = m.pass<true>(i, n - 3, params.lazyLength, out);
        i = m.finishWithLiterals(i, out);
    }
    call.out = out;
    call.consumed = i;
}

}  // namespace

void greedyMatch(MatchCall& call, const QorDeflateMatchParams& params) {
    if (params.maxChain == 0)
        singleProbe(call);
    else
        chainMode(call, params);
}

}  // namespace qorzp::deflate

using namespace qorzp::deflate;

QORZP_EXPORT QorStatus qorsDeflateLZ77Fast_8u(const uint8_t** ppSrc, int32_t* pSrcLen, int32_t* pSrcPos,
                                              const uint8_t* pHistory, int32_t windowSize, int32_t* pHashHeads,
                                              int32_t* pHashChain, int32_t headCount,
                                              QorDeflateTableEntry* pLitLenStats, QorDeflateTableEntry* pDistStats,
                                              uint8_t* pLitLenSyms, uint16_t* pDistSyms, int32_t* pSymRoom,
                                              const QorDeflateMatchParams* pMatchParams, int32_t flushMode) {
    QOR_REQUIRE_NOT_NULL(ppSrc, pSrcLen, pSrcPos, pHistory, pHashHeads, pHashChain, pLitLenStats, pDistStats,
                         pLitLenSyms, pDistSyms, pSymRoom);
    QOR_REQUIRE_NOT_NULL(*ppSrc);
    QOR_REQUIRE_NOT_NULL(pMatchParams);
    QOR_REQUIRE(windowSize >= 256 && windowSize <= 32768, qorStatusBadSize);
    QOR_REQUIRE(headCount >= 256 && headCount <= 65536, qorStatusBadSize);
    const QorDeflateMatchParams params = *pMatchParams;
    QOR_REQUIRE(params.maxChain >= 0, qorStatusBadArg);
    QOR_REQUIRE(params.maxChain == 0 || (params.goodLength >= 4 && params.niceLength >= 4 && params.lazyLength >= 4),
                qorStatusBadArg);
    return runMatcher(ppSrc, pSrcLen, pSrcPos, pHistory, windowSize, pHashHeads, pHashChain, headCount, pLitLenStats,
                      pDistStats, pLitLenSyms, pDistSyms, pSymRoom, params.maxChain != 0, flushMode,
                      [&params](MatchCall& call) { greedyMatch(call, params); });
}
