// Forward and inverse Burrows-Wheeler transform through the public header.
//
// The forward transform is checked against a plain sort of all rotations on
// small and tricky blocks, and against the library's own prefix-doubling mode on
// the corpus; the last column must match exactly (identical rotations have
// identical preceding bytes), while the primary index may name any row holding a
// rotation identical to the block, so it is checked by inverting. Every call runs
// in a buffer of exactly the reported size, at every alignment offset, with a
// guard behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "qorzp.h"
#include "support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Transform {
    Bytes last;
    int32_t index = -1;
};

// The definition: sort all rotations, take the byte before each.
Transform naiveTransform(const Bytes& t) {
    const size_t n = t.size();
    std::vector<uint32_t> rows(n);
    std::iota(rows.begin(), rows.end(), 0u);
    std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
        for (size_t d = 0; d < n; ++d) {
            const uint8_t x = t[(a + d) % n], y = t[(b + d) % n];
            if (x != y) return x < y;
        }
        return false;
    });
    Transform r;
    r.last.resize(n);
    for (size_t k = 0; k < n; ++k) {
        r.last[k] = t[(rows[k] + n - 1) % n];
        if (rows[k] == 0) r.index = static_cast<int32_t>(k);
    }
    return r;
}

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

// A buffer of `size` bytes starting `offset` bytes into its allocation, followed
// by guard bytes that must survive the call.
class SizedBuffer {
public:
    SizedBuffer(size_t size, size_t offset) : storage_(offset + size + kGuardBytes, kGuard), offset_(offset), size_(size) {}
    uint8_t* data() { return storage_.data() + offset_; }
    bool guardIntact() const {
        return std::all_of(storage_.begin() + offset_ + size_, storage_.end(), [](uint8_t b) { return b == kGuard; });
    }

private:
    Bytes storage_;
    size_t offset_, size_;
};

Bytes inverse(const Bytes& last, int32_t index) {
    uint32_t size = 0;
    EXPECT_EQ(qorsBWTInvGetSize_8u(static_cast<int32_t>(last.size()), &size), qorStatusOk);
    Bytes buffer(size), out(last.size());
    EXPECT_EQ(qorsBWTInv_8u(last.data(), out.data(), static_cast<int32_t>(last.size()), index, buffer.data()),
              qorStatusOk);
    return out;
}

// One forward call in a buffer of exactly the reported size. mode < 0 is the
// standard entry point.
QorStatus forward(const Bytes& t, int mode, Transform* r, size_t offset = 0) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    uint32_t size = 0;
    if (mode < 0)
        EXPECT_EQ(qorsBWTFwdGetSize_8u(static_cast<int32_t>(n), &size), qorStatusOk);
    else
        EXPECT_EQ(qorsBWTFwdGetBufSize_SelectSort_8u(n, &size, static_cast<uint32_t>(mode)), qorStatusOk);
    SizedBuffer buffer(size, offset);
    r->last.assign(n, 0);
    r->index = -1;
    const QorStatus status =
        mode < 0 ? qorsBWTFwd_8u(t.data(), r->last.data(), static_cast<int32_t>(n), &r->index, buffer.data())
                 : qorsBWTFwd_SelectSort_8u(t.data(), r->last.data(), n, &r->index, buffer.data(),
                                            static_cast<uint32_t>(mode));
    EXPECT_TRUE(buffer.guardIntact()) << "work buffer overrun, n=" << n << " mode=" << mode << " offset=" << offset;
    return status;
}

const int kModes[] = {-1, 0, 1, 2, 3};

// Every entry point gives the exact last column, and its index restores the block.
void expectExact(const Bytes& t, const Transform& expected, const std::string& what, size_t offset = 0) {
    for (int mode : kModes) {
        Transform r;
        const QorStatus status = forward(t, mode, &r, offset);
        if (mode == 0 && status == qorStatusSortLimitReached && t.size() >= 100) {
            // Periodic blocks may use up the limit; then nothing is written.
            ASSERT_EQ(r.last, Bytes(t.size(), 0)) << what;
            ASSERT_EQ(r.index, -1) << what;
            continue;
        }
        ASSERT_EQ(status, qorStatusOk) << what << " mode " << mode;
        ASSERT_EQ(r.last, expected.last) << what << " mode " << mode;
        ASSERT_GE(r.index, 0) << what;
        ASSERT_LT(r.index, static_cast<int32_t>(t.size())) << what;
        ASSERT_EQ(inverse(r.last, r.index), t) << what << " mode " << mode << " index " << r.index;
    }
}

