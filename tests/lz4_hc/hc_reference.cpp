// The plain model of the high-compression encoder (see hc_reference.h). It was
// taken from the library's first encoder, whose output it reproduced byte for byte
// on the corpus, and then stripped of every shortcut: it is the yardstick for the
// faster search, not a second implementation to tune.
#include "hc_reference.h"

#include <algorithm>
#include <cstring>

namespace qorzp::test {

namespace {

// start and ref are virtual positions of the match and of its earlier copy. advance drops bytes
// from the front while the end and the distance stay put: start 100, ref 40, length 20 advanced by
// 5 gives 105, 45 and 15, still ending at 120.
struct Match {
    int64_t start = 0, ref = 0, length = 0;
    int64_t end() const { return start + length; }
    void advance(int64_t by) {
        start += by;
        ref += by;
        length -= by;
    }
};

// Maps one line of virtual positions onto two buffers, with srcIdx naming src[0]. A boundary of 0
// means that history is read at negative offsets from src, so it must really lie there.
struct Window {
    const uint8_t* src;
    int64_t srcIdx;
    int64_t boundary;  // virtual positions below it are dictionary bytes
    const uint8_t* dict;
    int64_t dictStart;  // virtual position of dict[0]
    int64_t lowLimit;
    // With srcIdx and boundary 70000 and dictStart 4464, position 69999 reads dict[65535] and
    // 70000 reads src[0], so a match can run across the seam.
    uint8_t at(int64_t v) const { return v >= boundary ? src[v - srcIdx] : dict[v - dictStart]; }
};

class Finder {
public:
    // Matching stops 5 bytes before the end because an LZ4 block must end in at least five
    // literals. Insertion starts at srcIdx, so earlier blocks are found only if their positions
    // are already in the tables.
    Finder(const Window& w, uint32_t* head, uint32_t* chain, int attempts, int64_t end)
        : w_(w), head_(head), chain_(chain), attempts_(attempts), matchLimit_(end - 5), next_(w.srcIdx) {}

    // Inserts each position once, in rising order; a call with an older q does nothing. Four bytes
    // are read per position, which stays inside the source because the parse asks only for
    // positions below end - 13.
    void insertUpTo(int64_t q) {
        for (; next_ <= q; ++next_) {
            const uint8_t* p = w_.src + (next_ - w_.srcIdx);
            const uint32_t h = ((177u * p[0]) ^ (121u * p[1]) ^ (55u * p[2]) ^ (158u * p[3])) & 0x7FFF;
            // The old head must be saved in the chain before it is overwritten, or the older
            // positions with this hash would be lost.
            chain_[next_ & 0xFFFF] = head_[h];
            head_[h] = static_cast<uint32_t>(next_);
        }
    }

    int64_t forward(int64_t c, int64_t q) const {
        int64_t n = 0;
        while (q + n < matchLimit_ && w_.at(c + n) == w_.at(q + n)) ++n;
        return n;
    }

    bool search(int64_t q, Match& best) {
        insertUpTo(q);
        // After insertion q itself is the head of its chain, so its link is the nearest earlier
        // candidate.
        int64_t c = chain_[q & 0xFFFF];
        if (c < w_.lowLimit) return false;
        // Starting from 3 enforces the 4-byte minimum match, and the strict comparison below keeps
        // the nearest of equally long candidates.
        int64_t bestLength = 3;
        for (int left = attempts_; left > 0 && c >= w_.lowLimit; --left) {
            // Links are stored by the low 16 bits of the position, so a slot is reused after 65536
            // positions. The distance limit and the test against q stop the walk before a reused
            // slot is followed.
            if (q - c > 65534 || c >= q) break;
            const int64_t length = forward(c, q);
            if (length > bestLength) {
                bestLength = length;
                best = {q, c, length};
            }
            c = chain_[c & 0xFFFF];
        }
        return bestLength >= 4;
    }

