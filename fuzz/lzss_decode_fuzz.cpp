// qorsDecodeLZSS_8u on arbitrary bytes. The first byte seeds the piece sizes,
// the next two give the output wanted (up to 64 KiB), the rest is the stream.
// The stream is decoded once in one call and once in pieces of input and output
// down to one byte, each piece in a buffer of exactly its size so the sanitizers
// see any access beyond it; both must give the same bytes as a plain bit-by-bit
// reading of the format, and every call must account exactly for what it
// consumed and produced.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qorzp.h"

namespace {

struct Pieces {
    uint32_t state;
    size_t next(size_t most) {
        state = state * 1103515245u + 12345u;
        const uint32_t r = state >> 16;
        const size_t n = (r & 3) == 0 ? 1 : (r & 3) == 1 ? (r >> 2) % 16 + 1 : (r >> 2) % most + 1;
        return n;
    }
};

std::vector<uint8_t> decode(const uint8_t* stream, size_t size, size_t wanted, Pieces* pieces) {
    // One record for the whole run (Init starts it afresh), so the run spends
    // its time decoding rather than allocating.
    static std::vector<uint64_t> record(QOR_LZSS_STATE_SIZE / 8 + 1);
    auto* state = reinterpret_cast<QorLzssDecodeState*>(record.data());
    if (qorsDecodeLZSSInit_8u(state) != qorStatusOk) std::abort();
    std::vector<uint8_t> out;
    size_t at = 0;
    int idle = 0;
    while (out.size() < wanted && idle < 2) {
        const size_t srcPiece = pieces ? std::min(size - at, pieces->next(4096)) : size - at;
        const size_t dstPiece = pieces ? std::min(wanted - out.size(), pieces->next(4096)) : wanted - out.size();
        std::vector<uint8_t> src(stream + at, stream + at + srcPiece);
        std::vector<uint8_t> dst(dstPiece);
        uint8_t dummy = 0;
        const uint8_t* s = src.empty() ? &dummy : src.data();
        uint8_t* d = dst.data();
        int32_t srcLen = static_cast<int32_t>(srcPiece), dstLen = static_cast<int32_t>(dstPiece);
        const uint8_t* const s0 = s;
        const QorStatus st = qorsDecodeLZSS_8u(&s, &srcLen, &d, &dstLen, state);
        if (st != qorStatusOk && st != qorStatusDstFull) std::abort();
        if (s - s0 != static_cast<ptrdiff_t>(srcPiece) - srcLen || srcLen < 0) std::abort();
        if (d - dst.data() != static_cast<ptrdiff_t>(dstPiece) - dstLen || dstLen < 0) std::abort();
        if (st == qorStatusOk && srcLen != 0) std::abort();
        if (st == qorStatusDstFull && dstLen != 0) std::abort();
        out.insert(out.end(), dst.data(), d);
        at += srcPiece - static_cast<size_t>(srcLen);
        // Two calls in a row with the whole rest of the source and no progress: the stream is used up.
        idle = (at == size && d == dst.data()) ? idle + 1 : 0;
    }
    return out;
}

// The format read one bit at a time: bytes before the start of the stream, and
// a distance of 0, read as zero.
std::vector<uint8_t> reference(const uint8_t* stream, size_t size, size_t wanted) {
    std::vector<uint8_t> out;
    size_t at = 0;
    const size_t bits = size * 8;
    auto take = [&](int width) {
        uint32_t v = 0;
        for (int k = 0; k < width; ++k, ++at) v = v << 1 | ((stream[at / 8] >> (7 - at % 8)) & 1);
        return v;
    };
    while (out.size() < wanted && at + 9 <= bits) {
        if (take(1)) {
            out.push_back(static_cast<uint8_t>(take(8)));
            continue;
        }
        if (at + 23 > bits) break;
        const uint32_t distance = take(15);
        const uint32_t length = take(8) + 3;
        for (uint32_t k = 0; k < length && out.size() < wanted; ++k)
            out.push_back(distance == 0 || distance > out.size() ? 0 : out[out.size() - distance]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    Pieces pieces{data[0]};
    const size_t wanted = (static_cast<size_t>(data[1]) << 8 | data[2]) + 1;
    const std::vector<uint8_t> whole = decode(data + 3, size - 3, wanted, nullptr);
    const std::vector<uint8_t> split = decode(data + 3, size - 3, wanted, &pieces);
    if (whole != split) std::abort();
    if (whole != reference(data + 3, size - 3, wanted)) std::abort();
    return 0;
}
