// The Deflate / zlib / gzip compressor over the library's primitives.
//
// The input collects in a window buffer that also keeps 32 KiB of history and
// the raw bytes of the block being built. The LZ77 matcher runs over it in
// calls that keep their lookahead until the stream ends, writing symbol pairs
// and statistics; when the block's symbol room is used up the block is coded.
// For each block the library builds length-limited codes from the statistics and
// their dynamic header; the block is then written with whichever of the dynamic
// code, the fixed code or stored blocks comes out smallest, the body by
// qorsDeflateHuff_8u followed by the end-of-block code.
#include "deflate_compress.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace qorzp::formats {
namespace {

constexpr int32_t kWindowSize = 32768;
// The four-byte hash has 15 significant bits, so 32768 heads use them all; the
// three-byte rolling hash then depends on exactly three bytes, which keeps the
// output independent of where matcher calls start.
constexpr int32_t kHeadCount = 32768;
constexpr int32_t kLookahead = 261;
// The value of an empty entry of the matchers' tables: any position no greater
// than the stream's first position less the window is never a candidate, and
// one whose four bytes are alike lets the tables be cleared by the C library's
// block fill, which is faster than a loop of stores. (The fastest mode, whose
// head table the compressor also rebases itself, keeps -kWindowSize.)
constexpr int32_t kEmptyEntry = static_cast<int32_t>(0x80808080u);
// Calls that do not flush get exactly this much source, so that where calls
// start and end (and with it the lazy matcher's decisions at call ends) does not
// depend on how the input arrived.
constexpr size_t kCallBytes = (64 << 10) + kLookahead;
constexpr size_t kFeedPiece = 256 << 10;
// History is dropped from the front of the window only in steps this large, so
// the move costs little per byte.
constexpr size_t kCompactStep = 256 << 10;

constexpr uint8_t kLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistanceExtraBits[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

uint16_t reversed(uint32_t code, uint32_t length) {
    uint32_t r = 0;
    for (uint32_t k = 0; k < length; ++k) r |= ((code >> k) & 1u) << (length - 1 - k);
    return static_cast<uint16_t>(r);
}

// The fixed code of RFC 1951 (3.2.6), bit-reversed, in the library's table layout.
struct FixedCode {
    QorDeflateTableEntry litLen[288];
    QorDeflateTableEntry dist[30];
    FixedCode() {
        // Canonical order: lengths 7 (256..279), 8 (0..143, 280..287), 9 (144..255).
        uint32_t code = 0;
        for (int s = 256; s < 280; ++s) litLen[s] = {reversed(code++, 7), 7};
        code <<= 1;
        for (int s = 0; s < 144; ++s) litLen[s] = {reversed(code++, 8), 8};
        for (int s = 280; s < 288; ++s) litLen[s] = {reversed(code++, 8), 8};
        code <<= 1;
        for (int s = 144; s < 256; ++s) litLen[s] = {reversed(code++, 9), 9};
        for (int d = 0; d < 30; ++d) dist[d] = {reversed(static_cast<uint32_t>(d), 5), 5};
    }
};

const FixedCode& fixedCode() {
    static const FixedCode code;
    return code;
}

void appendBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void appendLittleEndian32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t adler32(uint32_t adler, const uint8_t* p, size_t n) {
    while (n > 0) {
        const int32_t piece = static_cast<int32_t>(std::min<size_t>(n, 1u << 30));
        qorsAdler32_8u(p, piece, &adler);
        p += piece;
        n -= static_cast<size_t>(piece);
    }
    return adler;
}

uint32_t crc32(uint32_t crc, const uint8_t* p, size_t n) {
    while (n > 0) {
        const int32_t piece = static_cast<int32_t>(std::min<size_t>(n, 1u << 30));
        qorsCRC32_8u(p, piece, &crc);
        p += piece;
        n -= static_cast<size_t>(piece);
    }
    return crc;
}

// Levels whose row has maxChain 0 hash three bytes; all others (and the fastest
// mode) four.
bool hashesThreeBytes(int level) { return level >= 0 && level % 10 == 0; }

// Fastest mode: bytes per call without flushing (the compressor keeps 258), and
// blocks smaller than this are coded with the fixed code.
constexpr size_t kFastestCallBytes = (64 << 10) + 258;
constexpr int32_t kFastestFixedBelow = 1024;
// The first piece of a stream is half as long: on text its statistics serve the
// whole stream, and half a piece measures them nearly as well (0.4 to 1.1% larger
// files on the corpus) for half the statistics pass.
constexpr size_t kFastestFirstCallBytes = (32 << 10) + 258;
// A code goes on to later pieces only when built from this many symbols; fewer
// (a stretch of zeros, say) say little about what follows, so the next piece is
// measured anyway.
constexpr uint32_t kFastestKeepFrom = 1024;
// A block goes on with its code until the sampled bytes of a piece cost this
// many bits per byte more (above their entropy) than those of the piece the code
// was measured on. On text the code then lasts for whole files (one statistics
// pass per stream); data whose make-up changes gets a new block per piece.
constexpr double kFastestDrift = 0.1;

}  // namespace

DeflateCompressor::DeflateCompressor(int level, DeflateContainer container, const uint8_t* dictionary,
                                     size_t dictionarySize)
    : level_(level), container_(container) {
    if ((level < kMinLevel || level > kMaxLevel) && level != kFastest)
        throw std::invalid_argument("Deflate level must be 0 to 29");
    if (dictionarySize > 0 && container == DeflateContainer::gzip)
        throw std::invalid_argument("gzip has no preset dictionary");
    // The fastest mode sizes its head table when it starts and uses no chain
    // table; a dictionary still primes a full head table and its chain.
    if (level != kFastest || dictionarySize > 0) {
        if (level == kFastest) {
            heads_.assign(kHeadCount, -kWindowSize);
        } else {
            heads_.assign(kHeadCount, kEmptyEntry);
        }
        chain_.reset(new int32_t[kWindowSize]);
        // Priming with a dictionary enters positions all over the table.
        if (dictionarySize > 0) prepareChain(kWindowSize);
    }
    if (dictionarySize > 0) {
        if (!dictionary) throw std::invalid_argument("null dictionary");
        hasDictionary_ = true;
        dictionaryId_ = adler32(1, dictionary, dictionarySize);
        // The stream continues right after the dictionary's last 32 KiB, which
        // hold positions 0 .. n - 1.
        const int32_t hashMode = hashesThreeBytes(level) ? 0 : 1;
        const int32_t dictLen = static_cast<int32_t>(std::min<size_t>(dictionarySize, INT32_MAX));
        const size_t n = dictLen >= (hashMode ? 4 : 3) ? std::min<size_t>(dictionarySize, kWindowSize) : 0;
        window_.resize(std::max<size_t>(n, 1));
        const uint8_t* last = dictionary + (dictionarySize - static_cast<size_t>(dictLen));
        if (qorsDeflateDictionarySet_8u(last, dictLen, heads_.data(), kHeadCount, chain_.get(), window_.data(),
                                        kWindowSize, hashMode) != qorStatusOk)
            throw std::logic_error("dictionary priming failed");
        window_.resize(n);
        cur_ = blockStart_ = n;
        pos_ = static_cast<int32_t>(n);
    }
    if (level != kFastest) {
        litLenSyms_.reset(new uint8_t[static_cast<size_t>(blockSymbols_)]);
        distSyms_.reset(new uint16_t[static_cast<size_t>(blockSymbols_)]);
    }
    checksum_ = container == DeflateContainer::zlib ? 1u : 0u;
}

void DeflateCompressor::setBlockSymbols(int32_t symbols) {
    if (symbols < 1 || symbols > 65535) throw std::invalid_argument("block symbols must be 1 to 65535");
    if (headerWritten_) throw std::logic_error("block size set after the stream started");
    blockSymbols_ = symbols;
    litLenSyms_.reset(new uint8_t[static_cast<size_t>(symbols)]);
    distSyms_.reset(new uint16_t[static_cast<size_t>(symbols)]);
}

void DeflateCompressor::writeContainerHeader(std::vector<uint8_t>& out) {
    headerWritten_ = true;
    const int digit = level_ < 0 ? 0 : level_ % 10;
    if (container_ == DeflateContainer::zlib) {
        const uint32_t cmf = 0x78;  // Deflate with a 32 KiB window
        const uint32_t flevel = digit < 2 ? 0 : digit < 5 ? 1 : digit < 7 ? 2 : 3;
        uint32_t flg = (flevel << 6) | (hasDictionary_ ? 0x20u : 0u);
        flg += 31 - (cmf * 256 + flg) % 31;
        out.push_back(static_cast<uint8_t>(cmf));
        out.push_back(static_cast<uint8_t>(flg));
        if (hasDictionary_) appendBigEndian32(out, dictionaryId_);
    } else if (container_ == DeflateContainer::gzip) {
        const uint8_t xfl = digit >= 8 ? 2 : digit <= 1 ? 4 : 0;
        const uint8_t header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, xfl, 255};
        out.insert(out.end(), header, header + 10);
    }
}

