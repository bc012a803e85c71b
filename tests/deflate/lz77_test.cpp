// The LZ77 stage through the public header: argument checks in their order, a
// plain reference of the greedy matcher (both modes) that the library must match
// symbol for symbol and table entry for table entry under any chunking and symbol
// room, the lookahead and end-of-input rules, rebasing near 2^31, and priming
// by dictionary and by hash updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "qorzp.h"
#include "reference.h"
#include "support/test_data.h"

namespace {

using qorzp::test::distanceSymbol;
using qorzp::test::lengthSymbol;
using qorzp::test::Rng;

// The levels whose last digit is 0 to 4. compareWithReference sends a last digit of 5 to 9 to the
// lazy matcher, so those levels are left out here.
constexpr int kGreedyLevels[] = {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24};
// Row k holds the parameters of level k, in the order maxChain, goodLength, niceLength,
// lazyLength. The level entry point takes no parameters, so these rows feed the reference matcher
// and must agree with what the library uses for each level. A maxChain of 0, as in rows 0, 10 and
// 20, selects the single-probe mode.
constexpr QorDeflateMatchParams kLevelRows[30] = {
    {0, 0, 0, 0},     {4, 8, 8, 8},      {4, 16, 16, 9},    {4, 16, 16, 12},    {48, 32, 32, 16},
    {32, 8, 32, 16},  {128, 8, 256, 16}, {144, 8, 256, 16}, {192, 32, 258, 128}, {256, 32, 258, 258},
    {0, 0, 0, 0},     {3, 7, 8, 258},    {3, 8, 16, 258},   {5, 8, 16, 258},    {16, 32, 32, 258},
    {24, 6, 32, 16},  {120, 7, 256, 16}, {140, 7, 256, 16}, {192, 32, 258, 128}, {512, 32, 258, 258},
    {0, 0, 0, 0},     {4, 8, 8, 258},    {4, 16, 16, 258},  {4, 16, 16, 258},   {16, 32, 32, 258},
    {32, 8, 32, 16},  {128, 8, 256, 16}, {144, 8, 256, 16}, {192, 32, 258, 128}, {512, 32, 258, 258},
};


// Heads hold the latest position for each hash, and the chain links a position to the one before
// it with the same hash.
struct Tables {
    std::vector<int32_t> heads, chain;
    // Callers that start at position 0 pass -windowSize as the empty value. At p = 0 the distance
    // to it is exactly windowSize, which the strict window test already refuses, so an empty slot
    // needs no separate check.
    Tables(int32_t headCount, int32_t windowSize, int32_t empty)
        : heads(static_cast<size_t>(headCount), empty), chain(static_cast<size_t>(windowSize), empty) {}
    // Compares slot for slot, so a stale link that no search would follow still counts as a
    // difference.
    bool operator==(const Tables&) const = default;
};

// litLen and dist run in parallel, one entry per symbol. A dist of 0 marks a literal whose byte is
// in litLen; otherwise litLen holds the match length minus 3. The counts add up over all calls
// that share the object.
struct Symbols {
    std::vector<uint8_t> litLen;
    std::vector<uint16_t> dist;
    QorDeflateTableEntry litLenStats[286] = {};
    QorDeflateTableEntry distStats[30] = {};
};

// The greedy and lazy matchers written out plainly. `stream` holds the data, the
// call starts at stream index `first` (position start); run() and runLazy()
// return the bytes consumed.
struct ReferenceMatcher {
    const uint8_t* stream;
    // `first` is an index into stream and `start` is the position given to that same byte. The two
    // are separate because positions can be rebased while the bytes stay where they are.
    int32_t first, start, n, windowSize, headCount;
    QorDeflateMatchParams params;
    int32_t room;
    bool flush;
    // Tables and symbols are references because a matcher object lives for one call only, while
    // these must carry over to the next.
    Tables& t;
    Symbols& out;
    int32_t written = 0;

    // Positions before `start` reach back into the history: with first = 500 and start = 32768,
    // position 32758 is stream[490]. At least that many bytes must lie before `first`.
    uint8_t b(int64_t pos) const { return stream[first + (pos - start)]; }
    // The candidate may overlap the string at p. In a run of one byte, c = p - 1 matches up to the
    // cap, which is also what keeps the reads inside the data.
    int32_t len(int64_t p, int64_t c, int64_t cap) const {
        int32_t l = 0;
        while (l < cap && b(p + l) == b(c + l)) ++l;
        return l;
    }
    void literal(int64_t p) {
        out.litLen.push_back(b(p));
        out.dist.push_back(0);
        ++out.litLenStats[b(p)].countOrCode;
        ++written;
    }
    // Lengths 3 to 258 become 0 to 255 and so fit a byte. The distance is at least 1, so a match
    // cannot be mistaken for a literal.
    void match(int32_t l, int32_t d) {
        out.litLen.push_back(static_cast<uint8_t>(l - 3));
        out.dist.push_back(static_cast<uint16_t>(d));
        ++out.litLenStats[lengthSymbol(l)].countOrCode;
        ++out.distStats[distanceSymbol(d)].countOrCode;
        ++written;
    }
    uint32_t hash4(int64_t p) const;
    // The old head has to go into the chain slot before the head is overwritten, or the older
    // positions would be lost. The mask needs windowSize to be a power of two, and a slot is
    // reused after windowSize positions.
    void insert4(int64_t p) {
        const uint32_t h = hash4(p);
        t.chain[static_cast<uint32_t>(p) & (windowSize - 1)] = t.heads[h];
        t.heads[h] = static_cast<int32_t>(p);
    }

    // Enters p like insert4 but hands back the old head. A search has to start there, since after
    // the insertion the head is p itself.
    int32_t insert4Previous(int64_t p) {
        const uint32_t h = hash4(p);
        const int32_t previous = t.heads[h];
        t.chain[static_cast<uint32_t>(p) & (windowSize - 1)] = previous;
        t.heads[h] = static_cast<int32_t>(p);
        return previous;
    }
    // Literals up to the end, hashed while four bytes remain; stale chain links
    // of the last three positions cleared.
    int64_t tail(int64_t p, int64_t end) {
        while (p < end && written < room) {
            // The hash reads p to p + 3, so the last position that can be entered is end - 4.
            if (p < end - 3) {
                insert4(p);
            } else {
                // These positions cannot be hashed, so their slot still holds whatever was written
                // there earlier. A link is kept only if it lies from `start` to p - 1; anything
                // else becomes the empty value.
                int32_t& link = t.chain[static_cast<uint32_t>(p) & (windowSize - 1)];
                if (link >= p || link < start) link = -windowSize;
            }
            literal(p++);
        }
        return p;
    }
    // When `found` is false, length is just the value the search was told to beat and candidate
    // has no meaning.
    struct Search {
        int32_t length, candidate;
        bool found;
    };
    // Walks the chain from c for a match longer than `best`, which must be at least 3 because the
    // quick check looks at offsets best - 3 to best. At most `budget` candidates are examined, and
    // a match of `stopAt` bytes ends the walk early.
    Search lazySearch(int64_t p, int32_t c, int32_t best, int32_t budget, int64_t cap, int32_t stopAt) {
        Search r{best, 0, false};
        int32_t examined = 0;
        // The bound is strict because position p - windowSize shares its chain slot with p, and
        // that slot has already been overwritten by the insertion of p. The same test ends the
        // walk at an empty entry.
        while (c > p - windowSize) {
            const int32_t next = t.chain[static_cast<uint32_t>(c) & (windowSize - 1)];
            bool same4 = true;
            // Any candidate that beats the current length must agree in these four bytes, so the
            // check drops no better match. With length 3 it compares offsets 0 to 3, with length
            // 10 offsets 7 to 10.
            for (int k = r.length - 3; k <= r.length; ++k) same4 = same4 && b(p + k) == b(c + k);
            if (same4) {
                const int32_t l = len(p, c, cap);
                // Only a strictly longer match replaces the current one, so among equal lengths
                // the nearest candidate wins.
                if (l > r.length) {
                    r = {l, c, true};
                    if (l >= stopAt) break;
                }
            }
            // The count is tested after the comparison, so one candidate is examined even with a
            // budget of 0, which is what maxChain >> 2 gives for a maxChain of 1 to 3.
            if (++examined >= budget) break;
            c = next;
        }
        return r;
    }