Bytes fromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes repeated(const std::string& unit, size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(unit[i % unit.size()]);
    return b;
}

TEST(BwtForward, MatchesRotationSortOnSmallAndTrickyBlocks) {
    std::vector<std::pair<std::string, Bytes>> cases = {
        {"one byte", {42}},
        {"two bytes", {2, 1}},
        {"banana-like", fromString("banana")},
        {"mississippi", fromString("mississippi")},
    };
    for (size_t n : {2, 5, 99, 100, 101, 300, 1000})
        for (const char* unit : {"ab", "abc", "aab", "abcab", "\xff\x00", "zyx"})
            cases.push_back({"periodic " + std::string(unit) + " " + std::to_string(n), repeated(unit, n)});
    for (size_t n : {1, 2, 3, 7, 99, 100, 257, 1000}) cases.push_back({"one value " + std::to_string(n), Bytes(n, 7)});
    // Runs that force deep induced chains: long equal stretches, then a break.
    for (size_t n : {98, 99, 100, 101, 500}) {
        Bytes b(n, 'a');
        b[n / 2] = 'b';
        cases.push_back({"one break " + std::to_string(n), b});
        Bytes c(n, 0xFF);
        c[n - 1] = 0;
        cases.push_back({"descending end " + std::to_string(n), c});
    }
    qorzp::test::Rng rng(0xB37);
    for (int i = 0; i < 300; ++i) {
        const size_t n = static_cast<size_t>(rng.range(1, i < 200 ? 140 : 3000));
        const int alphabet = std::vector<int>{2, 3, 4, 16, 256}[rng.range(0, 4)];
        Bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(rng.range(0, alphabet - 1) * (256 / alphabet));
        cases.push_back({"random " + std::to_string(i) + " n=" + std::to_string(n), b});
    }
    for (const auto& [name, block] : cases) expectExact(block, naiveTransform(block), name);
}

TEST(BwtForward, WorkedExample) {
    Transform r;
    ASSERT_EQ(forward(fromString("banana"), -1, &r), qorStatusOk);
    EXPECT_EQ(r.last, fromString("nnbaaa"));
    EXPECT_EQ(r.index, 3);
}

TEST(BwtForward, SmallAndLargePathsAgreeAcrossTheBoundary) {
    // The same text cut at 99 bytes (all rotations range-sorted) and at 100 bytes
    // (bucket strategy).
    const Bytes text = qorzp::test::textLike(200, 5);
    for (size_t n : {99, 100}) {
        const Bytes block(text.begin(), text.begin() + n);
        expectExact(block, naiveTransform(block), "text " + std::to_string(n));
    }
}

TEST(BwtForward, StaysWithinTheReportedBufferAtEveryAlignment) {
    const Bytes text = qorzp::test::textLike(3000, 9);
    for (size_t n : {1, 2, 3, 4, 50, 99, 100, 3000}) {
        const Bytes block(text.begin(), text.begin() + n);
        const Transform expected = naiveTransform(block);
        for (size_t offset = 0; offset < 64; offset += (n < 100 ? 1 : 7))
            expectExact(block, expected, "n=" + std::to_string(n), offset);
    }
}

TEST(BwtForward, OneByteValueGivesTheBlockItself) {
    for (size_t n : {1, 99, 100, 5000}) {
        const Bytes block(n, 0x61);
        for (int mode : kModes) {
            Transform r;
            ASSERT_EQ(forward(block, mode, &r), qorStatusOk);
            EXPECT_EQ(r.last, block);
            EXPECT_EQ(r.index, 0) << "n=" << n << " mode " << mode;
        }
    }
}

TEST(BwtForward, RepetitiveBlockExhaustsTheWorkLimit) {
    // (ab)^5000 c: the 5,000 rotations starting with "ab" share long prefixes.
    // Prefix doubling (mode 2) never looks at the limit; it is the reference.
    Bytes block = repeated("ab", 10000);
    block.push_back('c');
    Transform expected;
    ASSERT_EQ(forward(block, 2, &expected), qorStatusOk);
    ASSERT_EQ(inverse(expected.last, expected.index), block);
    for (int mode : {-1, 1, 3}) {
        Transform r;
        ASSERT_EQ(forward(block, mode, &r), qorStatusOk) << "mode " << mode;
        EXPECT_EQ(r.last, expected.last) << "mode " << mode;
        EXPECT_EQ(r.index, expected.index) << "mode " << mode;
    }
    Transform r;
    r.last.assign(block.size(), 0x33);
    uint32_t size = 0;
    ASSERT_EQ(qorsBWTFwdGetBufSize_SelectSort_8u(static_cast<uint32_t>(block.size()), &size, 0), qorStatusOk);
    Bytes buffer(size);
    int32_t index = -77;
    EXPECT_EQ(qorsBWTFwd_SelectSort_8u(block.data(), r.last.data(), static_cast<uint32_t>(block.size()), &index,
                                       buffer.data(), 0),
              qorStatusSortLimitReached);
    EXPECT_EQ(index, -77);
    EXPECT_EQ(r.last, Bytes(block.size(), 0x33)) << "output written despite the warning";
}

