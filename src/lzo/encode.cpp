// The LZO1X encoder: two match finders over one instruction writer.
//
// Finder 0 makes one pass over the whole input with a 16384-slot table of source
// pointers indexed by a tabulation hash of four bytes, plus a secondary slot for
// far candidates whose fourth byte already differs. The table is never cleared:
// each stored pointer is checked against the current input and the probed
// position before it is used, so whatever earlier calls left there costs at most
// a missed match.
//
// Finder 2 cuts the input into 49152-byte chunks (so that every offset fits in
// 16 bits and every match is within the far form's reach), clears its table of
// u16 chunk offsets per chunk, and skips ahead faster the longer no match turns
// up: a step of 1 + c/32 after c bytes without a match.
//
// The writer checks the space left before every literal run and instruction, so
// a short output stops exactly where the next piece would not fit; when the
// capacity covers the worst case of the whole input the checks are compiled out,
// and finder 0 then writes short literal runs and the two- and three-byte match
// forms with fixed-size stores chosen without branches. Finder 0 fetches each
// position's slot before the outcome at the previous one is known.
#include <cstring>

#include "core/api.h"
#include "core/memory.h"
#include "lzo/hash_tables.h"
#include "lzo/lzo.h"

namespace qorzp::lzo {
namespace {

// Number of equal leading bytes of two 8-byte words read little-endian (0 to 8).
inline size_t equalLeadingBytes(uint64_t a, uint64_t b) {
    const uint64_t diff = a ^ b;
    return diff == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(diff)) >> 3;
}

// Size of a zero-byte length extension carrying x >= 1: one zero byte per full
// 255, then the remainder 1 to 255.
inline size_t extensionSize(size_t x) {
    return (x - 1) / 255 + 1;
}

// Bytes of the instruction that announces a literal run of t bytes: none for 1 to
// 3 (they ride in the previous match), one byte t - 3 up to 18, else a zero byte
// and the extension of t - 18. The first piece of a stream that is nothing but
// one run of up to 238 bytes is the single byte 17 + t.
inline size_t runHeaderSize(size_t t, bool wholeStream) {
    if (wholeStream && t <= 238) return 1;
    if (t <= 3) return 0;
    if (t <= 18) return 1;
    return 1 + extensionSize(t - 18);
}

inline size_t matchSize(size_t len, size_t off) {
    if (len <= 8 && off <= kNearDistance) return 2;
    if (off <= kMidDistance) return len <= 33 ? 3 : 3 + extensionSize(len - 33);
    return len <= 9 ? 3 : 3 + extensionSize(len - 9);
}

// Worst-case stream size of each finder for an n-byte input; with at least this
// much room the per-piece checks cannot fail and are skipped. Matches never cost
// more bytes than they cover, so only literal-run headers expand the data: one
// byte per run, and runs are at least 7 input bytes apart with finder 0 (a run of
// 4 or more literals, then a match of 3 or more) and cost nothing for finder 2
// (its matches of 4 or more bytes save the header byte). Long runs add 1 byte per
// 255; the 16 covers the last run and the end-of-stream instruction, and 16
// more the bytes a literal piece may write past the stream's end.
inline size_t worstCase(size_t n, uint32_t method) {
    return n + (method == kMethodTabulation ? n / 7 : n / 255) + 32;
}

template <bool Checked>
class StreamWriter {
public:
    StreamWriter(uint8_t* dst, size_t capacity) : start_(dst), op_(dst), end_(dst + capacity) {}

    bool fits(size_t n) const { return !Checked || static_cast<size_t>(end_ - op_) >= n; }
    size_t room() const { return static_cast<size_t>(end_ - op_); }
    size_t written() const { return static_cast<size_t>(op_ - start_); }
    bool empty() const { return op_ == start_; }

    // The literal run in front of a match (t >= 1).
    bool literals(const uint8_t* lit, size_t t) {
        if (t <= 3) {
            // The count rides in the low bits of the previous match's
            // second-to-last byte, which is always there: runs before the first
            // match are at least 4 long.
            op_[-2] = static_cast<uint8_t>(op_[-2] | t);
            if (!fits(t)) return false;
            if (!Checked || room() >= 4) {
                copyUnit<4>(op_, lit);  // the extra bytes are overwritten next
                op_ += t;
            } else {
                copyShort(lit, t);
            }
            return true;
        }
        if (!fits(runHeaderSize(t, false) + t)) return false;
        header(t, false);
        if (t <= 16 && (!Checked || room() >= 16)) {
            // One 16-byte piece; the bytes past the run are overwritten by what
            // follows. The source has them: a match of 3 or more bytes starts
            // right after the run, and probing stops 13 bytes before the end.
            copyUnit<16>(op_, lit);
            op_ += t;
        } else {
            copyLong(lit, t);
        }
        return true;
    }