    // Lazy matching holds the match found at one position until the next position has been
    // searched, and takes it only if that one offers nothing longer. Short input or a room of one
    // symbol falls back to taking matches at once.
    int32_t runLazy() {
        const int64_t end = static_cast<int64_t>(start) + n;
        int64_t p = start;
        // Holding a match needs room for two symbols, the literal and what follows it. With n of
        // 261 or less no position lies below end - 261, so the holding passes have nothing to do
        // before the flush.
        if (room < 2 || !(start < end - 261)) {
            // Without flushing, 261 bytes is the one short length at which a position is still
            // searched, with the match capped at 257 instead of 258.
            const bool exact = !flush && n == 261;
            auto pass = [&](int64_t limit, bool flushPass) {
                while (p < limit && written < room) {
                    const int32_t c = insert4Previous(p);
                    // When flushing, a match may not run past end - 3, so the last three bytes
                    // always come out as literals. At p = end - 6 the cap is 3, too short for a
                    // match of four, and p becomes a literal as well.
                    const int32_t cap = flushPass ? static_cast<int32_t>(std::min<int64_t>(258, end - 3 - p))
                                                  : (exact ? 257 : 258);
                    // The cap is also the stopping length, so niceLength, goodLength and
                    // lazyLength play no part in this branch.
                    const Search f = lazySearch(p, c, 3, params.maxChain, cap, cap);
                    // The search was told to beat 3, so a length of 3 coming back means that
                    // nothing was found.
                    if (f.length < 4) {
                        literal(p++);
                        continue;
                    }
                    match(f.length, static_cast<int32_t>(p - f.candidate));
                    // All inner positions are entered whatever the length. The caps leave at least
                    // three bytes after the match, so the hash of its last byte stays inside the
                    // data.
                    for (int64_t q = p + 1; q < p + f.length; ++q) insert4(q);
                    p += f.length;
                }
            };
            // With exactly 261 bytes the limit end - 260 is start + 1, so one position is
            // searched. With fewer bytes and no flush the loop does not run and nothing is
            // consumed.
            pass(exact ? end - 260 : end - 261, false);
            if (flush) {
                pass(end - 3, true);
                p = tail(p, end);
            }
            return static_cast<int32_t>(p - start);
        }
        // A pendingLength of 0 means nothing is held, 3 means a byte with no match, and 4 or more
        // a real match. While something is held it starts at p - 1.
        int32_t pendingLength = 0, pendingDistance = 0;
        uint8_t pendingByte = 0;
        auto pass = [&](int64_t limit, bool flushPass) {
            // One symbol of room is kept back because a held literal or match still has to be
            // written after the loop. Each turn writes at most one symbol, so that reserve is
            // enough.
            while (p < limit && written < room - 1) {
                const int32_t c = insert4Previous(p);
                // If the search below is skipped, current equals pendingLength. That is not
                // longer, so the held match is taken.
                int32_t current = pendingLength, currentDistance = 0;
                if (pendingLength < params.lazyLength) {
                    // A held match of goodLength or more cuts the search to a quarter: with
                    // maxChain 128 and goodLength 8, holding 8 bytes leaves 32 candidates.
                    const int32_t budget =
                        pendingLength < params.goodLength ? params.maxChain : params.maxChain >> 2;
                    const int64_t cap = flushPass ? std::min<int64_t>(258, end - 3 - p) : 258;
                    // The new match has to beat the held one. With nothing held, or only a plain
                    // byte, it has to beat 3 and so be at least 4 long.
                    const Search f = lazySearch(p, c, pendingLength >= 4 ? pendingLength : 3, budget, cap,
                                                params.niceLength);
                    current = f.length;
                    if (f.found) currentDistance = static_cast<int32_t>(p - f.candidate);
                }
                if (pendingLength == 0) {
                    pendingLength = current;
                    pendingDistance = currentDistance;
                    pendingByte = b(p);
                    ++p;
                } else if (pendingLength < current || pendingLength < 4) {
                    // Either this position offers a longer match or the held byte had none, so
                    // that byte goes out as a literal and the current position is held in its
                    // place.
                    out.litLen.push_back(pendingByte);
                    out.dist.push_back(0);
                    ++out.litLenStats[pendingByte].countOrCode;
                    ++written;
                    pendingLength = current;
                    pendingDistance = currentDistance;
                    pendingByte = b(p);
                    ++p;
                } else {
                    // The held match starts at p - 1, and both p - 1 and p are already entered.
                    // For a start of 10 and a length of 5, p is 11: positions 12 to 14 are entered
                    // here and the next position is 15.
                    match(pendingLength, pendingDistance);
                    for (int64_t q = p + 1; q <= p + pendingLength - 2; ++q) insert4(q);
                    p += pendingLength - 1;
                    pendingLength = 0;
                }
            }
        };
        // The held symbol lives outside the pass, so a match found just before end - 261 can still
        // be compared with the next position in the flush pass.
        pass(end - 261, false);
        if (flush) pass(end - 3, true);
        // Nothing can be held over to the next call, so whatever is pending is written now, into
        // the room the loop kept back.
        if (pendingLength != 0) {
            if (pendingLength < 4) {
                out.litLen.push_back(pendingByte);
                out.dist.push_back(0);
                ++out.litLenStats[pendingByte].countOrCode;
                ++written;
            } else {
                match(pendingLength, pendingDistance);
                // Unlike inside the loop, p has not been entered yet at this point, and the loop
                // starts at p + 1. The second byte of this match therefore stays out of the
                // tables, and the table comparison expects the same of the library.
                for (int64_t q = p + 1; q <= p + pendingLength - 2; ++q) insert4(q);
                p += pendingLength - 1;
            }
        }
        if (flush) p = tail(p, end);
        return static_cast<int32_t>(p - start);
    }

