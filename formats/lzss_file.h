// A small file format around the library's LZSS stream, so the stream can be
// stored and checked on its own.
//
//   magic        4 bytes: 0x89 'L' 'Z' 'S'
//   stream       the LZSS bit stream of the whole input, its last byte padded
//   length       8 bytes, little-endian: the number of original bytes
//   CRC-32       4 bytes, little-endian: the CRC-32 (gzip's) of the original bytes
//
// The stream has no end marker, so the file's last 12 bytes are the trailer;
// the length and CRC sit at the end so that a file can be written as the input
// arrives. The first byte is not ASCII, so text is never taken for this format.
// One file holds one stream; nothing may follow the trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorzp::formats::lzss {

inline constexpr uint8_t kMagic[4] = {0x89, 'L', 'Z', 'S'};
inline constexpr size_t kTrailerSize = 12;

// True when `head` starts with the magic.
bool isLzssFile(const uint8_t* head, size_t size);

// The whole file for data[0, n).
std::vector<uint8_t> compress(const uint8_t* data, size_t n);

// Decodes a whole file and appends the original bytes to *out. False, with a
// one-line *error, for a bad magic, a file too short for its trailer, a length
// the stream cannot hold, a stream that ends short, or a CRC mismatch.
bool decompress(const uint8_t* data, size_t n, std::vector<uint8_t>* out, std::string* error);

// Writes a file piece by piece: update() with any amount of input, then
// finish(). Output is appended to the given vector as it is made. Input is
// gathered into large calls, because each call of the encoder codes its last
// two bytes as literals.
class Writer {
public:
    Writer();
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void update(const uint8_t* data, size_t n, std::vector<uint8_t>* out);
    void finish(std::vector<uint8_t>* out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Reads a file piece by piece: update() with any amount of the file (the decoded
// bytes are appended to *out), then finish() to check the trailer. Both return
// false with *error when the file is not valid.
class Reader {
public:
    Reader();
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool update(const uint8_t* data, size_t n, std::vector<uint8_t>* out, std::string* error);
    bool finish(std::string* error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qorzp::formats::lzss
