// zlib's inflate as the oracle for what we write: raw Deflate, zlib and gzip
// streams (with an optional preset dictionary) decoded in one go.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace qorzp::test {

// windowBits as zlib takes them: -15 raw, 15 zlib, 31 gzip. Returns false (with
// a test failure) when zlib rejects the stream or finds bytes after its end.
inline bool zlibInflate(const std::vector<uint8_t>& in, int windowBits, std::vector<uint8_t>& out,
                        const std::vector<uint8_t>* dictionary = nullptr) {
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK) return false;
    if (dictionary && windowBits < 0)
        inflateSetDictionary(&z, dictionary->data(), static_cast<uInt>(dictionary->size()));
    out.clear();
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    uint8_t buf[1 << 16];
    int rc;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_NEED_DICT && dictionary) {
            inflateSetDictionary(&z, dictionary->data(), static_cast<uInt>(dictionary->size()));
            rc = Z_OK;
        }
        out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    } while (rc == Z_OK);
    const bool ok = rc == Z_STREAM_END && z.avail_in == 0;
    EXPECT_EQ(rc, Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
    inflateEnd(&z);
    return ok;
}

}  // namespace qorzp::test
