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

// The tables a chain pass reads, side by side, so that one base address reaches
// them all: the four-byte hash's four tables, then the length and distance codes.
struct PassTables {
    uint16_t hash[1024];
    uint8_t lengthCode[256];
    uint8_t distanceCode[512];
};
inline constexpr PassTables kPassTables = [] {
    PassTables t{};
    for (int k = 0; k < 1024; ++k) t.hash[k] = kHash4Tables[k];
    for (int k = 0; k < 256; ++k) t.lengthCode[k] = kLengthCodeOf[k];
    for (int k = 0; k < 512; ++k) t.distanceCode[k] = kDistanceCodeOf[k];
    return t;
}();

// The four-byte hash of bytes b0..b3 (each below 256), in one piece of
// assembly so that the compiler keeps the tables' offsets in the look-ups'
// addresses instead of sharing them between hashes that use the same byte.
inline uint64_t hashOfBytes(const uint16_t* t, uint64_t b0, uint64_t b1, uint64_t b2, uint64_t b3) {
    uint64_t h;
    asm("movzwl (%[t],%[b0],2), %k[h]\n\t"
        "xorw 512(%[t],%[b1],2), %w[h]\n\t"
        "xorw 1024(%[t],%[b2],2), %w[h]\n\t"
        "xorw 1536(%[t],%[b3],2), %w[h]"
        : [h] "=&r"(h)
        : [t] "r"(t), [b0] "r"(b0), [b1] "r"(b1), [b2] "r"(b2), [b3] "r"(b3), "m"(kPassTables.hash)
        : "cc");
    return h;
}

// The passes of the chain mode. The main pass caps matches at 258 and may cut
// the budget; the flush pass caps them at n - 3 - i and never cuts. Only the
// flush pass and a main pass over exactly 261 bytes can reach positions whose
// four bytes run past the source; the plain main pass (every position below
// n - 261, every match ending by n - 4) hashes without looking.
enum class Pass { kMain, kMainGuarded, kFlush };

