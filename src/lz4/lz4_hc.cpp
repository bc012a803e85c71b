// LZ4 high-compression block encoder: a hash-chain match finder with a lazy parse
// that weighs up to three overlapping matches before it commits to one.
//
// Positions are virtual: the stream's byte j sits at pSrc + (j - srcIdx) from the
// source boundary on and in the dictionary below it. The hash head table (15-bit
// hash of 4 bytes) and the chain table (previous position with the same hash,
// indexed by position mod 65536) hold virtual positions and persist between calls,
// so block n + 1 of a stream finds matches in block n without inserting it again.
//
// A search walks the chain most recent first for at most 2^(level - 1) candidates;
// the wider search used for the second and third match also extends a candidate
// backwards. The parse keeps M1 (the match to write), M2 and M3 (later, longer
// matches that overlap it) and trims or drops them until the three are ascending.
// The finder is built twice: for a window that is one run of memory (the usual
// case: no dictionary, or the previous block right in front of this one) it reads
// every candidate through one pointer; otherwise dictionary candidates take their
// own path. Both give the same matches.
//
// Output is bounded. Each sequence is written only with room for its worst case;
// once a sequence leaves fewer than 11 bytes of room, the state before it becomes
// the restore point, and a block that later runs out of room is cut back there, so
// what is returned is always a decodable block for the input it reports.
#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "core/api.h"
#include "core/memory.h"
#include "lz4/bytes.h"

namespace qorzp::lz4 {

namespace {

constexpr int32_t kHcHashBytes = 32768 * 4;
constexpr int32_t kHcChainBytes = 65536 * 4;
constexpr uint32_t kHashMask = 0x7FFF;
constexpr uint32_t kChainMask = 0xFFFF;
constexpr int64_t kMaxDistance = 65534;  // a candidate 65535 back is never used
constexpr int64_t kMinMatch = 4;
constexpr int64_t kLastLiterals = 5;     // the match limit: no match reaches the last 5 bytes
constexpr int64_t kParseMargin = 13;     // matches start and end before end of input - 13
constexpr int64_t kMinBlockForSearch = 15;
constexpr int64_t kRestoreMargin = 11;

inline uint32_t hash4(const uint8_t* p) {
    // Each product is below 65536, so the xor of the four fits 16 bits.
    return ((177u * p[0]) ^ (121u * p[1]) ^ (55u * p[2]) ^ (158u * p[3])) & kHashMask;
}

struct Match {
    int64_t start = 0, ref = 0, length = 0;
    int64_t end() const { return start + length; }
    void advance(int64_t by) {
        start += by;
        ref += by;
        length -= by;
    }
};

// The stream as the match finder sees it.
struct Window {
    const uint8_t* src;     // the block; virtual srcIdx
    int64_t srcIdx;
    int64_t boundary;       // virtual positions below it are dictionary bytes
    const uint8_t* dict;    // dictionary; virtual dictStart is dict[0]
    int64_t dictStart;
    int64_t lowLimit;       // candidates below it end a search

