// qorsDecodeLZ4_8u on arbitrary blocks: the first two bytes give the output
// capacity (1 to 65536), the rest is the block.
#include "lz4_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1 << 20)) return 0;
    const int32_t capacity = (data[0] | data[1] << 8) + 1;
    const uint8_t* block = data + 2;
    const int32_t blockLen = static_cast<int32_t>(size - 2);

    uint8_t* out = static_cast<uint8_t*>(std::malloc(capacity));
    int32_t dstLen = capacity;
    const QorStatus s = qorsDecodeLZ4_8u(block, blockLen, out, &dstLen);
    lz4fuzz::check(lz4fuzz::documented(s));
    lz4fuzz::check(s < 0 ? dstLen == capacity : dstLen >= 0 && dstLen <= capacity);
    std::free(out);

    lz4fuzz::compare(qorzp::lz4::History::None, block, blockLen, capacity, nullptr, 0);
    return 0;
}