    // Looks for a match through q that is longer than `current` and may start as early as `lower`.
    // On failure `best` keeps its old value.
    bool widerSearch(int64_t q, int64_t lower, int64_t current, Match& best) {
        insertUpTo(q);
        int64_t c = chain_[q & 0xFFFF];
        if (c < w_.lowLimit || attempts_ == 0) return false;
        int64_t bestLength = current;
        bool found = false;
        for (int left = attempts_; left > 0 && c >= w_.lowLimit; --left) {
            if (q - c > 65534 || c >= q) break;
            int64_t back = 0;
            while (back < q - lower && c - back - 1 >= w_.lowLimit && w_.at(c - back - 1) == w_.at(q - back - 1))
                ++back;
            // This test decides the parse: it ends the walk before the candidate is measured, even
            // if bytes gained backwards would have made it longer. Moving or dropping it can
            // change the output.
            if (q + bestLength >= matchLimit_) break;
            const int64_t total = back + forward(c, q);
            if (total > bestLength) {
                bestLength = total;
                best = {q - back, c - back, total};
                found = true;
            }
            c = chain_[c & 0xFFFF];
        }
        return found;
    }

private:
    Window w_;
    uint32_t* head_;
    uint32_t* chain_;
    int attempts_;
    int64_t matchLimit_, next_;
};

class Writer {
public:
    Writer(uint8_t* dst, int64_t capacity, const Window& w) : dst_(dst), capacity_(capacity), w_(w), anchor_(w.srcIdx) {}

    bool write(const Match& m) {
        const int64_t literals = m.start - anchor_;
        // Refuses before writing anything, so a failed call leaves position and anchor intact.
        // With 20 literals and a match of 30 it asks for 1 + 1 + 20 + 0 + 8 = 30 bytes while 25
        // are written; at least 5 bytes always stay free.
        if (pos_ + 1 + extension(literals) + literals + (m.length - 4) / 255 + 8 > capacity_) return false;
        const int64_t posBefore = pos_, anchorBefore = anchor_;
        const int64_t code = m.length - 4;
        // Five literals and a match of 10 give 0x56. A nibble of 15 says that length bytes follow.
        dst_[pos_++] = static_cast<uint8_t>((std::min<int64_t>(literals, 15) << 4) | std::min<int64_t>(code, 15));
        putLength(literals);
        copyLiterals(literals);
        const int64_t offset = m.start - m.ref;
        dst_[pos_++] = static_cast<uint8_t>(offset);
        dst_[pos_++] = static_cast<uint8_t>(offset >> 8);
        putLength(code);
        anchor_ = m.end();
        // The first match that leaves fewer than 11 bytes free records the state before it, and
        // later matches do not replace that record. With capacity 100 this is the first one to end
        // past position 89.
        if (!hasRestore_ && pos_ > capacity_ - 11) {
            hasRestore_ = true;
            restorePos_ = posBefore;
            restoreAnchor_ = anchorBefore;
        }
        return true;
    }

    // Even with no literals left a zero token is written. If the run does not fit, nothing changes
    // and the caller has to cut the block.
    bool finish(int64_t end) {
        const int64_t literals = end - anchor_;
        if (pos_ + 1 + extension(literals) + literals > capacity_) return false;
        dst_[pos_++] = static_cast<uint8_t>(std::min<int64_t>(literals, 15) << 4);
        putLength(literals);
        copyLiterals(literals);
        anchor_ = end;
        return true;
    }

    // Without a recorded state the block simply ends after the last match written, which may be at
    // zero bytes.
    void cut() {
        if (!hasRestore_) return;
        pos_ = restorePos_;
        anchor_ = restoreAnchor_;
    }

    int64_t pos() const { return pos_; }
    int64_t anchor() const { return anchor_; }

private:
    // Counts the bytes putLength will emit: 14 needs none, 15 to 269 need one, and 270 needs two,
    // namely 255 and 0. The two must stay in step or the room checks would be wrong.
    static int64_t extension(int64_t literals) { return literals < 15 ? 0 : (literals - 15) / 255 + 1; }
    void putLength(int64_t value) {
        if (value < 15) return;
        for (value -= 15; value >= 255; value -= 255) dst_[pos_++] = 255;
        dst_[pos_++] = static_cast<uint8_t>(value);
    }
    void copyLiterals(int64_t n) {
        for (int64_t i = 0; i < n; ++i) dst_[pos_++] = w_.src[anchor_ + i - w_.srcIdx];
    }

