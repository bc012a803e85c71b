// lzop files in the tool, over formats/lzop. Levels 1 to 6 use the chunked
// multiplicative-hash finder (the fast one), 7 to 9 the tabulation-hash finder.
#include "lzop.h"
#include "qorzp/formats_list.h"

namespace qorzp::tool {

namespace {

// As the lzop program: bytes after the last file that start no other file are
// ignored, zeros quietly (mentioned with -v), anything else with a warning.
class LzopDecoder : public BufferedDecoder {
public:
    LzopDecoder()
        : BufferedDecoder([this](const std::vector<uint8_t>& input) {
              std::vector<uint8_t> out;
              std::string error;
              formats::lzop::ReadOptions options;
              options.acceptTrailingData = true;
              if (!formats::lzop::decompress(input.data(), input.size(), &out, &error, nullptr, options, &trailing_))
                  throw FormatError(error);
              return out;
          }) {}
    std::optional<Warning> warning() const override {
        switch (trailing_) {
            case formats::lzop::Trailing::none: break;
            case formats::lzop::Trailing::zeros: return Warning{"trailing zero bytes ignored", true};
            case formats::lzop::Trailing::garbage: return Warning{"trailing garbage ignored"};
        }
        return std::nullopt;
    }

private:
    formats::lzop::Trailing trailing_ = formats::lzop::Trailing::none;
};

}  // namespace

void addLzopFormat(std::vector<Format>& list) {
    Format f;
    f.name = "lzop";
    f.suffix = ".lzo";
    f.tarSuffixes = {{".tzo", ".tar"}};
    f.minLevel = 1;
    f.maxLevel = 9;
    f.defaultLevel = 3;
    // The nine-byte lzop magic.
    f.detect = [](const uint8_t* p, size_t n) {
        static const uint8_t kMagic[9] = {0x89, 'L', 'Z', 'O', 0x00, 0x0D, 0x0A, 0x1A, 0x0A};
        return n >= 9 && std::equal(kMagic, kMagic + 9, p);
    };
    f.makeEncoder = [](int level) -> std::unique_ptr<Encoder> {
        return std::make_unique<BufferedEncoder>([level](const std::vector<uint8_t>& input) {
            formats::lzop::WriteOptions options;
            options.method = level >= 7 ? 0 : 2;
            std::vector<uint8_t> out;
            std::string error;
            if (!formats::lzop::compress(input.data(), input.size(), options, &out, &error)) throw FormatError(error);
            return out;
        });
    };
    f.makeDecoder = []() -> std::unique_ptr<Decoder> { return std::make_unique<LzopDecoder>(); };
    list.push_back(std::move(f));
}

}  // namespace qorzp::tool