    // Greedy matching takes the match found at each position at once. With maxChain 0 it probes
    // one head entry under a three-byte hash and leaves the chain alone; otherwise it walks the
    // chain under the four-byte hash.
    int32_t run() {
        const int64_t end = static_cast<int64_t>(start) + n;
        int64_t p = start;
        if (params.maxChain == 0) {
            // Seeds the hash with the first two bytes, and each step adds the third. With fewer
            // than three bytes no position is hashed, so the seed is not read from the data.
            uint32_t h = n >= 3 ? (static_cast<uint32_t>(b(start)) << 5) ^ b(start + 1) : 0;
            auto pass = [&](int64_t limit, int64_t capEnd) {
                while (p < limit && written < room) {
                    // The hash has to be rolled on, not computed afresh. With 65536 heads the
                    // lowest bit of the byte at p - 1 is still in bit 15, and at the first
                    // position of a call it is absent because of the new seed. Chunking therefore
                    // affects the slots used.
                    h = ((h << 5) ^ b(p + 2)) & static_cast<uint32_t>(headCount - 1);
                    const int32_t c = t.heads[h];
                    t.heads[h] = static_cast<int32_t>(p);
                    int32_t l = 0;
                    if (p - c < windowSize) l = len(p, c, std::min<int64_t>(258, capEnd - p));
                    // The hash covers three bytes, so this mode accepts a match of three, which
                    // the chain mode does not.
                    if (l < 3) {
                        literal(p++);
                        continue;
                    }
                    match(l, static_cast<int32_t>(p - c));
                    // Every inner position is entered at any match length, which also keeps the
                    // rolling hash in step for the position after the match.
                    for (int64_t q = p + 1; q < p + l; ++q) {
                        h = ((h << 5) ^ b(q + 2)) & static_cast<uint32_t>(headCount - 1);
                        t.heads[h] = static_cast<int32_t>(q);
                    }
                    p += l;
                }
            };
            // The limit is one position later than in chain mode, where it is end - 261. The
            // three-byte hash needs one byte less of lookahead.
            pass(end - 260, end);
            if (flush) {
                // When flushing, positions are hashed as long as three bytes remain and matches
                // stop at end - 2. The last two bytes are then written as literals.
                pass(end - 2, end - 2);
                while (p < end && written < room) literal(p++);
            }
            return static_cast<int32_t>(p - start);
        }
        auto pass = [&](int64_t limit, bool flushPass, int32_t insertLimit) {
            while (p < limit && written < room) {
                const uint32_t h = hash4(p);
                int32_t c = t.heads[h];
                t.chain[static_cast<uint32_t>(p) & (windowSize - 1)] = c;
                t.heads[h] = static_cast<int32_t>(p);
                // The head lies outside the window, so there is no candidate. Position p has been
                // entered all the same.
                if (c <= p - windowSize) {
                    literal(p++);
                    continue;
                }
                const int64_t cap = flushPass ? std::min<int64_t>(258, end - 3 - p) : 258;
                // Starting at 3 means only matches of four bytes or more are taken.
                int32_t best = 3, bestC = c, examined = 0, budget = params.maxChain;
                bool cut = false;
                while (true) {
                    const int32_t next = t.chain[static_cast<uint32_t>(c) & (windowSize - 1)];
                    bool same4 = true;
                    for (int k = best - 3; k <= best; ++k) same4 = same4 && b(p + k) == b(c + k);
                    if (same4) {
                        const int32_t l = len(p, c, cap);
                        if (l > best) {
                            best = l;
                            bestC = c;
                            // The first match of goodLength cuts the budget once, and candidates
                            // already examined count against it. With {64, 12, 40, 258} the budget
                            // drops to 16: a 12-byte match at the 5th candidate leaves 11 more, at
                            // the 20th it ends the search. The flush pass makes no cut.
                            if (!flushPass && !cut && l >= params.goodLength) {
                                budget = params.maxChain >> 2;
                                cut = true;
                            }
                            if (l >= params.niceLength) break;
                        }
                    }
                    if (++examined >= budget) break;
                    c = next;
                    if (!(c > p - windowSize)) break;
                }
                if (best < 4) {
                    literal(p++);
                    continue;
                }
                match(best, static_cast<int32_t>(p - bestC));
                // lazyLength serves here as the longest match whose inner positions are entered.
                // At level 1 it is 8, so a 9-byte match leaves only its first position in the
                // tables.
                if (best <= insertLimit)
                    for (int64_t q = p + 1; q < p + best; ++q) insert4(q);
                p += best;
            }
        };
        // Exactly 261 bytes allow one position. The insert limit of 257 keeps the inner positions
        // of a 258-byte match out of the tables even at levels whose own limit is 258.
        if (!flush && n == 261)
            pass(end - 260, false, std::min(params.lazyLength, 257));
        else
            pass(end - 261, false, params.lazyLength);
        if (flush) {
            pass(end - 3, true, params.lazyLength);
            p = tail(p, end);
        }
        return static_cast<int32_t>(p - start);
    }
};

// Needs the bytes p to p + 3 inside the data, which is why the callers stop at end - 4. The result
// indexes heads and so must stay below headCount.
uint32_t ReferenceMatcher::hash4(int64_t p) const {
    return qorzp::test::learnedHash4(b(p), b(p + 1), b(p + 2), b(p + 3), headCount);
}

struct CallResult {
    int32_t consumed;
    int32_t written;
};

// With copySource the source is a copy of the stream's bytes in a buffer of
// its own, while the history is still read from the stream.
CallResult callLibrary(const uint8_t* stream, int32_t first, int32_t& pos, int32_t n, int32_t windowSize,
                       int32_t headCount, Tables& t, Symbols& out, int32_t room, const QorDeflateMatchParams& params,
                       int level, int32_t flushMode, bool lazy = false, bool copySource = false) {
    std::vector<uint8_t> copy;
    if (copySource) {
        copy.assign(stream + first, stream + first + n);
        copy.push_back(0);  // never empty, so that the source pointer is not null
    }
    // The history pointer passed below is stream + first in both cases. With a copied source, a
    // matcher that looked for earlier bytes before the source pointer would read the wrong memory.
    const uint8_t* const begin = copySource ? copy.data() : stream + first;
    const uint8_t* src = begin;
    int32_t srcLen = n, symRoom = room;
    // At least one element, so that a room of 0 still passes a non-null pointer and tests the room
    // itself instead of the null check.
    std::vector<uint8_t> ll(static_cast<size_t>(std::max(room, 1)));
    std::vector<uint16_t> dd(static_cast<size_t>(std::max(room, 1)));
    // A level of 0 or more uses the level entry point and ignores params and lazy. A negative
    // level passes params to the slow or the fast matcher.
    const QorStatus status =
        level >= 0 ? qorsDeflateLZ77_8u(&src, &srcLen, &pos, stream + first, windowSize, t.heads.data(),
                                        t.chain.data(), headCount, out.litLenStats, out.distStats, ll.data(),
                                        dd.data(), &symRoom, level, flushMode)
        : lazy ? qorsDeflateLZ77Slow_8u(&src, &srcLen, &pos, stream + first, windowSize, t.heads.data(),
                                        t.chain.data(), headCount, out.litLenStats, out.distStats, ll.data(),
                                        dd.data(), &symRoom, &params, flushMode)
               : qorsDeflateLZ77Fast_8u(&src, &srcLen, &pos, stream + first, windowSize, t.heads.data(),
                                        t.chain.data(), headCount, out.litLenStats, out.distStats, ll.data(),
                                        dd.data(), &symRoom, &params, flushMode);
    EXPECT_EQ(status, qorStatusOk);
    const int32_t consumed = static_cast<int32_t>(src - begin);
    EXPECT_EQ(srcLen, n - consumed);
    // The library counts symRoom down by the symbols it wrote. They are appended here, while the
    // statistics were counted straight into `out`.
    const int32_t written = room - symRoom;
    out.litLen.insert(out.litLen.end(), ll.begin(), ll.begin() + written);
    out.dist.insert(out.dist.end(), dd.begin(), dd.begin() + written);
    return {consumed, written};
}

// Rebuilds the bytes that the symbols describe, after `history` bytes of prefix.
std::vector<uint8_t> replay(const Symbols& s, const std::vector<uint8_t>& prefix) {
    std::vector<uint8_t> out = prefix;
    for (size_t k = 0; k < s.litLen.size(); ++k) {
        if (s.dist[k] == 0) {
            out.push_back(s.litLen[k]);
            continue;
        }
        // Needs a distance no larger than the bytes rebuilt so far, prefix included.
        const size_t length = s.litLen[k] + 3u, from = out.size() - s.dist[k];
        // Copies byte by byte because a match may overlap its own output: a distance of 1 and a
        // length of 258 repeats the last byte 258 times.
        for (size_t j = 0; j < length; ++j) out.push_back(out[from + j]);
    }
    return std::vector<uint8_t>(out.begin() + static_cast<std::ptrdiff_t>(prefix.size()), out.end());
}

// A function of its own with no return value, as the ASSERT macros require. Sizes are compared
// first so that the loop cannot index past the shorter list.
void expectSameSymbols(const Symbols& a, const Symbols& b, const std::string& what) {
    ASSERT_EQ(a.litLen.size(), b.litLen.size()) << what;
    for (size_t k = 0; k < a.litLen.size(); ++k) {
        ASSERT_EQ(a.dist[k], b.dist[k]) << what << " symbol " << k;
        ASSERT_EQ(a.litLen[k], b.litLen[k]) << what << " symbol " << k;
    }
    for (int s = 0; s < 286; ++s) ASSERT_EQ(a.litLenStats[s].countOrCode, b.litLenStats[s].countOrCode) << what;
    for (int s = 0; s < 30; ++s) ASSERT_EQ(a.distStats[s].countOrCode, b.distStats[s].countOrCode) << what;
}

// Both values must be powers of two, since the reference masks positions and hashes with them.
struct Geometry {
    int32_t windowSize, headCount;
};

// Compresses `data` in calls of random length and room, flushing on the last,
// with the library and the reference; both must agree after every call. Every
// other call takes its source from a separate copy of the bytes.
void compareWithReference(const std::vector<uint8_t>& data, const QorDeflateMatchParams& params, int level,
                          Geometry g, uint64_t seed, bool lazy = false) {
    // The last digit of the level decides the mode and overrides the argument: 4 and 24 are
    // greedy, 5 and 26 lazy. With level -1 the caller's choice stands.
    if (level >= 0) lazy = level % 10 > 4;
    const int32_t startPos = 0;
    Rng rng(seed);
    Tables ours(g.headCount, g.windowSize, startPos - g.windowSize);
    Tables ref = ours;
    Symbols ourSyms, refSyms;
    int32_t done = 0, pos = startPos;
    const int32_t total = static_cast<int32_t>(data.size());
    int calls = 0;
    while (true) {
        // A flushing call offers all remaining bytes but may run out of symbol room, so it can
        // happen several times before the end. Fewer than 600 bytes left force a flush, since a
        // call without one could not finish them.
        const bool last = rng.range(0, 3) == 0 || total - done < 600;
        // A length of 0 can come up and must be accepted as a call that does nothing.
        const int32_t n = last ? total - done : std::min<int32_t>(total - done, static_cast<int32_t>(rng.range(0, 3000)));
        // Tiny rooms are mixed in on purpose: 0 must write nothing, and 1 sends the lazy matcher
        // to its fallback.
        const int32_t room = static_cast<int32_t>(rng.range(0, 2) == 0 ? rng.range(0, 3) : rng.range(1, 4000));
        // Flush values 0 and 1 must behave alike; only 2 flushes.
        const int32_t flush = last ? 2 : static_cast<int32_t>(rng.range(0, 1));
        // The reference takes pos by value and must be built before the library call, which moves
        // pos on.
        ReferenceMatcher r{data.data(), done, pos, n, g.windowSize, g.headCount, params, room, flush >= 2, ref, refSyms};
        const int32_t refConsumed = lazy ? r.runLazy() : r.run();
        const int32_t before = pos;
        const CallResult got = callLibrary(data.data(), done, pos, n, g.windowSize, g.headCount, ours, ourSyms, room,
                                           params, level, flush, lazy, calls % 2 == 1);
        const std::string what = "seed " + std::to_string(seed) + " call " + std::to_string(calls) + " at " +
                                 std::to_string(done) + " len " + std::to_string(n) + " room " + std::to_string(room);
        ASSERT_EQ(got.consumed, refConsumed) << what;
        ASSERT_EQ(pos, before + got.consumed) << what;
        ASSERT_EQ(got.written, r.written) << what;
        expectSameSymbols(ourSyms, refSyms, what);
        // Checked after each call because a wrong entry may change a symbol only much later, or
        // not at all.
        ASSERT_TRUE(ours == ref) << "hash tables differ, " << what;
        done += got.consumed;
        ++calls;
        if (done == total) break;
    }
    // Independent of the reference: even if both matchers agreed on a wrong parse, the symbols
    // must still rebuild the input.
    EXPECT_TRUE(replay(ourSyms, {}) == data);
}

TEST(DeflateLZ77, GreedyLevelsMatchTheReferenceUnderAnyChunking) {
    const auto data = qorzp::test::mixedData(40000, 3);
    for (int level : kGreedyLevels)
        for (uint64_t seed = 1; seed <= 2; ++seed)
            compareWithReference(data, kLevelRows[level], level, {32768, 65536}, seed * 31 + level);
}

TEST(DeflateLZ77, ExplicitParametersAndSmallTablesMatchTheReference) {
    const auto data = qorzp::test::mixedData(30000, 8);
    // {4, 8, 20, 8}: a search of 4 steps ends at the first 8-byte match by the
    // budget cut, as one with niceLength 8 does.
    const QorDeflateMatchParams sets[] = {{0, 0, 0, 0},     {1, 4, 4, 4},          {2, 5, 300, 4},   {7, 4, 258, 300},
                                          {64, 12, 40, 258}, {3, 1000, 1000, 1000}, {4, 8, 20, 8}};
    // A 256-byte window reuses its chain slots constantly, and 256 heads make different strings
    // share a chain. Both bring out errors in the window test that large tables would hide.
    const Geometry geometries[] = {{256, 256}, {1024, 4096}, {32768, 32768}};
    uint64_t seed = 100;
    for (const auto& params : sets)
        for (const Geometry& g : geometries) compareWithReference(data, params, -1, g, ++seed);
}

TEST(DeflateLZ77, CorpusSamplesMatchTheReference) {
    for (const auto& s : qorzp::test::corpus()) {
        // At most the first 60000 bytes of each sample, still more than one 32768-byte window.
        const std::vector<uint8_t> head(s.bytes.begin(), s.bytes.begin() + std::min<size_t>(s.bytes.size(), 60000));
        for (int level : {0, 1, 4, 6, 9, 14, 19, 24, 26})
            compareWithReference(head, kLevelRows[level], level, {32768, 32768}, 7);
    }
}

TEST(DeflateLZ77, LazyLevelsMatchTheReferenceUnderAnyChunking) {
    const auto data = qorzp::test::mixedData(40000, 13);
    // Steps through 5 to 9, 15 to 19 and 25 to 29: after 9 the step of 6 leads to 15.
    for (int level = 5; level < 30; level += (level % 10 == 9 ? 6 : 1))
        compareWithReference(data, kLevelRows[level], level, {32768, 65536}, 500u + static_cast<uint64_t>(level));
    // {1, 4, 4, 4} takes any held match without a further search. In {2, 300, 5, 300} the values
    // of 300 exceed the longest match, so the next position is searched every time and the budget
    // is never cut.
    const QorDeflateMatchParams sets[] = {{1, 4, 4, 4}, {2, 300, 5, 300}, {9, 4, 258, 6}, {64, 12, 40, 258}};
    const Geometry geometries[] = {{256, 256}, {1024, 4096}};
    uint64_t seed = 900;
    for (const auto& params : sets)
        for (const Geometry& g : geometries) compareWithReference(data, params, -1, g, ++seed, true);
}

TEST(DeflateLZ77, LazyDecisions) {
    // "abcdeX" and "bcdefY" earlier, then "abcdefZ": at its a the match "abcde"
    // (5 bytes) is held; at its b, "bcdef" (5 bytes) is not longer, so the held
    // match is taken. With "bcdefgY" earlier the b offers 6 bytes: the a becomes
    // a literal and the 6-byte match follows.
    auto parse = [](const std::string& text) {
        std::vector<uint8_t> data(text.begin(), text.end());
        data.resize(data.size() + 300, '.');  // room for the lookahead, not matched
        Tables t(65536, 32768, -32768);
        Symbols s;
        int32_t pos = 0;
        callLibrary(data.data(), 0, pos, static_cast<int32_t>(data.size()), 32768, 65536, t, s, 1 << 20,
                    kLevelRows[6], 6, 2);
        EXPECT_TRUE(replay(s, {}) == data);
        return s;
    };
    // The symbol that starts at byte `at`: {length or literal, distance}.
    auto symbolAt = [](const Symbols& s, size_t at) {
        size_t p = 0;
        for (size_t k = 0; k < s.dist.size(); ++k) {
            if (p == at) return std::pair<int, int>(s.dist[k] ? s.litLen[k] + 3 : s.litLen[k], s.dist[k]);
            p += s.dist[k] ? s.litLen[k] + 3u : 1u;
        }
        // Reached when no symbol starts at `at`, for instance when a match runs across it.
        return std::pair<int, int>(-1, -1);
    };
    const Symbols five = parse("abcdeX1bcdefY2abcdefZ");
    // The a is byte 14 and the earlier "abcde" starts at byte 0, hence the distance of 14.
    EXPECT_EQ(symbolAt(five, 14), std::make_pair(5, 14));
    const Symbols six = parse("abcdeX1bcdefgY2abcdefgZ");
    EXPECT_EQ(symbolAt(six, 15), std::make_pair(int{'a'}, 0));
    // The b is byte 16 and the earlier "bcdefg" starts at byte 7, hence the distance of 9.
    EXPECT_EQ(symbolAt(six, 16), std::make_pair(6, 9));
}

TEST(DeflateLZ77, LazyCallOfExactly261BytesTakesOneCappedMatch) {
    const std::vector<uint8_t> data(2000, 'q');
    Tables t(65536, 32768, -32768);
    Symbols s;
    int32_t pos = 0;
    // By the reference's rules this call writes one literal and a 258-byte match from byte 1,
    // consuming 259 bytes. Position 258 is then in the tables, so the next call finds a candidate
    // at distance 1.
    const CallResult first = callLibrary(data.data(), 0, pos, 400, 32768, 65536, t, s, 1 << 20, kLevelRows[6], 6, 0);
    ASSERT_GT(first.consumed, 0);
    const size_t before = s.dist.size();
    const CallResult second =
        callLibrary(data.data(), first.consumed, pos, 261, 32768, 65536, t, s, 1 << 20, kLevelRows[6], 6, 0);
    ASSERT_EQ(second.written, 1);
    EXPECT_EQ(s.dist[before], 1);
    EXPECT_EQ(s.litLen[before] + 3, 257);
    EXPECT_EQ(second.consumed, 257);
}

// The lazy matcher has no single-probe mode, so it must refuse a maxChain of 0, which the fast one
// accepts. The other three values must each be at least 4.
TEST(DeflateLZ77, LazyMatcherChecksItsParameters) {
    const struct {
        QorDeflateMatchParams params;
        QorStatus expected;
    } sets[] = {{{0, 4, 4, 4}, qorStatusBadArg}, {{1, 3, 4, 4}, qorStatusBadArg}, {{1, 4, 3, 4}, qorStatusBadArg},
                {{1, 4, 4, 3}, qorStatusBadArg}, {{1, 4, 4, 4}, qorStatusOk}};
    for (const auto& s : sets) {
        std::vector<uint8_t> data(400, 'z');
        const uint8_t* src = data.data();
        int32_t len = 400, pos = 0, room = 1000;
        std::vector<int32_t> heads(256, -32768), chain(256, -32768);
        QorDeflateTableEntry ls[286] = {}, ds[30] = {};
        uint8_t ll[1000];
        uint16_t dd[1000];
        EXPECT_EQ(qorsDeflateLZ77Slow_8u(&src, &len, &pos, src, 256, heads.data(), chain.data(), 256, ls, ds, ll, dd,
                                         &room, &s.params, 2),
                  s.expected);
        // Four of the five sets are bad as well, so this shows that sizes are checked before
        // parameters.
        EXPECT_EQ(qorsDeflateLZ77Slow_8u(&src, &len, &pos, src, 255, heads.data(), chain.data(), 256, ls, ds, ll, dd,
                                         &room, &s.params, 2),
                  qorStatusBadSize);
        EXPECT_EQ(qorsDeflateLZ77Slow_8u(&src, &len, &pos, src, 256, heads.data(), chain.data(), 256, ls, ds, ll, dd,
                                         &room, nullptr, 2),
                  qorStatusNullPtr);
    }
}

TEST(DeflateLZ77, LevelIsCheckedBeforeEverythingElse) {
    // With all pointers null and all sizes zero, a bad level must still be the error reported.
    // Level 29 below is the highest valid one and lets the null check come through.
    for (int level : {30, -1, 1000})
        EXPECT_EQ(qorsDeflateLZ77_8u(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, level, 0),
                  qorStatusBadSize);
    EXPECT_EQ(qorsDeflateLZ77_8u(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, 29, 0),
              qorStatusNullPtr);
}

// A full set of valid arguments, from which each test spoils one. src points into the object's own
// data, so a copied Call would still read from the original.
struct Call {
    uint8_t data[400] = {};
    const uint8_t* src = data;
    int32_t srcLen = 400, pos = 0, room = 1000;
    std::vector<int32_t> heads = std::vector<int32_t>(65536, -32768), chain = std::vector<int32_t>(32768, -32768);
    QorDeflateTableEntry ls[286] = {}, ds[30] = {};
    uint8_t ll[1000];
    uint16_t dd[1000];
    QorDeflateMatchParams params{4, 8, 8, 8};