TEST(BwtForward, RepeatedTextWithSparseChangesMatchesRotationSort) {
    // A stretch of text repeated, a few bytes changed in each copy: shared
    // prefixes run for hundreds of bytes, groups of rotations split slowly, and
    // the limited modes fall back to prefix doubling.
    const Bytes text = qorzp::test::textLike(300, 21);
    qorzp::test::Rng rng(0x5EED);
    for (int changes : {0, 1, 3}) {
        Bytes unit = text, block;
        for (int copy = 0; copy < 20; ++copy) {
            for (int k = 0; k < changes; ++k)
                unit[static_cast<size_t>(rng.range(0, 299))] = static_cast<uint8_t>(rng.range(0, 255));
            block.insert(block.end(), unit.begin(), unit.end());
        }
        expectExact(block, naiveTransform(block), "changes per copy " + std::to_string(changes));
    }
}

TEST(BwtForward, LargeRepeatedTextAgreesAcrossModesAndInverts) {
    // Large enough for the prefix-doubling sorter's byte-pair distribution and
    // its second cut into pieces; the unlimited bucket strategy is the
    // reference, and the standard entry point falls back to prefix doubling.
    const Bytes text = qorzp::test::textLike(2000, 33);
    qorzp::test::Rng rng(0xD0B);
    Bytes unit = text, block;
    for (int copy = 0; copy < 80; ++copy) {
        for (int k = 0; k < 2; ++k)
            unit[static_cast<size_t>(rng.range(0, 1999))] = static_cast<uint8_t>(rng.range(0, 255));
        block.insert(block.end(), unit.begin(), unit.end());
    }
    Transform reference;
    ASSERT_EQ(forward(block, 1, &reference), qorStatusOk);
    ASSERT_EQ(inverse(reference.last, reference.index), block);
    for (int mode : {-1, 2, 3}) {
        Transform r;
        ASSERT_EQ(forward(block, mode, &r), qorStatusOk) << "mode " << mode;
        EXPECT_EQ(r.last, reference.last) << "mode " << mode;
        EXPECT_EQ(inverse(r.last, r.index), block) << "mode " << mode;
    }
}

TEST(BwtForward, CorpusAgreesWithPrefixDoublingAndInverts) {
    for (const auto& sample : qorzp::test::corpus()) {
        const Bytes block(sample.bytes.begin(),
                          sample.bytes.begin() + std::min<size_t>(sample.bytes.size(), 900000));
        if (block.empty()) continue;
        Transform reference;
        ASSERT_EQ(forward(block, 2, &reference), qorStatusOk);
        ASSERT_EQ(inverse(reference.last, reference.index), block) << sample.name;
        for (int mode : {-1, 0, 1, 3}) {
            Transform r;
            const QorStatus status = forward(block, mode, &r);
            if (mode == 0 && status == qorStatusSortLimitReached) continue;
            ASSERT_EQ(status, qorStatusOk) << sample.name << " mode " << mode;
            EXPECT_EQ(r.last, reference.last) << sample.name << " mode " << mode;
            EXPECT_EQ(inverse(r.last, r.index), block) << sample.name << " mode " << mode;
        }
    }
}

