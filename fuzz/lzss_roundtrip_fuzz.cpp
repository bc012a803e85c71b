// The LZSS encoder on arbitrary data, offered in pieces (seeded by the first
// byte) with output space in pieces too, then decoded: the data must come back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qorzp.h"

// Encodes the data piece by piece, draining each piece through small output buffers, then flushes
// the encoder and decodes the collected stream in one call. Encoder and decoder states occupy the
// same static record, so the decoder's Init must come after the last flush call.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint32_t seed = data[0];
    auto next = [&](size_t most) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = seed >> 16;
        // Half the draws give 1 to 8 bytes, so piece boundaries fall often; the rest range from 1
        // to most.
        return (r & 1) ? size_t{1} + (r >> 1) % 8 : size_t{1} + (r >> 1) % most;
    };
    const uint8_t* input = data + 1;
    const size_t n = size - 1;
    // One record for the whole run; Init starts each stream afresh.
    static std::vector<uint64_t> record(QOR_LZSS_STATE_SIZE / 8 + 1);
    auto* enc = reinterpret_cast<QorLzssEncodeState*>(record.data());
    qorsEncodeLZSSInit_8u(enc);
    std::vector<uint8_t> stream;
    size_t at = 0;
    while (at < n) {
        const size_t piece = std::min(n - at, next(3000));
        std::vector<uint8_t> src(input + at, input + at + piece);
        const uint8_t* s = src.data();
        int32_t srcLen = static_cast<int32_t>(piece);
        // A full output buffer leaves srcLen above zero, and the next round continues from the
        // advanced s with a new buffer.
        while (srcLen > 0) {
            std::vector<uint8_t> dst(next(64));
            uint8_t* d = dst.data();
            int32_t dstLen = static_cast<int32_t>(dst.size());
            const QorStatus st = qorsEncodeLZSS_8u(&s, &srcLen, &d, &dstLen, enc);
            if (st != qorStatusOk && st != qorStatusDstFull) std::abort();
            stream.insert(stream.end(), dst.data(), d);
        }
        at += piece;
    }
    for (;;) {
        uint8_t tail[2];
        uint8_t* d = tail;
        // One or two bytes of room, so the flush may need several calls before it reports Ok.
        int32_t dstLen = 1 + static_cast<int32_t>(next(2) % 2);
        const QorStatus st = qorsEncodeLZSSFlush_8u(&d, &dstLen, enc);
        stream.insert(stream.end(), tail, d);
        if (st == qorStatusOk) break;
        if (st != qorStatusDstFull) std::abort();
    }
    // A literal costs 9 bits, rounded up to whole bytes: 3 input bytes may take at most 4.
    if (stream.size() > (9 * n + 7) / 8) std::abort();  // never worse than all literals

    auto* dec = reinterpret_cast<QorLzssDecodeState*>(record.data());
    qorsDecodeLZSSInit_8u(dec);
    // The spare byte leaves room for the decoder to produce one byte too many, which the length
    // comparison then catches.
    std::vector<uint8_t> back(n + 1);
    uint8_t dummy = 0;
    const uint8_t* s = stream.empty() ? &dummy : stream.data();
    int32_t srcLen = static_cast<int32_t>(stream.size());
    uint8_t* d = back.data();
    int32_t dstLen = static_cast<int32_t>(back.size());
    if (qorsDecodeLZSS_8u(&s, &srcLen, &d, &dstLen, dec) != qorStatusOk) std::abort();
    if (static_cast<size_t>(d - back.data()) != n || std::memcmp(back.data(), input, n) != 0) std::abort();
    return 0;
}