    uint8_t* dst_;
    int64_t capacity_;
    Window w_;
    int64_t anchor_, pos_ = 0;
    bool hasRestore_ = false;
    int64_t restorePos_ = 0, restoreAnchor_ = 0;
};

QorStatus encode(const Window& w, int32_t* pSrcLen, uint8_t* pDst, int32_t* pDstLen, uint8_t** tables,
                 int32_t level) {
    // Zero and values above 9 become 9; negative values fall to 1 in the next step. The search
    // then tries 1 << (level - 1) candidates: 1 at level 1, 8 at level 4 and 256 at level 9.
    if (level == 0 || level > 9) level = 9;
    if (level < 2) level = 1;
    const int64_t srcLen = *pSrcLen;
    const int64_t capacity = std::max<int32_t>(*pDstLen, 0);
    const int64_t end = w.srcIdx + srcLen;
    const int64_t parseEnd = end - 13;
    Finder finder(w, reinterpret_cast<uint32_t*>(tables[0]), reinterpret_cast<uint32_t*>(tables[1]),
                  1 << (level - 1), end);
    Writer out(pDst, capacity, w);
    bool failed = false;
    // Parsing starts one byte in and stops 13 before the end, so 15 bytes give exactly one
    // position to try. Shorter input becomes a literal run and leaves the tables untouched.
    if (srcLen >= 15) {
        int64_t cur = w.srcIdx + 1;
        Match m0, m1, m2, m3;
        while (!failed && cur < parseEnd) {
            if (!finder.search(cur, m1)) {
                ++cur;
                continue;
            }
            m0 = m1;
            bool stepThree = true;
            while (true) {
                if (stepThree) {
                    // Searching from two bytes before the end of m1 finds a longer match that
                    // overlaps it. If there is none, m1 is final.
                    if (m1.end() >= parseEnd || !finder.widerSearch(m1.end() - 2, m1.start, m1.length, m2)) {
                        failed = !out.write(m1);
                        cur = m1.end();
                        break;
                    }
                    // m0 keeps the match that m1 replaced. It comes back when m2 starts inside it,
                    // since m1 would then be squeezed between the two.
                    if (m0.start < m1.start && m2.start < m0.end()) m1 = m0;
                    // Fewer than 3 bytes would be left for m1, so the longer m2 takes its place
                    // and the search repeats.
                    if (m2.start < m1.start + 3) {
                        m1 = m2;
                        continue;
                    }
                }
                // Leaves m1 up to 18 bytes, the longest match that needs no extra length byte, and
                // keeps at least 4 for m2. With m1 at 100 of length 30 and m2 at 105 of length 40,
                // m2 moves by 13 to 118 with length 27.
                if (m2.start < m1.start + 18) {
                    int64_t n = std::min<int64_t>(m1.length, 18);
                    if (m1.start + n > m2.end() - 4) n = m2.end() - 4 - m1.start;
                    const int64_t shift = n - (m2.start - m1.start);
                    if (shift > 0) m2.advance(shift);
                }
                if (m2.end() >= parseEnd || !finder.widerSearch(m2.end() - 3, m2.start, m2.length, m3)) {
                    if (m2.start < m1.end()) m1.length = m2.start - m1.start;
                    failed = !out.write(m1) || !out.write(m2);
                    cur = m2.end();
                    break;
                }
                // m3 leaves no useful room for m2. If it starts inside m1 it replaces m2;
                // otherwise m1 is written and m3 becomes the new m1, with the trimmed m2 kept in
                // m0 as a fallback.
                if (m3.start < m1.end() + 3) {
                    if (m3.start < m1.end()) {
                        m2 = m3;
                        stepThree = false;
                        continue;
                    }
                    if (m2.start < m1.end()) {
                        m2.advance(m1.end() - m2.start);
                        if (m2.length < 4) m2 = m3;
                    }
                    if (!out.write(m1)) {
                        failed = true;
                        break;
                    }
                    cur = m1.end();
                    m1 = m3;
                    m0 = m2;
                    stepThree = true;
                    continue;
                }
                // m1 is about to be written, so its overlap with m2 must go: a close m2 is pushed
                // back, while one at least 15 bytes away cuts m1 to that distance.
                if (m2.start < m1.end()) {
                    if (m2.start < m1.start + 15) {
                        m1.length = std::min<int64_t>(m1.length, 18);
                        if (m1.end() > m2.end() - 4) m1.length = m2.end() - 4 - m1.start;
                        const int64_t shift = m1.end() - m2.start;
                        if (shift > 0) m2.advance(shift);
                    } else {
                        m1.length = m2.start - m1.start;
                    }
                }
                if (!out.write(m1)) {
                    failed = true;
                    break;
                }
                cur = m1.end();
                m1 = m2;
                m2 = m3;
                stepThree = false;
            }
        }
    }
    QorStatus status = qorStatusOk;
    // write leaves at least 5 bytes free, so this holds only for capacity 0 when no match was
    // attempted. A refused match at capacity 0 goes to the cut branch instead.
    if (!failed && out.pos() == capacity && out.anchor() < end) {
        status = qorStatusDstFull;
    } else if (failed || !out.finish(end)) {
        out.cut();
        status = qorStatusBlockCut;
    }
    *pSrcLen = static_cast<int32_t>(out.anchor() - w.srcIdx);
    *pDstLen = static_cast<int32_t>(status == qorStatusDstFull ? capacity : out.pos());
    return status;
}

// A dictionary longer than srcIdx gives a negative start, and just the limit is clamped. With
// srcIdx 100 and 300 dictionary bytes, start is -200 and position 0 reads dict[200], so the
// dictionary's tail still meets the source.
Window separate(const uint8_t* pSrc, int32_t srcIdx, const uint8_t* pDict, int32_t dictSize) {
    const int64_t start = static_cast<int64_t>(srcIdx) - dictSize;
    return {pSrc, srcIdx, srcIdx, pDict, start, std::max<int64_t>(start, 0)};
}

}  // namespace

QorStatus referenceEncodeLZ4HC(const uint8_t* pSrc, int32_t srcIdx, int32_t* pSrcLen, uint8_t* pDst,
                               int32_t* pDstLen, uint8_t** pHcTables, const uint8_t* pDict, int32_t dictSize,
                               int32_t level) {
    const bool inPlace = pDict == nullptr || dictSize == 0 || (dictSize == srcIdx && pDict + dictSize == pSrc);
    // The in-place limit of 1 lets a zero table entry mean "no candidate", at the price of never
    // matching position 0.
    const Window w = inPlace ? Window{pSrc, srcIdx, 0, nullptr, 0, 1} : separate(pSrc, srcIdx, pDict, dictSize);
    return encode(w, pSrcLen, pDst, pDstLen, pHcTables, level);
}

QorStatus referenceEncodeLZ4HCDictLimit(const uint8_t* pSrc, int32_t srcIdx, int32_t* pSrcLen, uint8_t* pDst,
                                        int32_t* pDstLen, uint8_t** pHcTables, const uint8_t* pDict,
                                        int32_t dictSize, int32_t level, int32_t dictLimit) {
    const bool noDictionary = pDict == nullptr || dictSize == 0;
    Window w;
    // A positive limit places dict[0] at virtual position 0, whereas otherwise the dictionary's
    // end is aligned with srcIdx. Positions from the end of the dictionary up to srcIdx are then
    // read in front of pSrc.
    if (dictLimit > 0)
        w = {pSrc, srcIdx, noDictionary ? 0 : std::min(dictSize, srcIdx), pDict, 0, dictLimit};
    else
        w = noDictionary ? Window{pSrc, srcIdx, 0, nullptr, 0, 1} : separate(pSrc, srcIdx, pDict, dictSize);
    return encode(w, pSrcLen, pDst, pDstLen, pHcTables, level);
}

}  // namespace qorzp::test
