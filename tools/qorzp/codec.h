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
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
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

// Something a decoder passed over in an input it accepted (data after the
// last stream, say), as the format's standard program reports it.
struct Warning {
    std::string message;
    bool verboseOnly = false;  // the standard program mentions it only with -v
};

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual void update(const uint8_t* data, size_t size, const Sink& out) = 0;
    // Throws FormatError when the input ended early.
    virtual void finish(const Sink& out) = 0;
    // After finish(): what was ignored, if anything.
    virtual std::optional<Warning> warning() const { return std::nullopt; }
};

// How a format compresses independent pieces side by side and still writes a file
// its standard tool reads. The tool reads the input in batches of a few pieces per
// thread, so memory stays bounded whatever the input size; pieces are handed out
// in order and their outputs joined in order.
struct PieceCodec {
    size_t pieceSize = 0;     // input bytes per piece (the last may be shorter)
    size_t historyBytes = 0;  // input bytes before a piece that it may refer to
    std::function<std::vector<uint8_t>()> header;  // written once first; may be empty
    // Compresses one piece; `history` is the up to historyBytes input bytes before
    // it. Called from several threads at once.
    std::function<std::vector<uint8_t>(const uint8_t* history, size_t historyLen, const uint8_t* data, size_t size,
                                       bool last)>
        piece;
    // Sees the input in order, once, on the tool's thread (for whole-file checksums).
    std::function<void(const uint8_t* data, size_t size)> consume;
    std::function<std::vector<uint8_t>(uint64_t totalInput)> trailer;  // written last; may be empty
};

// `progress` is called (from any worker thread, one call at a time) with the
// input bytes of each piece as it is done.
using PieceDone = std::function<void(size_t inputBytes)>;

struct Format {
    std::string name;    // as given to --format
    std::string suffix;  // file name suffix, with the dot
    // Short suffixes of compressed tar files and the name decompression gives
    // them (".tgz" becomes ".tar"), as the format's standard program knows them.
    std::vector<std::pair<std::string, std::string>> tarSuffixes;
    int minLevel, maxLevel, defaultLevel;
    // The level that selects the format's fastest mode, when it has one outside minLevel..maxLevel.
    std::optional<int> fastestLevel;
    // True when the first bytes of a file identify this format (null: cannot be detected).
    std::function<bool(const uint8_t* head, size_t size)> detect;
    std::function<std::unique_ptr<Encoder>(int level)> makeEncoder;
    std::function<std::unique_ptr<Decoder>()> makeDecoder;
    // Parallel compression at a level; empty when the format has none.
    std::function<PieceCodec(int level)> pieces;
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