void DeflateCompressor::putBits(uint32_t value, uint32_t count, std::vector<uint8_t>& out) {
    bits_ |= static_cast<uint64_t>(value) << bitCount_;
    bitCount_ += count;
    while (bitCount_ >= 8) {
        out.push_back(static_cast<uint8_t>(bits_));
        bits_ >>= 8;
        bitCount_ -= 8;
    }
}

void DeflateCompressor::putHeaderBits(const uint8_t* header, int32_t headerBits, std::vector<uint8_t>& out) {
    // Bits 3 to 7 of the first byte, then whole bytes, which each complete one
    // output byte (fewer than 8 bits stay pending throughout), then the rest.
    if (headerBits <= 8) {
        if (headerBits > 3) putBits((header[0] >> 3) & ((1u << (headerBits - 3)) - 1), headerBits - 3u, out);
        return;
    }
    putBits(header[0] >> 3, 5, out);
    const int32_t whole = headerBits / 8 - 1;  // bytes 1 .. whole
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(whole));
    uint8_t* dst = out.data() + at;
    for (int32_t k = 1; k <= whole; ++k) {
        bits_ |= static_cast<uint64_t>(header[k]) << bitCount_;
        *dst++ = static_cast<uint8_t>(bits_);
        bits_ >>= 8;
    }
    const int32_t rest = headerBits % 8;
    if (rest > 0) putBits(header[whole + 1] & ((1u << rest) - 1), static_cast<uint32_t>(rest), out);
}

