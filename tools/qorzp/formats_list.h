// Each format family adds its entries to the tool's list.
#pragma once

#include <vector>

#include "qorzp/codec.h"

namespace qorzp::tool {

void addDeflateFormats(std::vector<Format>& list);
void addBzip2Format(std::vector<Format>& list);
void addLz4Format(std::vector<Format>& list);
void addLzopFormat(std::vector<Format>& list);
void addLzssFormat(std::vector<Format>& list);

// Encoder and decoder for formats whose compressor takes the whole input at once.
class BufferedEncoder : public Encoder {
public:
    using Compress = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& input)>;
    explicit BufferedEncoder(Compress compress) : compress_(std::move(compress)) {}
    void update(const uint8_t* data, size_t size, const Sink&) override { input_.insert(input_.end(), data, data + size); }
    void finish(const Sink& out) override {
        const std::vector<uint8_t> packed = compress_(input_);
        out(packed.data(), packed.size());
    }

private:
    Compress compress_;
    std::vector<uint8_t> input_;
};

class BufferedDecoder : public Decoder {
public:
    // Throws FormatError for invalid input.
    using Decompress = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& input)>;
    explicit BufferedDecoder(Decompress decompress) : decompress_(std::move(decompress)) {}
    void update(const uint8_t* data, size_t size, const Sink&) override { input_.insert(input_.end(), data, data + size); }
    void finish(const Sink& out) override {
        const std::vector<uint8_t> plain = decompress_(input_);
        out(plain.data(), plain.size());
    }

private:
    Decompress decompress_;
    std::vector<uint8_t> input_;
};

}  // namespace qorzp::tool

namespace qorzp::tool {

// Compresses [data, data + size) in pieces of `pieceSize` bytes on `threads`
// threads and joins the results in order. `compressPiece(index, begin, size)`
// must be callable from several threads at once.
std::vector<uint8_t> compressInPieces(
    const uint8_t* data, size_t size, size_t pieceSize, int threads,
    const std::function<std::vector<uint8_t>(size_t index, const uint8_t* begin, size_t size)>& compressPiece,
    const PieceDone& progress);

}  // namespace qorzp::tool
