// Every hash-table encoder on arbitrary data must give a block that decodes to
// that data (the bounded one: to the prefix it reports, within the capacity).
// Byte 0 picks the acceleration, bytes 1-2 the bounded capacity.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <lz4.h>

#include "qorzp.h"

namespace {

void check(bool c) {
    if (!c) std::abort();
}

void expectDecodes(const uint8_t* block, int32_t blockLen, const uint8_t* want, int32_t wantLen) {
    std::vector<uint8_t> out(wantLen + 1);
    int32_t srcLen = blockLen, dstLen = wantLen + 1;
    const QorStatus s = qorsDecodeLZ4Dict_8u(block, &srcLen, out.data(), 0, &dstLen, nullptr, 0);
    if (blockLen == 1) {  // the empty block
        check(s == qorStatusSrcIncomplete && wantLen == 0);
        return;
    }
    check(s == qorStatusOk && srcLen == blockLen && dstLen == wantLen);
    check(std::memcmp(out.data(), want, wantLen) == 0);
    // liblz4 must accept the block as well, cut blocks included.
    std::fill(out.begin(), out.end(), 0);
    check(LZ4_decompress_safe(reinterpret_cast<const char*>(block), reinterpret_cast<char*>(out.data()), blockLen,
                              wantLen) == wantLen);
    check(std::memcmp(out.data(), want, wantLen) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1 << 20)) return 0;
    const int32_t acceleration = data[0] % 12 + 1;
    const int32_t capacity = (data[1] | data[2] << 8) + 1;
    const uint8_t* src = data + 3;
    const int32_t n = static_cast<int32_t>(size - 3);
    uint8_t table[16384];
    std::vector<uint8_t> block(n + n / 255 + 16);
    int32_t blockLen = 0;
    check(qorsEncodeLZ4Fast_8u(src, n, block.data(), &blockLen, table, acceleration) == qorStatusOk);
    check(blockLen <= static_cast<int32_t>(block.size()));
    expectDecodes(block.data(), blockLen, src, n);

    uint8_t* bounded = static_cast<uint8_t*>(std::malloc(capacity));
    int32_t srcLen = n, dstLen = capacity;
    const QorStatus s = qorsEncodeLZ4Safe_8u(src, &srcLen, bounded, &dstLen, table);
    check(s == (srcLen == n ? qorStatusOk : qorStatusDstFull));
    check(dstLen <= capacity && srcLen <= n);
    expectDecodes(bounded, dstLen, src, srcLen);
    std::free(bounded);
    return 0;
}
