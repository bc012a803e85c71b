// Round trip of the Deflate compressor in formats/: any input, any level or the
// fastest mode, container, block size, preset dictionary and split of the input into feeds;
// zlib and our own Inflate (streams without a dictionary) must decode the
// stream back to the input exactly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "deflate_compress.h"
#include "deflate_zlib.h"
#include "inflate.h"

using qorzp::formats::DeflateCompressor;
using qorzp::formats::DeflateContainer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int level = data[0] % 31 == 30 ? DeflateCompressor::kFastest : data[0] % 31;
    const DeflateContainer container = static_cast<DeflateContainer>(data[1] % 3);
    const int32_t blockSymbols = data[2] & 0x80 ? 1 + (data[2] & 0x7F) * 3 : 32768;
    uint32_t seed = data[3];
    data += 4;
    size -= 4;
    // For raw and zlib streams the low bits of the seed may take a dictionary off
    // the front of the input.
    size_t dictLen = 0;
    if (container != DeflateContainer::gzip && (seed & 3) == 3 && size > 0) dictLen = data[0] * 37u % size;
    const uint8_t* dict = data;
    data += dictLen;
    size -= dictLen;

    DeflateCompressor z(level, container, dictLen ? dict : nullptr, dictLen);
    z.setBlockSymbols(blockSymbols);
    std::vector<uint8_t> packed;
    size_t done = 0;
    while (done < size) {
        seed = seed * 1103515245u + 12345u;
        const size_t piece = std::min<size_t>(size - done, 1 + (seed >> 16) % (seed & 0x100 ? 7 : 4000));
        z.feed(data + done, piece, packed);
        done += piece;
    }
    z.finish(packed);
    const int windowBits = container == DeflateContainer::raw ? -15 : container == DeflateContainer::zlib ? 15 : 31;
    const std::vector<uint8_t> back = zlibInflateOrAbort(packed, windowBits, dict, dictLen);
    if (back.size() != size || (size > 0 && std::memcmp(back.data(), data, size) != 0)) abort();
    if (dictLen == 0) {
        const auto c = container == DeflateContainer::raw    ? qorzp::formats::Container::Raw
                       : container == DeflateContainer::zlib ? qorzp::formats::Container::Zlib
                                                             : qorzp::formats::Container::Gzip;
        std::vector<uint8_t> ours;
        if (!qorzp::formats::decompress(c, packed.data(), packed.size(), ours) || ours != back) abort();
    }
    return 0;
}