// One pass of the chain mode over positions from i while below limit and room
// lasts; returns the next index. With kContiguous the history ends where the
// source starts (the usual arrangement), so the bytes of any position are found
// without choosing between the two. kWide is the usual table geometry, a window
// of 32768 and at least 32768 heads: the masks are then constants, and the
// head mask none at all (the hash has 15 bits).
//
// Everything the loop touches is copied into locals first: the symbol stores
// are byte stores, which may alias any memory, so values read through a
// pointer would be read again after each of them. The loop counts positions
// rather than indices and symbols from -room up to 0, which leaves fewer values
// to keep in registers; each variant is a function of its own for the same
// reason.
//
// With kSteps 0 a search scores its candidates by the four bytes that would
// extend the best match (any parameters). Otherwise it is a search of kSteps
// steps that ends at the first candidate of kStop bytes or more (plain main
// pass only), all steps taken: with kStop at most 8 (the rows of levels 1, 11,
// 12, 13 and 21) the first 8 bytes of a candidate alone decide it; with kStop
// 16 (levels 2, 3, 22 and 23) the four-byte test scores it. kShortInserts
// (with an insertion limit of at most 8) shapes the inner insertions for
// matches that short.
template <Pass kPass, bool kContiguous, bool kWide, int kSteps = 0, int kStop = 0, bool kShortInserts = false>
__attribute__((noinline)) int32_t chainPassOver(const ChainContext& cx, const QorDeflateMatchParams& params,
                                                int32_t i, int32_t limit, int32_t insertLimit, SymbolSink& sink) {
    constexpr bool kFlushPass = kPass == Pass::kFlush;
    constexpr bool kGuarded = kPass != Pass::kMain;
    const uint8_t* const src = cx.src;
    const uint8_t* const hist = cx.hist;
    const int32_t start = cx.start;
    const int32_t end = start + cx.n;
    int32_t* const heads = cx.heads;
    int32_t* const chain = cx.chain;
    const uint32_t headMask = kWide ? 0xFFFFu : cx.headMask;
    const uint32_t windowMask = kWide ? 0x7FFFu : cx.windowMask;
    const uint32_t windowSpan = kWide ? 0x7FFFu : static_cast<uint32_t>(cx.windowSize - 1);
    const int32_t maxChain = params.maxChain;
    const int32_t goodLength = params.goodLength;
    const int32_t niceLength = params.niceLength;
    const intptr_t room = sink.room;
    uint8_t* const litLenEnd = sink.litLen + room;
    uint16_t* const distEnd = sink.dist + room;
    intptr_t w = sink.written - room;  // below 0 while room lasts
    // The plain main pass counts its symbols in a table of its own on the
    // stack, added to the caller's statistics when the pass ends: addressed
    // from the stack pointer, the counts need no registers for the two tables'
    // addresses, which the search needs for itself. (The sums are the same:
    // the counts are 16 bits either way and wrap alike.) Literals and lengths
    // are counted at 0..285, distance codes from kDistCounts on.
    constexpr bool kLocalCounts = kPass == Pass::kMain;
    constexpr int kDistCounts = 288;
    uint16_t counts[kLocalCounts ? kDistCounts + 32 : 1];
    if constexpr (kLocalCounts) std::fill_n(counts, kDistCounts + 32, uint16_t{0});
    QorDeflateTableEntry* const litLenStats = sink.litLenStats;
    QorDeflateTableEntry* const distStats = sink.distStats;
    auto countLitLen = [&](uint32_t k) {
        if constexpr (kLocalCounts)
            ++counts[k];
        else
            ++litLenStats[k].countOrCode;
    };
    auto countDist = [&](uint32_t k) {
        if constexpr (kLocalCounts)
            ++counts[kDistCounts + k];
        else
            ++distStats[k].countOrCode;
    };
    // The bytes of a source position c are at base + c (and in the contiguous
    // case those of any position; kept as an integer, since it may point
    // outside any object).
    const uintptr_t base = reinterpret_cast<uintptr_t>(src) - static_cast<uintptr_t>(static_cast<intptr_t>(start));

    auto at = [&](intptr_t c) -> const uint8_t* {
        return reinterpret_cast<const uint8_t*>(base + static_cast<uintptr_t>(c));
    };
    auto bytesAt = [&](int32_t c) -> const uint8_t* {
        if constexpr (kContiguous) {
            return at(c);
        } else {
            const int32_t k = c - start;
            return (k < 0 ? hist : src) + k;
        }
    };
    // The head slot of source position q, 0 where its four bytes would run past
    // the source (such a slot is never read).
    const uint16_t* const hashTables = kPassTables.hash;
    auto slotOf = [&](intptr_t q) -> uint64_t {
        if constexpr (kGuarded) {
            if (q + 3 >= end) return 0;
        }
        const uint64_t word = load32(at(q));
        const uint64_t hash = hashOfBytes(hashTables, word & 255, (word >> 8) & 255, (word >> 16) & 255, word >> 24);
        // The usual geometry needs no mask (the hash has 15 bits).
        return kWide ? hash : hash & headMask;
    };

    auto literal = [&](uint8_t byte) {
        litLenEnd[w] = byte;
        distEnd[w] = 0;
        ++w;
        countLitLen(byte);
    };

    // Enters position q with head slot `slot`; with kMaybe only when q is below
    // `after`, and otherwise both stores go to `unused` (stored back to the
    // tables, even unchanged, they would hold up the next positions' loads of
    // those slots).
    int32_t unused[2];
    auto enter = [&]<bool kMaybe>(intptr_t q, uint64_t slot, intptr_t after) {
        int32_t* link = chain + (static_cast<uint32_t>(q) & windowMask);
        int32_t* head = heads + slot;
        const int32_t previous = *head;
        if constexpr (kMaybe) {
            int32_t* const away = unused;
            asm("cmp %[after], %[q]\n\t"
                "cmovge %[away], %[link]\n\t"
                "cmovge %[away], %[head]"
                : [link] "+&r"(link), [head] "+&r"(head)
                : [q] "r"(q), [after] "r"(after), [away] "rm"(away)
                : "cc");
        }
        *link = previous;
        *head = static_cast<int32_t>(q);
    };
    // The inner positions pos + 1 .. after - 1 of a match (after - pos >= 4).
    // Position pos + 1's slot h1 is known, pos + 2 and pos + 3 are always due,
    // the rest go two a step, each insertion at or past the match's end sent
    // to `unused`: half the steps, and half the loop exits to predict (the
    // count follows the data in no pattern). Both slots of a step come from the
    // five bytes they span.
    //
    // With kShortInserts only matches of up to 8 bytes have their inner
    // positions entered (level 1). The step of pos + 4 and pos + 5 is then
    // taken for every match, so that those of 4, 5 and 6 bytes, most of them,
    // share one way through; one more step serves those of 7 and 8.
    //
    // Only the plain main pass calls it: its positions lie more than 261 bytes
    // before the source's end, so a step's bytes (at most pos + 8 for the
    // first two steps, the last byte of position after's hash for the others)
    // are all inside the source.
    auto insertInner = [&](intptr_t pos, intptr_t after, uint64_t h1) {
        auto step = [&]<bool kMaybeFirst, bool kMaybeSecond>(intptr_t q) {
            const uint8_t* const b = at(q);
            const uint64_t b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3], b4 = b[4];
            const uint64_t first = hashOfBytes(hashTables, b0, b1, b2, b3);
            const uint64_t second = hashOfBytes(hashTables, b1, b2, b3, b4);
            // The usual geometry needs no mask (the hash has 15 bits).
            enter.template operator()<kMaybeFirst>(q, kWide ? first : first & headMask, after);
            enter.template operator()<kMaybeSecond>(q + 1, kWide ? second : second & headMask, after);
        };
        enter.template operator()<false>(pos + 1, h1, after);
        step.template operator()<false, false>(pos + 2);
        if constexpr (kShortInserts) {
            step.template operator()<true, true>(pos + 4);
            if (pos + 6 < after) step.template operator()<false, true>(pos + 6);
        } else {
            for (intptr_t q = pos + 4; q < after; q += 2) step.template operator()<false, true>(q);
        }
    };

    // Positions in 64 bits, so that their bytes' addresses need no widening.
    const intptr_t posLimit = static_cast<intptr_t>(start) + limit;
    intptr_t pos = static_cast<intptr_t>(start) + i;
    // The head slot of the next position is fetched one step ahead: after a
    // literal it is the slot the next step reads.
    uint64_t h = pos < posLimit ? slotOf(pos) : 0;
    while (pos < posLimit && w < 0) {
        const uint64_t nextHash = slotOf(pos + 1);
        __builtin_prefetch(heads + nextHash);
        int32_t c = heads[h];
        chain[static_cast<uint32_t>(pos) & windowMask] = c;
        heads[h] = static_cast<int32_t>(pos);
        h = nextHash;
        // A candidate c is usable when pos - windowSize < c < pos.
        if (static_cast<uint32_t>(pos) - 1u - static_cast<uint32_t>(c) >= windowSpan) {
            literal(*at(pos));
            ++pos;
            continue;
        }
        // What the search needs of pos is formed here, from a copy the compiler
        // cannot see through: formed before the test, those values would be
        // kept in memory at every position, literals included. The same goes
        // for the next position's slot (h), which the inner insertions use.
        asm("" : "+r"(pos), "+r"(h));
        const uint8_t* const p = at(pos);
        const uint32_t before = static_cast<uint32_t>(pos) - 1u;
        // The walk's next candidate: `next` when it lies in the window, else c
        // again. Its distance is formed from pos in place, by a lea, rather
        // than from pos - 1 kept for the whole search (one register fewer).
        auto stepInWindow = [&](int32_t c, int32_t next) {
            uint32_t d;
            asm("lea -1(%[pos]), %k[d]\n\t"
                "sub %k[next], %k[d]\n\t"
                "cmp %[span], %k[d]\n\t"
                "cmovb %k[next], %k[c]"
                : [c] "+r"(c), [d] "=&r"(d)
                : [pos] "r"(pos), [next] "r"(next), [span] "ri"(windowSpan)
                : "cc");
            return c;
        };

        int32_t bestLength = 3;
        int32_t bestCandidate = c;
        if constexpr (kSteps == 0) {
            // The chain search: best length 3 until a candidate of 4 or more is
            // found; a candidate can only beat it if the four bytes that end one
            // past the best length agree (those of p are kept in `ends`).
            const int32_t cap = kFlushPass ? std::min(kMaxMatch, end - 3 - static_cast<int32_t>(pos)) : kMaxMatch;
            uint32_t ends = load32(p);
            int32_t budget = maxChain;
            int32_t examined = 0;
            for (;;) {
                const int32_t next = chain[static_cast<uint32_t>(c) & windowMask];
                const uint8_t* const q = bytesAt(c);
                if (load32(q + bestLength - 3) == ends) {
                    const int32_t length = matchLength(p, q, cap);
                    if (length > bestLength) {
                        bestLength = length;
                        bestCandidate = c;
                        if (length >= niceLength) break;
                        // The budget is cut once, by the first match this long.
                        if (!kFlushPass && length >= goodLength) budget = maxChain >> 2;
                        ends = load32(p + bestLength - 3);
                    }
                }
                if (++examined >= budget) break;
                c = next;
                if (before - static_cast<uint32_t>(c) >= windowSpan) break;
            }
        } else if constexpr (kStop > 8) {
            // The four-byte test over a walk that always takes its kSteps
            // steps, as below: a link outside the window leaves c where it
            // is, and a candidate examined again is no longer than the best.
            uint32_t ends = load32(p);
#pragma GCC unroll 8
            for (int32_t k = kSteps; k > 0; --k) {
                const int32_t next = chain[static_cast<uint32_t>(c) & windowMask];
                const uint8_t* const q = bytesAt(c);
                if (load32(q + bestLength - 3) == ends) {
                    const int32_t length = matchLength(p, q, kMaxMatch);
                    if (length > bestLength) {
                        bestLength = length;
                        bestCandidate = c;
                        if (length >= kStop) break;
                        ends = load32(p + bestLength - 3);
                    }
                }
                if (k == 1) break;
                c = stepInWindow(c, next);
            }
        } else {
            // Every candidate that does not end the search is shorter than
            // kStop: one XOR with the first 8 bytes of p (kept in a register)
            // tells whether it beats the best, whose bytes 0..bestLength it
            // must share (the mask `need`), and how long it is. That replaces
            // the four-byte test and the first step of the length count by one
            // test. Only a candidate whose first kStop bytes agree ends the
            // search, and only one of 8 or more needs its bytes from 8 on. The
            // length is taken straight from the XOR rather than from `need` at
            // the end, since the next position waits for it. (Selects in place
            // of these branches measured slower: the next position would wait
            // for every candidate's bytes.)
            //
            // The walk always takes its kSteps steps, unrolled: a link outside
            // the window leaves c where it is, and a candidate examined again
            // cannot beat the best (it is the best or lost to it), nor can the
            // same link lead anywhere else. So no branch waits for the chain
            // to tell where the walk ends, the one that was hardest to predict.
            const uint64_t first8 = load64(p);
            uint64_t need = 0xFFFFFFFFu;  // a first match needs 4 bytes
            const uint8_t* q;
            uint64_t diff;
            constexpr uint64_t kStopMask = ~uint64_t{0} >> (64 - 8 * kStop);
#pragma GCC unroll 8
            for (int32_t k = kSteps; k > 0; --k) {
                const int32_t next = chain[static_cast<uint32_t>(c) & windowMask];
                q = bytesAt(c);
                diff = first8 ^ load64(q);
                if ((diff & need) == 0) {
                    if ((diff & kStopMask) == 0) goto stopped;
                    bestLength = static_cast<int32_t>(__builtin_ctzll(diff) >> 3);
                    bestCandidate = c;
                    need = ~uint64_t{0} >> (56 - 8 * bestLength);
                }
                if (k == 1) break;
                c = stepInWindow(c, next);
            }
            goto searched;
        stopped:
            bestLength = kStop < 8 && diff != 0 ? static_cast<int32_t>(__builtin_ctzll(diff) >> 3)
                                                : 8 + matchLength(p + 8, q + 8, kMaxMatch - 8);
            bestCandidate = c;
        searched:;
        }

        if (bestLength < 4) {
            literal(*p);
            ++pos;
            continue;
        }
        const uint8_t l = static_cast<uint8_t>(bestLength - 3);
        const uint32_t distance = static_cast<uint32_t>(pos - bestCandidate);
        litLenEnd[w] = l;
        distEnd[w] = static_cast<uint16_t>(distance);
        ++w;
        countLitLen(257u + kPassTables.lengthCode[l]);
        {
            // The distance code's slot by a select: near and far distances mix
            // without a pattern. A distance is at most the window, 32768, so
            // d >> 7 is below 256.
            uint64_t slot = distance - 1;
            const uint64_t far = 256 + (slot >> 7);
            asm("cmp $255, %k[slot]\n\t"
                "cmova %[far], %[slot]"
                : [slot] "+r"(slot)
                : [far] "r"(far)
                : "cc");
            countDist(kPassTables.distanceCode[slot]);
        }
        // The next position's head slot, fetched before the inner positions
        // are entered.
        const intptr_t after = pos + static_cast<uint32_t>(bestLength);
        const uint64_t afterHash = slotOf(after);
        __builtin_prefetch(heads + afterHash);
        if (bestLength <= insertLimit) {
            if constexpr (!kGuarded) {
                insertInner(pos, after, h);
            } else {
                // Position pos + 1's slot is known already (a match leaves at
                // least four bytes after pos).
                uint64_t hq = h;
                for (int32_t q = static_cast<int32_t>(pos) + 1;;) {
                    chain[static_cast<uint32_t>(q) & windowMask] = heads[hq];
                    heads[hq] = q;
                    if (++q >= after) break;
                    hq = hash4(at(q)) & headMask;
                }
            }
        }
        pos = after;
        h = afterHash;
    }
    if constexpr (kLocalCounts) {
        // Literals 0..255 and lengths 257..285; 256 (the block's end) is never
        // counted here.
        auto add = [](QorDeflateTableEntry& e, uint16_t count) {
            e.countOrCode = static_cast<uint16_t>(e.countOrCode + count);
        };
        for (int k = 0; k < 256; ++k) add(litLenStats[k], counts[k]);
        for (int k = 257; k < 286; ++k) add(litLenStats[k], counts[k]);
        for (int k = 0; k < 30; ++k) add(distStats[k], counts[kDistCounts + k]);
    }
    sink.written = static_cast<int32_t>(room + w);
    return static_cast<int32_t>(pos - start);
}

