// The dictionary encoders on arbitrary data and dictionaries, in both
// configurations, unbounded and bounded: each block decodes exactly with
// liblz4 given the same history, and a bounded block that was cut reproduces
// the prefix it reports. Byte 0 splits the rest into dictionary and source,
// bytes 1-2 give the bounded capacity.
#include <lz4.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "qorzp.h"

namespace {

void check(bool c) {
    if (!c) std::abort();
}

void expectDecodes(const uint8_t* block, int32_t blockLen, const uint8_t* want, int32_t n, const uint8_t* dict,
                   int32_t dictSize) {
    if (n == 0) return;
    std::vector<char> out(n);
    const int got = LZ4_decompress_safe_usingDict(reinterpret_cast<const char*>(block), out.data(), blockLen, n,
                                                  reinterpret_cast<const char*>(dict), dictSize);
    check(got == n);
    check(std::memcmp(out.data(), want, n) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (1 << 20)) return 0;
    const size_t rest = size - 3;
    const size_t dictSize = rest * data[0] / 256;
    const int32_t capacity = (data[1] | data[2] << 8) + 1;
    // One buffer holding the dictionary right before the source.
    std::vector<uint8_t> joined(data + 3, data + size);
    const uint8_t* dict = joined.data();
    const uint8_t* src = joined.data() + dictSize;
    const int32_t n = static_cast<int32_t>(rest - dictSize);
    const int32_t d = static_cast<int32_t>(dictSize);
    if (n < 1) return 0;
    std::vector<uint8_t> separate(dict, dict + dictSize);
    uint8_t table[16384];
    std::vector<uint8_t> block(n + n / 255 + 16);

    for (int config = 0; config < 2; ++config) {
        // config 0: a prefix in the same buffer; 1: a dictionary of its own.
        const uint8_t* history = config == 0 ? dict : separate.data();
        qorsEncodeLZ4DictHashTableInit_8u(table, 1);
        if (d > 0) qorsEncodeLZ4LoadDict_8u(table, history, d);
        int32_t blockLen = 0;
        check(qorsEncodeLZ4Dict_8u(src, d, n, block.data(), &blockLen, table, d ? history : nullptr, d) ==
              qorStatusOk);
        check(blockLen <= static_cast<int32_t>(block.size()));
        expectDecodes(block.data(), blockLen, src, n, dict, d);

        qorsEncodeLZ4DictHashTableInit_8u(table, 1);
        if (d > 0) qorsEncodeLZ4LoadDict_8u(table, history, d);
        uint8_t* bounded = static_cast<uint8_t*>(std::malloc(capacity));
        int32_t srcLen = n, dstLen = capacity;
        const QorStatus s =
            qorsEncodeLZ4DictSafe_8u(src, d, &srcLen, bounded, &dstLen, table, d ? history : nullptr, d);
        check(s == (srcLen == n ? qorStatusOk : qorStatusDstFull));
        check(dstLen >= 1 && dstLen <= capacity && srcLen >= 0 && srcLen <= n);
        expectDecodes(bounded, dstLen, src, srcLen, dict, d);
        std::free(bounded);
    }
    return 0;
}
