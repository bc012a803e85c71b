// qorsDecodeLZOSafe_8u on arbitrary input: the first two bytes give the output
// capacity, the rest is the source. Source and output live in buffers of exactly
// their sizes, so the sanitizers catch any access beyond them. Whatever the safe
// decoder accepts is a valid stream for that much output, so the fast decoder
// must then reproduce it exactly with exactly the room the result needs.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "qorzp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t capacity = (static_cast<uint32_t>(data[0]) << 8 | data[1]) * 4;
    std::vector<uint8_t> src(data + 2, data + size);
    // Left uninitialised (no per-run clearing of up to 256 KiB); only what the
    // decoder wrote is compared.
    std::unique_ptr<uint8_t[]> dst(new uint8_t[capacity]);
    uint8_t dummy = 0;
    uint32_t len = capacity;
    const QorStatus st = qorsDecodeLZOSafe_8u(src.empty() ? &dummy : src.data(), static_cast<uint32_t>(src.size()),
                                              dst.get(), &len);
    if (st != qorStatusOk) {
        if (st != qorStatusBadLzoStream) std::abort();
        return 0;
    }
    if (len > capacity) std::abort();
    std::vector<uint8_t> again(len);
    uint32_t len2 = 0;
    if (qorsDecodeLZO_8u(src.empty() ? &dummy : src.data(), static_cast<uint32_t>(src.size()),
                         again.empty() ? &dummy : again.data(), &len2) != qorStatusOk)
        std::abort();
    if (len2 != len || (len && std::memcmp(again.data(), dst.get(), len) != 0)) std::abort();
    return 0;
}