    // The run that ends the input, then the end-of-stream instruction. With
    // `partial` (finder 0), a run that does not fit still gets its header and as
    // many literals as there is room for.
    bool finish(const uint8_t* lit, size_t t, bool partial) {
        if (t > 0) {
            const bool whole = empty();
            const size_t h = runHeaderSize(t, whole);
            if (!whole && t <= 3) {
                op_[-2] = static_cast<uint8_t>(op_[-2] | t);
            } else {
                if (!fits(partial ? h : h + t)) return false;
                header(t, whole);
            }
            if (!fits(t)) {
                copyLong(lit, room());
                return false;
            }
            copyLong(lit, t);
        }
        if (!fits(3)) return false;
        std::memcpy(op_, kEndOfStream, 3);
        op_ += 3;
        return true;
    }

    // Unchecked writer only: a run of 0 to 16 literals after a match, without a
    // branch on its length. A run of 0 to 3 rides in the previous match's
    // second-to-last byte; a longer one gets the byte t - 3, which the literals
    // overwrite when there is no such byte. The source has the 16 bytes.
    void literalsAfterMatch(const uint8_t* lit, size_t t) {
        const size_t hasHeader = t > 3;
        op_[-2] = static_cast<uint8_t>(op_[-2] | (hasHeader ? 0 : t));
        op_[0] = static_cast<uint8_t>(t - 3);
        copyUnit<16>(op_ + hasHeader, lit);
        op_ += hasHeader + t;
    }

    // Unchecked writer only: the two- and three-byte match forms as one 4-byte
    // store chosen without branches; the longer forms go to match().
    void matchUnchecked(size_t len, size_t off) {
        const bool near = len <= 8 && off <= kNearDistance;
        const bool mid = off <= kMidDistance;
        const uint32_t o = static_cast<uint32_t>(mid ? off - 1 : off - kMidDistance);
        const uint32_t l = static_cast<uint32_t>(len);
        const uint32_t nearWord = ((l - 1) << 5) | ((o & 7) << 2) | ((o >> 3) << 8);
        const uint32_t first = mid ? (32 | (l - 2)) : (16 | ((o >> 11) & 8) | (l - 2));
        const uint32_t wideWord = (first & 0xFF) | (((o << 2) & 0xFF) << 8) | (((o >> 6) & 0xFF) << 16);
        if (near || len <= (mid ? 33u : 9u)) {
            const uint32_t word = near ? nearWord : wideWord;
            std::memcpy(op_, &word, 4);
            op_ += near ? 2 : 3;
            return;
        }
        match(len, off);
    }

    bool match(size_t len, size_t off) {
        if (len <= 8 && off <= kNearDistance) {
            if (!fits(2)) return false;
            const size_t o = off - 1;
            op_[0] = static_cast<uint8_t>(((len - 1) << 5) | ((o & 7) << 2));
            op_[1] = static_cast<uint8_t>(o >> 3);
            op_ += 2;
            return true;
        }
        if (Checked && !fits(matchSize(len, off))) return false;
        size_t o;
        if (off <= kMidDistance) {
            o = off - 1;
            if (len <= 33) {
                *op_++ = static_cast<uint8_t>(32 | (len - 2));
            } else {
                *op_++ = 32;
                extension(len - 33);
            }
        } else {
            o = off - kMidDistance;
            const uint8_t farBit = static_cast<uint8_t>((o >> 11) & 8);
            if (len <= 9) {
                *op_++ = static_cast<uint8_t>(16 | farBit | (len - 2));
            } else {
                *op_++ = static_cast<uint8_t>(16 | farBit);
                extension(len - 9);
            }
        }
        op_[0] = static_cast<uint8_t>(o << 2);
        op_[1] = static_cast<uint8_t>(o >> 6);
        op_ += 2;
        return true;
    }

private:
    void header(size_t t, bool whole) {
        if (whole && t <= 238) {
            *op_++ = static_cast<uint8_t>(17 + t);
        } else if (t <= 18) {
            *op_++ = static_cast<uint8_t>(t - 3);
        } else {
            *op_++ = 0;
            extension(t - 18);
        }
    }

