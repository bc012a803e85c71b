// The ZFP state record through the public interface: its size and defaults,
// binding a buffer, the parameter setters, the flush near the end of the buffer,
// the position queries, and the status order of every function.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "qorzp.h"

namespace {

// The record keeps raw pointers into the vector, so the vector must outlive it and must not be
// resized while the record is in use.
QorZfpState encoderOver(std::vector<uint8_t>& buffer) {
    QorZfpState s;
    EXPECT_EQ(qorsEncodeZfpInit_32f(buffer.data(), static_cast<int32_t>(buffer.size()), &s), qorStatusOk);
    return s;
}

TEST(ZfpState, SizeQueriesReport576) {
    uint32_t size = 0;
    EXPECT_EQ(qorsEncodeZfpGetStateSize_32f(&size), qorStatusOk);
    EXPECT_EQ(size, 576u);
    // Cleared so that the encoder's answer cannot pass for the decoder's.
    size = 0;
    EXPECT_EQ(qorsDecodeZfpGetStateSize_32f(&size), qorStatusOk);
    EXPECT_EQ(size, 576u);
    // Callers may allocate the record from the queried size, so the query and the struct must
    // agree.
    EXPECT_EQ(sizeof(QorZfpState), 576u);
    EXPECT_EQ(qorsEncodeZfpGetStateSize_32f(nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeZfpGetStateSize_32f(nullptr), qorStatusNullPtr);
}

TEST(ZfpState, InitialisersBindTheBufferAndRestoreDefaults) {
    std::vector<uint8_t> buffer(100);
    using Init = std::function<QorStatus(QorZfpState*)>;
    // The wrappers hide the differing length and pointer types, so one loop can hold all four
    // initialisers to the same result.
    const Init inits[] = {
        [&](QorZfpState* s) { return qorsEncodeZfpInit_32f(buffer.data(), 100, s); },
        [&](QorZfpState* s) { return qorsDecodeZfpInit_32f(buffer.data(), 100, s); },
        [&](QorZfpState* s) { return qorsEncodeZfpInitLong_32f(buffer.data(), 100, s); },
        [&](QorZfpState* s) { return qorsDecodeZfpInitLong_32f(buffer.data(), 100, s); },
    };
    for (const Init& init : inits) {
        QorZfpState s;
        // Filling the record with a known non-zero byte makes a field that the initialiser forgets
        // stand out.
        std::memset(&s, 0x5A, sizeof s);
        ASSERT_EQ(init(&s), qorStatusOk);
        EXPECT_EQ(s.identifier, 0x4B617398u);
        EXPECT_EQ(s.minBits, 0);
        EXPECT_EQ(s.maxBits, 4171);
        EXPECT_EQ(s.maxPrec, 64);
        EXPECT_EQ(s.minExp, -10740);
        EXPECT_EQ(s.bitCount, 0);
        EXPECT_EQ(s.bitBuffer, 0u);
        EXPECT_EQ(s.cursor, buffer.data());
        EXPECT_EQ(s.streamBegin, buffer.data());
        // The end pointer is exclusive: it lies one past the last usable byte.
        EXPECT_EQ(s.streamEnd, buffer.data() + 100);
        // Re-initialising after use restores the defaults.
        ASSERT_EQ(qorsEncodeZfpSet_32f(5, 6, 7, 8, &s), qorStatusOk);
        // Stands for bits left pending by an earlier stream, which would otherwise leak into the
        // next one.
        s.bitCount = 17;
        ASSERT_EQ(init(&s), qorStatusOk);
        EXPECT_EQ(s.minBits, 0);
        EXPECT_EQ(s.bitCount, 0);
    }
}

TEST(ZfpState, InitialiserArgumentChecks) {
    uint8_t byte = 0;
    QorZfpState s;
    // The identifier must start out different from the valid one, or the check after the failing
    // calls would prove nothing.
    std::memset(&s, 0, sizeof s);
    EXPECT_EQ(qorsEncodeZfpInit_32f(nullptr, 0, &s), qorStatusNullPtr);  // pointers before sizes
    EXPECT_EQ(qorsEncodeZfpInit_32f(&byte, 1, nullptr), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeZfpInit_32f(nullptr, 8, &s), qorStatusNullPtr);
    EXPECT_EQ(qorsEncodeZfpInitLong_32f(nullptr, 8, &s), qorStatusNullPtr);
    EXPECT_EQ(qorsDecodeZfpInitLong_32f(&byte, 8, nullptr), qorStatusNullPtr);
    // The Init forms take a signed length, so negative values have to be refused before they could
    // turn into huge unsigned sizes.
    for (int32_t len : {0, -1, INT32_MIN}) {
        EXPECT_EQ(qorsEncodeZfpInit_32f(&byte, len, &s), qorStatusBadSize);
        EXPECT_EQ(qorsDecodeZfpInit_32f(&byte, len, &s), qorStatusBadSize);
    }
    EXPECT_EQ(qorsEncodeZfpInitLong_32f(&byte, 0, &s), qorStatusBadSize);
    EXPECT_EQ(qorsDecodeZfpInitLong_32f(&byte, 0, &s), qorStatusBadSize);
    EXPECT_NE(s.identifier, 0x4B617398u) << "a failed initialisation wrote the record";
    // A 1-byte buffer is enough to initialise, and a buffer above 2^32 bytes can
    // be described by the Long forms (nothing is touched beyond the record).
    EXPECT_EQ(qorsEncodeZfpInit_32f(&byte, 1, &s), qorStatusOk);
    EXPECT_EQ(qorsDecodeZfpInitLong_32f(&byte, uint64_t{1} << 33, &s), qorStatusOk);
    // The distance is 2^33, which does not fit in 32 bits, so the length must have been carried at
    // full width.
    EXPECT_EQ(s.streamEnd - s.streamBegin, int64_t{1} << 33);
}

TEST(ZfpState, SetStoresTheFourValuesUnchecked) {
    std::vector<uint8_t> buffer(8);
    QorZfpState s = encoderOver(buffer);
    ASSERT_EQ(qorsEncodeZfpSet_32f(64, 64, 12, -30, &s), qorStatusOk);
    EXPECT_EQ(s.minBits, 64);
    EXPECT_EQ(s.maxBits, 64);
    EXPECT_EQ(s.maxPrec, 12);
    EXPECT_EQ(s.minExp, -30);
    // Out-of-range combinations are stored as given.
    ASSERT_EQ(qorsDecodeZfpSet_32f(500, 10, 99, 7, &s), qorStatusOk);
    // The lower limit now exceeds the upper one, and the setter neither swaps nor clamps them. The
    // decoder's setter also accepts a record that the encoder's initialiser made.
    EXPECT_EQ(s.minBits, 500);
    EXPECT_EQ(s.maxBits, 10);
    EXPECT_EQ(s.maxPrec, 99);
    EXPECT_EQ(s.minExp, 7);
}

// For a normal positive tolerance the result is the exponent of the largest power of two not above
// it: 0.001 lies between 2^-10 and 2^-9 and gives -10, and 0.75 gives -1. Zero and negative
// tolerances bring back the default. The smallest subnormal, 2^-1074, gives -1023, which is what a
// zero exponent field gives after the bias is removed.
TEST(ZfpState, AccuracySetsTheExponentOfTheTolerance) {
    struct Case {
        double tolerance;
        int32_t minExp;
    } cases[] = {{0.001, -10}, {1.0, 0}, {0.0, -10740}, {-1.0, -10740}, {0.75, -1}, {1e-30, -100},
                 {3.0e9, 31},  {4.9e-324, -1023}};
    std::vector<uint8_t> buffer(8);
    QorZfpState s = encoderOver(buffer);
    // Three of these values are checked again at the end, to show that setting an accuracy changes
    // minExp alone.
    ASSERT_EQ(qorsEncodeZfpSet_32f(3, 100, 20, 5, &s), qorStatusOk);
    for (const Case& c : cases) {
        ASSERT_EQ(qorsEncodeZfpSetAccuracy_32f(c.tolerance, &s), qorStatusOk);
        EXPECT_EQ(s.minExp, c.minExp) << c.tolerance;
        // No case expects 1234, so the decoder's setter has to write the field itself to pass.
        s.minExp = 1234;
        ASSERT_EQ(qorsDecodeZfpSetAccuracy_32f(c.tolerance, &s), qorStatusOk);
        EXPECT_EQ(s.minExp, c.minExp) << c.tolerance;
    }
    EXPECT_EQ(s.minBits, 3);
    EXPECT_EQ(s.maxBits, 100);
    EXPECT_EQ(s.maxPrec, 20);
}

// With eight or more bytes of room a flush with pending bits stores a whole word, so 3 bits take 8
// bytes. With less room it stores just the bytes that were started: 3 bits take 1 byte and 20 bits
// take 3. If those do not fit, as with 57 bits in 7 bytes, it fills the room and reports the end
// of the stream. With nothing pending it stores nothing.
TEST(ZfpState, FlushStoresAWordOrTheStartedBytes) {
    struct Case {
        size_t room;        // bytes left before the end
        int pendingBits;
        size_t stored;      // bytes the flush stores
        QorStatus status;
    } cases[] = {
        {8, 3, 8, qorStatusOk},  {2, 3, 1, qorStatusOk},  {100, 0, 0, qorStatusOk}, {7, 57, 7, qorStatusStreamEnd},
        {7, 56, 7, qorStatusOk}, {1, 8, 1, qorStatusOk},  {3, 20, 3, qorStatusOk},  {2, 20, 2, qorStatusStreamEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "room " << c.room << " pending " << c.pendingBits);
        // The extra byte is not part of the length given to the initialiser; it serves as a guard
        // against a write past the end.
        std::vector<uint8_t> buffer(c.room + 1, 0xEE);
        QorZfpState s;
        ASSERT_EQ(qorsEncodeZfpInit_32f(buffer.data(), static_cast<int32_t>(c.room), &s), qorStatusOk);
        const uint64_t pattern = 0x0123456789ABCDEFull;
        s.bitCount = c.pendingBits;
        // Shifting a 64-bit value by 64 is undefined, so a full word takes the pattern without a
        // mask.
        s.bitBuffer = c.pendingBits == 64 ? pattern : pattern & ((uint64_t{1} << c.pendingBits) - 1);
        EXPECT_EQ(qorsEncodeZfpFlush_32f(&s), c.status);
        EXPECT_EQ(static_cast<size_t>(s.cursor - s.streamBegin), c.stored);
        // Bytes come out lowest first. For 20 pending bits the value is 0xBCDEF, stored as EF, CD,
        // 0B; with room for two bytes only EF and CD are written.
        for (size_t i = 0; i < c.stored; ++i)
            EXPECT_EQ(buffer[i], static_cast<uint8_t>((pattern & ((uint64_t{1} << c.pendingBits) - 1)) >> (8 * i)));
        EXPECT_EQ(buffer[c.room], 0xEE) << "stored past the end";
        uint64_t bits = 0;
        ASSERT_EQ(qorsEncodeZfpGetCompressedBitSize_32f(&s, &bits), qorStatusOk);
        // After success the padding counts as stream: 3 bits flushed into one byte report 8. After
        // running out, 57 bits with 56 stored still report 57, because one bit remains pending.
        if (c.status == qorStatusOk) {
            EXPECT_EQ(s.bitCount, 0);
            EXPECT_EQ(bits, 8 * c.stored);
        } else {
            // What did not fit stays pending: no bit is lost from the count.
            EXPECT_EQ(bits, 8 * c.stored + static_cast<uint64_t>(c.pendingBits) - 8 * c.stored);
        }
    }
}

TEST(ZfpState, PositionQueries) {
    std::vector<uint8_t> buffer(64);
    QorZfpState s = encoderOver(buffer);
    // Moving the cursor by hand stands in for 24 stored bytes, and the buffer contents play no
    // part in these queries.
    s.cursor += 24;
    s.bitCount = 13;
    uint64_t bits = 0, size64 = 0;
    uint32_t size32 = 0;
    ASSERT_EQ(qorsEncodeZfpGetCompressedBitSize_32f(&s, &bits), qorStatusOk);
    // Stored bytes and pending bits add up: 192 + 13 = 205.
    EXPECT_EQ(bits, 24u * 8 + 13);
    ASSERT_EQ(qorsEncodeZfpGetCompressedSizeLong_32f(&s, &size64), qorStatusOk);
    // The byte sizes leave out pending bits, so the 13 bits here do not round the result up to 25
    // or 26. An encoder has to be flushed before its byte size covers the whole stream.
    EXPECT_EQ(size64, 24u);
    ASSERT_EQ(qorsEncodeZfpGetCompressedSize_32f(&s, &size32), qorStatusOk);
    EXPECT_EQ(size32, 24u);
    // Despite its name, this query returns the position in the compressed stream, the same cursor
    // distance as the encoder's.
    ASSERT_EQ(qorsDecodeZfpGetDecompressedSizeLong_32f(&s, &size64), qorStatusOk);
    EXPECT_EQ(size64, 24u);
    ASSERT_EQ(qorsDecodeZfpGetDecompressedSize_32f(&s, &size32), qorStatusOk);
    EXPECT_EQ(size32, 24u);
    // The 32-bit forms truncate a position beyond 4 GiB.
    s.streamEnd = s.streamBegin + (uint64_t{5} << 30);
    s.cursor = s.streamBegin + (uint64_t{1} << 32) + 40;
    ASSERT_EQ(qorsEncodeZfpGetCompressedSize_32f(&s, &size32), qorStatusOk);
    // Only the low 32 bits of 2^32 + 40 survive, and no error is reported, so large streams need
    // the Long form.
    EXPECT_EQ(size32, 40u);
    ASSERT_EQ(qorsDecodeZfpGetDecompressedSizeLong_32f(&s, &size64), qorStatusOk);
    EXPECT_EQ(size64, (uint64_t{1} << 32) + 40);
}

// Every function that takes an initialised record: null pointers first, then the
// identifier; nothing is written on either error.
TEST(ZfpState, NullPointersThenIdentifierInEveryFunction) {
    std::vector<uint8_t> buffer(64);
    float block[64] = {};
    // The value 7 is a marker: with the record set up below, a query that wrote its result would
    // leave 5 or 0 instead.
    uint64_t u64 = 7;
    uint32_t u32 = 7;
    using Call = std::function<QorStatus(QorZfpState*, bool nullOther)>;
    // The flag passed to each call swaps its second pointer for null; entries without such a
    // pointer ignore it, and hasOtherPointer keeps the loop from testing them that way.
    const struct {
        const char* name;
        Call call;
        bool hasOtherPointer;
    } calls[] = {
        {"EncodeSet", [](QorZfpState* s, bool) { return qorsEncodeZfpSet_32f(1, 2, 3, 4, s); }, false},
        {"DecodeSet", [](QorZfpState* s, bool) { return qorsDecodeZfpSet_32f(1, 2, 3, 4, s); }, false},
        {"EncodeSetAccuracy", [](QorZfpState* s, bool) { return qorsEncodeZfpSetAccuracy_32f(0.5, s); }, false},
        {"DecodeSetAccuracy", [](QorZfpState* s, bool) { return qorsDecodeZfpSetAccuracy_32f(0.5, s); }, false},
        {"Flush", [](QorZfpState* s, bool) { return qorsEncodeZfpFlush_32f(s); }, false},
        {"Encode", [&](QorZfpState* s, bool n) { return qorsEncodeZfp444_32f(n ? nullptr : block, 16, 64, s); }, true},
        {"Decode", [&](QorZfpState* s, bool n) { return qorsDecodeZfp444_32f(s, n ? nullptr : block, 16, 64); }, true},
        {"BitSize", [&](QorZfpState* s, bool n) { return qorsEncodeZfpGetCompressedBitSize_32f(s, n ? nullptr : &u64); }, true},
        {"SizeLong", [&](QorZfpState* s, bool n) { return qorsEncodeZfpGetCompressedSizeLong_32f(s, n ? nullptr : &u64); }, true},
        {"Size", [&](QorZfpState* s, bool n) { return qorsEncodeZfpGetCompressedSize_32f(s, n ? nullptr : &u32); }, true},
        {"DecSizeLong", [&](QorZfpState* s, bool n) { return qorsDecodeZfpGetDecompressedSizeLong_32f(s, n ? nullptr : &u64); }, true},
        {"DecSize", [&](QorZfpState* s, bool n) { return qorsDecodeZfpGetDecompressedSize_32f(s, n ? nullptr : &u32); }, true},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        // Each call needs a fresh record because the loop spoils the identifier below.
        QorZfpState s = encoderOver(buffer);
        // Pending bits give the flush something to store, so one that skipped the identifier check
        // would change the record and be noticed.
        s.bitCount = 5;
        EXPECT_EQ(c.call(nullptr, false), qorStatusNullPtr);
        // One flipped bit is enough to make the record invalid, which shows that the whole
        // identifier is compared, at least down to its lowest bit.
        s.identifier ^= 1;
        if (c.hasOtherPointer) {
            EXPECT_EQ(c.call(&s, true), qorStatusNullPtr);  // before the identifier
        }
        // Taken after the identifier was changed, so the comparison below covers just what the
        // rejected call did.
        const QorZfpState before = s;
        EXPECT_EQ(c.call(&s, false), qorStatusBadContext);
        EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);
        EXPECT_EQ(u64, 7u);
        EXPECT_EQ(u32, 7u);
        for (float v : block) EXPECT_EQ(v, 0.0f);
    }
}

}  // namespace
