// bzip2 files on the public qorZP interface: a compressor whose files bzip2 and
// libbz2 read, and a decompressor for the files they write, both streaming with
// input and output in pieces of any size.
//
// A stream is "BZh" and the level digit (1-9), blocks, the end-of-stream marker
// and the combined CRC of the blocks, padded to a byte; a file may hold several
// streams back to back. A block holds up to 100k times the level bytes after the
// first run-length stage: a header (magic, CRC of the block's original bytes,
// the primary index of the transform, the two-level map of byte values in use),
// then the Huffman table section and the coded symbols. Nothing after the stream
// header is byte-aligned.
//
//     qorzp::formats::bzip2::Compressor c(9);
//     c.update(data, size, sink);      // any number of times
//     c.finish(sink);                  // last block and end of stream
//
//     qorzp::formats::bzip2::Decompressor d;
//     d.update(data, size, sink);      // throws bzip2::Error on bad input
//     d.finish(sink);                  // throws when the input ended inside a stream
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qorzp::formats::bzip2 {

// Output as it is produced.
using Sink = std::function<void(const uint8_t* data, size_t size)>;

// Invalid input, with a one-line reason ("bad CRC in block 3").
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Compressor {
public:
    // level 1 to 9: blocks of up to level * 100k bytes. Throws std::invalid_argument otherwise.
    explicit Compressor(int level = 9);
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    void update(const uint8_t* data, size_t size, const Sink& out);
    // Ends the stream; a following update() starts a new one.
    void finish(const Sink& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// How a block's symbols become its bytes: the library's one-pass block decode,
// or its separate zero-run, move-to-front, symbol-map and inverse-transform stages
// (the same result; the second exists to check the stages against each other).
enum class BlockPath { onePass, separateStages };

class Decompressor {
public:
    explicit Decompressor(BlockPath path = BlockPath::onePass);
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Bytes after a complete stream that do not start another stream header
    // are then ignored, with everything after them, instead of refused (the
    // bzip2 program reads such files and only warns). A prefix of a stream
    // header cut short by the end of the input is still an error. Off by default.
    void acceptTrailingData();
    // True once such bytes were met and ignored.
    bool ignoredTrailingData() const;

    void update(const uint8_t* data, size_t size, const Sink& out);
    // Throws Error when the input ended inside a stream or held no stream.
    void finish(const Sink& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whole-buffer helpers.
std::vector<uint8_t> compress(const uint8_t* data, size_t size, int level = 9);
std::vector<uint8_t> decompress(const uint8_t* data, size_t size, BlockPath path = BlockPath::onePass);

}  // namespace qorzp::formats::bzip2