void DeflateCompressor::alignToByte(std::vector<uint8_t>& out) {
    if (bitCount_ > 0) putBits(0, 8 - bitCount_, out);
}

void DeflateCompressor::compactWindow() {
    const size_t history = cur_ > static_cast<size_t>(kWindowSize) ? cur_ - kWindowSize : 0;
    const size_t keepFrom = std::min(blockStart_, history);
    if (keepFrom < kCompactStep) return;
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    cur_ -= keepFrom;
    blockStart_ -= keepFrom;
}

void DeflateCompressor::startInput(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    if (finished_) throw std::logic_error("feed after finish");
    if (!headerWritten_) writeContainerHeader(out);
    if (size == 0) return;
    if (container_ == DeflateContainer::zlib) checksum_ = adler32(checksum_, data, size);
    if (container_ == DeflateContainer::gzip) checksum_ = crc32(checksum_, data, size);
    inputSize_ += static_cast<uint32_t>(size);
}

void DeflateCompressor::feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    startInput(data, size, out);
    if (level_ == kFastest && window_.empty() && size > 0) {
        // At the start of a stream the input itself serves as the window: the
        // pieces are compressed where they lie, and only the history and the
        // unconsumed rest are kept.
        size_t at = 0;
        runFastest(data, size, at, false, true, out);
        const size_t keep = std::min<size_t>(at, kWindowSize);
        window_.assign(data + (at - keep), data + size);
        cur_ = blockStart_ = keep;
        return;
    }
    while (size > 0) {
        const size_t piece = std::min(size, kFeedPiece);
        compactWindow();
        window_.insert(window_.end(), data, data + piece);
        data += piece;
        size -= piece;
        runMatcher(false, out);
    }
}

void DeflateCompressor::compressAll(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    // The fastest mode (whose feed() reads a stream's first input in place
    // itself), a dictionary and input fed before all work from the window.
    // Otherwise the matcher runs over the caller's buffer in the same calls as
    // feed() would make (whole calls of kCallBytes, then the flushing one), and
    // that buffer also holds the history and the stored blocks' bytes.
    if (level_ == kFastest || !window_.empty() || size == 0) {
        feed(data, size, out);
        finish(out);
        return;
    }
    startInput(data, size, out);
    whole_ = data;
    wholeSize_ = size;
    runMatcher(false, out);
    finish(out);
    whole_ = nullptr;
    wholeSize_ = 0;
}