template <Pass kPass>
int32_t chainPass(const ChainContext& cx, const QorDeflateMatchParams& params, int32_t i, int32_t limit,
                  int32_t insertLimit, SymbolSink& sink) {
    const bool wide = cx.windowSize == 32768 && cx.headMask >= 0x7FFF;
    // With fewer than 8 steps a match of goodLength or more cuts the budget to
    // below 2, which ends the search as well: such a search ends at the first
    // candidate of min(niceLength, goodLength) bytes or more.
    if constexpr (kPass == Pass::kMain) {
        const bool contiguous = cx.hist == cx.src;
        const int32_t stop = std::min(params.niceLength, params.goodLength);
        const auto row = [&](int32_t steps, int32_t stopLength) {
            return params.maxChain == steps && stop == stopLength;
        };
        if (wide) {
            const auto run = [&]<int kSteps, int kStop, bool kShortInserts = false>() {
                if (contiguous)
                    return chainPassOver<kPass, true, true, kSteps, kStop, kShortInserts>(cx, params, i, limit,
                                                                                          insertLimit, sink);
                return chainPassOver<kPass, false, true, kSteps, kStop, kShortInserts>(cx, params, i, limit,
                                                                                       insertLimit, sink);
            };
            // Level 1 enters the inner positions of matches up to 8 bytes only.
            // (Levels 2 and 3, up to 9 and 12 bytes, measured no faster with
            // the fixed step.)
            if (row(4, 8) && insertLimit <= 8) return run.template operator()<4, 8, true>();
            if (row(4, 8)) return run.template operator()<4, 8>();
            if (row(3, 7)) return run.template operator()<3, 7>();
            if (row(3, 8)) return run.template operator()<3, 8>();
            if (row(5, 8)) return run.template operator()<5, 8>();
            if (row(4, 16)) return run.template operator()<4, 16>();
        }
    }
    if (cx.hist == cx.src) {
        if (wide) return chainPassOver<kPass, true, true>(cx, params, i, limit, insertLimit, sink);
        return chainPassOver<kPass, true, false>(cx, params, i, limit, insertLimit, sink);
    }
    if (wide) return chainPassOver<kPass, false, true>(cx, params, i, limit, insertLimit, sink);
    return chainPassOver<kPass, false, false>(cx, params, i, limit, insertLimit, sink);
}

void chainMode(MatchCall& call, const QorDeflateMatchParams& params) {
    const ChainContext m(call);
    const int32_t n = call.srcLen;
    SymbolSink out = call.out;

    int32_t i = 0;
    // A call that does not flush and holds exactly 261 bytes still processes its
    // first position; a match there must leave the last hashed position's bytes
    // inside the source, hence the insertion limit of at most 257.
    if (!call.flush && n == kChainLookahead)
        i = chainPass<Pass::kMainGuarded>(m, params, 0, 1, std::min(params.lazyLength, kMaxMatch - 1), out);
    else
        i = chainPass<Pass::kMain>(m, params, 0, n - kChainLookahead, params.lazyLength, out);

    if (call.flush) {
        i = chainPass<Pass::kFlush>(m, params, i, n - 3, params.lazyLength, out);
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
