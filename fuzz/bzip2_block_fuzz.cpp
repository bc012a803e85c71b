// The one-pass block decode on arbitrary symbols, checked against the separate
// stages (zero-run decode, inverse move-to-front, symbol-set expansion, inverse
// transform) on the same input. Input: two bytes of capacity, two of primary
// index, 32 bytes of in-use bits, then 16-bit symbols (small values made
// likely). Buffers are allocated with exactly their documented sizes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qorzp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 38) return 0;
    const int32_t capacity = 1 + (data[0] | data[1] << 8) % 20000;
    const int32_t index = (data[2] | data[3] << 8) % capacity;
    uint8_t inUse[256];
    uint32_t dictSize = 0;
    for (int c = 0; c < 256; ++c) {
        inUse[c] = (data[4 + c / 8] >> (c % 8)) & 1;
        dictSize += inUse[c];
    }
    std::vector<uint16_t> symbols;
    for (size_t i = 36; i + 1 < size; i += 2) {
        const uint16_t raw = static_cast<uint16_t>(data[i] | data[i + 1] << 8);
        symbols.push_back(raw >> 15 ? raw : static_cast<uint16_t>(raw % (dictSize + 2)));
    }
    const int32_t n = static_cast<int32_t>(symbols.size());

    uint32_t workSize = 0;
    if (qorsDecodeBlockGetSize_BZ2_8u(static_cast<uint32_t>(capacity), &workSize) != qorStatusOk) abort();
    std::vector<uint8_t> work(workSize), block(static_cast<size_t>(capacity));
    int32_t length = capacity;
    const QorStatus status =
        qorsDecodeBlock_BZ2_16u8u(symbols.data(), n, block.data(), &length, index, dictSize, inUse, work.data());
    if (n < 1) {
        if (status != qorStatusBadSize) abort();
        return 0;
    }
    if (status != qorStatusOk && status != qorStatusBadData) abort();
    if (length < 0 || length > capacity) abort();

    // The same through the separate stages.
    std::vector<uint8_t> ranks(static_cast<size_t>(capacity));
    const uint16_t* src = symbols.data();
    int32_t srcLen = n;
    int32_t ranksLen = capacity;
    const QorStatus z = qorsDecodeZ1Z2_BZ2_16u8u(&src, &srcLen, ranks.data(), &ranksLen);
    const bool fits = z == qorStatusOk;
    if (!fits || index >= ranksLen) {
        if (status != qorStatusBadData) abort();
        return 0;
    }
    if (status != qorStatusOk || length != ranksLen) abort();
    QorMtfState mtf;
    qorsMTFInit_8u(&mtf);
    qorsMTFInv_8u(ranks.data(), ranks.data(), ranksLen, &mtf);
    if (qorsExpandDictionary_8u_I(inUse, ranks.data(), static_cast<uint32_t>(ranksLen),
                                  static_cast<int32_t>(dictSize)) != qorStatusOk && dictSize > 0)
        abort();
    if (dictSize == 0) return 0;  // the expansion refuses an empty dictionary
    uint32_t invSize = 0;
    qorsBWTInvGetSize_8u(ranksLen, &invSize);
    std::vector<uint8_t> invWork(invSize), restored(static_cast<size_t>(ranksLen));
    if (qorsBWTInv_8u(ranks.data(), restored.data(), ranksLen, index, invWork.data()) != qorStatusOk) abort();
    if (std::memcmp(restored.data(), block.data(), restored.size()) != 0) abort();
    return 0;
}
