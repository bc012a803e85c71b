/*
 * Pins the public version record and status codes to literal values, so changing one means
 * changing this test as well. It also calls a function compiled as C, which shows that the
 * header's declarations link and work from both languages.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "qorzp.h"

extern "C" int qorzpCallFromC(void);

TEST(Version, RecordHoldsTheBuildsValuesAndIsOneConstantObject) {
    const QorLibraryVersion* v = qorzpGetLibVersion();
    ASSERT_NE(v, nullptr);
    // Two calls must return the same address, not merely equal contents.
    EXPECT_EQ(v, qorzpGetLibVersion());
    EXPECT_EQ(v->versionMain, 2022);
    EXPECT_EQ(v->versionUpdate, 3);
    EXPECT_EQ(v->versionPatch, 0);
    EXPECT_EQ(v->revision, 264276913);
    EXPECT_EQ(v->revision, 0x0FC08BB1);
    // memcmp over four bytes also checks both trailing zeros, which a string comparison would stop
    // short of.
    EXPECT_EQ(std::memcmp(v->variantCode, "w5\0\0", 4), 0);
    EXPECT_STREQ(v->libraryName, "qorZP SSE3 (w5)");
    EXPECT_STREQ(v->versionText, "2022.3.0 (r0x0fc08bb1)");
    EXPECT_STREQ(v->dateText, "Sep 19 2025");
}

TEST(Version, VersionTextRepeatsTheNumbers) {
    const QorLibraryVersion* v = qorzpGetLibVersion();
    char expected[64];
    // The revision is padded to eight hex digits: 264276913 is fc08bb1 in hex and prints as
    // 0fc08bb1.
    std::snprintf(expected, sizeof expected, "%d.%d.%d (r0x%08x)", v->versionMain, v->versionUpdate,
                  v->versionPatch, static_cast<unsigned>(v->revision));
    EXPECT_STREQ(v->versionText, expected);
}

TEST(Header, CompilesAsC99AndWorksFromC) {
    EXPECT_EQ(qorzpCallFromC(), 1);
}

TEST(Header, StatusCodesHaveTheirFixedValues) {
    // The cast of -1 stays negative only if the enum's underlying type is signed, which the
    // negative codes rely on.
    static_assert(sizeof(QorStatus) == 4 && static_cast<QorStatus>(-1) < 0, "signed 32-bit");
    const std::pair<QorStatus, int> codes[] = {
        {qorStatusOk, 0},           {qorStatusCodeTooLong, -1},     {qorStatusBadData, -2},
        {qorStatusStreamEnd, -4},   {qorStatusBadArg, -5},          {qorStatusBadSize, -6},
        {qorStatusNullPtr, -8},     {qorStatusBadContext, -13},     {qorStatusOutOfRange, -16},
        {qorStatusBadStream, -200}, {qorStatusBadLzoStream, -214},  {qorStatusSrcIncomplete, 32},
        {qorStatusDstFull, 33},     {qorStatusSortLimitReached, 47}, {qorStatusBlockCut, 48},
    };
    for (auto [code, value] : codes) EXPECT_EQ(code, value);
}