    // Virtual position v at or above the boundary: the caller's buffer.
    const uint8_t* srcAt(int64_t v) const { return src - (srcIdx - v); }
};

// Bytes that agree from a and b onwards, at most limit; 16 at a time.
inline int64_t commonBytes(const uint8_t* a, const uint8_t* b, int64_t limit) {
    int64_t n = 0;
    while (n + 16 <= limit) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n));
        const unsigned differ = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu;
        if (differ) return n + __builtin_ctz(differ);
        n += 16;
    }
    if (n + 8 <= limit) {
        const uint64_t x = load64(a + n) ^ load64(b + n);
        if (x) return n + (__builtin_ctzll(x) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// Bytes that agree just before a and b, going backwards, at most limit.
inline int64_t commonBytesBackwards(const uint8_t* a, const uint8_t* b, int64_t limit) {
    int64_t n = 0;
    while (n + 8 <= limit) {
        const uint64_t x = load64(a - n - 8) ^ load64(b - n - 8);
        if (x) return n + (__builtin_clzll(x) >> 3);
        n += 8;
    }
    while (n < limit && a[-n - 1] == b[-n - 1]) ++n;
    return n;
}

// Byte access for a window whose every usable position (from the low limit to the
// end of input) is one contiguous run of memory: no dictionary, history in front
// of the source, or a dictionary that ends exactly where the source starts. Every
// byte compared is then the byte its virtual position names, read through one
// pointer.
struct FlatBytes {
    Window w;

    // True when candidate c and the bytes at ip agree at offset n, and on the three
    // bytes before it where n >= 3.
    bool agreesAt(int64_t c, const uint8_t* ip, int64_t n) const {
        const uint8_t* cp = w.srcAt(c);
        return n >= 3 ? load32(cp + n - 3) == load32(ip + n - 3) : cp[n] == ip[n];
    }
    // Bytes that agree from candidate c and ip onwards, at most room.
    int64_t forwardLength(int64_t c, const uint8_t* ip, int64_t room) const {
        return commonBytes(w.srcAt(c), ip, room);
    }
    // Bytes that agree just before candidate c and ip, at most limit.
    int64_t backwardLength(int64_t c, const uint8_t* ip, int64_t limit) const {
        return commonBytesBackwards(ip, w.srcAt(c), limit);
    }
};

// Byte access for any window: a candidate below the boundary is read from the
// dictionary and runs on into the source from the boundary; a source candidate
// extended backwards runs on into the dictionary.
struct DictBytes {
    Window w;

    const uint8_t* dictAt(int64_t v) const { return w.dict + (v - w.dictStart); }

    // As FlatBytes::agreesAt; the four bytes are compared only where they lie in
    // one buffer.
    bool agreesAt(int64_t c, const uint8_t* ip, int64_t n) const {
        const uint8_t* cp;
        if (c >= w.boundary) {
            cp = w.srcAt(c);
        } else if (c + n < w.boundary) {
            cp = dictAt(c);
        } else {
            return *w.srcAt(c + n) == ip[n];
        }
        return n >= 3 ? load32(cp + n - 3) == load32(ip + n - 3) : cp[n] == ip[n];
    }
    int64_t forwardLength(int64_t c, const uint8_t* ip, int64_t room) const {
        if (c >= w.boundary) return commonBytes(w.srcAt(c), ip, room);
        const int64_t inDict = w.boundary - c;
        const int64_t first = commonBytes(dictAt(c), ip, inDict < room ? inDict : room);
        if (first < inDict || first == room) return first;
        return first + commonBytes(w.srcAt(w.boundary), ip + first, room - first);
    }
    int64_t backwardLength(int64_t c, const uint8_t* ip, int64_t limit) const {
        const int64_t inSource = c - w.boundary;  // bytes before c that lie in the source
        if (inSource <= 0) return commonBytesBackwards(ip, dictAt(c), limit);
        if (inSource >= limit) return commonBytesBackwards(ip, w.srcAt(c), limit);
        const int64_t n = commonBytesBackwards(ip, w.srcAt(c), inSource);
        if (n < inSource) return n;
        return n + commonBytesBackwards(ip - n, dictAt(w.boundary), limit - n);
    }
};

// The hash-chain match finder over the window's bytes as `Bytes` reads them. Its
// results are those of the plain search; the shortcuts cannot change them: a
// search stops once no strictly longer match is possible, a candidate is rejected
// on the bytes that end at the best length only when it cannot beat the best so
// far, and the next chain entry is fetched ahead of the tests (so a mispredicted
// test does not throw the dependent load away).
template <class Bytes>
class ChainFinder {
public:
    ChainFinder(const Window& w, uint32_t* head, uint32_t* chain, int attempts, int64_t end)
        : w_(w), bytes_{w}, head_(head), chain_(chain), attempts_(attempts), end_(end),
          matchLimit_(end - kLastLiterals), nextToInsert_(w.srcIdx) {}

    void insertUpTo(int64_t q) {
        int64_t p = nextToInsert_;
        if (p > q) return;
        const uint8_t* bytes = w_.srcAt(p);
        // Eight hashes at a time: the bytes at p .. p + 10 widened to 16-bit lanes at
        // four shifts, each multiplied by its factor; a 16-byte load must stay inside
        // the input.
        const __m128i zero = _mm_setzero_si128();
        for (; q - p >= 7 && end_ - p >= 16; p += 8, bytes += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
            __m128i h = _mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), _mm_set1_epi16(177));
            h = _mm_xor_si128(h, _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_srli_si128(x, 1), zero), _mm_set1_epi16(121)));
            h = _mm_xor_si128(h, _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_srli_si128(x, 2), zero), _mm_set1_epi16(55)));
            h = _mm_xor_si128(h, _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_srli_si128(x, 3), zero), _mm_set1_epi16(158)));
            alignas(16) uint16_t hashes[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(hashes), _mm_and_si128(h, _mm_set1_epi16(kHashMask)));
            for (int i = 0; i < 8; ++i) {
                chain_[(p + i) & kChainMask] = head_[hashes[i]];
                head_[hashes[i]] = static_cast<uint32_t>(p + i);
            }
        }
        for (; p <= q; ++p, ++bytes) {
            const uint32_t h = hash4(bytes);
            chain_[p & kChainMask] = head_[h];
            head_[h] = static_cast<uint32_t>(p);
        }
        nextToInsert_ = p;
    }

    // First search: the longest match at q strictly longer than 3.
    bool search(int64_t q, Match& best) {
        insertUpTo(q);
        int64_t c = chain_[q & kChainMask];
        const int64_t low = w_.lowLimit;
        if (c < low) return false;
        const uint8_t* ip = w_.srcAt(q);
        const int64_t room = matchLimit_ - q;  // no match reaches past the match limit
        int64_t bestLength = kMinMatch - 1;
        if (room <= bestLength) return false;
        // Most searches that find nothing are followed by one at q + 1: its first
        // candidate is head[h(q + 1)] already, so the chain entry that leads to its
        // second one is fetched now.
        if (attempts_ > 1) __builtin_prefetch(&chain_[head_[hash4(ip + 1)] & kChainMask]);
        int64_t bestRef = 0;
        for (int left = attempts_; left > 0 && c >= low; --left) {
            const int64_t distance = q - c;
            if (distance > kMaxDistance || distance <= 0) break;
            const int64_t next = chain_[c & kChainMask];
            if (bytes_.agreesAt(c, ip, bestLength)) {
                const int64_t length = bytes_.forwardLength(c, ip, room);
                if (length > bestLength) {
                    bestLength = length;
                    bestRef = c;
                    if (length >= room) break;  // nothing can be longer
                }
            }
            c = next;
        }
        if (bestLength < kMinMatch) return false;
        best = {q, bestRef, bestLength};
        return true;
    }

    // Wider search at q: matches that may also start up to q - lower, strictly
    // longer than `current`. On success `best` holds the new match.
    bool widerSearch(int64_t q, int64_t lower, int64_t current, Match& best) {
        insertUpTo(q);
        int64_t c = chain_[q & kChainMask];
        const int64_t low = w_.lowLimit;
        if (c < low || attempts_ == 0) return false;
        const uint8_t* ip = w_.srcAt(q);
        const int64_t room = matchLimit_ - q;
        const int64_t backFromQ = q - lower;
        int64_t bestLength = current;
        bool found = false;
        for (int left = attempts_; left > 0 && c >= low; --left) {
            const int64_t distance = q - c;
            if (distance > kMaxDistance || distance <= 0) break;
            if (bestLength >= room) break;  // the search ends once the best reaches the match limit
            const int64_t next = chain_[c & kChainMask];
            const int64_t back = bytes_.backwardLength(c, ip, std::min(backFromQ, c - low));
            // A strictly longer total needs the forward part to pass bestLength - back.
            const int64_t need = bestLength - back;
            if (need < 0 || (need < room && bytes_.agreesAt(c, ip, need))) {
                const int64_t total = back + bytes_.forwardLength(c, ip, room);
                if (total > bestLength) {
                    bestLength = total;
                    best = {q - back, c - back, total};
                    found = true;
                }
            }
            c = next;
        }
        return found;
    }

    int64_t end() const { return end_; }

