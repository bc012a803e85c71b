// The four checksums through the public interface: the standard check values,
// running values split across calls, the status rules, and agreement with
// zlib (CRC-32, Adler-32) and a bitwise reference (CRC-32C, bzip2 CRC) on real
// and random data at every alignment.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "qorzp.h"
#include "support/test_data.h"

namespace {

using qorzp::test::Rng;

// Works on the raw register, with no inversion before or after, so the caller passes in all ones
// to start and gets the value still uninverted. The low bit leaves first, which goes with the
// bit-reversed form of the polynomial.
uint32_t bitwiseCrc32c(uint32_t reg, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        reg ^= p[i];
        for (int b = 0; b < 8; ++b) reg = (reg >> 1) ^ ((reg & 1) ? 0x82F63B78u : 0);
    }
    return reg;
}

// The register is shifted left, with each byte entering at the top. The inversions on entry and
// return cancel between calls, so a returned value can be passed back in to continue, and 0 starts
// the register at all ones.
uint32_t bitwiseCrc32Bz2(uint32_t crc, const uint8_t* p, size_t n) {
    uint32_t reg = ~crc;
    for (size_t i = 0; i < n; ++i) {
        reg ^= static_cast<uint32_t>(p[i]) << 24;
        for (int b = 0; b < 8; ++b) reg = (reg << 1) ^ ((reg & 0x80000000u) ? 0x04C11DB7u : 0);
    }
    return ~reg;
}

// crc32c holds the raw register, not inverted at the end; the other three are finished values.
struct Expected {
    uint32_t adler, crc32, crc32c, bz2;
};

Expected reference(const uint8_t* p, size_t n) {
    return {static_cast<uint32_t>(adler32_z(1, p, n)), static_cast<uint32_t>(crc32_z(0, p, n)),
            bitwiseCrc32c(0xFFFFFFFFu, p, n), bitwiseCrc32Bz2(0, p, n)};
}

// Folds [p, p + n) in pieces drawn from rng through all four exports.
Expected ours(const uint8_t* p, size_t n, Rng* rng) {
    // The start values are 1 for Adler-32, 0 for CRC-32 and the bzip2 CRC, and all ones for
    // CRC-32C. An empty range makes no call at all, which fits the CRC functions' refusal of
    // length zero.
    Expected e{1, 0, 0xFFFFFFFFu, 0};
    size_t done = 0;
    while (done < n) {
        const size_t piece = rng ? std::min<size_t>(n - done, rng->piece(70000)) : n - done;
        const int32_t len = static_cast<int32_t>(piece);
        EXPECT_EQ(qorsAdler32_8u(p + done, len, &e.adler), qorStatusOk);
        EXPECT_EQ(qorsCRC32_8u(p + done, len, &e.crc32), qorStatusOk);
        EXPECT_EQ(qorsCRC32C_8u(p + done, len, &e.crc32c), qorStatusOk);
        EXPECT_EQ(qorsCRC32_BZ2_8u(p + done, len, &e.bz2), qorStatusOk);
        done += piece;
    }
    return e;
}

void expectSame(const Expected& got, const Expected& want, const std::string& what) {
    EXPECT_EQ(got.adler, want.adler) << "Adler-32 " << what;
    EXPECT_EQ(got.crc32, want.crc32) << "CRC-32 " << what;
    EXPECT_EQ(got.crc32c, want.crc32c) << "CRC-32C " << what;
    EXPECT_EQ(got.bz2, want.bz2) << "bzip2 CRC " << what;
}

const uint8_t kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

}  // namespace

TEST(Checksums, CheckValuesOfTheNineDigitsInOneCallAndSplit) {
    // The low half of the Adler-32 value can be checked by hand: the nine character codes sum to
    // 477, plus the start value 1 is 478, or 0x01DE. The CRC-32C value is the raw register, and
    // its complement is the customary check value tested next.
    const Expected want{0x091E01DEu, 0xCBF43926u, 0x1CF96D7Cu, 0xFC891918u};
    expectSame(ours(kDigits, 9, nullptr), want, "one call");
    EXPECT_EQ(~ours(kDigits, 9, nullptr).crc32c, 0xE3069283u);

    Expected split{1, 0, 0xFFFFFFFFu, 0};
    for (auto [offset, len] : {std::pair{0, 5}, std::pair{5, 4}}) {
        qorsAdler32_8u(kDigits + offset, len, &split.adler);
        qorsCRC32_8u(kDigits + offset, len, &split.crc32);
        qorsCRC32C_8u(kDigits + offset, len, &split.crc32c);
        qorsCRC32_BZ2_8u(kDigits + offset, len, &split.bz2);
    }
    expectSame(split, want, "five then four digits");
}