    void extension(size_t x) {
        const size_t zeros = (x - 1) / 255;
        if (zeros > 0) {
            std::memset(op_, 0, zeros);
            op_ += zeros;
        }
        *op_++ = static_cast<uint8_t>(x - zeros * 255);
    }

    void copyShort(const uint8_t* lit, size_t t) {
        // 1 to 3 bytes without a loop: indices 0, t/2 and t-1 cover them all.
        op_[0] = lit[0];
        op_[t >> 1] = lit[t >> 1];
        op_[t - 1] = lit[t - 1];
        op_ += t;
    }

    void copyLong(const uint8_t* lit, size_t t) {
        if (t > 0) copyLiterals(op_, lit, t);
        op_ += t;
    }

    uint8_t* start_;
    uint8_t* op_;
    uint8_t* end_;
};

// The hash tables cut to the 14 index bits: the mask of the xor is the xor of
// the masked entries, so the hash needs no mask of its own.
struct SlotTables {
    uint32_t t[4][256];  // full words: the xors and the slot index need no widening
};

constexpr SlotTables makeSlotTables() {
    SlotTables m{};
    for (int k = 0; k < 4; ++k)
        for (int b = 0; b < 256; ++b) m.t[k][b] = kHashTables[k][b] & 0x3FFFu;
    return m;
}

inline constexpr SlotTables kSlotTables = makeSlotTables();

// The hash of the four bytes at p. Each byte is loaded on its own and the four
// entries are combined as a tree: the hash sits on the path from one match to
// the next probe, and this is its shortest form.
inline uint32_t tabulationHash(const uint8_t* p) {
    const auto& t = kSlotTables.t;
    return t[0][p[0]] ^ t[1][p[1]] ^ t[2][p[2]] ^ t[3][p[3]];
}

// The secondary slot of a far candidate whose fourth byte already differs.
inline uint32_t secondarySlot(uint32_t h) {
    return (h & 0x7FF) ^ 0x201F;
}

// A found match: its earlier copy, how far back that lies and the slot p goes to.
struct Probe {
    const uint8_t* match;
    size_t distance;
    uintptr_t* slot;
};

// Probes every position from `ip` up to `end` until one has a match of 3 bytes
// or more, storing each probed position in its slot; false when none does. A
// usable candidate lies before p inside the input and at most 49151 bytes back:
// in the first 49151 positions the window's start is the input's (FullReach
// false), after them the window is whole. An unusable candidate (a stale pointer
// from an earlier call, p itself, ahead of p, outside the input or out of reach)
// is compared as p itself, so nothing outside the input is read.
template <bool FullReach>
inline bool probeUntilMatch(const uint8_t*& ipRef, const uint8_t* end, const uint8_t* src, uintptr_t* dictionary,
                            uint32_t& hRef, uintptr_t& candidateRef, Probe* found) {
    const uint8_t* ip = ipRef;
    const uintptr_t start = reinterpret_cast<uintptr_t>(src);
    // The next position's slot and candidate are fetched before this one's
    // outcome is known, so that a mispredicted branch does not delay them; the
    // caller hands in those of the first position the same way.
    uint32_t h = hRef;
    uintptr_t candidate = candidateRef;
    while (ip < end) {
        const uintptr_t here = reinterpret_cast<uintptr_t>(ip);
        const uint32_t v = load32(ip);
        const uint32_t nextH = tabulationHash(ip + 1);
        uintptr_t nextCandidate = dictionary[nextH];
        size_t distance = here - candidate;
        bool usable = FullReach ? distance - 1 < kMaxDistance : candidate - start < here - start;
        uint32_t diff = load32(ip - (usable ? distance : 0)) ^ v;
        uint32_t slot = h;
        // One branch for the two conditions of a far candidate: each alone
        // is close to a coin toss.
        uint32_t toSecondary = (distance > kNearDistance) & ((diff >> 24) != 0);
        asm("" : "+r"(toSecondary));
        if (usable && toSecondary) {
            slot = secondarySlot(h);
            candidate = dictionary[slot];
            distance = here - candidate;
            usable = FullReach ? distance - 1 < kMaxDistance : candidate - start < here - start;
            diff = load32(ip - (usable ? distance : 0)) ^ v;
        }
        if (usable && (diff & 0xFFFFFF) == 0) {
            ipRef = ip;
            *found = {reinterpret_cast<const uint8_t*>(candidate), distance, dictionary + slot};
            return true;
        }
        dictionary[slot] = here;
        // The next slot may be the one just written.
        candidate = nextH == slot ? here : nextCandidate;
        h = nextH;
        ++ip;
    }
    ipRef = ip;
    hRef = h;
    candidateRef = candidate;
    return false;
}

template <bool Checked>
QorStatus tabulationPass(const uint8_t* src, size_t n, uint8_t* dst, uint32_t* dstLen, uintptr_t* dictionary) {
    StreamWriter<Checked> out(dst, *dstLen);
    size_t literalStart = 0;
    bool full = false;
    if (n >= 18) {
        const uint8_t* const probeEnd = src + n - 13;
        const uint8_t* const fullReach = n - 13 > kMaxDistance ? src + kMaxDistance : probeEnd;
        const uint8_t* ip = src + 4;
        uint32_t h = tabulationHash(ip);
        uintptr_t candidate = dictionary[h];
        for (;;) {
            Probe m;
            if (!(ip < fullReach && probeUntilMatch<false>(ip, fullReach, src, dictionary, h, candidate, &m)) &&
                !(ip < probeEnd && probeUntilMatch<true>(ip, probeEnd, src, dictionary, h, candidate, &m)))
                break;
            const size_t p = static_cast<size_t>(ip - src);
            const uint8_t* mp = m.match;
            // The first eight bytes at once: with four or more equal the word rule
            // gives the same length, as the next word always ends inside the input
            // here. Beyond them, word by word while the next word ends inside the
            // input; eight bytes at a time give the same length as four.
            size_t len;
            const uint8_t* next;
            const uint64_t head = load64(mp) ^ load64(ip);
            if (head != 0) {
                len = static_cast<unsigned>(__builtin_ctzll(head)) >> 3;  // 3 or more: three bytes are equal
                next = ip + len;  // its four bytes lie before the input's last 5
            } else {
                len = 8;
                for (;;) {
                    if (p + len + 8 < n) {
                        const size_t eq = equalLeadingBytes(load64(mp + len), load64(ip + len));
                        len += eq;
                        if (eq < 8) break;
                    } else {
                        if (p + len + 4 < n) {
                            const uint32_t d = load32(mp + len) ^ load32(ip + len);
                            if (d == 0) {
                                len += 4;
                                continue;
                            }
                            len += static_cast<unsigned>(__builtin_ctz(d)) >> 3;
                        }
                        break;
                    }
                }
                // The last probe position stands in when the match reaches past
                // it; probing ends then anyway.
                next = ip + len < probeEnd ? ip + len : probeEnd - 1;
            }
            *m.slot = reinterpret_cast<uintptr_t>(ip);
            // The slot of the position after the match is fetched before the
            // instructions are written.
            h = tabulationHash(next);
            candidate = dictionary[h];
            if (!Checked && literalStart != 0 && p - literalStart <= 16 && p + 16 <= n) {
                out.literalsAfterMatch(src + literalStart, p - literalStart);
                out.matchUnchecked(len, m.distance);
            } else {
                if (p > literalStart && !out.literals(src + literalStart, p - literalStart)) {
                    full = true;
                    break;
                }
                if (!out.match(len, m.distance)) {
                    full = true;
                    break;
                }
            }
            ip += len;
            literalStart = p + len;
        }
    }
    if (full || !out.finish(src + literalStart, n - literalStart, true)) {
        *dstLen = static_cast<uint32_t>(out.written());
        return qorStatusDstFull;
    }
    *dstLen = static_cast<uint32_t>(out.written());
    return qorStatusOk;
}

inline uint32_t multiplicativeHash(uint32_t v) {
    return (v * 0x1824429Du) >> 18;
}

inline constexpr size_t kChunkSize = 49152;
// Probing stops this many bytes before a chunk's end; the tail joins the run.
inline constexpr size_t kChunkTail = 20;

template <bool Checked>
QorStatus chunkedPass(const uint8_t* src, size_t n, uint8_t* dst, uint32_t* dstLen, uint16_t* dictionary) {
    StreamWriter<Checked> out(dst, *dstLen);
    size_t literalStart = 0;
    bool full = false;
    for (size_t chunkStart = 0; chunkStart < n && !full; chunkStart += kChunkSize) {
        const size_t chunkEnd = n - chunkStart > kChunkSize ? chunkStart + kChunkSize : n;
        if (chunkEnd - chunkStart <= kChunkTail + 1) break;  // no probe position: all of it joins the run
        core::zeroFill(dictionary, static_cast<int32_t>(kDictionarySlots * sizeof(uint16_t)));
        const uint8_t* base = src + chunkStart;
        const uint8_t* const probeEnd = src + chunkEnd - kChunkTail;
        const size_t pending = chunkStart - literalStart;
        const uint8_t* ip = base + 1 + (pending < 4 ? 4 - pending : 0);
        const uint8_t* literals = src + literalStart;
        size_t sinceMatch = 1;
        while (ip < probeEnd) {
            const uint32_t v = load32(ip);
            const uint32_t h = multiplicativeHash(v);
            const uint8_t* mp = base + dictionary[h];
            dictionary[h] = static_cast<uint16_t>(ip - base);
            if (load32(mp) != v) {
                const size_t step = 1 + (sinceMatch >> 5);
                ip += step;
                sinceMatch += step;
                continue;
            }
            size_t len = 4;
            while (ip + len + 8 <= probeEnd) {
                const size_t eq = equalLeadingBytes(load64(mp + len), load64(ip + len));
                len += eq;
                if (eq < 8) goto extended;
            }
            while (ip + len < probeEnd && mp[len] == ip[len]) ++len;
        extended:
            if (ip > literals && !out.literals(literals, static_cast<size_t>(ip - literals))) {
                full = true;
                break;
            }
            if (!out.match(len, static_cast<size_t>(ip - mp))) {
                full = true;
                break;
            }
            ip += len;
            literals = ip;
            sinceMatch = 0;
        }
        literalStart = static_cast<size_t>(literals - src);
    }
    if (full || !out.finish(src + literalStart, n - literalStart, false)) {
        *dstLen = static_cast<uint32_t>(out.written());
        return qorStatusDstFull;
    }
    *dstLen = static_cast<uint32_t>(out.written());
    return qorStatusOk;
}

}  // namespace