    QorStatus fast(int32_t windowSize = 32768, int32_t headCount = 65536, int32_t flush = 2) {
        return qorsDeflateLZ77Fast_8u(&src, &srcLen, &pos, data, windowSize, heads.data(), chain.data(), headCount,
                                      ls, ds, ll, dd, &room, &params, flush);
    }
};

TEST(DeflateLZ77, ArgumentChecksInOrder) {
    // Each null pointer in turn, with a bad size alongside: pointers come first.
    for (int which = 0; which < 13; ++which) {
        Call c;
        const uint8_t** ppSrc = which == 0 ? nullptr : &c.src;
        int32_t* pSrcLen = which == 1 ? nullptr : &c.srcLen;
        int32_t* pSrcPos = which == 2 ? nullptr : &c.pos;
        const uint8_t* pHistory = which == 3 ? nullptr : c.data;
        int32_t* heads = which == 4 ? nullptr : c.heads.data();
        int32_t* chain = which == 5 ? nullptr : c.chain.data();
        QorDeflateTableEntry* ls = which == 6 ? nullptr : c.ls;
        QorDeflateTableEntry* ds = which == 7 ? nullptr : c.ds;
        uint8_t* ll = which == 8 ? nullptr : c.ll;
        uint16_t* dd = which == 9 ? nullptr : c.dd;
        int32_t* room = which == 10 ? nullptr : &c.room;
        // Here the pointer to the source pointer is valid but the source pointer itself is null.
        if (which == 11) c.src = nullptr;
        const QorDeflateMatchParams* params = which == 12 ? nullptr : &c.params;
        EXPECT_EQ(qorsDeflateLZ77Fast_8u(ppSrc, pSrcLen, pSrcPos, pHistory, 1, heads, chain, 1, ls, ds, ll, dd, room,
                                         params, 2),
                  qorStatusNullPtr)
            << "pointer " << which;
        // This entry point takes no parameter pointer, so in case 12 nothing is null and the
        // window size of 1 is the first error.
        EXPECT_EQ(qorsDeflateLZ77_8u(ppSrc, pSrcLen, pSrcPos, pHistory, 1, heads, chain, 1, ls, ds, ll, dd, room, 1,
                                     2),
                  which == 12 ? qorStatusBadSize : qorStatusNullPtr)
            << "pointer " << which;
    }
    // Each pair is one step outside a limit: the window must lie in 256 to 32768 and the head
    // count in 256 to 65536.
    for (auto [window, headCount] : {std::pair{255, 256}, {32769, 256}, {256, 255}, {256, 65537}}) {
        Call c;
        c.params = {-1, 0, 0, 0};  // a bad parameter set too: sizes come first
        EXPECT_EQ(c.fast(window, headCount), qorStatusBadSize) << window << " " << headCount;
        // One byte is enough, because the size error must be returned before anything is copied
        // into the window.
        uint8_t win[1];
        EXPECT_EQ(qorsDeflateUpdateHash_8u(c.data, 0, 100, c.heads.data(), headCount, c.chain.data(), window, 1),
                  qorStatusBadSize);
        EXPECT_EQ(qorsDeflateDictionarySet_8u(c.data, 100, c.heads.data(), headCount, c.chain.data(), win, window, 1),
                  qorStatusBadSize);
    }
    const struct {
        QorDeflateMatchParams params;
        // {0, -5, 1, 2} is accepted because with maxChain 0 the other three values are not judged.
        QorStatus expected;
    } sets[] = {{{-1, 4, 4, 4}, qorStatusBadArg}, {{0, 0, 0, 0}, qorStatusOk},   {{0, -5, 1, 2}, qorStatusOk},
                {{1, 4, 3, 4}, qorStatusBadArg},  {{1, 3, 4, 4}, qorStatusBadArg}, {{1, 4, 4, 3}, qorStatusBadArg},
                {{1, 4, 4, 4}, qorStatusOk}};
    for (const auto& s : sets) {
        Call c;
        c.params = s.params;
        EXPECT_EQ(c.fast(), s.expected) << s.params.maxChain << " " << s.params.niceLength;
        if (s.expected != qorStatusOk) {
            EXPECT_EQ(c.srcLen, 400) << "an error must leave the call untouched";
        }
    }
    uint8_t win[4];
    int32_t h[256], ch[256];
    EXPECT_EQ(qorsDeflateUpdateHash_8u(nullptr, 0, 10, h, 256, ch, 256, 0), qorStatusNullPtr);
    EXPECT_EQ(qorsDeflateUpdateHash_8u(win, 0, 10, h, 256, nullptr, 256, 0), qorStatusNullPtr);
    EXPECT_EQ(qorsDeflateDictionarySet_8u(win, 4, h, 256, ch, nullptr, 256, 0), qorStatusNullPtr);
    EXPECT_EQ(qorsDeflateDictionarySet_8u(nullptr, 4, h, 256, ch, win, 256, 0), qorStatusNullPtr);
}

// Runs one level over `data` in a single call.
Symbols runLevel(const std::vector<uint8_t>& data, int level, int32_t flush, int32_t* consumed = nullptr,
                 int32_t room = 1 << 20) {
    Tables t(65536, 32768, -32768);
    Symbols s;
    int32_t pos = 0;
    const CallResult r = callLibrary(data.data(), 0, pos, static_cast<int32_t>(data.size()), 32768, 65536, t, s,
                                     room, kLevelRows[level], level, flush);
    if (consumed) *consumed = r.consumed;
    return s;
}

TEST(DeflateLZ77, RunOfOneByte) {
    const std::vector<uint8_t> run(3000, 'x');
    // Level 1 hashes no inner position of a 258-byte match, so later matches reach
    // back to the last position entered: the start of the previous match.
    const Symbols l1 = runLevel(run, 1, 2);
    // The parse is one literal, eleven matches of 258 bytes up to byte 2839, one of 158 bytes up
    // to byte 2997 and three literals. The loops stop four symbols early to leave out the shorter
    // match and the literals.
    ASSERT_GE(l1.dist.size(), 4u);
    EXPECT_EQ(l1.dist[0], 0);
    EXPECT_EQ(l1.dist[1], 1);
    EXPECT_EQ(l1.litLen[1], 255);
    for (size_t k = 2; k + 4 < l1.dist.size(); ++k) EXPECT_EQ(l1.dist[k], 258) << k;
    // Level 21 enters them all, so every match has distance 1.
    const Symbols l21 = runLevel(run, 21, 2);
    for (size_t k = 1; k + 4 < l21.dist.size(); ++k) EXPECT_EQ(l21.dist[k], 1) << k;
    EXPECT_TRUE(replay(l1, {}) == run);
    EXPECT_TRUE(replay(l21, {}) == run);
}

TEST(DeflateLZ77, OnlySingleProbeModeEmitsLengthThree) {
    // "abcX...abcY" repeated with changing fourth bytes: three-byte matches only.
    std::vector<uint8_t> data;
    for (int k = 0; k < 2000; ++k) {
        // 7 is odd, so the fourth byte runs through all 256 values before it repeats, and the
        // nearest earlier "abc" is followed by a different byte.
        const uint8_t piece[4] = {'a', 'b', 'c', static_cast<uint8_t>(k * 7)};
        data.insert(data.end(), piece, piece + 4);
    }
    for (int level : kGreedyLevels) {
        const Symbols s = runLevel(data, level, 2);
        bool hasThree = false;
        // A stored length of 0 with a nonzero distance is a match of three bytes.
        for (size_t k = 0; k < s.dist.size(); ++k) hasThree = hasThree || (s.dist[k] != 0 && s.litLen[k] == 0);
        EXPECT_EQ(hasThree, level % 10 == 0) << "level " << level;
    }
}

TEST(DeflateLZ77, LookaheadIsKeptWithoutFlushing) {
    const std::vector<uint8_t> text = qorzp::test::textLike(300, 4);
    int32_t consumed = 0;
    // 100 bytes: nothing without flushing; everything with, the last three literal.
    const std::vector<uint8_t> hundred(text.begin(), text.begin() + 100);
    for (int level : {0, 1}) {
        EXPECT_TRUE(runLevel(hundred, level, 1, &consumed).dist.empty());
        EXPECT_EQ(consumed, 0);
        const Symbols s = runLevel(hundred, level, 2, &consumed);
        EXPECT_EQ(consumed, 100);
        // Level 1 only: the single-probe mode of level 0 leaves just the last two bytes as forced
        // literals.
        if (level == 1) {
            for (size_t k = s.dist.size() - 3; k < s.dist.size(); ++k) EXPECT_EQ(s.dist[k], 0);
        }
    }
    // 300 bytes without flushing: positions below 39 (chain) or 40 (single probe)
    // are searched; a match found there may run past them.
    std::vector<uint8_t> literals(300);
    // The pattern must give no match at the positions searched, so that the number of symbols
    // equals the number of positions.
    for (int k = 0; k < 300; ++k) literals[static_cast<size_t>(k)] = static_cast<uint8_t>(k * 13 + (k >> 4));
    EXPECT_EQ(runLevel(literals, 1, 0, &consumed).dist.size(), 39u);
    EXPECT_EQ(consumed, 39);
    EXPECT_EQ(runLevel(literals, 0, 0, &consumed).dist.size(), 40u);
    EXPECT_EQ(consumed, 40);
    std::vector<uint8_t> repeated(300, 'q');
    runLevel(repeated, 1, 0, &consumed);
    // Byte 0 is a literal and byte 1 starts a 258-byte match, which runs well past the search
    // limit of 39.
    EXPECT_EQ(consumed, 1 + 258);
    // Exactly 261 bytes: one position, and its match stops at 258 bytes.
    std::vector<uint8_t> exact(261, 'q');
    const Symbols one = runLevel(exact, 1, 0, &consumed);
    // The tables are empty, so the single position searched finds no candidate and becomes a
    // literal.
    EXPECT_EQ(one.dist.size(), 1u);
    EXPECT_EQ(consumed, 1);
}

TEST(DeflateLZ77, SymbolRoomOfOneGivesOnePairPerCall) {
    const auto data = qorzp::test::mixedData(6000, 12);
    // Levels 6 and 29 are lazy. With room for one symbol they cannot hold a match and must still
    // make progress in each call.
    for (int level : {0, 1, 21, 6, 29}) {
        Tables t(65536, 32768, -32768);
        Symbols s;
        int32_t pos = 0, done = 0;
        while (done < static_cast<int32_t>(data.size())) {
            const size_t before = s.dist.size();
            const CallResult r = callLibrary(data.data(), done, pos, static_cast<int32_t>(data.size()) - done, 32768,
                                             65536, t, s, 1, kLevelRows[level], level, 2);
            ASSERT_EQ(r.written, 1);
            ASSERT_EQ(r.consumed, s.dist[before] == 0 ? 1 : s.litLen[before] + 3);
            done += r.consumed;
        }
        EXPECT_TRUE(replay(s, {}) == data) << "level " << level;
    }
}

TEST(DeflateLZ77, PositionsRebaseNearTwoToThe31) {
    // A stream that starts just below 2^31 is rebased on the way and still
    // describes its data exactly. The rebase moves every entry down by the same
    // amount, so the single-probe mode (head table only) parses exactly as a
    // stream that starts at 0; chain slots stay where they are while positions
    // move, so chain mode may take other matches for one window after it.
    const auto data = qorzp::test::mixedData(300000, 5);
    for (int level : {0, 1, 24}) {
        Tables low(32768, 32768, -32768), high = low;
        Symbols fromZero, fromHigh;
        // Without a rebase the high stream would end 10000 below INT32_MAX, so the test demands
        // that the rebase comes before positions actually overflow.
        int32_t posLow = 0, posHigh = INT32_MAX - 310000, done = 0;
        bool rebased = false;
        Rng rng(level + 1u);
        while (done < static_cast<int32_t>(data.size())) {
            const int32_t n = std::min<int32_t>(static_cast<int32_t>(data.size()) - done,
                                                static_cast<int32_t>(rng.range(1000, 70000)));
            const int32_t flush = done + n == static_cast<int32_t>(data.size()) ? 2 : 0;
            // Both streams get the same length and flush value, so that only the positions differ
            // between them.
            const CallResult a = callLibrary(data.data(), done, posLow, n, 32768, 32768, low, fromZero, 1 << 20,
                                             kLevelRows[level], level, flush);
            const int32_t before = posHigh;
            const CallResult b = callLibrary(data.data(), done, posHigh, n, 32768, 32768, high, fromHigh, 1 << 20,
                                             kLevelRows[level], level, flush);
            // A position can only become smaller through a rebase. The call first sets it to the
            // window size of 32768 and then adds the bytes it consumed.
            if (posHigh < before) {
                rebased = true;
                EXPECT_EQ(posHigh, 32768 + b.consumed);
                for (int32_t e : high.heads) ASSERT_GE(e, -32768);
            }
            // One `done` drives both streams, so they have to consume the same amount even where
            // chain mode picks other matches.
            ASSERT_EQ(a.consumed, b.consumed);
            done += a.consumed;
        }
        EXPECT_TRUE(rebased) << "level " << level;
        EXPECT_TRUE(replay(fromHigh, {}) == data) << "level " << level;
        if (level == 0) expectSameSymbols(fromZero, fromHigh, "level 0");
    }
}

TEST(DeflateLZ77, RebaseClampsOldEntries) {
    Call c;
    c.pos = INT32_MAX - 1000;
    c.heads.assign(65536, -32768);
    c.heads[1] = c.pos - 10;     // recent: moves down with the position
    c.heads[2] = c.pos - 70000;  // far behind: clamped to the empty value
    c.heads[4] = c.pos - 40000;  // behind the window, still above the empty value
    c.heads[3] = INT32_MIN;      // below the empty value to begin with
    // 100 bytes without a flush are too few to search any position, so the call only rebases and
    // every change in the tables comes from that.
    c.srcLen = 100;
    ASSERT_EQ(c.fast(32768, 65536, 0), qorStatusOk);
    EXPECT_EQ(c.pos, 32768);
    EXPECT_EQ(c.heads[1], 32768 - 10);
    // Moved down it would be 32768 - 70000 = -37232, below the empty value of -32768.
    EXPECT_EQ(c.heads[2], -32768);
    EXPECT_EQ(c.heads[3], -32768);
    // This gives -7232, which is above the empty value and so must not be clamped, although no
    // search at 32768 could reach it.
    EXPECT_EQ(c.heads[4], 32768 - 40000);
    EXPECT_EQ(c.srcLen, 100);
}

TEST(DeflateLZ77, DictionaryPriming) {
    const std::vector<uint8_t> dict = qorzp::test::textLike(1000, 6);
    for (int32_t mode : {0, 1}) {
        // 300 bytes into a 256-byte window: the last 256 copied, no position entered.
        {
            // -999 can never be an entered position, so counting it shows how many slots were left
            // untouched.
            std::vector<int32_t> heads(256, -999), chain(256, -999);
            std::vector<uint8_t> window(256);
            ASSERT_EQ(qorsDeflateDictionarySet_8u(dict.data(), 300, heads.data(), 256, chain.data(), window.data(),
                                                  256, mode),
                      qorStatusOk);
            // 300 - 256 = 44, so the copy starts at byte 44 of the dictionary.
            EXPECT_TRUE(std::equal(window.begin(), window.end(), dict.begin() + 44));
            EXPECT_EQ(std::count(heads.begin(), heads.end(), -999), 256);
        }
        // 1000 bytes into a 512-byte window: positions 0..254 entered, as the
        // hash update would enter them over the copy.
        std::vector<int32_t> heads(1024, -999), chain(512, -999);
        std::vector<uint8_t> window(512);
        ASSERT_EQ(qorsDeflateDictionarySet_8u(dict.data(), 1000, heads.data(), 1024, chain.data(), window.data(), 512,
                                              mode),
                  qorStatusOk);
        EXPECT_TRUE(std::equal(window.begin(), window.end(), dict.begin() + 488));
        std::vector<int32_t> h2(1024, -999), c2(512, -999);
        // Mode 1 hashes four bytes and mode 0 three. To enter positions 0 to 254 the update
        // therefore needs three or two bytes beyond the last of them.
        const int32_t updateLen = mode ? 255 + 3 : 255 + 2;
        ASSERT_EQ(qorsDeflateUpdateHash_8u(window.data(), 0, updateLen, h2.data(), 1024, c2.data(), 512, mode),
                  qorStatusOk);
        EXPECT_TRUE(heads == h2) << "mode " << mode;
        EXPECT_TRUE(chain == c2) << "mode " << mode;
        EXPECT_EQ(*std::max_element(heads.begin(), heads.end()), 254);
    }
    // A primed stream finds its matches in the dictionary.
    const std::vector<uint8_t> data(dict.begin() + 100, dict.begin() + 700);
    // The stream doubles as the window: it already has room for the 1000 dictionary bytes, and the
    // data is appended only after priming.
    std::vector<uint8_t> stream(dict.begin(), dict.end());
    Tables t(65536, 32768, -32768);
    ASSERT_EQ(qorsDeflateDictionarySet_8u(dict.data(), 1000, t.heads.data(), 65536, t.chain.data(), stream.data(),
                                          32768, 1),
              qorStatusOk);
    stream.insert(stream.end(), data.begin(), data.end());
    Symbols s;
    // Dictionary byte k was entered as position k, so the data after it has to start at position
    // 1000 for the distances to come out right.
    int32_t pos = 1000;
    callLibrary(stream.data(), 1000, pos, static_cast<int32_t>(data.size()), 32768, 65536, t, s, 1 << 20,
                kLevelRows[4], 4, 2);
    EXPECT_LT(s.dist.size(), 20u);
    EXPECT_TRUE(replay(s, dict) == data);
}

TEST(DeflateLZ77, HashUpdateCounts) {
    const uint8_t bytes[3] = {1, 2, 3};
    std::vector<int32_t> heads(256, -999), chain(256, -999);
    // Three bytes hold no four-byte string, so mode 1 enters nothing. A negative length is
    // likewise accepted and does nothing.
    EXPECT_EQ(qorsDeflateUpdateHash_8u(bytes, 5, 3, heads.data(), 256, chain.data(), 256, 1), qorStatusOk);
    EXPECT_EQ(std::count(heads.begin(), heads.end(), -999), 256);
    EXPECT_EQ(qorsDeflateUpdateHash_8u(bytes, 5, -7, heads.data(), 256, chain.data(), 256, 0), qorStatusOk);
    EXPECT_EQ(std::count(heads.begin(), heads.end(), -999), 256);
    // In mode 0 the three bytes give exactly one position, the start value of 5.
    EXPECT_EQ(qorsDeflateUpdateHash_8u(bytes, 5, 3, heads.data(), 256, chain.data(), 256, 0), qorStatusOk);
    EXPECT_EQ(std::count(heads.begin(), heads.end(), 5), 1);
    // Three-byte hash: ((b0 << 5 ^ b1) << 5 ^ b2) masked.
    EXPECT_EQ(heads[((((1u << 5) ^ 2u) << 5) ^ 3u) & 255], 5);
}

TEST(DeflateLZ77, FourByteHashUsesTheGivenTableEntries) {
    // Bytes 0..3 pick the first entries: T0[0] ^ T1[1] ^ T2[2] ^ T3[3], and so on.
    const struct {
        uint8_t b[4];
        uint32_t h;
    } cases[] = {{{0, 0, 0, 0}, 18845u ^ 23403u ^ 23616u ^ 41u},
                 {{1, 2, 3, 0}, 15810u ^ 7330u ^ 30668u ^ 41u},
                 {{3, 3, 1, 2}, 28763u ^ 5756u ^ 7640u ^ 6334u}};
    for (const auto& c : cases) {
        EXPECT_EQ(qorzp::test::libraryHash4(c.b, 65536), c.h);
        // A smaller head table keeps the low bits of the same hash: 256 heads use the lowest
        // eight.
        EXPECT_EQ(qorzp::test::libraryHash4(c.b, 256), c.h & 255);
    }
}

}  // namespace
