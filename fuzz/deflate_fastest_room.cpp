// The fastest compressor in calls with tight output room: any input, the fixed
// code or dynamic codes built from its own statistics, and output room drawn
// from the input (down to one byte per call). The pieces, ended with the
// end-of-block code, must form one block that zlib decodes to the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "deflate_zlib.h"
#include "qorzp.h"

namespace {

constexpr int32_t kWindow = 32768, kHeads = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 100000) return 0;
    const bool dynamic = data[0] & 1;
    uint32_t seed = data[1];
    data += 2;
    size -= 2;
    static const uint8_t kEmpty = 0;
    const uint8_t* const input = size ? data : &kEmpty;

    std::vector<int32_t> heads(kHeads, -kWindow);
    QorDeflateTableEntry litLen[286], dist[30];
    uint8_t header[600];
    int32_t headerBytes = 0, headerBits = 0;
    if (dynamic) {
        std::vector<int32_t> statHeads = heads;
        uint32_t litLenFreq[286] = {}, distFreq[30] = {};
        const uint8_t* src = input;
        int32_t len = static_cast<int32_t>(size), pos = 0;
        if (qorsDeflateLZ77FastestGetStat_8u(&src, &len, &pos, input, kWindow, statHeads.data(), kHeads, litLenFreq,
                                             distFreq, 2) != qorStatusOk || len != 0)
            abort();
        litLenFreq[256] = 1;
        if (qorsDeflateLZ77FastestGenHuffTable_8u(litLenFreq, distFreq, litLen, dist) != qorStatusOk) return 0;
        qorsDeflateLZ77FastestGenHeader_8u(litLen, dist, header, &headerBytes, &headerBits);
    }
    std::vector<uint8_t> out(size * 2 + 1024);
    int32_t dstPos = 0, pos = 0, done = 0;
    uint16_t buf = dynamic ? 0x5 : 0x3;  // BFINAL 1, BTYPE dynamic or fixed
    uint32_t count = 3;
    int idle = 0;
    // At least one call: a stream with its own tables starts with their header.
    do {
        seed = seed * 1103515245u + 12345u;
        const int32_t room = pos == 0 && dynamic ? headerBytes + 1 : 1 + static_cast<int32_t>((seed >> 16) % 12);
        const uint8_t* src = input + done;
        int32_t len = static_cast<int32_t>(size) - done;
        const int32_t before = dstPos;
        if (qorsDeflateLZ77FastestPrecompHeader_8u(&src, &len, &pos, input + done, kWindow, heads.data(), kHeads, &buf,
                                                   &count, out.data(), dstPos + room, &dstPos,
                                                   dynamic ? litLen : nullptr, dynamic ? dist : nullptr,
                                                   dynamic ? header : nullptr, dynamic ? headerBits : 0,
                                                   2) != qorStatusOk)
            abort();
        if (count > 16 || dstPos - before > room) abort();
        const int32_t consumed = static_cast<int32_t>(src - (input + done));
        idle = consumed == 0 && dstPos == before ? idle + 1 : 0;
        if (idle > 100) abort();  // no progress although room was given
        done += consumed;
    } while (done < static_cast<int32_t>(size) || count >= 8);
    out.resize(static_cast<size_t>(dstPos));
    const QorDeflateTableEntry eob = dynamic ? litLen[256] : QorDeflateTableEntry{0, 7};
    uint64_t bits = buf | (static_cast<uint64_t>(eob.countOrCode) << count);
    for (uint32_t total = count + eob.codeLength; total > 0; total = total > 8 ? total - 8 : 0) {
        out.push_back(static_cast<uint8_t>(bits));
        bits >>= 8;
    }
    const std::vector<uint8_t> back = zlibInflateOrAbort(out, -15);
    if (back.size() != size || (size && std::memcmp(back.data(), data, size) != 0)) abort();
    return 0;
}
