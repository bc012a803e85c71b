// zlib's inflate as the fuzz targets' oracle: decodes a whole raw (-15), zlib
// (15) or gzip (31) stream, with an optional preset dictionary, and aborts when
// zlib rejects it or finds bytes after its end.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

inline std::vector<uint8_t> zlibInflateOrAbort(const std::vector<uint8_t>& in, int windowBits,
                                               const uint8_t* dict = nullptr, size_t dictLen = 0) {
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK) abort();
    if (dictLen > 0 && windowBits < 0) inflateSetDictionary(&z, dict, static_cast<uInt>(dictLen));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    std::vector<uint8_t> out;
    uint8_t buf[1 << 15];
    int rc;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_NEED_DICT) rc = inflateSetDictionary(&z, dict, static_cast<uInt>(dictLen));
        out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    } while (rc == Z_OK);
    if (rc != Z_STREAM_END || z.avail_in != 0) abort();
    inflateEnd(&z);
    return out;
}
