// gzip, zlib and raw Deflate in the tool, over formats/inflate (decompression)
// and formats/deflate_compress (compression).
#include <cstring>
#include <memory>

#include "deflate_compress.h"
#include "inflate.h"
#include "qorzp.h"
#include "qorzp/codec.h"
#include "qorzp/formats_list.h"

namespace qorzp::tool {

namespace {

class InflateDecoder : public Decoder {
public:
    explicit InflateDecoder(formats::Container container) : d_(container), buffer_(1 << 18) {
        // As the gzip program: zeros after the last member are padding, not garbage.
        if (container == formats::Container::Gzip) d_.acceptZeroPadding();
    }

    void update(const uint8_t* data, size_t size, const Sink& out) override { pump(data, size, out); }

    void finish(const Sink& out) override {
        pump(nullptr, 0, out);
        if (d_.finish() == formats::InflateStatus::Error) throw FormatError(d_.error());
    }

private:
    // Feeds the piece and drains the output until the piece is used and the
    // decoder stopped for want of input.
    void pump(const uint8_t* in, size_t inLen, const Sink& out) {
        while (true) {
            uint8_t* o = buffer_.data();
            size_t outLen = buffer_.size();
            const size_t inBefore = inLen;
            const formats::InflateStatus s = d_.feed(in, inLen, o, outLen);
            // Bytes decoded before an error still go out (a member intact up to
            // junk after it, say); the error follows them.
            const size_t produced = static_cast<size_t>(o - buffer_.data());
            if (produced) out(buffer_.data(), produced);
            if (s == formats::InflateStatus::Error) throw FormatError(d_.error());
            if (outLen > 0 && inLen == 0) return;           // piece used, output drained
            if (produced == 0 && inLen == inBefore) return;  // no progress: wait for finish()
        }
    }

    formats::Decompressor d_;
    std::vector<uint8_t> buffer_;
};

bool isGzip(const uint8_t* p, size_t n) {
    return n >= 3 && p[0] == 0x1F && p[1] == 0x8B && p[2] == 8;
}

// zlib: method 8, window up to 32 KiB, header check multiple of 31.
bool isZlib(const uint8_t* p, size_t n) {
    return n >= 2 && (p[0] & 0x0F) == 8 && (p[0] >> 4) <= 7 && ((p[0] << 8) | p[1]) % 31 == 0;
}

class DeflateEncoder : public Encoder {
public:
    DeflateEncoder(int level, formats::DeflateContainer container) : c_(level, container) {}
    void update(const uint8_t* data, size_t size, const Sink& out) override {
        buffer_.clear();
        c_.feed(data, size, buffer_);
        if (!buffer_.empty()) out(buffer_.data(), buffer_.size());
    }
    void finish(const Sink& out) override {
        buffer_.clear();
        c_.finish(buffer_);
        out(buffer_.data(), buffer_.size());
    }

private:
    formats::DeflateCompressor c_;
    std::vector<uint8_t> buffer_;
};

// One gzip member from pieces compressed side by side: each piece is raw Deflate
// primed with the 32 KiB before it and ends on a byte boundary (the last one with
// the final block), so the pieces join into one stream; the member's CRC-32 and
// length cover the whole input.
PieceCodec gzipPieces(int level) {
    PieceCodec codec;
    codec.pieceSize = 1 << 20;
    codec.historyBytes = 32768;
    // ID1 ID2, CM 8 (Deflate), no flags, no time, XFL 0, OS 3 (Unix).
    codec.header = [] { return std::vector<uint8_t>{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3}; };
    codec.piece = [level](const uint8_t* history, size_t historyLen, const uint8_t* p, size_t n, bool last) {
        formats::DeflateCompressor c(level, formats::DeflateContainer::raw, historyLen ? history : nullptr, historyLen);
        std::vector<uint8_t> out;
        c.feed(p, n, out);
        if (last)
            c.finish(out);
        else
            c.finishAtByteBoundary(out);
        return out;
    };
    auto crc = std::make_shared<uint32_t>(0);
    codec.consume = [crc](const uint8_t* p, size_t n) {
        for (size_t pos = 0; pos < n;) {
            const int32_t len = static_cast<int32_t>(std::min<size_t>(n - pos, 1 << 30));
            qorsCRC32_8u(p + pos, len, crc.get());
            pos += static_cast<size_t>(len);
        }
    };
    codec.trailer = [crc](uint64_t total) {
        std::vector<uint8_t> out;
        for (uint32_t v : {*crc, static_cast<uint32_t>(total)})
            for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
        return out;
    };
    return codec;
}

}  // namespace

void addDeflateFormats(std::vector<Format>& list) {
    struct Entry {
        const char* name;
        const char* suffix;
        formats::DeflateContainer compressAs;
        formats::Container decompressAs;
        bool (*detect)(const uint8_t*, size_t);
    };
    const Entry entries[] = {
        {"gzip", ".gz", formats::DeflateContainer::gzip, formats::Container::Gzip, isGzip},
        {"zlib", ".zz", formats::DeflateContainer::zlib, formats::Container::Zlib, isZlib},
        {"deflate", ".deflate", formats::DeflateContainer::raw, formats::Container::Raw, nullptr},
    };
    for (const Entry& e : entries) {
        Format f;
        f.name = e.name;
        f.suffix = e.suffix;
        if (e.compressAs == formats::DeflateContainer::gzip) f.tarSuffixes = {{".tgz", ".tar"}, {".taz", ".tar"}};
        // Levels 1 to 9 as in gzip; the library's finer levels 0 to 29 through --level.
        f.minLevel = formats::DeflateCompressor::kMinLevel;
        f.maxLevel = formats::DeflateCompressor::kMaxLevel;
        f.defaultLevel = 6;
        f.fastestLevel = formats::DeflateCompressor::kFastest;
        if (e.detect) f.detect = e.detect;
        const auto compressAs = e.compressAs;
        const auto decompressAs = e.decompressAs;
        f.makeEncoder = [compressAs](int level) -> std::unique_ptr<Encoder> {
            return std::make_unique<DeflateEncoder>(level, compressAs);
        };
        f.makeDecoder = [decompressAs]() -> std::unique_ptr<Decoder> {
            return std::make_unique<InflateDecoder>(decompressAs);
        };
        if (compressAs == formats::DeflateContainer::gzip) f.pieces = gzipPieces;
        f.encodeAll = [compressAs](const uint8_t* data, size_t size, int level) {
            return formats::deflateCompress(data, size, level, compressAs);
        };
        f.decodeAll = [decompressAs](const uint8_t* data, size_t size) {
            std::vector<uint8_t> out;
            std::string error;
            if (!formats::decompress(decompressAs, data, size, out, &error)) throw FormatError(error);
            return out;
        };
        list.push_back(std::move(f));
    }
}

}  // namespace qorzp::tool
