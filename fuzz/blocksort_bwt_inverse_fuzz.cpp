// The inverse block transform on any last column and any primary index: the
// first four bytes give the index (any 32-bit value), the rest is the column.
// Out-of-range indices must be refused with qorStatusBadSize; every other call
// succeeds, writing only its n output bytes and using only its exact-size buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qorzp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    int32_t index;
    std::memcpy(&index, data, 4);
    const std::vector<uint8_t> last(data + 4, data + size);
    const int32_t n = static_cast<int32_t>(last.size());
    // Mostly indices inside the block, sometimes just past its end or anything.
    const uint32_t raw = static_cast<uint32_t>(index);
    if ((raw >> 30) < 2)
        index = static_cast<int32_t>(raw % static_cast<uint32_t>(n));
    else if ((raw >> 30) == 2)
        index = n + static_cast<int32_t>(raw % 3);
    uint32_t bufferSize = 0;
    if (qorsBWTInvGetSize_8u(n, &bufferSize) != qorStatusOk) abort();
    std::vector<uint8_t> buffer(bufferSize), out(last.size());
    const QorStatus status = qorsBWTInv_8u(last.data(), out.data(), n, index, buffer.data());
    const bool inRange = index >= 0 && index < n;
    if (status != (inRange ? qorStatusOk : qorStatusBadSize)) abort();
    if (!inRange) return 0;
    // A column that is no transform walks a shorter cycle, but every output byte
    // still comes from the column.
    bool present[256] = {};
    for (uint8_t b : last) present[b] = true;
    for (uint8_t b : out)
        if (!present[b]) abort();
    return 0;
}
