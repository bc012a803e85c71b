// The fast decoder against the plain rule-by-rule loop: on valid blocks, on
// blocks with bytes flipped, cut short or given too little output, in all three
// history configurations, both must give the same status, counts and bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "block_builder.h"
#include "lz4/decode.h"
#include "qorzp.h"
#include "support/test_data.h"

namespace {

using qorzp::lz4::decodeBlock;
using qorzp::lz4::DecodeResult;
using qorzp::lz4::History;
using Bytes = std::vector<uint8_t>;

struct Run {
    DecodeResult result;
    Bytes out;  // the produced bytes
};

Run run(bool fast, History h, const Bytes& block, int32_t capacity, const Bytes& dict) {
    // Output buffer with the dictionary in front for the in-place history.
    Bytes buffer(dict.size() + capacity + 64, 0x77);
    std::copy(dict.begin(), dict.end(), buffer.begin());
    uint8_t* out = buffer.data() + dict.size();
    const uint8_t* d = h == History::InPlace ? buffer.data() : dict.data();
    Run r{decodeBlock(h, fast, block.data(), static_cast<int32_t>(block.size()), out, capacity, d,
                      static_cast<int32_t>(dict.size())),
          {}};
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[capacity + i], 0x77) << "write past the capacity";
    if (r.result.status >= 0) r.out.assign(out, out + r.result.produced);
    return r;
}

void expectSame(History h, const Bytes& block, int32_t capacity, const Bytes& dict, const std::string& what) {
    const Run slow = run(false, h, block, capacity, dict);
    const Run fast = run(true, h, block, capacity, dict);
    ASSERT_EQ(fast.result.status, slow.result.status) << what;
    if (slow.result.status < 0) return;
    ASSERT_EQ(fast.result.consumed, slow.result.consumed) << what;
    ASSERT_EQ(fast.result.produced, slow.result.produced) << what;
    ASSERT_TRUE(fast.out == slow.out) << what;
}

Bytes encode(const Bytes& src) {
    uint8_t table[16384];
    Bytes block(src.size() + src.size() / 255 + 16);
    int32_t n = 0;
    qorsEncodeLZ4_8u(src.data(), static_cast<int32_t>(src.size()), block.data(), &n, table);
    block.resize(n);
    return block;
}

}  // namespace

TEST(Lz4FastDecoder, SameResultsAsThePlainLoop) {
    qorzp::test::Rng rng(2024);
    const History histories[] = {History::None, History::InPlace, History::Separate};
    std::vector<Bytes> inputs;
    for (auto& s : qorzp::test::generatedSamples(20000)) inputs.push_back(std::move(s.bytes));
    inputs.push_back(qorzp::test::runs(5000, 8));
    for (const Bytes& src : inputs) {
        const Bytes block = encode(src);
        const Bytes dict = qorzp::test::textLike(3000, rng.range(0, 1000));
        const int32_t size = static_cast<int32_t>(src.size());
        for (History h : histories) {
            const std::string base = "history " + std::to_string(static_cast<int>(h));
            // Capacities around the decoded size and well below it.
            for (int32_t capacity : {size, size + 1, size + 7, size + 8, size + 100, size - 1, size / 2, 70, 5})
                expectSame(h, block, capacity, dict, base + " capacity " + std::to_string(capacity));
            // Cut inputs.
            for (int i = 0; i < 40; ++i) {
                const Bytes cut(block.begin(), block.begin() + rng.range(1, static_cast<int64_t>(block.size())));
                expectSame(h, cut, size, dict, base + " cut");
            }
            // Damaged inputs: a few bytes replaced, so lengths and offsets go
            // wild, with ample and with tight output space.
            for (int i = 0; i < 150; ++i) {
                Bytes bad = block;
                for (int k = rng.range(1, 4); k > 0; --k)
                    bad[rng.range(0, static_cast<int64_t>(bad.size()) - 1)] = static_cast<uint8_t>(rng.range(0, 255));
                expectSame(h, bad, static_cast<int32_t>(rng.range(1, size + 200)), dict, base + " damaged");
            }
        }
    }
}

// Past the first 64 KiB of output every offset reaches back far enough and the
// fast decoder stops checking them, but for offset 0; blocks cut or damaged
// there, or with an offset set to 0 there, must still come out as the plain
// loop gives them.
TEST(Lz4FastDecoder, SameResultsPastTheFirst64KiB) {
    qorzp::test::Rng rng(77);
    Bytes src = qorzp::test::textLike(150000, 5);
    const Bytes tail = qorzp::test::runs(30000, 6);
    src.insert(src.end(), tail.begin(), tail.end());
    const Bytes block = encode(src);
    const Bytes dict = qorzp::test::textLike(3000, 7);
    const int32_t size = static_cast<int32_t>(src.size());
    std::vector<size_t> late;  // offsets of matches that start past 64 KiB of output
    for (const auto& m : qorzp::test::matchesOf(block).matches)
        if (m.outPos > 70000) late.push_back(m.offsetAt);
    ASSERT_GT(late.size(), 100u);
    const auto lateByte = [&] { return late[rng.range(0, static_cast<int64_t>(late.size()) - 1)]; };
    for (History h : {History::None, History::InPlace, History::Separate}) {
        const std::string base = "history " + std::to_string(static_cast<int>(h));
        for (int32_t capacity : {size, size - 1, size - 1000, 70000})
            expectSame(h, block, capacity, dict, base + " capacity " + std::to_string(capacity));
        for (int i = 0; i < 10; ++i) {
            const Bytes cut(block.begin(), block.begin() + lateByte() + rng.range(0, 3));
            expectSame(h, cut, size, dict, base + " cut");
        }
        for (int i = 0; i < 30; ++i) {
            Bytes bad = block;
            const size_t at = lateByte() + rng.range(0, 3);
            bad[at] = static_cast<uint8_t>(rng.range(0, 255));
            expectSame(h, bad, size, dict, base + " damaged");
            const size_t offset = lateByte();
            bad[offset] = bad[offset + 1] = 0;
            expectSame(h, bad, size, dict, base + " offset 0");
        }
    }
}