private:
    Window w_;
    Bytes bytes_;
    uint32_t* head_;
    uint32_t* chain_;
    int attempts_;
    int64_t end_, matchLimit_, nextToInsert_;
};

class SequenceWriter {
public:
    SequenceWriter(uint8_t* dst, int64_t capacity, const Window& w, int64_t anchor)
        : dst_(dst), capacity_(capacity), w_(w), anchor_(anchor) {}

    static int64_t extensionBytes(int64_t literalLength) {
        return literalLength < 15 ? 0 : (literalLength - 15) / 255 + 1;
    }

    // Writes literals from the anchor and the match; false when it might not fit.
    bool write(const Match& m) {
        const int64_t literals = m.start - anchor_;
        const int64_t x = extensionBytes(literals);
        if (pos_ + 1 + x + literals + (m.length - kMinMatch) / 255 + 8 > capacity_) return false;
        const int64_t posBefore = pos_, anchorBefore = anchor_;
        uint8_t* token = dst_ + pos_++;
        const int64_t matchCode = m.length - kMinMatch;
        *token = static_cast<uint8_t>(((literals < 15 ? literals : 15) << 4) | (matchCode < 15 ? matchCode : 15));
        putLength(literals);
        std::memcpy(dst_ + pos_, w_.srcAt(anchor_), static_cast<size_t>(literals));
        pos_ += literals;
        const int64_t offset = m.start - m.ref;
        dst_[pos_++] = static_cast<uint8_t>(offset);
        dst_[pos_++] = static_cast<uint8_t>(offset >> 8);
        putLength(matchCode);
        anchor_ = m.end();
        if (!hasRestore_ && pos_ > capacity_ - kRestoreMargin) {
            hasRestore_ = true;
            restorePos_ = posBefore;
            restoreAnchor_ = anchorBefore;
        }
        return true;
    }

