// The table builder's fill kernels: every kernel this processor runs writes
// the same record, byte for byte, as the baseline for the same code lengths,
// over both layouts, the incomplete codes the builder accepts and lengths it
// refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "inflate/huff_table.h"
#include "qorzp.h"
#include "support/test_data.h"

namespace {

using qorzp::inflate::TableKernel;
using qorzp::test::Rng;

// A complete code of `count` lengths of at most maxLength bits, made by
// splitting random leaves of a one-code tree, on shuffled symbols. Leaves that
// cannot be split any more are left as they are, so the code may have fewer
// codes than asked for.
std::vector<uint16_t> randomCode(Rng& rng, uint32_t symbols, uint32_t count, uint32_t maxLength) {
    std::vector<uint16_t> leaves{0};
    for (uint32_t tries = 0; leaves.size() < count && tries < 8 * count; ++tries) {
        const auto i = static_cast<size_t>(rng.range(0, static_cast<int64_t>(leaves.size()) - 1));
        if (leaves[i] >= maxLength) continue;
        ++leaves[i];
        leaves.push_back(leaves[i]);
    }
    std::vector<uint16_t> lengths(symbols, 0);
    for (size_t i = 0; i < leaves.size(); ++i) lengths[i] = leaves[i];
    std::shuffle(lengths.begin(), lengths.end(), rng.engine());
    return lengths;
}

QorStatus buildWith(TableKernel kernel, const std::vector<uint16_t>& lengths, uint32_t litCount, QorInflateState& st) {
    std::memset(&st, 0xA5, sizeof st);
    return qorzp::inflate::buildHuffTable(lengths.data(), litCount, static_cast<uint32_t>(lengths.size()) - litCount,
                                          &st, kernel);
}

TEST(InflateTableKernels, EveryKernelWritesTheBaselineRecord) {
    if (!qorzp::inflate::tableKernelSupported(TableKernel::Avx2)) GTEST_SKIP() << "no AVX2";
    Rng rng(0x7ab1e5);
    int kinds[4] = {};
    for (int round = 0; round < 20000; ++round) {
        const auto litCount = static_cast<uint32_t>(rng.range(257, 288));
        const auto distCount = static_cast<uint32_t>(rng.range(0, 30));
        // Short maxima give the compact layout, long ones the general layout.
        const auto litMax = static_cast<uint32_t>(rng.range(1, 15));
        const auto distMax = static_cast<uint32_t>(rng.range(1, 15));
        std::vector<uint16_t> lengths = randomCode(rng, litCount, static_cast<uint32_t>(rng.range(1, litCount)), litMax);
        std::vector<uint16_t> dist = distCount == 0 ? std::vector<uint16_t>{}
                                                    : randomCode(rng, distCount, static_cast<uint32_t>(rng.range(0, distCount)), distMax);
        lengths.insert(lengths.end(), dist.begin(), dist.end());
        if (rng.range(0, 1)) lengths[256] = std::max<uint16_t>(lengths[256], 1);  // often breaks completeness
        if (rng.range(0, 15) == 0) lengths[static_cast<size_t>(rng.range(0, static_cast<int64_t>(lengths.size()) - 1))] = 0;
        QorInflateState base, wide;
        const QorStatus b = buildWith(TableKernel::Baseline, lengths, litCount, base);
        const QorStatus w = buildWith(TableKernel::Avx2, lengths, litCount, wide);
        ASSERT_EQ(b, w) << "round " << round;
        ASSERT_EQ(std::memcmp(&base, &wide, sizeof base), 0) << "round " << round;
        ++kinds[b == qorStatusOk ? base.tableKind : 0];
    }
    // Both layouts and refusals all occurred.
    EXPECT_GT(kinds[0], 100);
    EXPECT_GT(kinds[1], 100);
    EXPECT_GT(kinds[2], 100);
}

}  // namespace