TEST(BwtForward, SizeQueries) {
    uint32_t size = 0;
    EXPECT_EQ(qorsBWTFwdGetSize_8u(100, &size), qorStatusOk);
    EXPECT_EQ(size, 525084u);
    EXPECT_EQ(qorsBWTFwdGetSize_8u(50000, &size), qorStatusOk);
    EXPECT_EQ(size, 900080u);
    EXPECT_EQ(qorsBWTFwdGetSize_8u(43700, &size), qorStatusOk);
    EXPECT_EQ(size, 6u * 43700 + 524484);
    EXPECT_EQ(qorsBWTFwdGetSize_8u(43701, &size), qorStatusOk);
    EXPECT_EQ(size, 18u * 43701 + 80);
    EXPECT_EQ(qorsBWTFwdGetSize_8u(0, &size), qorStatusBadSize);
    // The largest block whose buffer size does not wrap around in 32 bits.
    EXPECT_EQ(qorsBWTFwdGetSize_8u(119304642, &size), qorStatusOk);
    EXPECT_EQ(size, 18u * 119304642 + 80);
    EXPECT_EQ(qorsBWTFwdGetSize_8u(119304643, &size), qorStatusBadSize);
    EXPECT_EQ(qorsBWTFwdGetBufSize_SelectSort_8u(119304643, &size, 1), qorStatusBadSize);
    EXPECT_EQ(qorsBWTFwdGetBufSize_SelectSort_8u(0xFFFFFFFFu, &size, 2), qorStatusBadSize);
    EXPECT_EQ(qorsBWTFwdGetSize_8u(-5, nullptr), qorStatusNullPtr);

    const struct {
        uint32_t mode, expected;
    } modes[] = {{0, 6 * 1000 + 524484}, {1, 6 * 1000 + 524484}, {2, 18 * 1000 + 80}, {3, 6 * 1000 + 524484}};
    for (const auto& m : modes) {
        EXPECT_EQ(qorsBWTFwdGetBufSize_SelectSort_8u(1000, &size, m.mode), qorStatusOk);
        EXPECT_EQ(size, m.expected) << "mode " << m.mode;
    }
    EXPECT_EQ(qorsBWTFwdGetBufSize_SelectSort_8u(100000, &size, 3), qorStatusOk);
    EXPECT_EQ(size, 18u * 100000 + 80);
    size = 12345;
    EXPECT_EQ(qorsBWTFwdGetBufSize_SelectSort_8u(1000, &size, 7), qorStatusOk);
    EXPECT_EQ(size, 12345u);
    EXPECT_EQ(qorsBWTFwdGetBufSize_SelectSort_8u(0, &size, 0), qorStatusBadSize);
    EXPECT_EQ(qorsBWTFwdGetBufSize_SelectSort_8u(0, nullptr, 0), qorStatusNullPtr);
}

