// The range sorter's partition kernels against a plain statement of what one
// partition yields: keys below the pivot (the median of the first, middle and
// last key) in their order, then the equal ones in order, then the greater ones
// in reverse order. Every kernel this processor can run must give exactly that,
// for byte keys at every offset in the entry and for word keys, and write
// nothing outside the part and its spill area.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "blocksort/bwt_sort.h"

namespace bs = qorzp::blocksort;

namespace {

using Partition = void (*)(uint64_t*, int64_t, uint64_t*, uint32_t, uint32_t, int64_t*, int64_t*);

struct Kernel {
    const char* name;
    Partition partition;
    bool (*available)();
};

bool always() { return true; }
bool hasAvx2() { return __builtin_cpu_supports("avx2"); }

const Kernel kKernels[] = {
    {"plain", bs::partitionCachedPlain, always},
    {"avx2", bs::partitionCachedAvx2, hasAvx2},
};

struct Expected {
    std::vector<uint64_t> entries;
    int64_t less = 0, greater = 0;
};

Expected expectedPartition(const std::vector<uint64_t>& in, uint32_t shift, uint32_t mask) {
    const auto key = [&](uint64_t e) { return static_cast<uint32_t>(e >> shift) & mask; };
    uint32_t three[3] = {key(in.front()), key(in[(in.size() - 1) / 2]), key(in.back())};
    std::sort(three, three + 3);
    const uint32_t pivot = three[1];
    Expected r;
    std::vector<uint64_t> equal, greater;
    for (uint64_t e : in) {
        if (key(e) < pivot) r.entries.push_back(e);
        else if (key(e) == pivot) equal.push_back(e);
        else greater.push_back(e);
    }
    r.less = static_cast<int64_t>(r.entries.size());
    r.greater = static_cast<int64_t>(greater.size());
    r.entries.insert(r.entries.end(), equal.begin(), equal.end());
    r.entries.insert(r.entries.end(), greater.rbegin(), greater.rend());
    return r;
}

TEST(BwtKernels, PartitionMatchesThePlainStatement) {
    constexpr uint64_t kGuard = 0x5A5A5A5A5A5A5A5Aull;
    constexpr int64_t kMargin = 8;
    std::mt19937_64 rng(99);
    // Byte keys at each of the four offsets of a cached word, and the word.
    const struct {
        uint32_t shift, mask;
    } keyForms[] = {{56, 0xFF}, {48, 0xFF}, {40, 0xFF}, {32, 0xFF}, {32, 0xFFFFFFFF}};
    int cases = 0;
    for (const Kernel& k : kKernels) {
        if (!k.available()) {
            std::printf("skipping %s: not supported here\n", k.name);
            continue;
        }
        for (const auto& form : keyForms) {
            for (int64_t count : {1, 2, 3, 7, 8, 9, 12, 15, 16, 17, 31, 64, 100, 1000, 5003}) {
                // Few distinct keys (long equal stretches), a handful, and many.
                for (uint32_t values : {1u, 2u, 3u, 17u, 0u}) {
                    std::vector<uint64_t> in(static_cast<size_t>(count));
                    for (uint64_t& e : in) {
                        uint64_t word = rng();
                        if (values != 0) {
                            const uint64_t v = rng() % values;
                            const uint64_t fieldMask = uint64_t{form.mask} << form.shift;
                            word = (word & ~fieldMask) | ((v * 0x9E3779B1u) << form.shift & fieldMask);
                        }
                        e = word;
                    }
                    const Expected want = expectedPartition(in, form.shift, form.mask);
                    for (int64_t gap : {int64_t{0}, int64_t{5}}) {
                        // part at kMargin, its spill area gap entries after it.
                        const int64_t spillOffset = count + gap;
                        std::vector<uint64_t> area(static_cast<size_t>(kMargin + spillOffset + count + kMargin), kGuard);
                        std::copy(in.begin(), in.end(), area.begin() + kMargin);
                        uint64_t* part = area.data() + kMargin;
                        int64_t less = -1, greater = -1;
                        k.partition(part, count, part + spillOffset, form.shift, form.mask, &less, &greater);
                        ASSERT_EQ(less, want.less) << k.name << " count " << count;
                        ASSERT_EQ(greater, want.greater) << k.name << " count " << count;
                        ASSERT_TRUE(std::equal(want.entries.begin(), want.entries.end(), part))
                            << k.name << " count " << count << " values " << values << " shift " << form.shift;
                        for (int64_t i = 0; i < kMargin; ++i) {
                            ASSERT_EQ(area[static_cast<size_t>(i)], kGuard) << k.name;
                            ASSERT_EQ(area[area.size() - 1 - static_cast<size_t>(i)], kGuard) << k.name;
                        }
                        for (int64_t i = count; i < spillOffset; ++i) ASSERT_EQ(part[i], kGuard) << k.name;
                        ++cases;
                    }
                }
            }
        }
    }
    EXPECT_GT(cases, 0);
}

}  // namespace
