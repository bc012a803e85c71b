// LZ4 frames on the public qorZP interface: a writer whose files `lz4 -d`
// reads and a reader for the files `lz4` writes.
//
// A frame is the magic 0x184D2204 (little-endian), a descriptor (flags, block
// maximum size, optional content size and dictionary id) closed by one byte of
// its xxHash32, then blocks, each a 32-bit little-endian size whose top bit
// marks a block stored as it is, the block's bytes and, when the flags ask for
// it, the block's xxHash32; a zero size ends the blocks, and the xxHash32 of
// the whole content may follow. Blocks are independent LZ4 blocks or, when
// the flags say so, linked ones that may refer to the 64 KiB before them. The
// writer uses qorsEncodeLZ4Fast_8u, qorsEncodeLZ4Dict_8u (linked) or
// qorsEncodeLZ4HC_8u (high compression, either kind), the reader
// qorsDecodeLZ4Dict_8u with the history in front of the output. Skippable
// frames (magic 0x184D2A50 to 0x184D2A5F) are passed over, frames may follow
// each other, and the reader also takes the older legacy layout (magic
// 0x184C2102, `lz4 -l`: independent blocks of up to 8 MiB with no end mark).
//
//     std::vector<uint8_t> file;
//     qorzp::formats::lz4frame::FrameWriter w;          // 4 MiB blocks, content checksum
//     w.write(data, n, file);                            // any number of times
//     w.finish(file);
//
//     qorzp::formats::lz4frame::FrameReader r;
//     if (r.feed(piece, pieceLen, out) == ReadStatus::Error) fail(r.error());  // any pieces
//     if (r.finish() != ReadStatus::End) fail(r.error());                      // "truncated input"
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qorzp::formats::lz4frame {

struct WriteOptions {
    int blockSizeId = 7;           // largest block: 4 = 64 KiB, 5 = 256 KiB, 6 = 1 MiB, 7 = 4 MiB
    bool contentChecksum = true;   // xxHash32 of the content after the end mark
    bool blockChecksums = false;   // xxHash32 of every block
    bool storeContentSize = false; // the content size in the descriptor (needs a known size)
    int32_t acceleration = 1;      // qorsEncodeLZ4Fast_8u: 1 the plain search, more is faster and larger
    bool linkedBlocks = false;     // blocks may refer to the 64 KiB before them (smaller, must be read in order)
    int hcLevel = 0;               // 1 to 12: qorsEncodeLZ4HC_8u at that level (above 9 as 9); 0: the hash-table encoders
};

// Largest block of a block size id (4 to 7), 0 for any other id.
size_t blockMaxSize(int blockSizeId);

class FrameWriter {
public:
    // contentSize is required with storeContentSize, and then checked by finish().
    explicit FrameWriter(const WriteOptions& options = {}, std::optional<uint64_t> contentSize = {});
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Appends to *out the frame header (first call) and every block the input
    // completes. False, with error(), for bad options.
    bool write(const uint8_t* data, size_t n, std::vector<uint8_t>& out);
    // Appends the last block, the end mark and the content checksum.
    bool finish(std::vector<uint8_t>& out);
    const std::string& error() const { return error_; }

private:
    bool start(std::vector<uint8_t>& out);
    void emitBlock(const uint8_t* data, size_t n, std::vector<uint8_t>& out);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

enum class ReadStatus {
    NeedMore,  // all input used; the frame goes on (or another may follow)
    End,       // input used and it ended at the end of a frame
    Error,     // invalid input; error() says what
};

class FrameReader {
public:
    FrameReader();
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Decodes all of [in, in + n), appending the content to *out. Pieces of any
    // size, down to single bytes, give the same result.
    ReadStatus feed(const uint8_t* in, size_t n, std::vector<uint8_t>& out);
    // Declares the input complete: End after at least one whole frame, else
    // Error ("truncated input", "empty input").
    ReadStatus finish();
    const std::string& error() const { return error_; }

private:
    ReadStatus fail(std::string message);
    bool frameStep(const uint8_t* element, std::vector<uint8_t>& out);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

// Whole-buffer forms: append the frame of data[0, n) (with its content size
// when the options ask) / the content of one or more frames to *out.
bool compress(const uint8_t* data, size_t n, const WriteOptions& options, std::vector<uint8_t>* out,
              std::string* error);
bool decompress(const uint8_t* data, size_t n, std::vector<uint8_t>* out, std::string* error);

}  // namespace qorzp::formats::lz4frame