    // The final literal run up to `end`; false when it does not fit.
    bool finish(int64_t end) {
        const int64_t literals = end - anchor_;
        const int64_t x = extensionBytes(literals);
        if (pos_ + 1 + x + literals > capacity_) return false;
        dst_[pos_++] = static_cast<uint8_t>((literals < 15 ? literals : 15) << 4);
        putLength(literals);
        std::memcpy(dst_ + pos_, w_.srcAt(anchor_), static_cast<size_t>(literals));
        pos_ += literals;
        anchor_ = end;
        return true;
    }

    // Cuts the block back to the restore point, if there is one.
    void cut() {
        if (!hasRestore_) return;
        pos_ = restorePos_;
        anchor_ = restoreAnchor_;
    }

    int64_t pos() const { return pos_; }
    int64_t anchor() const { return anchor_; }
    int64_t capacity() const { return capacity_; }

private:
    // The 15 in the token is followed by 255s and a final byte below 255.
    void putLength(int64_t value) {
        if (value < 15) return;
        value -= 15;
        for (; value >= 255; value -= 255) dst_[pos_++] = 255;
        dst_[pos_++] = static_cast<uint8_t>(value);
    }

    uint8_t* dst_;
    int64_t capacity_;
    Window w_;
    int64_t anchor_, pos_ = 0;
    bool hasRestore_ = false;
    int64_t restorePos_ = 0, restoreAnchor_ = 0;
};

int attemptsForLevel(int32_t level) {
    if (level == 0 || level > 9) level = 9;
    if (level < 2) level = 1;
    return 1 << (level - 1);
}

