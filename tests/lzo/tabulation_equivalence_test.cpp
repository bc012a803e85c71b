// The tabulation-hash finder against its plain model: for every sample, starting
// table and capacity, the same status, length, written bytes and table contents,
// and nothing written past the capacity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lzo/lzo.h"
#include "lzo/tabulation_reference.h"
#include "qorzp.h"
#include "support/test_data.h"

namespace {

using namespace qorzp::test::lzo;
using qorzp::test::Rng;
using Bytes = std::vector<uint8_t>;
using Table = std::vector<uintptr_t>;

constexpr size_t kSlots = 16384;
constexpr size_t kGuard = 64;

struct Result {
    QorStatus status;
    Bytes written;  // the reported length's worth, then the guard bytes past the capacity
    Table table;
};

// A stretch of input; windows of one buffer keep old table pointers meaningful.
struct Input {
    const uint8_t* data;
    size_t size;
    Input(const Bytes& b) : data(b.data()), size(b.size()) {}
    Input(const uint8_t* d, size_t n) : data(d), size(n) {}
};

Result runLibrary(Input in, size_t capacity, const Table& start) {
    qorzp::lzo::EncoderRecord record;
    record.methodWord = qorzp::lzo::kMethodTabulation;
    std::memcpy(record.dictionary, start.data(), sizeof record.dictionary);
    Bytes out(capacity + kGuard, 0xEE);
    uint32_t len = static_cast<uint32_t>(capacity);
    const QorStatus st = qorsEncodeLZO_8u(in.data, static_cast<uint32_t>(in.size), out.data(), &len,
                                          reinterpret_cast<QorLzoState*>(&record));
    Result r{st, Bytes(out.begin(), out.begin() + len), Table(record.dictionary, record.dictionary + kSlots)};
    r.written.insert(r.written.end(), out.begin() + capacity, out.end());
    return r;
}

Result runReference(Input in, size_t capacity, const Table& start) {
    Table table = start;
    Bytes out(capacity + kGuard, 0xEE);
    uint32_t len = static_cast<uint32_t>(capacity);
    const QorStatus st =
        referenceEncodeTabulation(in.data, static_cast<uint32_t>(in.size), out.data(), &len, table.data());
    Result r{st, Bytes(out.begin(), out.begin() + len), table};
    r.written.insert(r.written.end(), out.begin() + capacity, out.end());
    return r;
}

void expectSame(Input in, size_t capacity, const Table& start) {
    const Result want = runReference(in, capacity, start);
    const Result got = runLibrary(in, capacity, start);
    ASSERT_EQ(got.status, want.status) << "capacity " << capacity;
    ASSERT_EQ(got.written, want.written) << "capacity " << capacity;
    ASSERT_EQ(got.table, want.table) << "capacity " << capacity;
}

// Pointers at, around and outside the input (before it, at and after every
// position, past its end) mixed with plain garbage.
Table poisoned(const Bytes& in, Rng& rng) {
    Table t(kSlots);
    const uintptr_t base = reinterpret_cast<uintptr_t>(in.data());
    const int64_t n = static_cast<int64_t>(in.size());
    for (auto& slot : t)
        slot = rng.range(0, 3) == 0 ? static_cast<uintptr_t>(rng.engine()())
                                    : base + static_cast<uintptr_t>(rng.range(-70000, n + 70000));
    return t;
}

std::vector<qorzp::test::Sample> samples() {
    std::vector<qorzp::test::Sample> list = qorzp::test::corpus();
    for (auto& s : qorzp::test::generatedSamples(120000)) list.push_back(std::move(s));
    const Bytes text = qorzp::test::textLike(70000, 31);
    for (size_t n : {1u, 17u, 18u, 19u, 40u, 300u, 2100u, 49200u, 70000u})
        list.push_back({"text " + std::to_string(n), Bytes(text.begin(), text.begin() + n)});
    // Long matches of every form, near and far, between random stretches.
    Bytes mixed = qorzp::test::randomBytes(150000, 32);
    Rng rng(33);
    for (size_t at = 100; at + 3000 < mixed.size(); at += static_cast<size_t>(rng.range(200, 3000))) {
        const size_t len = static_cast<size_t>(rng.range(3, 1200));
        const size_t dist = static_cast<size_t>(rng.range(1, at < 52000 ? at : 52000));
        for (size_t i = 0; i < len; ++i) mixed[at + i] = mixed[at + i - dist];
    }
    list.push_back({"mixed", mixed});
    return list;
}

TEST(LzoTabulationFinder, MatchesThePlainModelFromACleanTable) {
    const Table clean(kSlots, 0);
    for (const auto& s : samples()) {
        SCOPED_TRACE(s.name);
        const Result roomy = runReference(s.bytes, s.bytes.size() * 2 + 64, clean);
        ASSERT_EQ(roomy.status, qorStatusOk);
        const size_t size = roomy.written.size() - kGuard;
        // Roomy (the unchecked path), the worst case and around it, the exact
        // size and just short of it, and a few short ones.
        const size_t n = s.bytes.size();
        for (size_t cap : {n * 2 + 64, n + n / 7 + 32, n + n / 7 + 31, n + 40, size + 1, size, size - 1, size - 3,
                           size / 2, size_t{5}, size_t{1}, size_t{0}})
            expectSame(s.bytes, cap, clean);
    }
}

TEST(LzoTabulationFinder, MatchesThePlainModelWithStaleTables) {
    Rng rng(34);
    for (const auto& s : samples()) {
        SCOPED_TRACE(s.name);
        const size_t n = s.bytes.size();
        for (int round = 0; round < 2; ++round) {
            const Table start = poisoned(s.bytes, rng);
            for (size_t cap : {n * 2 + 64, n / 2 + 10}) expectSame(s.bytes, cap, start);
        }
    }
}

// Calls on moving windows of one buffer, each starting from the table the
// previous call left, so that old pointers land inside the new input.
TEST(LzoTabulationFinder, MatchesThePlainModelAcrossCalls) {
    Bytes big = qorzp::test::textLike(200000, 35);
    Rng rng(36);
    Table table(kSlots, 0);
    for (int round = 0; round < 10; ++round) {
        const size_t start = static_cast<size_t>(rng.range(0, 60000));
        const size_t n = static_cast<size_t>(rng.range(1, 120000));
        for (int k = 0; k < 500; ++k) big[static_cast<size_t>(rng.range(0, big.size() - 1))] ^= 0x20;
        const Input window(big.data() + start, n);
        SCOPED_TRACE("round " + std::to_string(round));
        expectSame(window, n * 2 + 64, table);
        table = runReference(window, n * 2 + 64, table).table;
    }
}

}  // namespace
