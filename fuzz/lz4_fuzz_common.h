// Shared checks of the LZ4 decoder fuzz targets: a status from the documented
// set, counts inside the buffers, and the fast decoder agreeing with the plain
// loop on status, counts and bytes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lz4/decode.h"
#include "qorzp.h"

namespace lz4fuzz {

inline void check(bool condition) {
    if (!condition) std::abort();
}

inline bool documented(QorStatus s) {
    return s == qorStatusOk || s == qorStatusSrcIncomplete || s == qorStatusDstFull || s == qorStatusBadData ||
           s == qorStatusBadSize;
}

// Runs both decoders on block into exactly-sized heap buffers (so any write
// past the capacity is caught) with history laid out as the configuration wants.
inline void compare(qorzp::lz4::History h, const uint8_t* block, int32_t blockLen, int32_t capacity,
                    const uint8_t* dict, int32_t dictSize) {
    std::vector<uint8_t> results[2];
    qorzp::lz4::DecodeResult r[2];
    for (int fast = 0; fast < 2; ++fast) {
        const size_t front = h == qorzp::lz4::History::InPlace ? static_cast<size_t>(dictSize) : 0;
        uint8_t* buffer = static_cast<uint8_t*>(std::malloc(front + capacity));
        if (front) std::memcpy(buffer, dict, front);
        std::memset(buffer + front, 0, capacity);
        r[fast] = qorzp::lz4::decodeBlock(h, fast != 0, block, blockLen, buffer + front, capacity,
                                          h == qorzp::lz4::History::InPlace ? buffer : dict, dictSize);
        check(documented(r[fast].status));
        if (r[fast].status >= 0) {
            check(r[fast].consumed >= 0 && r[fast].consumed <= blockLen);
            check(r[fast].produced >= 0 && r[fast].produced <= capacity);
            results[fast].assign(buffer + front, buffer + front + r[fast].produced);
        }
        std::free(buffer);
    }
    check(r[0].status == r[1].status);
    if (r[0].status >= 0) {
        check(r[0].consumed == r[1].consumed);
        check(r[0].produced == r[1].produced);
        check(results[0] == results[1]);
    }
}

}  // namespace lz4fuzz
