// Round trip of the LZ4 high-compression encoder: any input, split into a history
// part and a block, any level, configuration and capacity. A complete block must
// decode exactly with liblz4; a cut block must be a valid block (without its final
// literal run) for exactly the input it reports.
#include <lz4.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "qorzp.h"

namespace {

// Decodes a block that may end after a match, with `window` holding the history.
bool decodeCut(const uint8_t* block, size_t size, std::vector<uint8_t>& window) {
    size_t ip = 0;
    while (ip < size) {
        const uint8_t token = block[ip++];
        size_t literals = token >> 4;
        // A nibble of 15 means more length bytes follow, added up until one is below 255: 15, 255,
        // 3 gives 273. Starting b at 255 makes the loop read at least one byte.
        if (literals == 15)
            for (uint8_t b = 255; b == 255;) {
                if (ip >= size) return false;
                literals += b = block[ip++];
            }
        if (ip + literals > size) return false;
        window.insert(window.end(), block + ip, block + ip + literals);
        ip += literals;
        // Input ending right after literals is the ordinary end of a block. A cut block that ends
        // after a match leaves through the loop condition instead.
        if (ip == size) return true;
        if (ip + 2 > size) return false;
        const size_t offset = block[ip] | block[ip + 1] << 8;
        ip += 2;
        size_t length = (token & 15) + 4;
        if ((token & 15) == 15)
            for (uint8_t b = 255; b == 255;) {
                if (ip >= size) return false;
                length += b = block[ip++];
            }
        // The window starts with the history, so an offset may reach back past the block's own
        // output, but not before the history's first byte.
        if (offset == 0 || offset > window.size()) return false;
        // Copied byte by byte because a match may overlap its own output: with offset 1 the last
        // byte is repeated length times. The window grows with each push, so the same offset reads
        // the next source byte.
        for (size_t i = 0; i < length; ++i) window.push_back(window[window.size() - offset]);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // The remainder keeps the sign, so levels run from -13 to 13 and negative ones are tried too.
    const int level = static_cast<int8_t>(data[0]) % 14;
    const int mode = data[1] % 3;  // 0 in place, 1 separate dictionary, 2 dictionary limit
    // Scales byte 2 to a share of the stream: 0 means no history, 255 all of it, which leaves no
    // source and ends the run below.
    const size_t split = size > 4 ? data[2] * (size - 4) / 255 : 0;
    const size_t capacityByte = data[3];
    const uint8_t* stream = data + 4;
    const size_t streamSize = size - 4;
    const size_t srcLen = streamSize - split;
    if (srcLen == 0) return 0;

    std::vector<uint8_t> hash(131072), chain(262144);
    uint8_t* tables[2] = {hash.data(), chain.data()};
    qorsEncodeLZ4HCHashTableInit_8u(tables);
    // Being at another address, this copy makes modes 1 and 2 find history matches through the
    // dictionary pointer, not just before the source as in mode 0.
    const std::vector<uint8_t> dict(stream, stream + split);  // a separate copy of the history
    const size_t bound = static_cast<size_t>(LZ4_compressBound(static_cast<int>(srcLen)));
    // Bytes 0 to 254 scale the capacity from 0 up to the worst-case bound, so 127 gives half of
    // it. The extra byte in out keeps its pointer valid when the capacity is 0.
    const size_t capacity = capacityByte == 255 ? bound : capacityByte * bound / 254;
    std::vector<uint8_t> out(capacity + 1);
    int32_t inLen = static_cast<int32_t>(srcLen), outLen = static_cast<int32_t>(capacity);
    const int32_t srcIdx = static_cast<int32_t>(split);
    QorStatus status;
    if (mode == 0)
        status = qorsEncodeLZ4HC_8u(stream + split, srcIdx, &inLen, out.data(), &outLen, tables, stream,
                                    srcIdx, level);
    else
        status = qorsEncodeLZ4HCDictLimit_8u(stream + split, srcIdx, &inLen, out.data(), &outLen, tables,
                                             split ? dict.data() : nullptr, srcIdx, level, mode == 2 ? 1 : 0);
    if (status != qorStatusOk && status != qorStatusDstFull && status != qorStatusBlockCut) std::abort();
    if (outLen < 0 || static_cast<size_t>(outLen) > capacity || inLen < 0 || static_cast<size_t>(inLen) > srcLen)
        std::abort();
    std::vector<uint8_t> window(stream, stream + split);
    if (status == qorStatusOk) {
        if (static_cast<size_t>(inLen) != srcLen) std::abort();
        std::vector<uint8_t> decoded(srcLen);
        const int got = LZ4_decompress_safe_usingDict(reinterpret_cast<const char*>(out.data()),
                                                      reinterpret_cast<char*>(decoded.data()), outLen,
                                                      static_cast<int>(srcLen),
                                                      reinterpret_cast<const char*>(stream), srcIdx);
        if (got != static_cast<int>(srcLen) || std::memcmp(decoded.data(), stream + split, srcLen) != 0)
            std::abort();
        return 0;
    }
    // A cut block may lack the final literal run, so the local decoder checks it instead of
    // liblz4. It appends to the history, hence the expected size of split plus the input length
    // the encoder reported.
    if (!decodeCut(out.data(), static_cast<size_t>(outLen), window)) std::abort();
    if (window.size() != split + static_cast<size_t>(inLen)) std::abort();
    if (inLen > 0 && std::memcmp(window.data() + split, stream + split, static_cast<size_t>(inLen)) != 0) std::abort();
    return 0;
}