// The three-match parse; returns the status and fills the counts.
template <class Finder>
QorStatus encodeBlock(const Window& w, int32_t* pSrcLen, uint8_t* pDst, int32_t* pDstLen, uint32_t* head,
                      uint32_t* chain, int32_t level) {
    const int64_t srcLen = *pSrcLen;
    const int64_t capacity = *pDstLen > 0 ? *pDstLen : 0;
    const int64_t end = w.srcIdx + srcLen;
    Finder finder(w, head, chain, attemptsForLevel(level), end);
    SequenceWriter out(pDst, capacity, w, w.srcIdx);
    const int64_t parseEnd = end - kParseMargin;

    bool failed = false;
    if (srcLen >= kMinBlockForSearch) {
        int64_t cur = w.srcIdx + 1;
        Match m0, m1, m2, m3;
        while (!failed && cur < parseEnd) {
            if (!finder.search(cur, m1)) {
                ++cur;
                continue;
            }
            m0 = m1;
            // Steps below loop until M1 (and possibly M2) are written; `cur` then
            // moves past the last match written.
            enum class Step { three, five } step = Step::three;
            while (true) {
                if (step == Step::three) {
                    if (m1.end() >= parseEnd || !finder.widerSearch(m1.end() - 2, m1.start, m1.length, m2)) {
                        failed = !out.write(m1);
                        cur = m1.end();
                        break;
                    }
                    if (m0.start < m1.start && m2.start < m0.end()) m1 = m0;
                    if (m2.start < m1.start + 3) {
                        m1 = m2;
                        continue;  // step 3 again
                    }
                }
                // Step 5: trim M1's overlap with a close M2.
                if (m2.start < m1.start + 18) {
                    int64_t n = m1.length < 18 ? m1.length : 18;
                    if (m1.start + n > m2.end() - 4) n = m2.end() - 4 - m1.start;
                    const int64_t shift = n - (m2.start - m1.start);
                    if (shift > 0) m2.advance(shift);
                }
                // Step 6: no third match: write M1 (cut where M2 starts) and M2.
                if (m2.end() >= parseEnd || !finder.widerSearch(m2.end() - 3, m2.start, m2.length, m3)) {
                    if (m2.start < m1.end()) m1.length = m2.start - m1.start;
                    failed = !out.write(m1) || !out.write(m2);
                    cur = m2.end();
                    break;
                }
                // Step 7.
                if (m3.start < m1.end() + 3) {
                    if (m3.start < m1.end()) {
                        m2 = m3;
                        step = Step::five;
                        continue;
                    }
                    // Step 8: M2 dropped; M1 is written, M3 becomes the new M1.
                    if (m2.start < m1.end()) {
                        m2.advance(m1.end() - m2.start);
                        if (m2.length < kMinMatch) m2 = m3;
                    }
                    if (!out.write(m1)) {
                        failed = true;
                        break;
                    }
                    cur = m1.end();
                    m1 = m3;
                    m0 = m2;
                    step = Step::three;
                    continue;
                }
                // Step 9: three ascending matches; M1 is written.
                if (m2.start < m1.end()) {
                    if (m2.start < m1.start + 15) {
                        if (m1.length > 18) m1.length = 18;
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
                step = Step::five;
            }
        }
    }

    QorStatus status = qorStatusOk;
    if (!failed && out.pos() == capacity && out.anchor() < end) {
        status = qorStatusDstFull;  // no room left for the final literal run
    } else if (failed || !out.finish(end)) {
        out.cut();
        status = qorStatusBlockCut;
    }
    *pSrcLen = static_cast<int32_t>(out.anchor() - w.srcIdx);
    *pDstLen = static_cast<int32_t>(status == qorStatusDstFull ? capacity : out.pos());
    return status;
}

}  // namespace

}  // namespace qorzp::lz4

namespace {

using qorzp::lz4::Window;

// Arguments common to both encoders, checked in their fixed order.
QorStatus checkCommon(const uint8_t* pSrc, int32_t srcIdx, const int32_t* pSrcLen, const uint8_t* pDst,
                      const int32_t* pDstLen, uint8_t* const* pHcTables) {
    QOR_REQUIRE_NOT_NULL(pSrc, pSrcLen, pDst, pDstLen, pHcTables);
    QOR_REQUIRE_NOT_NULL(pHcTables[0], pHcTables[1]);
    QOR_REQUIRE(*pSrcLen >= 1, qorStatusBadSize);
    QOR_REQUIRE(srcIdx >= 0, qorStatusBadArg);
    return qorStatusOk;
}

// True when every position from the low limit on reads from one contiguous run
// of memory: all of them at or above the boundary, or a dictionary that ends
// exactly where the bytes at the boundary begin.
bool isFlat(const Window& w) {
    if (w.boundary <= w.lowLimit) return true;
    const auto dictAtBoundary = reinterpret_cast<uintptr_t>(w.dict) + static_cast<uintptr_t>(w.boundary - w.dictStart);
    return dictAtBoundary == reinterpret_cast<uintptr_t>(w.srcAt(w.boundary));
}

QorStatus run(const Window& w, int32_t* pSrcLen, uint8_t* pDst, int32_t* pDstLen, uint8_t* const* pHcTables,
              int32_t level) {
    auto* head = reinterpret_cast<uint32_t*>(pHcTables[0]);
    auto* chain = reinterpret_cast<uint32_t*>(pHcTables[1]);
    if (isFlat(w))
        return qorzp::lz4::encodeBlock<qorzp::lz4::ChainFinder<qorzp::lz4::FlatBytes>>(w, pSrcLen, pDst, pDstLen, head, chain, level);
    return qorzp::lz4::encodeBlock<qorzp::lz4::ChainFinder<qorzp::lz4::DictBytes>>(w, pSrcLen, pDst, pDstLen, head, chain, level);
}

// History in the caller's buffer before pSrc; position 0 is never a candidate, so
// a cleared table entry never yields a match.
Window inPlaceWindow(const uint8_t* pSrc, int32_t srcIdx) {
    return {pSrc, srcIdx, 0, nullptr, 0, 1};
}

// A dictionary that ends where the source begins (virtual srcIdx).
Window separateWindow(const uint8_t* pSrc, int32_t srcIdx, const uint8_t* pDict, int32_t dictSize) {
    const int64_t start = static_cast<int64_t>(srcIdx) - dictSize;
    return {pSrc, srcIdx, srcIdx, pDict, start, start > 0 ? start : 0};
}

}  // namespace