TEST(BwtForward, ArgumentChecksWriteNothing) {
    const Bytes block = qorzp::test::textLike(200, 3);
    Bytes dst(200, 0x11), buffer(2000000);
    int32_t index = -3;
    const uint8_t* src = block.data();
    EXPECT_EQ(qorsBWTFwd_8u(nullptr, dst.data(), 200, &index, buffer.data()), qorStatusNullPtr);
    EXPECT_EQ(qorsBWTFwd_8u(src, nullptr, 200, &index, buffer.data()), qorStatusNullPtr);
    EXPECT_EQ(qorsBWTFwd_8u(src, dst.data(), 0, nullptr, buffer.data()), qorStatusNullPtr);
    EXPECT_EQ(qorsBWTFwd_8u(src, dst.data(), 200, &index, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsBWTFwd_8u(src, dst.data(), 0, &index, buffer.data()), qorStatusBadSize);
    EXPECT_EQ(qorsBWTFwd_8u(src, dst.data(), -1, &index, buffer.data()), qorStatusBadSize);
    EXPECT_EQ(qorsBWTFwd_SelectSort_8u(nullptr, dst.data(), 200, &index, buffer.data(), 0), qorStatusNullPtr);
    EXPECT_EQ(qorsBWTFwd_SelectSort_8u(src, dst.data(), 200, &index, nullptr, 9), qorStatusNullPtr);
    EXPECT_EQ(qorsBWTFwd_SelectSort_8u(src, dst.data(), 0, &index, buffer.data(), 0), qorStatusBadSize);
    EXPECT_EQ(qorsBWTFwd_SelectSort_8u(src, dst.data(), 0x80000000u, &index, buffer.data(), 1), qorStatusBadSize);
    EXPECT_EQ(qorsBWTFwd_8u(src, dst.data(), 119304643, &index, buffer.data()), qorStatusBadSize);
    // An unknown mode is no error, but there is no output either.
    EXPECT_EQ(qorsBWTFwd_SelectSort_8u(src, dst.data(), 200, &index, buffer.data(), 4), qorStatusOk);
    EXPECT_EQ(index, -3);
    EXPECT_EQ(dst, Bytes(200, 0x11));
}

TEST(BwtInverse, WorkedExampleAndRepeatedByte) {
    EXPECT_EQ(inverse(fromString("nnbaaa"), 3), fromString("banana"));
    const Bytes same(300, 9);
    for (int32_t index : {0, 1, 150, 299}) EXPECT_EQ(inverse(same, index), same) << index;
}

TEST(BwtInverse, SingleByteLeavesTheBufferAlone) {
    const uint8_t src = 0x5A;
    uint8_t dst = 0, buffer[8];
    std::memset(buffer, kGuard, sizeof buffer);
    EXPECT_EQ(qorsBWTInv_8u(&src, &dst, 1, 0, buffer), qorStatusOk);
    EXPECT_EQ(dst, 0x5A);
    for (uint8_t b : buffer) EXPECT_EQ(b, kGuard);
}

TEST(BwtInverse, ArgumentChecks) {
    const Bytes src = fromString("nnbaaa");
    Bytes dst(6, 0x11), buffer(6 * 4 + 1024);
    uint32_t size = 0;
    EXPECT_EQ(qorsBWTInvGetSize_8u(900000, &size), qorStatusOk);
    EXPECT_EQ(size, 4u * 900000 + 1024);
    EXPECT_EQ(qorsBWTInvGetSize_8u(0, &size), qorStatusBadSize);
    EXPECT_EQ(qorsBWTInvGetSize_8u(1073741567, &size), qorStatusOk);
    EXPECT_EQ(size, 0xFFFFFFFCu);
    EXPECT_EQ(qorsBWTInvGetSize_8u(1073741568, &size), qorStatusBadSize);
    EXPECT_EQ(qorsBWTInvGetSize_8u(1, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsBWTInv_8u(nullptr, dst.data(), 6, 3, buffer.data()), qorStatusNullPtr);
    EXPECT_EQ(qorsBWTInv_8u(src.data(), nullptr, 6, 3, buffer.data()), qorStatusNullPtr);
    EXPECT_EQ(qorsBWTInv_8u(src.data(), dst.data(), 0, 9, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsBWTInv_8u(src.data(), dst.data(), 0, 0, buffer.data()), qorStatusBadSize);
    EXPECT_EQ(qorsBWTInv_8u(src.data(), dst.data(), 6, 6, buffer.data()), qorStatusBadSize);
    EXPECT_EQ(qorsBWTInv_8u(src.data(), dst.data(), 6, -1, buffer.data()), qorStatusBadSize);
    EXPECT_EQ(dst, Bytes(6, 0x11));
}

// The plain walk along the successor links, the result every path must give,
// also for columns whose links form several cycles (no transform writes those).
Bytes plainInverse(const Bytes& last, int32_t index) {
    const size_t n = last.size();
    std::vector<uint32_t> start(257, 0), successor(n);
    for (uint8_t b : last) ++start[b + 1];
    for (int c = 0; c < 256; ++c) start[c + 1] += start[c];
    for (size_t i = 0; i < n; ++i) successor[start[last[i]]++] = static_cast<uint32_t>(i);
    Bytes out(n);
    uint32_t r = static_cast<uint32_t>(index);
    for (size_t k = 0; k < n; ++k) {
        r = successor[r];
        out[k] = last[r];
    }
    return out;
}

// Large blocks are walked in pieces; sizes around the limits of that path, real
// transforms (one cycle) and random columns (several cycles, or one by chance).
TEST(BwtInverse, LargeBlocksMatchThePlainWalk) {
    for (size_t n : {size_t{65535}, size_t{65536}, size_t{300001}, size_t{1} << 21, (size_t{1} << 21) + 1}) {
        const Bytes text = qorzp::test::textLike(n, n);
        Transform r;
        ASSERT_EQ(forward(text, -1, &r), qorStatusOk);
        EXPECT_EQ(inverse(r.last, r.index), text) << n;
        const Bytes column = qorzp::test::randomBytes(n, n + 1);
        for (int32_t index : {0, static_cast<int32_t>(n / 3), static_cast<int32_t>(n - 1)})
            EXPECT_EQ(inverse(column, index), plainInverse(column, index)) << n << " " << index;
    }
    // One value only: every row leads to the next, a single cycle.
    const Bytes same(100000, 7);
    EXPECT_EQ(inverse(same, 5), same);
}

TEST(BwtInverse, UnalignedBufferOfExactSize) {
    const Bytes block = qorzp::test::textLike(5000, 21);
    Transform r;
    ASSERT_EQ(forward(block, -1, &r), qorStatusOk);
    for (size_t offset : {1, 2, 3}) {
        SizedBuffer buffer(4 * block.size() + 1024, offset);
        Bytes out(block.size());
        ASSERT_EQ(qorsBWTInv_8u(r.last.data(), out.data(), static_cast<int32_t>(block.size()), r.index,
                                buffer.data()),
                  qorStatusOk);
        EXPECT_EQ(out, block);
        EXPECT_TRUE(buffer.guardIntact());
    }
}

}  // namespace
