// bzip2 files in the tool, over formats/bzip2.
#include <type_traits>

#include "bzip2.h"
#include "qorzp/formats_list.h"

namespace qorzp::tool {

namespace {

template <typename Coder>
class Bzip2Adapter : public Encoder, public Decoder {
public:
    template <typename... Args>
    explicit Bzip2Adapter(Args... args) : coder_(args...) {
        // As the bzip2 program: bytes after the last stream that start no other
        // stream are ignored, with a warning.
        if constexpr (std::is_same_v<Coder, formats::bzip2::Decompressor>) coder_.acceptTrailingData();
    }
    std::optional<Warning> warning() const override {
        if constexpr (std::is_same_v<Coder, formats::bzip2::Decompressor>)
            if (coder_.ignoredTrailingData()) return Warning{"trailing garbage after the last stream ignored"};
        return std::nullopt;
    }
    void update(const uint8_t* data, size_t size, const Sink& out) override {
        try {
            coder_.update(data, size, out);
        } catch (const formats::bzip2::Error& e) {
            throw FormatError(e.what());
        }
    }
    void finish(const Sink& out) override {
        try {
            coder_.finish(out);
        } catch (const formats::bzip2::Error& e) {
            throw FormatError(e.what());
        }
    }

private:
    Coder coder_;
};

}  // namespace

void addBzip2Format(std::vector<Format>& list) {
    Format f;
    f.name = "bzip2";
    f.suffix = ".bz2";
    f.tarSuffixes = {{".tbz2", ".tar"}, {".tbz", ".tar"}};
    f.minLevel = 1;
    f.maxLevel = 9;
    f.defaultLevel = 9;
    // "BZh" and the block size digit, then the first block's magic or the end mark.
    f.detect = [](const uint8_t* p, size_t n) {
        return n >= 4 && p[0] == 'B' && p[1] == 'Z' && p[2] == 'h' && p[3] >= '1' && p[3] <= '9';
    };
    f.makeEncoder = [](int level) -> std::unique_ptr<Encoder> {
        return std::make_unique<Bzip2Adapter<formats::bzip2::Compressor>>(level);
    };
    f.makeDecoder = []() -> std::unique_ptr<Decoder> {
        return std::make_unique<Bzip2Adapter<formats::bzip2::Decompressor>>();
    };
    // Streams of whole blocks (about one of 100k x level bytes each), compressed side by side
    // and joined: bzip2 reads concatenated streams as one file.
    f.pieces = [](int level) {
        PieceCodec codec;
        codec.pieceSize = 100000 * static_cast<size_t>(level);
        codec.piece = [level](const uint8_t*, size_t, const uint8_t* p, size_t n, bool) {
            return formats::bzip2::compress(p, n, level);
        };
        return codec;
    };
    f.encodeAll = [](const uint8_t* data, size_t size, int level) { return formats::bzip2::compress(data, size, level); };
    f.decodeAll = [](const uint8_t* data, size_t size) {
        try {
            return formats::bzip2::decompress(data, size);
        } catch (const formats::bzip2::Error& e) {
            throw FormatError(e.what());
        }
    };
    list.push_back(std::move(f));
}

}  // namespace qorzp::tool