QORZP_EXPORT QorStatus qorsEncodeLZ4HCHashTableGetSize_8u(int32_t* pHashSize, int32_t* pChainSize) {
    QOR_REQUIRE_NOT_NULL(pHashSize, pChainSize);
    *pHashSize = qorzp::lz4::kHcHashBytes;
    *pChainSize = qorzp::lz4::kHcChainBytes;
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsEncodeLZ4HCHashTableInit_8u(uint8_t** pHcTables) {
    QOR_REQUIRE_NOT_NULL(pHcTables);
    QOR_REQUIRE_NOT_NULL(pHcTables[0]);
    qorzp::core::zeroFill(pHcTables[0], qorzp::lz4::kHcHashBytes);
    QOR_REQUIRE_NOT_NULL(pHcTables[1]);
    qorzp::core::zeroFill(pHcTables[1], qorzp::lz4::kHcChainBytes);
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsEncodeLZ4HC_8u(const uint8_t* pSrc, int32_t srcIdx, int32_t* pSrcLen, uint8_t* pDst,
                                          int32_t* pDstLen, uint8_t** pHcTables, const uint8_t* pDict,
                                          int32_t dictSize, int32_t level) {
    const bool noDictionary = pDict == nullptr || dictSize == 0;
    const bool inPlace = !noDictionary && dictSize == srcIdx && pSrc != nullptr && pDict + dictSize == pSrc;
    if (!noDictionary && !inPlace) QOR_REQUIRE(dictSize >= 1, qorStatusBadSize);
    if (const QorStatus s = checkCommon(pSrc, srcIdx, pSrcLen, pDst, pDstLen, pHcTables); s != qorStatusOk) return s;
    const Window w = (noDictionary || inPlace) ? inPlaceWindow(pSrc, srcIdx)
                                               : separateWindow(pSrc, srcIdx, pDict, dictSize);
    return run(w, pSrcLen, pDst, pDstLen, pHcTables, level);
}

QORZP_EXPORT QorStatus qorsEncodeLZ4HCDictLimit_8u(const uint8_t* pSrc, int32_t srcIdx, int32_t* pSrcLen,
                                                   uint8_t* pDst, int32_t* pDstLen, uint8_t** pHcTables,
                                                   const uint8_t* pDict, int32_t dictSize, int32_t level,
                                                   int32_t dictLimit) {
    const bool noDictionary = pDict == nullptr || dictSize == 0;
    if (!noDictionary) QOR_REQUIRE(dictSize >= 1, qorStatusBadSize);
    if (const QorStatus s = checkCommon(pSrc, srcIdx, pSrcLen, pDst, pDstLen, pHcTables); s != qorStatusOk) return s;
    Window w;
    if (dictLimit > 0) {
        // The dictionary is virtual 0 .. dictSize - 1; from dictSize on, the bytes
        // before pSrc in the caller's buffer.
        const int32_t boundary = noDictionary ? 0 : (dictSize < srcIdx ? dictSize : srcIdx);
        w = {pSrc, srcIdx, boundary, pDict, 0, dictLimit};
    } else {
        w = noDictionary ? inPlaceWindow(pSrc, srcIdx) : separateWindow(pSrc, srcIdx, pDict, dictSize);
    }
    return run(w, pSrcLen, pDst, pDstLen, pHcTables, level);
}
