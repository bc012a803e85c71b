// lzop-compatible files on the public qorZP interface: a writer whose files the
// lzop program extracts and a reader for the files lzop writes.
//
// An lzop file is a 9-byte magic, a header (format versions, method and level,
// flags, file mode, modification time, stored name) closed by its Adler-32 (or
// CRC-32), then blocks of at most 64 MiB of input: the uncompressed and
// compressed sizes (big-endian), the checksums the flags ask for, and the data.
// A block whose compressed form would not be smaller is stored as it is, with
// both sizes equal. A zero uncompressed size ends the file. Blocks are LZO1X
// streams, written with qorsEncodeLZO_8u and read with qorsDecodeLZOSafe_8u.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qorzp::formats::lzop {

enum class Checksum { none, adler32, crc32 };

struct WriteOptions {
    uint32_t method = 2;                    // qorsEncodeLZO_8u method: 0 and 1 the tabulation finder, 2 chunked
    uint32_t blockSize = 256 * 1024;        // input bytes per block, 1 to 256 KiB (the most lzop extracts)
    Checksum dataChecksum = Checksum::adler32;        // of each block's uncompressed bytes
    // Of each compressed block (stored blocks have none): none, or the kind of dataChecksum.
    Checksum compressedChecksum = Checksum::adler32;
    std::string name;                       // stored file name (up to 255 bytes); empty marks a stream
    uint32_t mode = 0100644;                // Unix mode bits of the stored file
    uint64_t mtime = 0;                     // modification time, seconds since 1970
};

// What a file's header says about the stored file.
struct FileInfo {
    std::string name;
    uint32_t mode = 0;
    uint64_t mtime = 0;
    uint8_t method = 0, level = 0;
    uint32_t flags = 0;
};

// Appends the lzop file of data[0, n) to *out. False (with *error) for bad options.
bool compress(const uint8_t* data, size_t n, const WriteOptions& options, std::vector<uint8_t>* out,
              std::string* error);

// What followed the last file, when trailing data is accepted.
enum class Trailing { none, zeros, garbage };

struct ReadOptions {
    // Bytes after a file that do not start with the magic of another are
    // ignored, instead of refused, and reported through *trailing: zero bytes
    // (padding, which the lzop program passes over quietly) or anything else
    // (which it ignores with a warning). Off by default.
    bool acceptTrailingData = false;
};

// Decodes a whole lzop file (or several concatenated) and appends the contents
// to *out. False with *error for anything malformed: bad magic or header
// checksum, unsupported method or filter, a bad block size, a block that does
// not decode to its size, or a checksum mismatch. *info, when given, receives the
// first header.
bool decompress(const uint8_t* data, size_t n, std::vector<uint8_t>* out, std::string* error,
                FileInfo* info = nullptr, const ReadOptions& options = {}, Trailing* trailing = nullptr);

}  // namespace qorzp::formats::lzop
