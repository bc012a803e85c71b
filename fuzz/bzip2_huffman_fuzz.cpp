// The table-section unpacker and the symbol decoder on arbitrary bits. Input:
// one byte choosing the alphabet size (3 + b, at most 258), one byte the bit
// offset of the section in the next byte and the output capacity, one byte the
// input piece size, then the stream. The record is allocated with exactly the
// size its query reports (for blocks of 5,000 symbols) and the symbol output
// with exactly its capacity, so any access past them is caught. Only the
// documented statuses may come back, and the symbols are below the alphabet size.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qorzp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int alphaSize = data[0] + 3 > 258 ? 258 : data[0] + 3;
    const int skip = data[1] & 7;
    const int32_t capacity = 1 + (data[1] >> 3) * 97;
    const int32_t piece = 1 + data[2] % 64;
    const std::vector<uint8_t> stream(data + 4, data + size);
    const int32_t maxSymbols = 5000;
    uint32_t recordSize = 0;
    if (qorsDecodeHuffGetSize_BZ2_8u16u(maxSymbols, &recordSize) != qorStatusOk) abort();
    std::vector<uint8_t> record(recordSize);
    auto* state = reinterpret_cast<QorHuffDecodeState*>(record.data());
    if (qorsDecodeHuffInit_BZ2_8u16u(alphaSize, state) != qorStatusOk) abort();
    state->selectorCapacity = (maxSymbols + 49) / 50;

    uint32_t code = static_cast<uint32_t>(data[3]) << 24 << skip;
    int32_t bits = 8 - skip;
    const uint8_t* src = stream.data();
    const uint8_t* const end = stream.data() + stream.size();
    QorStatus status = qorStatusSrcIncomplete;
    while (status == qorStatusSrcIncomplete && src < end) {
        int32_t len = static_cast<int32_t>(end - src) < piece ? static_cast<int32_t>(end - src) : piece;
        status = qorsUnpackHuffContext_BZ2_8u16u(&code, &bits, &src, &len, state);
        if (status != qorStatusOk && status != qorStatusSrcIncomplete && status != qorStatusBadStream) abort();
    }
    if (status != qorStatusOk) return 0;
    if (state->tableCount < 2 || state->tableCount > 6 || state->selectorCount > state->selectorCapacity) abort();

    int32_t decoded = 0;
    for (int rounds = 0; rounds < 10000; ++rounds) {
        std::vector<uint16_t> out(static_cast<size_t>(capacity));
        int32_t len = static_cast<int32_t>(end - src) < 4 * piece ? static_cast<int32_t>(end - src) : 4 * piece;
        int32_t dstLen = capacity;
        status = qorsDecodeHuff_BZ2_8u16u(&code, &bits, &src, &len, out.data(), &dstLen, state);
        if (dstLen < 0 || dstLen > capacity) abort();
        for (int32_t i = 0; i < dstLen; ++i)
            if (out[static_cast<size_t>(i)] >= alphaSize - 1) abort();
        decoded += dstLen;
        if (status == qorStatusOk || status == qorStatusBadData) break;
        if (status == qorStatusSrcIncomplete && src == end) break;
        if (status != qorStatusSrcIncomplete && status != qorStatusDstFull) abort();
    }
    if (decoded > maxSymbols + 49) abort();  // never more groups than selectors
    return 0;
}