void DeflateCompressor::finish(std::vector<uint8_t>& out) {
    if (finished_) throw std::logic_error("finish called twice");
    if (!headerWritten_) writeContainerHeader(out);
    runMatcher(true, out);
    if (level_ != kFastest) emitBlock(true, out);
    alignToByte(out);
    if (container_ == DeflateContainer::zlib) appendBigEndian32(out, checksum_);
    if (container_ == DeflateContainer::gzip) {
        appendLittleEndian32(out, checksum_);
        appendLittleEndian32(out, inputSize_);
    }
    finished_ = true;
}

void DeflateCompressor::finishAtByteBoundary(std::vector<uint8_t>& out) {
    if (finished_) throw std::logic_error("finish called twice");
    if (container_ != DeflateContainer::raw) throw std::logic_error("only a raw stream ends at a sync point");
    if (level_ == kFastest) {
        runFastest(window_.data(), window_.size(), cur_, true, false, out);
    } else {
        runMatcher(true, out);
        emitBlock(false, out);
    }
    // An empty stored block: three header bits, padding to the byte, LEN 0, NLEN 0xFFFF.
    putBits(0, 3, out);
    alignToByte(out);
    const uint8_t emptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    out.insert(out.end(), emptyStored, emptyStored + 4);
    finished_ = true;
}

void DeflateCompressor::prepareChain(int64_t positionsBelow) {
    // Positions only grow from 0 until the table is complete (a dictionary
    // completes it at once), so the entries in use are always a prefix; the
    // matchers move positions back near 2^31 only, long after that.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(positionsBelow, kWindowSize));
    if (n <= chainReady_) return;
    std::fill(chain_.get() + chainReady_, chain_.get() + n, kEmptyEntry);
    chainReady_ = n;
}

void DeflateCompressor::runMatcher(bool flush, std::vector<uint8_t>& out) {
    if (level_ == kFastest) return runFastest(window_.data(), window_.size(), cur_, flush, true, out);
    for (;;) {
        const size_t available = byteCount() - cur_;
        if (available == 0 || (!flush && available < kCallBytes)) return;
        const uint8_t* const before = bytes() + cur_;
        const uint8_t* src = before;
        int32_t srcLen = static_cast<int32_t>(flush ? available : kCallBytes);
        int32_t room = blockSymbols_ - symCount_;
        prepareChain(static_cast<int64_t>(pos_) + srcLen);
        const QorStatus status = qorsDeflateLZ77_8u(
            &src, &srcLen, &pos_, before, kWindowSize, heads_.data(), chain_.get(), kHeadCount, litLenStats_,
            distStats_, litLenSyms_.get() + symCount_, distSyms_.get() + symCount_, &room, level_, flush ? 2 : 0);
        if (status != qorStatusOk) throw std::logic_error("Deflate matcher rejected its arguments");
        cur_ += static_cast<size_t>(src - before);
        symCount_ = blockSymbols_ - room;
        if (flush && cur_ == byteCount()) return;  // the caller writes the final block
        if (room == 0) {
            emitBlock(false, out);
        } else if (flush) {
            throw std::logic_error("flushing matcher call left input with symbol room to spare");
        }
    }
}

namespace {

// Bits per byte that the literal codes of `code` would spend on the byte values
// counted in `counts` (of `total` bytes), above the counts' own entropy: how far
// the code is from what the bytes would get from a code of their own.
double literalExcess(const uint32_t* counts, uint32_t total, const QorDeflateTableEntry* code) {
    if (total == 0) return 0;
    double bits = 0, entropy = 0;
    for (int b = 0; b < 256; ++b) {
        if (counts[b] == 0) continue;
        const double c = counts[b];
        bits += c * code[b].codeLength;
        entropy -= c * std::log2(c / total);
    }
    return (bits - entropy) / total;
}

// Counts the byte values at every sixteenth byte: enough to tell whether the
// data still looks like the data a code was built for (4096 samples of a piece),
// at a sixteenth of the work. Four counters per value, so that a value met again
// and again (runs of zeros, spaces) does not wait on its own last increment.
uint32_t sampleByteValues(const uint8_t* p, int32_t n, uint32_t* counts) {
    uint32_t a[256] = {}, b[256] = {}, c[256] = {}, d[256] = {};
    int32_t i = 0;
    for (; i + 64 <= n; i += 64) {
        ++a[p[i]];
        ++b[p[i + 16]];
        ++c[p[i + 32]];
        ++d[p[i + 48]];
    }
    if (i + 32 <= n) {
        ++a[p[i]];
        ++b[p[i + 16]];
        i += 32;
    }
    for (int v = 0; v < 256; ++v) counts[v] = a[v] + b[v] + c[v] + d[v];
    return static_cast<uint32_t>(i / 16);
}

}  // namespace

