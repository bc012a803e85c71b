// The lazy LZ77 matcher: a match found at one position is held back for one
// step and given up only if the next position offers a strictly longer one.
//
// The matcher carries one pending item (a match or a single byte) from position
// to position inside a call and resolves it before returning, keeping one pair
// of symbol room free for it. The search budget shrinks to a quarter after a
// pending match of goodLength or more, no search runs after one of lazyLength or
// more, and a search ends once it reaches niceLength. Calls with too little
// input for the lookahead, or room for a single pair, take a short greedy path.
#include <algorithm>

#include "core/api.h"
#include "deflate/lz77.h"

namespace qorzp::deflate {
namespace {

struct LazyMatcher : ChainContext {
    QorDeflateMatchParams params;

    struct Found {
        int32_t length;
        int32_t candidate;
        bool better;  // a candidate beat the starting length
    };

    // Chain search at index i from `candidate`: the longest match that beats
    // `best`, examining at most `budget` candidates and stopping once a match
    // reaches `stopLength`.
    Found search(int32_t i, int32_t candidate, int32_t best, int32_t budget, int32_t cap, int32_t stopLength) const {
        const uint8_t* const p = src + i;
        const int32_t pos = start + i;
        Found found{best, 0, false};
        int32_t examined = 0;
        for (int32_t c = candidate; inWindow(c, pos);) {
            const int32_t next = chain[static_cast<uint32_t>(c) & windowMask];
            const uint8_t* const q = at(c);
            if (load32(p + found.length - 3) == load32(q + found.length - 3)) {
                const int32_t length = matchLength(p, q, cap);
                if (length > found.length) {
                    found = {length, c, true};
                    if (length >= stopLength) break;
                }
            }
            if (++examined >= budget) break;
            c = next;
        }
        return found;
    }

    // Greedy steps over positions below limit while room lasts; matches are
    // capped at `cap`, or at n - 3 - i in the flush pass.
    int32_t shortPass(int32_t i, int32_t limit, int32_t cap, bool flushPass, SymbolSink& out) const {
        while (i < limit && !out.full()) {
            const int32_t pos = start + i;
            const int32_t candidate = insert(i);
            const int32_t capHere = flushPass ? std::min(kMaxMatch, n - 3 - i) : cap;
            const Found f = search(i, candidate, 3, params.maxChain, capHere, capHere);
            if (f.length < 4) {
                out.literal(src[i]);
                ++i;
                continue;
            }
            out.match(f.length, pos - f.candidate);
            for (int32_t q = 1; q < f.length; ++q) insert(i + q);
            i += f.length;
        }
        return i;
    }

    void shortPath(MatchCall& call, SymbolSink& out) const {
        const bool exact = !call.flush && n == kChainLookahead;
        int32_t i = shortPass(0, exact ? 1 : n - kChainLookahead, exact ? kMaxMatch - 1 : kMaxMatch, false, out);
        if (call.flush) {
            i = shortPass(i, n - 3, kMaxMatch, true, out);
            i = finishWithLiterals(i, out);
        }
        call.consumed = i;
    }

    struct Pending {
        int32_t length;  // 0: nothing pending; below 4: a literal
        int32_t distance;
        uint8_t byte;
    };

    // Lazy steps over positions below limit while two pairs of room remain.
    int32_t lazyPass(int32_t i, int32_t limit, bool flushPass, Pending& pending, SymbolSink& out) const {
        while (i < limit && out.written < out.room - 1) {
            const int32_t pos = start + i;
            const int32_t candidate = insert(i);
            const int32_t held = pending.length;
            int32_t length = held;
            int32_t distance = 0;
            if (held < params.lazyLength) {
                const int32_t budget = held < params.goodLength ? params.maxChain : params.maxChain >> 2;
                const int32_t cap = flushPass ? std::min(kMaxMatch, n - 3 - i) : kMaxMatch;
                const Found f = search(i, candidate, held >= 4 ? held : 3, budget, cap, params.niceLength);
                length = f.length;
                if (f.better) distance = pos - f.candidate;
            }
            if (held == 0) {
                pending = {length, distance, src[i]};
                ++i;
            } else if (held < length || held < 4) {
                out.literal(pending.byte);
                pending = {length, distance, src[i]};
                ++i;
            } else {
                // The held match covers i - 1 .. i + held - 2; i itself is entered.
                out.match(held, pending.distance);
                for (int32_t q = i + 1; q <= i + held - 2; ++q) insert(q);
                pending.length = 0;
                i += held - 1;
            }
        }
        return i;
    }

    void lazyPath(MatchCall& call, SymbolSink& out) const {
        Pending pending{0, 0, 0};
        int32_t i = lazyPass(0, n - kChainLookahead, false, pending, out);
        if (call.flush) i = lazyPass(i, n - 3, true, pending, out);
        // The pending item is resolved with the pair kept free for it.
        if (pending.length != 0) {
            if (pending.length < 4) {
                out.literal(pending.byte);
            } else {
                out.match(pending.length, pending.distance);
                for (int32_t q = i + 1; q <= i + pending.length - 2; ++q) insert(q);
                i += pending.length - 1;
            }
        }
        if (call.flush) i = finishWithLiterals(i, out);
        call.consumed = i;
    }
};

}  // namespace

void lazyMatch(MatchCall& call, const QorDeflateMatchParams& params) {
    const LazyMatcher m{ChainContext(call), params};
    SymbolSink out = call.out;
    if (out.room < 2 || call.srcLen <= kChainLookahead)
        m.shortPath(call, out);
    else
        m.lazyPath(call, out);
    call.out = out;
}

}  // namespace qorzp::deflate

using namespace qorzp::deflate;

QORZP_EXPORT QorStatus qorsDeflateLZ77Slow_8u(const uint8_t** ppSrc, int32_t* pSrcLen, int32_t* pSrcPos,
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
    QOR_REQUIRE(params.maxChain >= 1, qorStatusBadArg);
    QOR_REQUIRE(params.goodLength >= 4, qorStatusBadArg);
    QOR_REQUIRE(params.niceLength >= 4, qorStatusBadArg);
    QOR_REQUIRE(params.lazyLength >= 4, qorStatusBadArg);
    return runMatcher(ppSrc, pSrcLen, pSrcPos, pHistory, windowSize, pHashHeads, pHashChain, headCount, pLitLenStats,
                      pDistStats, pLitLenSyms, pDistSyms, pSymRoom, true, flushMode,
                      [&params](MatchCall& call) { lazyMatch(call, params); });
}
