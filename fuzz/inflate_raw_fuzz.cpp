// Raw Deflate decoding of arbitrary bytes: the streaming decompressor with input
// and output in small pieces, the whole-buffer decoder, and zlib's inflate must
// agree on whether the stream is valid and, when it is, on every byte. The
// first byte sets the piece sizes and whether all three start from a preset
// dictionary (and of what size).
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "inflate.h"

namespace {

constexpr size_t kMaxOut = 1 << 21;

// Varied history for the dictionary runs: short repeats as well as unique bytes.
const std::vector<uint8_t>& dictionaryBytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(40000);
        uint32_t x = 1;
        for (size_t i = 0; i < b.size(); ++i) {
            x = x * 1103515245u + 12345u;
            b[i] = (i / 64) % 2 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>(i % 7);
        }
        return b;
    }();
    return bytes;
}
const uint8_t* dict = nullptr;
size_t dictSize = 0;

// Streaming decode; pieces sized from `seed`. False on a decoding error.
bool streaming(const uint8_t* data, size_t size, uint32_t seed, std::vector<uint8_t>& out) {
    qorzp::formats::RawInflater r;
    if (dict) r.setDictionary(dict, dictSize);
    std::vector<uint8_t> buf(4096);
    size_t stalls = 0;
    while (!r.ended() && out.size() < kMaxOut && stalls < 3) {
        seed = seed * 1103515245u + 12345u;
        const size_t inPiece = std::min<size_t>(size, 1 + (seed >> 16) % 97);
        const size_t outPiece = 1 + (seed >> 8) % 4096;
        const uint8_t* in = data;
        size_t inLen = inPiece;
        uint8_t* o = buf.data();
        size_t outLen = outPiece;
        const auto st = r.feed(in, inLen, o, outLen);
        out.insert(out.end(), buf.data(), o);
        if (st == qorzp::formats::InflateStatus::Error) return false;
        const size_t used = inPiece - inLen;
        data += used;
        size -= used;
        stalls = (used == 0 && o == buf.data()) ? stalls + 1 : 0;
    }
    return r.ended();
}

bool whole(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    qorzp::formats::RawInflater r(true);
    if (dict) r.setDictionary(dict, dictSize);
    out.resize(kMaxOut);
    uint8_t* o = out.data();
    size_t outLen = out.size();
    const uint8_t* in = data;
    size_t inLen = size;
    const auto st = r.feed(in, inLen, o, outLen);
    out.resize(static_cast<size_t>(o - out.data()));
    return st != qorzp::formats::InflateStatus::Error && r.ended();
}

bool zlibInflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    z_stream z{};
    inflateInit2(&z, -15);
    if (dict) inflateSetDictionary(&z, dict, static_cast<uInt>(dictSize));
    out.resize(kMaxOut);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int st = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return st == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t seed = data[0];
    constexpr size_t kDictSizes[8] = {0, 0, 0, 0, 1, 300, 32767, 40000};
    dictSize = kDictSizes[seed >> 5];
    dict = dictSize ? dictionaryBytes().data() + (dictionaryBytes().size() - dictSize) : nullptr;
    ++data;
    --size;
    static std::vector<uint8_t> a, b, z;
    a.clear();
    const bool okWhole = whole(data, size, b);
    const bool okZlib = zlibInflate(data, size, z);
    // Outputs that hit the size cap are not compared.
    if (b.size() >= kMaxOut || z.size() >= kMaxOut) return 0;
    const bool okStream = streaming(data, size, seed, a);
    if (okWhole != okZlib || okStream != okWhole) {
        std::fprintf(stderr, "verdicts differ: whole %d streaming %d zlib %d\n", okWhole, okStream, okZlib);
        std::abort();
    }
    if (okWhole && (a != b || b != z)) {
        std::fprintf(stderr, "outputs differ\n");
        std::abort();
    }
    return 0;
}