void DeflateCompressor::closeFastestBlock(std::vector<uint8_t>& out) {
    if (!fastestBlockOpen_) return;
    const QorDeflateTableEntry& endOfBlock =
        fastestCode_.dynamic ? fastestCode_.litLen[256] : fixedCode().litLen[256];
    putBits(endOfBlock.countOrCode, endOfBlock.codeLength, out);
    fastestBlockOpen_ = false;
}

void DeflateCompressor::runFastest(const uint8_t* window, size_t size, size_t& cur, bool flush, bool final,
                                   std::vector<uint8_t>& out) {
    for (;;) {
        const size_t available = size - cur;
        const size_t callBytes = heads_.empty() ? kFastestFirstCallBytes : kFastestCallBytes;
        if (!flush && available < callBytes) return;
        if (available == 0) {
            const bool wasFinal = fastestBlockFinal_;
            closeFastestBlock(out);
            if (final && !wasFinal) {
                putBits(1u | (1u << 1), 3, out);  // an empty final block with the fixed code
                putBits(0, 7, out);
            }
            return;
        }
        const int32_t n = static_cast<int32_t>(flush ? available : callBytes);
        const int32_t flushMode = flush ? 2 : 0;
        const uint8_t* const begin = window + cur;
        bool firstPiece = false;
        if (heads_.empty()) {
            // A stream that is whole in its first piece gets a table of at least
            // one head per position, which on the corpus finds all but a few
            // bytes' worth of the matches at a fraction of the clearing. (This
            // depends on the stream alone: the first piece flushes only when the
            // stream is that short.) Both passes start from the empty table.
            //
            // The table is cleared once: the statistics pass fills it from the
            // stream's start, and the compressor then starts a window beyond the
            // piece's end, so that every position entered lies outside its window
            // and finds nothing, as in an empty table. The stream's header is then
            // written here rather than by the library; a later piece that is
            // measured copies the compressor's table for its statistics pass.
            int32_t heads = kHeadCount;
            while (flush && heads > 256 && heads / 2 >= static_cast<int64_t>(n)) heads /= 2;
            heads_.assign(static_cast<size_t>(heads), -kWindowSize);
            firstPiece = true;
        }
        const int32_t headCount = static_cast<int32_t>(heads_.size());

        // The statistics pass parses exactly as the compressor will, from the
        // same head table and positions. It does not rebase positions near 2^31
        // itself, so they are rebased here first, by the compressor's rule.
        if (static_cast<int64_t>(pos_) + kWindowSize + 2 * static_cast<int64_t>(n) >= INT32_MAX &&
            pos_ > kWindowSize) {
            const int64_t shift = static_cast<int64_t>(kWindowSize) - pos_;
            for (int32_t& e : heads_) {
                const int64_t moved = std::max<int64_t>(e, -32768) + shift;
                e = moved < -32767 ? -32768 : static_cast<int32_t>(moved);
            }
            pos_ = kWindowSize;
            statHeadsInStep_ = false;
        }

        // The open block goes on with its code while the bytes look like those it
        // was built for; otherwise a statistics pass measures this piece and a new
        // block starts with codes of its own.
        uint32_t byteValues[256];
        const uint32_t sampled = sampleByteValues(begin, n, byteValues);
        const bool measure = !fastestBlockOpen_ || !fastestCode_.dynamic || !fastestCode_.keep ||
                             literalExcess(byteValues, sampled, fastestCode_.litLen) >
                                 fastestCode_.referenceExcess + kFastestDrift;
        int32_t parsed = -1;
        int32_t parsedTo = 0;  // the position the statistics pass ended at
        bool libraryHeader = false;
        if (measure) {
            // Both passes leave their table as the parse ends it, so after a
            // measured piece the two tables agree again; they need a copy only
            // when the compressor has run alone since.
            if (!statHeadsInStep_ && !firstPiece) statHeads_ = heads_;
            uint32_t litLenFreq[286] = {}, distFreq[30] = {};
            const uint8_t* src = begin;
            int32_t srcLen = n, pos = pos_;
            if (qorsDeflateLZ77FastestGetStat_8u(&src, &srcLen, &pos, begin, kWindowSize,
                                                 firstPiece ? heads_.data() : statHeads_.data(), headCount,
                                                 litLenFreq, distFreq, flushMode) != qorStatusOk)
                throw std::logic_error("statistics pass rejected its arguments");
            parsed = static_cast<int32_t>(src - begin);
            parsedTo = pos;
            if (firstPiece) pos_ += n + kWindowSize;
            litLenFreq[256] = 1;
            closeFastestBlock(out);

            FastestCode& code = fastestCode_;
            int32_t headerBytes = 0;
            code.dynamic =
                parsed >= kFastestFixedBelow &&
                qorsDeflateLZ77FastestGenHuffTable_8u(litLenFreq, distFreq, code.litLen, code.dist) == qorStatusOk &&
                qorsDeflateLZ77FastestGenHeader_8u(code.litLen, code.dist, code.header, &headerBytes,
                                                   &code.headerBits) == qorStatusOk;
            code.referenceExcess = code.dynamic ? literalExcess(byteValues, sampled, code.litLen) : 0;
            uint32_t symbols = 0;
            for (int s = 0; s < 286; ++s) symbols += litLenFreq[s];
            code.keep = symbols >= kFastestKeepFrom;
            // At position 0 the library writes the header after our BFINAL/BTYPE bits;
            // elsewhere we write it.
            libraryHeader = code.dynamic && pos_ == 0;
            fastestBlockFinal_ = flush && final;
            putBits((fastestBlockFinal_ ? 1u : 0u) | ((code.dynamic ? 2u : 1u) << 1), 3, out);
            if (code.dynamic && !libraryHeader) {
                putHeaderBits(code.header, code.headerBits, out);
            }
            fastestBlockOpen_ = true;
        }

        const int32_t room = 2 * n + 1024;  // 15 bits per byte at worst, and the header
        uint8_t* const body = scratch(static_cast<size_t>(room));
        uint16_t bitBuf = static_cast<uint16_t>(bits_);
        uint32_t bitCount = bitCount_;
        int32_t written = 0;
        const uint8_t* src = begin;
        int32_t srcLen = n;
        const FastestCode& code = fastestCode_;
        const QorStatus status = qorsDeflateLZ77FastestPrecompHeader_8u(
            &src, &srcLen, &pos_, begin, kWindowSize, heads_.data(), headCount, &bitBuf, &bitCount,
            body, room, &written, code.dynamic ? code.litLen : nullptr,
            code.dynamic ? code.dist : nullptr, libraryHeader ? code.header : nullptr,
            libraryHeader ? code.headerBits : 0, flushMode);
        if (status != qorStatusOk) throw std::logic_error("fastest compressor rejected its arguments");
        out.insert(out.end(), body, body + written);
        bits_ = bitBuf;
        bitCount_ = bitCount;
        const int32_t consumed = static_cast<int32_t>(src - begin);
        if (parsed >= 0 && consumed != parsed)
            throw std::logic_error("fastest compressor and statistics parsed differently");
        // (A rebase inside the compressor would have moved its table alone.)
        statHeadsInStep_ = parsed >= 0 && pos_ == parsedTo;
        cur += static_cast<size_t>(consumed);
        blockStart_ = cur;
        if (flush) {
            if (cur != size) throw std::logic_error("flushing fastest call left input");
            continue;  // closes the block (and adds the final one if needed) above
        }
    }
}

