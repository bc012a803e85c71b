// LZSS files in the tool, over formats/lzss_file (the library's own LZSS bit
// format in a small container with the length and CRC-32 of the data).
#include "lzss_file.h"
#include "qorzp/formats_list.h"

namespace qorzp::tool {

namespace {

// Turns input into an LZSS file piece by piece: writer_ keeps the state between calls, while
// buffer_ holds just the bytes produced by the current call.
class LzssEncoder : public Encoder {
public:
    void update(const uint8_t* data, size_t size, const Sink& out) override {
        // Emptied first so that bytes already handed to the sink are not sent again.
        buffer_.clear();
        writer_.update(data, size, &buffer_);
        if (!buffer_.empty()) out(buffer_.data(), buffer_.size());
    }
    void finish(const Sink& out) override {
        buffer_.clear();
        writer_.finish(&buffer_);
        out(buffer_.data(), buffer_.size());
    }

private:
    formats::lzss::Writer writer_;
    std::vector<uint8_t> buffer_;
};

// Mirrors LzssEncoder, with reader_ carrying the state from one piece to the next.
class LzssDecoder : public Decoder {
public:
    void update(const uint8_t* data, size_t size, const Sink& out) override {
        buffer_.clear();
        std::string error;
        const bool ok = reader_.update(data, size, &buffer_, &error);
        // Goes before the error check, so bytes decoded ahead of bad data still reach the sink.
        if (!buffer_.empty()) out(buffer_.data(), buffer_.size());
        if (!ok) throw FormatError(error);
    }
    // Sends nothing to the sink, since output leaves through update(); this asks reader_ whether
    // the input may end here.
    void finish(const Sink&) override {
        std::string error;
        if (!reader_.finish(&error)) throw FormatError(error);
    }

private:
    formats::lzss::Reader reader_;
    std::vector<uint8_t> buffer_;
};

}  // namespace

void addLzssFormat(std::vector<Format>& list) {
    Format f;
    f.name = "lzss";
    f.suffix = ".lzss";
    f.minLevel = 1;  // the codec has one setting
    f.maxLevel = 1;
    f.defaultLevel = 1;
    f.detect = [](const uint8_t* p, size_t n) { return formats::lzss::isLzssFile(p, n); };
    // The level is dropped. No pieces are set, so main.cpp takes this encoder whatever the thread
    // count.
    f.makeEncoder = [](int) -> std::unique_ptr<Encoder> { return std::make_unique<LzssEncoder>(); };
    f.makeDecoder = []() -> std::unique_ptr<Decoder> { return std::make_unique<LzssDecoder>(); };
    f.encodeAll = [](const uint8_t* data, size_t size, int) { return formats::lzss::compress(data, size); };
    // Unlike LzssDecoder, a failure here yields no partial output: the exception discards out.
    f.decodeAll = [](const uint8_t* data, size_t size) {
        std::vector<uint8_t> out;
        std::string error;
        if (!formats::lzss::decompress(data, size, &out, &error)) throw FormatError(error);
        return out;
    };
    list.push_back(std::move(f));
}

}  // namespace qorzp::tool
