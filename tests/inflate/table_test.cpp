// qorsInflateBuildHuffTable: the argument checks and completeness tests in
// their order, the choice of layout, and the entries themselves: compact
// entries, merged extra bits, links and sub-tables of long codes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qorzp.h"

namespace {

uint16_t u16At(const QorInflateState& st, size_t byteOffset) {
    uint16_t v;
    std::memcpy(&v, st.tables + byteOffset, 2);
    return v;
}

// General layout byte offsets.
constexpr size_t kLitSymbol = 0, kLitInfo = 1536, kDistValue = 3072, kDistInfo = 5632;

std::vector<uint16_t> withDistances(std::vector<uint16_t> lit, const std::vector<uint16_t>& dist) {
    lit.insert(lit.end(), dist.begin(), dist.end());
    return lit;
}

// Literal/length lengths: `count` symbols of a complete code made of the
// lengths 1, 2, ..., last-1, last, last (a chain), on symbols 0, 1, ... with
// symbol 256 taking the final code.
std::vector<uint16_t> chainCode(uint16_t last) {
    std::vector<uint16_t> l(257, 0);
    for (uint16_t i = 0; i < last; ++i) l[i] = static_cast<uint16_t>(i + 1);
    l[256] = last;
    return l;
}

TEST(InflateTables, ArgumentChecks) {
    QorInflateState st{};
    std::vector<uint16_t> lengths(288 + 31, 8);
    EXPECT_EQ(qorsInflateBuildHuffTable(nullptr, 288, 0, &st), qorStatusNullPtr);
    EXPECT_EQ(qorsInflateBuildHuffTable(lengths.data(), 289, 0, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsInflateBuildHuffTable(lengths.data(), 289, 0, &st), qorStatusBadSize);
    EXPECT_EQ(qorsInflateBuildHuffTable(lengths.data(), 288, 31, &st), qorStatusBadSize);
    // 288 codes of 8 bits are over-subscribed only past 256: the real fixed-like set is valid.
    std::vector<uint16_t> fixedLike(288);
    for (size_t s = 0; s < 288; ++s) fixedLike[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    EXPECT_EQ(qorsInflateBuildHuffTable(fixedLike.data(), 288, 0, &st), qorStatusOk);
}

TEST(InflateTables, UnusableCodesAreBadStreamAndLeaveTheRecord) {
    struct Case {
        const char* name;
        std::vector<uint16_t> lit, dist;
    };
    std::vector<uint16_t> over = chainCode(9);
    over[20] = 9;  // one code too many
    std::vector<uint16_t> incomplete = chainCode(9);
    incomplete[256] = 0;
    std::vector<uint16_t> tooLong = chainCode(15);
    tooLong[256] = 16;
    const Case cases[] = {
        {"no literal/length lengths", {}, {}},
        {"all zero", std::vector<uint16_t>(286, 0), {}},
        {"over-subscribed", over, {}},
        {"incomplete", incomplete, {}},
        {"two codes of length 1 plus more", {1, 1, 1}, {}},
        {"length above 15", tooLong, {}},
        {"distance over-subscribed", chainCode(5), {1, 1, 1}},
        {"distance incomplete", chainCode(5), {2, 2, 2}},
        {"single distance code of length 2", chainCode(5), {2}},
    };
    for (const auto& c : cases) {
        QorInflateState st{};
        std::memset(&st, 0xA5, sizeof st);
        QorInflateState before = st;
        const auto all = withDistances(c.lit, c.dist);
        EXPECT_EQ(qorsInflateBuildHuffTable(all.empty() ? nullptr : all.data(), static_cast<uint32_t>(c.lit.size()),
                                            static_cast<uint32_t>(c.dist.size()), &st),
                  all.empty() ? qorStatusNullPtr : qorStatusBadStream)
            << c.name;
        EXPECT_EQ(std::memcmp(&st, &before, sizeof st), 0) << c.name;
    }
    // litCount 0 with a valid pointer.
    QorInflateState st{};
    uint16_t one = 1;
    EXPECT_EQ(qorsInflateBuildHuffTable(&one, 0, 0, &st), qorStatusBadStream);
}

// Slots that no code covers (a one-code code of one bit, an empty distance
// code) read as zero in every array of either layout, whatever the record held
// before; the fill completes values along with their info, so these are the
// cases where nothing else writes them.
TEST(InflateTables, UncoveredSlotsAreZeroWhateverTheRecordHeld) {
    struct Case {
        const char* name;
        uint16_t litLongest;  // 1: the end-of-block code alone, of one bit
        std::vector<uint16_t> dist;
        uint32_t kind;
    };
    std::vector<uint16_t> longDist;
    for (uint16_t i = 1; i <= 12; ++i) longDist.push_back(i);
    longDist.push_back(12);
    const Case cases[] = {
        {"compact, one literal/length code, no distances", 1, {}, 2},
        {"compact, one distance code", 9, {1}, 2},
        {"general, one literal/length code", 1, longDist, 1},
        {"general, no distances", 13, {}, 1},
        {"general, one distance code", 13, {0, 0, 1}, 1},
    };
    for (const auto& c : cases) {
        auto lit = c.litLongest == 1 ? std::vector<uint16_t>(257, 0) : chainCode(c.litLongest);
        if (c.litLongest == 1) lit[256] = 1;
        QorInflateState st;
        std::memset(&st, 0xA5, sizeof st);
        const auto all = withDistances(lit, c.dist);
        ASSERT_EQ(qorsInflateBuildHuffTable(all.data(), static_cast<uint32_t>(lit.size()),
                                            static_cast<uint32_t>(c.dist.size()), &st),
                  qorStatusOk)
            << c.name;
        ASSERT_EQ(st.tableKind, c.kind) << c.name;
        // The uncovered slot: index 1 of a one-bit code, every index of an
        // empty one.
        const bool litOne = c.litLongest == 1, distOne = c.dist.size() == 1 || c.dist.size() == 3;
        if (c.kind == 2) {
            const size_t distInfo = 2u << st.litMaxLength, distBase = distInfo + 1024;
            if (litOne) {
                EXPECT_EQ(u16At(st, 2), 0) << c.name;
            }
            const size_t slot = distOne ? 1 : 0;
            EXPECT_EQ(st.tables[distInfo + slot], 0) << c.name;
            EXPECT_EQ(u16At(st, distBase + 2 * slot), 0) << c.name;
        } else {
            // Odd primary slots of a one-bit code, every slot of an empty one.
            for (size_t x = 1; x < 1024; x += 2) {
                if (litOne) {
                    EXPECT_EQ(st.tables[kLitSymbol + x], 0) << c.name << " " << x;
                    EXPECT_EQ(st.tables[kLitInfo + x], 0) << c.name << " " << x;
                }
                if (distOne || c.dist.empty()) {
                    EXPECT_EQ(u16At(st, kDistValue + 2 * x), 0) << c.name << " " << x;
                    EXPECT_EQ(st.tables[kDistInfo + x], 0) << c.name << " " << x;
                }
            }
        }
    }
}

TEST(InflateTables, LayoutFollowsTheLongestCodes) {
    struct Case {
        uint16_t litMax, distMax;
        uint32_t kind;
    } cases[] = {{11, 10, 2}, {12, 10, 1}, {11, 11, 1}, {1, 0, 2}, {15, 15, 1}};
    for (const auto& c : cases) {
        auto lit = c.litMax == 1 ? std::vector<uint16_t>(257, 0) : chainCode(c.litMax);
        if (c.litMax == 1) lit[256] = 1;
        std::vector<uint16_t> dist;
        if (c.distMax > 0) {
            for (uint16_t i = 0; i < c.distMax; ++i) dist.push_back(static_cast<uint16_t>(i + 1));
            dist.push_back(c.distMax);
        }
        QorInflateState st{};
        st.resumeState = 77;
        int marker = 0;
        st.window = reinterpret_cast<uint8_t*>(&marker);
        st.windowSize = 1234;
        const auto all = withDistances(lit, dist);
        ASSERT_EQ(qorsInflateBuildHuffTable(all.data(), static_cast<uint32_t>(lit.size()),
                                            static_cast<uint32_t>(dist.size()), &st),
                  qorStatusOk);
        EXPECT_EQ(st.tableKind, c.kind) << c.litMax << "/" << c.distMax;
        if (c.kind == 2) {
            EXPECT_EQ(st.litMaxLength, c.litMax);
            EXPECT_EQ(st.distMaxLength, c.distMax);
        }
        // Caller fields and resume fields are untouched.
        EXPECT_EQ(st.window, reinterpret_cast<uint8_t*>(&marker));
        EXPECT_EQ(st.windowSize, 1234u);
        EXPECT_EQ(st.resumeState, 77u);
    }
}

TEST(InflateTables, CompactEntries) {
    // Only symbol 256 with a 1-bit code: index 0 is end of block, index 1 unused.
    {
        std::vector<uint16_t> lit(257, 0);
        lit[256] = 1;
        QorInflateState st{};
        ASSERT_EQ(qorsInflateBuildHuffTable(lit.data(), 257, 0, &st), qorStatusOk);
        EXPECT_EQ(st.tableKind, 2u);
        EXPECT_EQ(u16At(st, 0), 0x00F1);
        EXPECT_EQ(u16At(st, 2), 0x0000);
        EXPECT_EQ(st.tables[4], 0);  // no distance code: the one distance slot is unused
    }
    // Without symbol 256 the compact layout is refused and the record is made unusable.
    {
        std::vector<uint16_t> lit(257, 0);
        lit[0] = 1;
        lit[1] = 2;
        lit[2] = 2;
        QorInflateState st{};
        EXPECT_EQ(qorsInflateBuildHuffTable(lit.data(), 257, 0, &st), qorStatusBadStream);
        uint8_t byte = 0, out[1];
        const uint8_t* src = &byte;
        uint8_t* dst = out;
        uint32_t srcLen = 1, bits = 0, count = 0, dstLen = 1, mode = 0;
        EXPECT_EQ(qorsInflate_8u(&src, &srcLen, &bits, &count, 0, &dst, &dstLen, 0, &mode, &st), qorStatusBadStream);
    }
    // Every length symbol with 5-bit codes (32 symbols: 256..287) and the given
    // entry values; 286 and 287 are invalid.
    {
        std::vector<uint16_t> lit(288, 0);
        for (int s = 256; s < 288; ++s) lit[s] = 5;
        const uint16_t lengthEntries[29] = {0x0080, 0x0180, 0x0280, 0x0380, 0x0480, 0x0580, 0x0680, 0x0780,
                                            0x0890, 0x0A90, 0x0C90, 0x0E90, 0x10A0, 0x14A0, 0x18A0, 0x1CA0,
                                            0x20B0, 0x28B0, 0x30B0, 0x38B0, 0x40C0, 0x50C0, 0x60C0, 0x70C0,
                                            0x80D0, 0xA0D0, 0xC0D0, 0xE0D0, 0xFF80};
        const std::vector<uint16_t> dist = {1, 2, 3, 4, 5, 5};
        const auto all = withDistances(lit, dist);
        QorInflateState st{};
        ASSERT_EQ(qorsInflateBuildHuffTable(all.data(), 288, 6, &st), qorStatusOk);
        ASSERT_EQ(st.tableKind, 2u);
        auto rev5 = [](uint32_t c) {
            uint32_t r = 0;
            for (int i = 0; i < 5; ++i) r |= ((c >> i) & 1u) << (4 - i);
            return r;
        };
        EXPECT_EQ(u16At(st, 2 * rev5(0)), 0x00F5);
        for (int s = 257; s <= 285; ++s) EXPECT_EQ(u16At(st, 2 * rev5(s - 256)), lengthEntries[s - 257] | 5) << s;
        EXPECT_EQ(u16At(st, 2 * rev5(30)), 0x0075);
        EXPECT_EQ(u16At(st, 2 * rev5(31)), 0x0075);
        // Distance 5 (code 11111, 5 bits, one extra bit, base 7): info 0x15.
        const size_t infoAt = 2 * 32, baseAt = infoAt + 1024;
        const uint32_t idx = rev5(0b11111);
        EXPECT_EQ(st.tables[infoAt + idx], 0x15);
        EXPECT_EQ(u16At(st, baseAt + 2 * idx), 7);
        // Distance 0 (code 0, 1 bit): every even index.
        EXPECT_EQ(st.tables[infoAt + 0], 0x01);
        EXPECT_EQ(st.tables[infoAt + 30], 0x01);
        EXPECT_EQ(u16At(st, baseAt + 2 * 30), 1);
    }
}

TEST(InflateTables, GeneralEntriesMergeExtraBitsAndLinkLongCodes) {
    // Literal/length: symbols 0..14 with lengths 1..15 and symbol 256 with 15:
    // the codes of length 11..15 share their first 10 bits (all ones), giving
    // one link at primary index 1023 to a 32-entry sub-table.
    auto lit = chainCode(15);
    // Distance: 11 codes of lengths 1..10, 11, 11: one 2-entry sub-table.
    std::vector<uint16_t> dist;
    for (uint16_t i = 1; i <= 10; ++i) dist.push_back(i);
    dist.push_back(11);
    dist.push_back(11);
    const auto all = withDistances(lit, dist);
    QorInflateState st{};
    ASSERT_EQ(qorsInflateBuildHuffTable(all.data(), 257, 12, &st), qorStatusOk);
    ASSERT_EQ(st.tableKind, 1u);
    // Symbol 0: code 0 (1 bit) at every even index, a literal.
    EXPECT_EQ(st.tables[kLitInfo + 0], 1);
    EXPECT_EQ(st.tables[kLitSymbol + 0], 0);
    EXPECT_EQ(st.tables[kLitInfo + 1022], 1);
    // The link.
    EXPECT_EQ(st.tables[kLitInfo + 1023] & 15, 15);
    const size_t sub = 1024 + 2 * st.tables[kLitSymbol + 1023];
    // Symbol 10 (11 bits: ten ones then 0) fills sub-table entries 0..15.
    for (size_t k = 0; k < 16; ++k) {
        EXPECT_EQ(st.tables[kLitInfo + sub + k], 11);
        EXPECT_EQ(st.tables[kLitSymbol + sub + k], 10);
    }
    // Symbol 14 (15 bits, ...0) at entry 30, end of block (15 ones) at entry 31.
    EXPECT_EQ(st.tables[kLitInfo + sub + 30], 15);
    EXPECT_EQ(st.tables[kLitSymbol + sub + 30], 14);
    EXPECT_EQ(st.tables[kLitInfo + sub + 31], 0x60 | 15);

    // Distance symbol 0 (1 bit, no extra bits) at even indices; symbol 4 (code
    // 11110, 5 bits, 1 extra bit) merged: 6 bits consumed, exact distances 5, 6.
    EXPECT_EQ(st.tables[kDistInfo + 0], 1);
    EXPECT_EQ(u16At(st, kDistValue + 0), 1);
    const uint32_t sym4 = 0b01111;  // 11110 reversed
    EXPECT_EQ(st.tables[kDistInfo + sym4], 6);
    EXPECT_EQ(u16At(st, kDistValue + 2 * sym4), 5);
    EXPECT_EQ(st.tables[kDistInfo + (sym4 | 32)], 6);
    EXPECT_EQ(u16At(st, kDistValue + 2 * (sym4 | 32)), 6);
    // Symbol 9 (10 bits, 3 extra bits, base 25): 13 > 10, not merged.
    const uint32_t sym9 = 0b0111111111;  // 1111111110 reversed
    EXPECT_EQ(st.tables[kDistInfo + sym9], (3 << 4) | 10);
    EXPECT_EQ(u16At(st, kDistValue + 2 * sym9), 25);
    // The distance link: position in the u16, longest length 11 in the info.
    EXPECT_EQ(st.tables[kDistInfo + 1023] & 15, 11);
    const size_t dsub = 1024 + u16At(st, kDistValue + 2 * 1023);
    EXPECT_EQ(st.tables[kDistInfo + dsub], (4 << 4) | 11);  // symbol 10: 4 extra bits
    EXPECT_EQ(u16At(st, kDistValue + 2 * dsub), 33);
    EXPECT_EQ(st.tables[kDistInfo + dsub + 1], (4 << 4) | 11);  // symbol 11
    EXPECT_EQ(u16At(st, kDistValue + 2 * (dsub + 1)), 49);
}

}  // namespace
