// What the tests' reference matchers share: the symbols of RFC 1951 lengths and
// distances, derived by counting through the ranges rather than from the
// library's tables, and the library's four-byte hash. The hash's given first
// table entries are checked on their own; for the rest the tests learn the
// tables by observing where qorsDeflateUpdateHash_8u enters a position (the hash
// is an xor of one value per byte, so 1024 observations give all of it).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qorzp.h"
#include "support/test_data.h"

namespace qorzp::test {

// Text, then runs, then binary-like records: every kind of match in one buffer.
inline std::vector<uint8_t> mixedData(size_t n, uint64_t seed) {
    std::vector<uint8_t> d = textLike(n / 2, seed);
    const auto r = runs(n / 4, seed + 1);
    const auto b = binaryLike(n / 4, seed + 2);
    d.insert(d.end(), r.begin(), r.end());
    d.insert(d.end(), b.begin(), b.end());
    return d;
}

inline int lengthSymbol(int length) {
    static const int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    int code = 0;
    while (code < 28 && base[code + 1] <= length) ++code;
    return 257 + code;
}

inline int distanceSymbol(int distance) {
    int code = 0, base = 1;
    while (true) {
        const int extra = code < 4 ? 0 : code / 2 - 1;
        if (distance < base + (1 << extra)) return code;
        base += 1 << extra;
        ++code;
    }
}

inline uint32_t libraryHash4(const uint8_t* p, int32_t headCount) {
    std::vector<int32_t> heads(static_cast<size_t>(headCount), -1), chain(256);
    qorsDeflateUpdateHash_8u(p, 7, 4, heads.data(), headCount, chain.data(), 256, 1);
    for (size_t h = 0; h < heads.size(); ++h)
        if (heads[h] == 7) return static_cast<uint32_t>(h);
    ADD_FAILURE() << "position not entered";
    return 0;
}

inline uint32_t learnedHash4(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, int32_t headCount) {
    struct Learned {
        uint32_t base, x[4][256];
        Learned() {
            const uint8_t zero[4] = {};
            base = libraryHash4(zero, 65536);
            for (int k = 0; k < 4; ++k)
                for (int v = 0; v < 256; ++v) {
                    uint8_t bytes[4] = {};
                    bytes[k] = static_cast<uint8_t>(v);
                    x[k][v] = libraryHash4(bytes, 65536) ^ base;
                }
        }
    };
    static const Learned learned;
    const uint32_t h = learned.base ^ learned.x[0][b0] ^ learned.x[1][b1] ^ learned.x[2][b2] ^ learned.x[3][b3];
    return h & static_cast<uint32_t>(headCount - 1);
}

}  // namespace qorzp::test