TEST(Checksums, AgreeWithReferencesOnTheCorpusInRandomPieces) {
    Rng rng(2024);
    for (const auto& sample : qorzp::test::corpus()) {
        const Expected want = reference(sample.bytes.data(), sample.bytes.size());
        expectSame(ours(sample.bytes.data(), sample.bytes.size(), nullptr), want, sample.name + " whole");
        expectSame(ours(sample.bytes.data(), sample.bytes.size(), &rng), want, sample.name + " pieces");
    }
}

TEST(Checksums, AgreeWithReferencesAtEveryLengthAndAlignment) {
    // Lengths around every threshold and block size; every start offset mod 16.
    const std::vector<uint8_t> data = qorzp::test::randomBytes(70000, 5);
    std::vector<uint8_t> allFF(20000, 0xFF);  // worst case for the deferred Adler-32 reduction
    Rng rng(7);
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 80; ++n) lengths.push_back(n);
    // 5552 is the number of bytes zlib sums before it must reduce to keep 32-bit totals from
    // overflowing; 11072 is twice 5536, and 11087 adds 15 more bytes.
    for (size_t n : {5535, 5536, 5537, 5551, 5552, 5553, 11072, 11087, 16000, 65536, 69000}) lengths.push_back(n);
    for (int i = 0; i < 40; ++i) lengths.push_back(rng.range(1, 60000));
    for (size_t n : lengths) {
        for (size_t offset = 0; offset < 16; ++offset) {
            if (offset + n > data.size()) continue;
            expectSame(ours(data.data() + offset, n, nullptr), reference(data.data() + offset, n),
                       "len " + std::to_string(n) + " offset " + std::to_string(offset));
        }
    }
    for (size_t offset = 0; offset < 16; ++offset) {
        const size_t n = allFF.size() - offset;
        expectSame(ours(allFF.data() + offset, n, nullptr), reference(allFF.data() + offset, n), "all 0xFF");
    }
}

TEST(Checksums, AdlerRunningValueIsReducedAndNullSourceRestarts) {
    // A null source is a request to restart, not an error: the value becomes 1 whatever it was,
    // and the length of 100 has no effect.
    uint32_t value = 0xDEADBEEFu;
    EXPECT_EQ(qorsAdler32_8u(nullptr, 100, &value), qorStatusOk);
    EXPECT_EQ(value, 1u);

    // No length check: zero or negative lengths fold in nothing but still reduce.
    for (int32_t len : {0, -1, -100000}) {
        // Both halves, 0x1234 and 0x5678, are below 65521, so reduction changes nothing. In the
        // second value each half is 65535, which becomes 14, giving 0x000E000E.
        value = 0x12345678u;
        EXPECT_EQ(qorsAdler32_8u(kDigits, len, &value), qorStatusOk);
        EXPECT_EQ(value, 0x12345678u) << "valid running value must come back unchanged";
        value = 0xFFFFFFFFu;
        EXPECT_EQ(qorsAdler32_8u(kDigits, len, &value), qorStatusOk);
        EXPECT_EQ(value, (0xFFFFu % 65521u) << 16 | (0xFFFFu % 65521u));
    }
    // An unreduced start value is reduced before the bytes are added.
    for (size_t n : {size_t{9}, size_t{5000}}) {
        std::vector<uint8_t> bytes = qorzp::test::randomBytes(n, n);
        // The halves 65525 and 65528 reduce to 4 and 7, so zlib is started from 0x00040007 for the
        // comparison.
        value = 0xFFF5FFF8u;
        qorsAdler32_8u(bytes.data(), static_cast<int32_t>(n), &value);
        EXPECT_EQ(value, static_cast<uint32_t>(adler32_z((0xFFF5u % 65521u) << 16 | (0xFFF8u % 65521u), bytes.data(), n)));
    }
    EXPECT_EQ(qorsAdler32_8u(kDigits, 9, nullptr), qorStatusNullPtr);
}

TEST(Checksums, CrcsRejectNullsAndEmptyLengthsLeavingTheValueAlone) {
    using Fn = QorStatus (*)(const uint8_t*, int32_t, uint32_t*);
    for (Fn fn : {Fn{qorsCRC32_8u}, Fn{qorsCRC32C_8u}, Fn{qorsCRC32_BZ2_8u}}) {
        uint32_t value = 0xA5A5A5A5u;
        EXPECT_EQ(fn(nullptr, 9, &value), qorStatusNullPtr);
        EXPECT_EQ(fn(kDigits, 9, nullptr), qorStatusNullPtr);
        EXPECT_EQ(fn(nullptr, 0, &value), qorStatusNullPtr) << "pointers are checked before sizes";
        EXPECT_EQ(fn(kDigits, 0, &value), qorStatusBadSize);
        EXPECT_EQ(fn(kDigits, -7, &value), qorStatusBadSize);
        // One check after the five refused calls covers them all, since nothing resets the value
        // in between.
        EXPECT_EQ(value, 0xA5A5A5A5u);
    }
}
