// Streams written by the peers, for the Inflate tests: zlib's deflate at every
// level, strategy and window size, and libdeflate at every level, in the raw,
// zlib and gzip containers.
#pragma once

#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "inflate.h"

namespace qorzp::test {

inline int zlibWindowBits(formats::Container c, int windowBits) {
    switch (c) {
        case formats::Container::Raw: return -windowBits;
        case formats::Container::Zlib: return windowBits;
        case formats::Container::Gzip: return windowBits + 16;
    }
    return windowBits;
}

inline std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data, formats::Container c, int level,
                                         int strategy = Z_DEFAULT_STRATEGY, int windowBits = 15,
                                         const std::vector<uint8_t>* dictionary = nullptr) {
    z_stream z{};
    // zlib's raw streams take window bits 9 only in the zlib container; it
    // silently uses 9 for 8, so ask for at least 9.
    if (deflateInit2(&z, level, Z_DEFLATED, zlibWindowBits(c, windowBits), 9, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    static constexpr Bytef kEmpty = 0;  // zlib wants a real pointer even for no bytes
    if (dictionary && deflateSetDictionary(&z, dictionary->empty() ? &kEmpty : dictionary->data(),
                                           static_cast<uInt>(dictionary->size())) != Z_OK)
        throw std::runtime_error("deflateSetDictionary");
    std::vector<uint8_t> out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::vector<uint8_t> libdeflateCompress(const std::vector<uint8_t>& data, formats::Container c, int level) {
    libdeflate_compressor* comp = libdeflate_alloc_compressor(level);
    std::vector<uint8_t> out(libdeflate_gzip_compress_bound(comp, data.size()) + 64);
    size_t n = 0;
    switch (c) {
        case formats::Container::Raw: n = libdeflate_deflate_compress(comp, data.data(), data.size(), out.data(), out.size()); break;
        case formats::Container::Zlib: n = libdeflate_zlib_compress(comp, data.data(), data.size(), out.data(), out.size()); break;
        case formats::Container::Gzip: n = libdeflate_gzip_compress(comp, data.data(), data.size(), out.data(), out.size()); break;
    }
    libdeflate_free_compressor(comp);
    if (n == 0) throw std::runtime_error("libdeflate compress");
    out.resize(n);
    return out;
}

}  // namespace qorzp::test