QorStatus encodeTabulation(const uint8_t* src, size_t n, uint8_t* dst, uint32_t* dstLen, uintptr_t* dictionary) {
    if (*dstLen >= worstCase(n, kMethodTabulation)) return tabulationPass<false>(src, n, dst, dstLen, dictionary);
    return tabulationPass<true>(src, n, dst, dstLen, dictionary);
}

QorStatus encodeChunked(const uint8_t* src, size_t n, uint8_t* dst, uint32_t* dstLen, uint16_t* dictionary) {
    if (*dstLen >= worstCase(n, kMethodChunked)) return chunkedPass<false>(src, n, dst, dstLen, dictionary);
    return chunkedPass<true>(src, n, dst, dstLen, dictionary);
}

}  // namespace qorzp::lzo

using qorzp::lzo::EncoderRecord;

QORZP_EXPORT QorStatus qorsEncodeLZOGetSize(uint32_t method, uint32_t maxSrcLen, uint32_t* pSize) {
    (void)maxSrcLen;
    QOR_REQUIRE_NOT_NULL(pSize);
    if (method > 2) {
        *pSize = 0;
        return qorStatusBadArg;
    }
    *pSize = sizeof(EncoderRecord);
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsEncodeLZOInit_8u(uint32_t method, uint32_t maxSrcLen, QorLzoState* pLzoState) {
    (void)maxSrcLen;
    QOR_REQUIRE_NOT_NULL(pLzoState);
    QOR_REQUIRE(method <= 2, qorStatusBadArg);
    reinterpret_cast<EncoderRecord*>(pLzoState)->methodWord =
        method == 2 ? qorzp::lzo::kMethodChunked : qorzp::lzo::kMethodTabulation;
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsEncodeLZO_8u(const uint8_t* pSrc, uint32_t srcLen, uint8_t* pDst, uint32_t* pDstLen,
                                        QorLzoState* pLzoState) {
    QOR_REQUIRE_NOT_NULL(pSrc, pDst, pDstLen, pLzoState);
    if (srcLen == 0) {
        *pDstLen = 0;
        return qorStatusOk;
    }
    auto* record = reinterpret_cast<EncoderRecord*>(pLzoState);
    const uint32_t method = record->methodWord;
    QOR_REQUIRE(method == qorzp::lzo::kMethodTabulation || method == qorzp::lzo::kMethodChunked, qorStatusBadArg);
    if (method == qorzp::lzo::kMethodTabulation)
        return qorzp::lzo::encodeTabulation(pSrc, srcLen, pDst, pDstLen, record->dictionary);
    return qorzp::lzo::encodeChunked(pSrc, srcLen, pDst, pDstLen, reinterpret_cast<uint16_t*>(record->dictionary));
}
