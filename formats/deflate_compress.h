// A complete Deflate compressor (RFC 1951) with zlib (RFC 1950) and gzip
// (RFC 1952) containers, built only on the public header of libqorzp.
//
// Usage:
//     qorzp::formats::DeflateCompressor z(6, qorzp::formats::DeflateContainer::zlib);
//     std::vector<uint8_t> out;
//     while (...) z.feed(piece, pieceSize, out);   // appends compressed bytes
//     z.finish(out);                               // last block and the trailer
//
// Levels are the library's levels 0..29 (last digit 0..4 greedy, 5..9 lazy) and
// kFastest. The compressed bytes depend only on the input, the level, the
// container and the dictionary, never on how the input was split between feed()
// calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qorzp.h"

namespace qorzp::formats {

enum class DeflateContainer { raw, zlib, gzip };

class DeflateCompressor {
public:
    static constexpr int kMinLevel = 0;
    static constexpr int kMaxLevel = 29;
    // The single-pass mode: matching and coding in one pass with codes from a
    // statistics pass, which runs again only when the data stops suiting them
    // (the fixed code for small blocks).
    static constexpr int kFastest = -1;

    // Throws std::invalid_argument for a level outside 0..29 (or kFastest), or a dictionary
    // with the gzip container (which has no way to name one). With zlib the
    // dictionary is announced in the header (FDICT) by its Adler-32; with raw
    // Deflate the reader must supply the same dictionary.
    explicit DeflateCompressor(int level, DeflateContainer container = DeflateContainer::zlib,
                               const uint8_t* dictionary = nullptr, size_t dictionarySize = 0);

    // Compresses `size` more bytes, appending whatever output is complete.
    void feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
    // Compresses the rest, ends the stream and appends the container trailer.
    // After finish() the object accepts no more input (std::logic_error).
    void finish(std::vector<uint8_t>& out);
    // feed() of the whole input followed by finish(), with the same bytes out,
    // reading the input where it is instead of copying it into the window.
    void compressAll(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
    // Ends a raw stream's data on a byte boundary without a final block (a sync
    // point), so that a stream continuing the data, primed with its last 32 KiB as
    // a preset dictionary, can be appended: how pieces compressed in parallel
    // join into one Deflate stream.
    void finishAtByteBoundary(std::vector<uint8_t>& out);

    // Symbols per block (the matcher's symbol room); at most 65535 so that no
    // 16-bit statistic wraps. Must be set before the first feed().
    void setBlockSymbols(int32_t symbols);

private:
    void writeContainerHeader(std::vector<uint8_t>& out);
    void runMatcher(bool flush, std::vector<uint8_t>& out);
    // Fastest mode over window[cur, size), the bytes before cur being history.
    void runFastest(const uint8_t* window, size_t size, size_t& cur, bool flush, bool final,
                    std::vector<uint8_t>& out);
    void closeFastestBlock(std::vector<uint8_t>& out);
    void emitBlock(bool final, std::vector<uint8_t>& out);
    void writeStored(bool final, std::vector<uint8_t>& out);
    void compactWindow();
    void startInput(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
    const uint8_t* bytes() const { return whole_ ? whole_ : window_.data(); }
    size_t byteCount() const { return whole_ ? wholeSize_ : window_.size(); }
    // The scratch buffer with room for at least `room` bytes.
    uint8_t* scratch(size_t room) {
        if (scratchSize_ < room) {
            scratch_.reset(new uint8_t[room]);
            scratchSize_ = room;
        }
        return scratch_.get();
    }
    void putBits(uint32_t value, uint32_t count, std::vector<uint8_t>& out);
    // A dynamic header of the library's builder after its first three bits
    // (BFINAL and BTYPE, which the caller has put).
    void putHeaderBits(const uint8_t* header, int32_t headerBits, std::vector<uint8_t>& out);
    void alignToByte(std::vector<uint8_t>& out);

    int level_;
    DeflateContainer container_;
    bool headerWritten_ = false;
    bool finished_ = false;
    uint32_t dictionaryId_ = 0;
    bool hasDictionary_ = false;
    int32_t blockSymbols_ = 32768;

    // window_[cur_] is the next byte to compress, at stream position pos_; the
    // bytes before it are history (at least the last 32 KiB) and the raw bytes
    // of the current block, which starts at window_[blockStart_].
    std::vector<uint8_t> window_;
    // compressAll(): the caller's input, read in place of window_.
    const uint8_t* whole_ = nullptr;
    size_t wholeSize_ = 0;
    size_t cur_ = 0;
    size_t blockStart_ = 0;
    int32_t pos_ = 0;

    std::vector<int32_t> heads_;
    // The chain table is filled with "no position" only up to the highest
    // position a matcher call so far could reach (chainReady_ entries): the
    // matchers read and write the entries of positions below their source's end
    // alone, so a short stream never touches the rest of the table.
    std::unique_ptr<int32_t[]> chain_;
    int32_t chainReady_ = 0;
    void prepareChain(int64_t positionsBelow);
    // Fastest mode: the head table as the statistics pass sees it, a copy of
    // heads_ for a measured piece after the first (whose pass fills heads_
    // itself), and the code of the open block (which spans calls while the data
    // stays alike).
    struct FastestCode {
        QorDeflateTableEntry litLen[286];
        QorDeflateTableEntry dist[30];
        uint8_t header[600];
        int32_t headerBits = 0;
        bool dynamic = false;
        // Bits per byte the literal codes spend above the sampled bytes' entropy,
        // on the piece the code was built for.
        double referenceExcess = 0;
        bool keep = false;  // built from enough symbols to serve later pieces
    };
    std::vector<int32_t> statHeads_;
    bool statHeadsInStep_ = false;  // statHeads_ equals heads_
    FastestCode fastestCode_;
    bool fastestBlockOpen_ = false;
    bool fastestBlockFinal_ = false;
    // The fastest mode's pieces are coded here and then appended, so that the
    // output vector is never grown by the worst case (and zero-filled) only to be
    // cut back. Left uninitialised: the coder writes before anything is read.
    // (A block of the other levels is coded straight into the output, whose
    // length the block's statistics give exactly.)
    std::unique_ptr<uint8_t[]> scratch_;
    size_t scratchSize_ = 0;
    // The block's symbol pairs (blockSymbols_ of each, left uninitialised: the
    // matcher writes the first symCount_ before they are read).
    std::unique_ptr<uint8_t[]> litLenSyms_;
    std::unique_ptr<uint16_t[]> distSyms_;
    int32_t symCount_ = 0;
    QorDeflateTableEntry litLenStats_[286] = {};
    QorDeflateTableEntry distStats_[30] = {};

    // Bits not yet forming a whole byte (fewer than 8 between operations).
    uint64_t bits_ = 0;
    uint32_t bitCount_ = 0;

    uint32_t checksum_ = 0;  // Adler-32 (zlib) or CRC-32 (gzip) of the input so far
    uint32_t inputSize_ = 0; // modulo 2^32, for the gzip trailer
};

// One-call compression of a whole buffer.
std::vector<uint8_t> deflateCompress(const uint8_t* data, size_t size, int level,
                                     DeflateContainer container = DeflateContainer::zlib,
                                     const uint8_t* dictionary = nullptr, size_t dictionarySize = 0);

}  // namespace qorzp::formats
