// The run-length decoder on any bytes, with output space handed out in pieces:
// the first byte picks the piece sizes, the rest is the input, decoded in one
// call sequence and then flushed. Every call must return Ok or DstFull, keep its
// pointers and counters consistent and write only the space it was given; the
// decoded bytes must not depend on how the output was split.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qorzp.h"

namespace {

std::vector<uint8_t> decode(const uint8_t* src, int32_t srcLen, uint32_t pieceSeed) {
    QorRleState state;
    if (qorsDecodeRLEStateInit_BZ2_8u(&state) != qorStatusOk) abort();
    std::vector<uint8_t> out;
    uint32_t rng = pieceSeed * 2654435761u + 1;
    auto nextPiece = [&]() -> int32_t {
        if (pieceSeed == 0) return 1 << 16;
        rng = rng * 1103515245u + 12345u;
        return 1 + static_cast<int32_t>((rng >> 16) % (pieceSeed % 7 == 0 ? 3 : 300));
    };
    auto run = [&](bool flush) {
        for (;;) {
            const int32_t capacity = nextPiece();
            // Exactly the given space, so writing past it is caught.
            std::vector<uint8_t> space(static_cast<size_t>(capacity));
            uint8_t* dst = space.data();
            int32_t dstLen = capacity;
            const int32_t srcBefore = srcLen;
            const QorStatus status = flush ? qorsDecodeRLEStateFlush_BZ2_8u(&state, &dst, &dstLen)
                                           : qorsDecodeRLEState_BZ2_8u(&src, &srcLen, &dst, &dstLen, &state);
            if (status != qorStatusOk && status != qorStatusDstFull) abort();
            if (dst - space.data() != capacity - dstLen || dstLen < 0 || srcLen < 0 || srcLen > srcBefore) abort();
            out.insert(out.end(), space.data(), dst);
            if (status == qorStatusOk) return;
            if (!flush && srcLen == 0) return;  // only a run is owed: the flush writes it
        }
    };
    run(false);
    run(true);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::vector<uint8_t> input(data + 1, data + size);
    const int32_t n = static_cast<int32_t>(input.size());
    const std::vector<uint8_t> whole = decode(input.data(), n, 0);
    if (decode(input.data(), n, data[0] + 1u) != whole) abort();
    return 0;
}
