// The formats the tool offers, each an adapter over a compressor in formats/.
//
// A format turns bytes into bytes in a stream of calls: update() with any piece
// of input, finish() at the end, output delivered through a sink as it is made.
// Decoders throw FormatError with a one-line message ("bad CRC in block 3") when
// the input is not a valid file of their format.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qorzp::tool {

using Sink = std::function<void(const uint8_t* data, size_t size)>;

struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Encoder {
public:
    virtual ~Encoder() = default;
    virtual void update(const uint8_t* data, size_t size, const Sink& out) = 0;
    virtual void finish(const Sink& out) = 0;
};

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual void update(const uint8_t* data, size_t size, const Sink& out) = 0;
    // Throws FormatError when the input ended early.
    virtual void finish(const Sink& out) = 0;
};

// Compresses a whole buffer using `threads` worker threads, producing a file the
// format's standard tool reads. Formats without it compress serially.
// `progress` is called (from any worker thread, one call at a time) with the
// input bytes of each piece as it is done.
using PieceDone = std::function<void(size_t inputBytes)>;
using ParallelEncode =
    std::function<std::vector<uint8_t>(const uint8_t* data, size_t size, int level, int threads, const PieceDone& progress)>;

struct Format {
    std::string name;    // as given to --format
    std::string suffix;  // file name suffix, with the dot
    int minLevel, maxLevel, defaultLevel;
    // True when the first bytes of a file identify this format (null: cannot be detected).
    std::function<bool(const uint8_t* head, size_t size)> detect;
    std::function<std::unique_ptr<Encoder>(int level)> makeEncoder;
    std::function<std::unique_ptr<Decoder>()> makeDecoder;
    ParallelEncode parallelEncode;  // empty when the format has none
    // Whole-buffer forms, when the format has them (the benchmark uses them, as it
    // uses the peers' whole-buffer calls); they throw FormatError on bad input.
    std::function<std::vector<uint8_t>(const uint8_t* data, size_t size, int level)> encodeAll;
    std::function<std::vector<uint8_t>(const uint8_t* data, size_t size)> decodeAll;
};

// Every format built into this tool, in the order --format lists them.
const std::vector<Format>& allFormats();
const Format* findFormat(const std::string& name);
// The format whose magic starts `head`, or null.
const Format* detectFormat(const uint8_t* head, size_t size);

}  // namespace qorzp::tool
