// LZ4 frames in the tool, over formats/lz4_frame.
#include "lz4_frame.h"
#include "qorzp/formats_list.h"

namespace qorzp::tool {

namespace {

class Lz4Encoder : public Encoder {
public:
    explicit Lz4Encoder(const formats::lz4frame::WriteOptions& options) : writer_(options) {}
    void update(const uint8_t* data, size_t size, const Sink& out) override {
        buffer_.clear();
        if (!writer_.write(data, size, buffer_)) throw FormatError(writer_.error());
        if (!buffer_.empty()) out(buffer_.data(), buffer_.size());
    }
    void finish(const Sink& out) override {
        buffer_.clear();
        if (!writer_.finish(buffer_)) throw FormatError(writer_.error());
        out(buffer_.data(), buffer_.size());
    }

private:
    formats::lz4frame::FrameWriter writer_;
    std::vector<uint8_t> buffer_;
};

class Lz4Decoder : public Decoder {
public:
    void update(const uint8_t* data, size_t size, const Sink& out) override {
        buffer_.clear();
        const auto status = reader_.feed(data, size, buffer_);
        if (!buffer_.empty()) out(buffer_.data(), buffer_.size());
        if (status == formats::lz4frame::ReadStatus::Error) throw FormatError(reader_.error());
    }
    void finish(const Sink&) override {
        if (reader_.finish() == formats::lz4frame::ReadStatus::Error) throw FormatError(reader_.error());
    }

private:
    formats::lz4frame::FrameReader reader_;
    std::vector<uint8_t> buffer_;
};

// Levels 1 and 2 use the hash-table encoder, 3 to 12 the high-compression encoder
// at that level (--level for 10 to 12), as the lz4 program does.
formats::lz4frame::WriteOptions optionsForLevel(int level) {
    formats::lz4frame::WriteOptions options;
    if (level >= 3) options.hcLevel = level;
    return options;
}

}  // namespace

void addLz4Format(std::vector<Format>& list) {
    Format f;
    f.name = "lz4";
    f.suffix = ".lz4";
    f.minLevel = 1;
    f.maxLevel = 12;
    f.defaultLevel = 1;
    // A frame (magic 0x184D2204), a skippable frame (0x184D2A50 to 0x184D2A5F),
    // which a file may open with, or a legacy frame (0x184C2102).
    f.detect = [](const uint8_t* p, size_t n) {
        if (n < 4) return false;
        if (p[0] == 0x02 && p[1] == 0x21 && p[2] == 0x4C && p[3] == 0x18) return true;
        if (p[2] != 0x4D || p[3] != 0x18) return false;
        return (p[0] == 0x04 && p[1] == 0x22) || ((p[0] & 0xF0) == 0x50 && p[1] == 0x2A);
    };
    f.makeEncoder = [](int level) -> std::unique_ptr<Encoder> {
        return std::make_unique<Lz4Encoder>(optionsForLevel(level));
    };
    f.makeDecoder = []() -> std::unique_ptr<Decoder> { return std::make_unique<Lz4Decoder>(); };
    // Frames of one whole block each (4 MiB), compressed side by side and joined: the lz4
    // program reads concatenated frames as one file.
    f.pieces = [](int level) {
        PieceCodec codec;
        const formats::lz4frame::WriteOptions options = optionsForLevel(level);
        codec.pieceSize = formats::lz4frame::blockMaxSize(options.blockSizeId);
        codec.piece = [options](const uint8_t*, size_t, const uint8_t* p, size_t n, bool) {
            std::vector<uint8_t> out;
            std::string error;
            if (!formats::lz4frame::compress(p, n, options, &out, &error)) throw FormatError(error);
            return out;
        };
        return codec;
    };
    f.encodeAll = [](const uint8_t* data, size_t size, int level) {
        std::vector<uint8_t> out;
        std::string error;
        if (!formats::lz4frame::compress(data, size, optionsForLevel(level), &out, &error)) throw FormatError(error);
        return out;
    };
    f.decodeAll = [](const uint8_t* data, size_t size) {
        std::vector<uint8_t> out;
        std::string error;
        if (!formats::lz4frame::decompress(data, size, &out, &error)) throw FormatError(error);
        return out;
    };
    list.push_back(std::move(f));
}

}  // namespace qorzp::tool