void DeflateCompressor::emitBlock(bool final, std::vector<uint8_t>& out) {
    uint32_t litLenFreq[286], distFreq[30];
    for (int s = 0; s < 286; ++s) litLenFreq[s] = litLenStats_[s].countOrCode;
    for (int d = 0; d < 30; ++d) distFreq[d] = distStats_[d].countOrCode;
    litLenFreq[256] = 1;  // the end-of-block code

    uint64_t extraBits = 0;
    for (int c = 0; c < 29; ++c) extraBits += static_cast<uint64_t>(litLenFreq[257 + c]) * kLengthExtraBits[c];
    for (int d = 0; d < 30; ++d) extraBits += static_cast<uint64_t>(distFreq[d]) * kDistanceExtraBits[d];
    auto codedBits = [&](const QorDeflateTableEntry* litLen, const QorDeflateTableEntry* dist) {
        uint64_t bits = extraBits;
        for (int s = 0; s < 286; ++s) bits += static_cast<uint64_t>(litLenFreq[s]) * litLen[s].codeLength;
        for (int d = 0; d < 30; ++d) bits += static_cast<uint64_t>(distFreq[d]) * dist[d].codeLength;
        return bits;
    };

    QorDeflateTableEntry dynLitLen[286], dynDist[30];
    uint8_t header[600];
    int32_t headerBytes = 0, headerBits = 0;
    uint64_t dynamicBits = UINT64_MAX;
    if (qorsDeflateLZ77FastestGenHuffTable_8u(litLenFreq, distFreq, dynLitLen, dynDist) == qorStatusOk &&
        qorsDeflateLZ77FastestGenHeader_8u(dynLitLen, dynDist, header, &headerBytes, &headerBits) == qorStatusOk)
        dynamicBits = static_cast<uint64_t>(headerBits) + codedBits(dynLitLen, dynDist);
    const FixedCode& fixed = fixedCode();
    const uint64_t fixedBits = 3 + codedBits(fixed.litLen, fixed.dist);

    const size_t span = cur_ - blockStart_;
    uint64_t storedBits = UINT64_MAX;
    if (span > 0) {
        const uint64_t pieces = (span + 65534) / 65535;
        // The first piece pads from the current bit position, later ones from a byte boundary.
        storedBits = (3 + (8 - (bitCount_ + 3) % 8) % 8) + (pieces - 1) * 8 + pieces * 32 + span * 8;
    }

    if (storedBits < dynamicBits && storedBits < fixedBits) {
        writeStored(final, out);
    } else {
        const bool dynamic = dynamicBits < fixedBits;
        const QorDeflateTableEntry* litLen = dynamic ? dynLitLen : fixed.litLen;
        const QorDeflateTableEntry* dist = dynamic ? dynDist : fixed.dist;
        if (dynamic) {
            // The header starts with BFINAL and BTYPE; ours replace its first three bits.
            putBits((final ? 1u : 0u) | (2u << 1), 3, out);
            putHeaderBits(header, headerBits, out);
        } else {
            putBits((final ? 1u : 0u) | (1u << 1), 3, out);
        }
        // The statistics count the block's symbols, so the body's length is
        // known to the bit: the output grows by exactly the bytes it completes
        // and the coder writes them in place.
        const uint64_t bodyBits = (dynamic ? dynamicBits - static_cast<uint64_t>(headerBits) : fixedBits - 3) -
                                  litLen[256].codeLength;
        const size_t bodyBytes = static_cast<size_t>((bitCount_ + bodyBits) / 8);
        const size_t at = out.size();
        out.resize(at + bodyBytes);
        uint16_t bitBuf = static_cast<uint16_t>(bits_);
        uint32_t bitCount = bitCount_;
        uint32_t written = 0;
        qorsDeflateHuff_8u(litLenSyms_.get(), distSyms_.get(), static_cast<uint32_t>(symCount_), &bitBuf, &bitCount,
                           litLen, dist, out.data() + at, &written);
        if (written != bodyBytes) throw std::logic_error("block body and statistics disagree");
        bits_ = bitBuf;
        bitCount_ = bitCount;
        putBits(litLen[256].countOrCode, litLen[256].codeLength, out);
    }

    symCount_ = 0;
    std::memset(litLenStats_, 0, sizeof litLenStats_);
    std::memset(distStats_, 0, sizeof distStats_);
    blockStart_ = cur_;
}

void DeflateCompressor::writeStored(bool final, std::vector<uint8_t>& out) {
    size_t at = blockStart_;
    while (at < cur_) {
        const size_t piece = std::min<size_t>(cur_ - at, 65535);
        const bool last = at + piece == cur_;
        putBits(final && last ? 1u : 0u, 3, out);  // BTYPE 00: stored
        alignToByte(out);
        out.push_back(static_cast<uint8_t>(piece));
        out.push_back(static_cast<uint8_t>(piece >> 8));
        out.push_back(static_cast<uint8_t>(~piece));
        out.push_back(static_cast<uint8_t>(~piece >> 8));
        out.insert(out.end(), bytes() + at, bytes() + at + piece);
        at += piece;
    }
}

std::vector<uint8_t> deflateCompress(const uint8_t* data, size_t size, int level, DeflateContainer container,
                                     const uint8_t* dictionary, size_t dictionarySize) {
    DeflateCompressor compressor(level, container, dictionary, dictionarySize);
    std::vector<uint8_t> out;
    out.reserve(size / 2 + 64);
    compressor.compressAll(data, size, out);
    return out;
}

}  // namespace qorzp::formats
