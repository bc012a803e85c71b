// Deflate decompression as a host program writes it over the library: raw
// Deflate (RFC 1951), zlib (RFC 1950) and gzip (RFC 1952, any number of
// members), streaming with input and output in pieces of any size.
//
//     qorzp::formats::Decompressor d(qorzp::formats::Container::Gzip);
//     while (have input) {
//         const uint8_t* in = piece; size_t inLen = pieceLen;
//         do {
//             uint8_t* out = buf; size_t outLen = sizeof buf;
//             if (d.feed(in, inLen, out, outLen) == Status::Error) fail(d.error());
//             write(buf, out - buf);
//         } while (inLen > 0 || outLen == 0);   // until the piece is used and output drained
//     }
//     if (d.finish() == Status::Error) fail(d.error());   // e.g. "truncated input"
//
// A preset dictionary (zlib streams with FDICT, raw streams primed with
// history) is given before the first feed: d.setDictionary(dict, dictLen).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorzp::formats {

enum class Container { Raw, Zlib, Gzip };

enum class InflateStatus {
    Ok,     // progress made; call again with more input (inLen == 0) or output space (outLen == 0)
    End,    // the stream ended and all its output was delivered
    Error,  // invalid input; error() says what
};

// Raw Deflate. Stops consuming input at the end of the final block; the whole
// bytes it had read past that point are available through leftover().
class RawInflater {
public:
    // contiguousOutput: the caller promises that every call's output follows the
    // previous call's output in one buffer (a whole-buffer decode), so the
    // history is read from that buffer and no window is kept.
    explicit RawInflater(bool contiguousOutput = false);
    ~RawInflater();
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    // Presets the history before the first feed: the last 32 KiB of the
    // dictionary stand before the stream's first byte, so distances may reach
    // into them; they are not output and not counted in totalOut(). The bytes
    // are copied. False (and nothing changed) once feeding has begun.
    bool setDictionary(const uint8_t* data, size_t size);

    // Decodes from [in, in + inLen) into [out, out + outLen), advancing both.
    InflateStatus feed(const uint8_t*& in, size_t& inLen, uint8_t*& out, size_t& outLen);
    // Back to a fresh inflater, without a dictionary.
    void reset();

    bool ended() const;  // final block decoded and all output delivered
    const std::string& error() const { return error_; }
    // After the end: whole bytes taken from the input beyond the last block.
    const std::vector<uint8_t>& leftover() const { return leftover_; }
    uint64_t totalOut() const { return totalOut_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
    std::vector<uint8_t> leftover_;
    uint64_t totalOut_ = 0;
};

// A complete decompressor for one of the three containers, with the container
// checksums (Adler-32 for zlib, CRC-32 and length for gzip) verified.
class Decompressor {
public:
    explicit Decompressor(Container container);
    ~Decompressor();

    // A preset dictionary, given before the first feed (the bytes are copied).
    // Raw: it primes the history. Zlib: it is used only when the header asks for
    // one (FDICT), and its Adler-32 must equal the header's dictionary id;
    // without FDICT it is ignored. Gzip has no way to name a dictionary, so
    // giving one is an error (reported by the next feed or finish).
    void setDictionary(const uint8_t* data, size_t size);

    // Gzip only: zero bytes after a complete member, up to the end of the input,
    // are padding and ignored (the gzip program reads such files, which tape and
    // block devices leave). A non-zero byte after them is still trailing garbage.
    // Given before the first feed.
    void acceptZeroPadding() { zeroPadding_ = true; }

    // As RawInflater::feed. For gzip, input after a complete member starts the
    // next member; for raw and zlib it is trailing garbage (an error).
    InflateStatus feed(const uint8_t*& in, size_t& inLen, uint8_t*& out, size_t& outLen);
    // Declares the input complete: End if the stream ended cleanly (gzip: at a
    // member boundary, after at least one member), else Error ("truncated ...").
    InflateStatus finish();

    const std::string& error() const { return error_; }
    uint64_t totalOut() const { return totalOut_; }
    Container container() const { return container_; }

private:
    enum class Phase { Header, Body, Trailer, Between, Failed };
    InflateStatus fail(std::string message);
    bool takeByte(const uint8_t*& in, size_t& inLen, uint8_t& b);
    InflateStatus parseHeader();
    InflateStatus checkTrailer();

    Container container_;
    Phase phase_ = Phase::Header;
    RawInflater raw_;
    std::vector<uint8_t> pending_;  // bytes read back from the inflater, used before new input
    size_t pendingPos_ = 0;
    std::vector<uint8_t> header_, trailer_;
    std::vector<uint8_t> dictionary_;
    bool hasDictionary_ = false;
    uint32_t check_ = 0;       // running Adler-32 or CRC-32 of this member's output
    uint64_t memberOut_ = 0;
    uint64_t totalOut_ = 0;
    int members_ = 0;
    bool zeroPadding_ = false;  // acceptZeroPadding() was called
    bool inPadding_ = false;    // a zero byte came where a member header would start
    std::string error_;
};

// One-call decompression of a whole buffer. Returns false with a message in
// *error (when given) for invalid input. A dictionary (when not null; an empty
// one is a dictionary too) is used as Decompressor::setDictionary describes.
bool decompress(Container container, const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                std::string* error = nullptr, const uint8_t* dictionary = nullptr, size_t dictionarySize = 0);

}  // namespace qorzp::formats
