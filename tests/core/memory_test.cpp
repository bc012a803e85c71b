/*
 * Checks the core copy and clear routines on buffers pre-filled with a marker byte, so a store
 * outside the requested range shows up as a changed marker. Both copy routines get the same input
 * and must leave identical buffers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/memory.h"
#include "support/test_data.h"

using qorzp::core::copyBytes;
using qorzp::core::copyBytesStreaming;
using qorzp::core::zeroFill;

TEST(ByteCopy, EveryPathCopiesExactlyAtAnyAlignment) {
    // The 100 spare bytes let the longest length, 600 KiB, still be read from offset 13.
    const std::vector<uint8_t> source = qorzp::test::randomBytes(600 * 1024 + 100, 11);
    for (int32_t len : {0, 1, 15, 16, 63, 64, 65, 1000, 512 * 1024, 600 * 1024}) {
        for (int offset : {0, 1, 7, 13}) {
            std::vector<uint8_t> a(len + 32, 0xEE), b(len + 32, 0xEE);
            EXPECT_EQ(copyBytes(source.data() + offset, a.data() + offset, len), a.data() + offset);
            EXPECT_EQ(copyBytesStreaming(source.data() + offset, b.data() + offset, len), b.data() + offset);
            EXPECT_TRUE(std::equal(a.begin() + offset, a.begin() + offset + len, source.begin() + offset));
            // Comparing whole buffers also covers the marker bytes before and after the copied
            // range.
            EXPECT_EQ(a, b) << len << " " << offset;
            EXPECT_EQ(a[offset + len], 0xEE) << "wrote past the end";
        }
    }
}

TEST(ByteCopy, NegativeLengthCopiesNothing) {
    uint8_t src[4] = {1, 2, 3, 4}, dst[4] = {};
    // The destination pointer still comes back unchanged.
    EXPECT_EQ(copyBytes(src, dst, -5), dst);
    EXPECT_EQ(dst[0], 0);
}

TEST(ZeroFill, ClearsExactlyTheGivenBytes) {
    std::vector<uint8_t> buf(100, 0xAB);
    zeroFill(buf.data() + 3, 90);
    for (size_t i = 0; i < buf.size(); ++i) EXPECT_EQ(buf[i], (i >= 3 && i < 93) ? 0 : 0xAB) << i;
}
