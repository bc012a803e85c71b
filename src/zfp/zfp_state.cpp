// The ZFP state record: size queries, binding a stream buffer, the coding
// parameters, the encoder's flush and the position queries. The encode and
// decode sides share one record layout and the same operations.
#include <cstddef>

#include "core/api.h"
#include "core/memory.h"
#include "zfp/zfp_internal.h"

// Manages the record that carries a ZFP stream from call to call: its fixed layout, its parameters
// and its position. Init must come first, since it writes the identifier that the later calls
// check, and it resets everything else. Parameters may then be set, blocks coded, and the encoder
// flushed before its byte size is read. The exported functions check their arguments and pass the
// work to helpers shared by both directions.
static_assert(sizeof(QorZfpState) == qorzp::zfp::kStateSize);
static_assert(offsetof(QorZfpState, identifier) == 0);
static_assert(offsetof(QorZfpState, minBits) == 4);
static_assert(offsetof(QorZfpState, maxBits) == 8);
static_assert(offsetof(QorZfpState, maxPrec) == 12);
static_assert(offsetof(QorZfpState, minExp) == 16);
static_assert(offsetof(QorZfpState, bitCount) == 20);
static_assert(offsetof(QorZfpState, bitBuffer) == 24);
static_assert(offsetof(QorZfpState, cursor) == 32);
static_assert(offsetof(QorZfpState, streamBegin) == 40);
static_assert(offsetof(QorZfpState, streamEnd) == 48);
static_assert(offsetof(QorZfpState, blockValues) == 56);
// 56 plus 64 floats of 4 bytes is 312, so the integers follow the block values without a gap.
static_assert(offsetof(QorZfpState, blockInts) == 312);

namespace qorzp::zfp {
namespace {

bool hasIdentifier(const QorZfpState* s) {
    return s->identifier == kIdentifier;
}

// Binding a record again drops pending bits and earlier parameters. Only the pointers are kept, so
// the stream buffer must outlive the use of the record.
QorStatus bind(uint8_t* stream, uint64_t length, QorZfpState* s) {
    core::zeroFill(s, static_cast<int32_t>(kStateSize));
    s->identifier = kIdentifier;
    s->minBits = kDefaultMinBits;
    s->maxBits = kDefaultMaxBits;
    s->maxPrec = kDefaultMaxPrec;
    s->minExp = kDefaultMinExp;
    s->bitCount = 0;
    s->bitBuffer = 0;
    s->cursor = stream;
    s->streamBegin = stream;
    // One past the last byte; the coders measure the room left as streamEnd - cursor.
    s->streamEnd = stream + length;
    return qorStatusOk;
}

// Stores the values without a range check. Encoder and decoder need the same four, because plane
// count, bit budget and padding all follow from them.
QorStatus setParameters(uint32_t minBits, uint32_t maxBits, uint32_t maxPrec, int32_t minExp, QorZfpState* s) {
    s->minBits = static_cast<int32_t>(minBits);
    s->maxBits = static_cast<int32_t>(maxBits);
    s->maxPrec = static_cast<int32_t>(maxPrec);
    s->minExp = minExp;
    return qorStatusOk;
}

// The unbiased exponent of the double, which is floor(log2(tolerance)) for a
// normal value: the lowest bit plane worth coding for that error.
QorStatus setAccuracy(double tolerance, QorZfpState* s) {
    // NaN fails this comparison too, so it takes the default along with zero and negative
    // tolerances.
    if (tolerance > 0) {
        uint64_t bits;
        std::memcpy(&bits, &tolerance, 8);
        // A tolerance of 0.001 has the biased exponent 1013, which gives minExp -10. A subnormal
        // tolerance gives -1023.
        s->minExp = static_cast<int32_t>((bits >> 52) & 0x7FF) - 1023;
    } else {
        s->minExp = kDefaultMinExp;
    }
    return qorStatusOk;
}

// Moves the pending bits out to the stream and leaves the record ready for a block that starts on
// a byte boundary. With nothing pending it does nothing, so a second flush adds no bytes.
QorStatus flush(QorZfpState* s) {
    if (s->bitCount <= 0) return qorStatusOk;
    const int count = s->bitCount > 64 ? 64 : s->bitCount;
    // With room for it a whole word goes out, even for a few bits: 5 pending bits advance the
    // cursor by 8 bytes, the rest being zeros.
    if (s->streamEnd - s->cursor >= 8) {
        storeWord(s->cursor, lowBits(s->bitBuffer, count));
        s->cursor += 8;
    } else {
        // Near the end only the started bytes are stored; each stored byte leaves
        // the record, so a flush cut short still accounts for every bit.
        int remaining = count;
        uint64_t buffer = lowBits(s->bitBuffer, count);
        // 20 pending bits take three bytes, remaining going 12, 4, -4; the last byte is filled up
        // with zeros.
        while (remaining > 0) {
            if (s->cursor >= s->streamEnd) {
                // With 20 bits pending and one byte free, 8 bits are stored and 12 stay in the
                // record.
                s->bitBuffer = buffer;
                s->bitCount = remaining;
                return qorStatusStreamEnd;
            }
            *s->cursor++ = static_cast<uint8_t>(buffer);
            buffer >>= 8;
            remaining -= 8;
        }
    }
    s->bitBuffer = 0;
    s->bitCount = 0;
    return qorStatusOk;
}

uint64_t bytePosition(const QorZfpState* s) {
    return static_cast<uint64_t>(s->cursor - s->streamBegin);
}

}  // namespace
}  // namespace qorzp::zfp

using namespace qorzp::zfp;

// The caller allocates the record, so this size is needed before Init.
QORZP_EXPORT QorStatus qorsEncodeZfpGetStateSize_32f(uint32_t* pSize) {
    QOR_REQUIRE_NOT_NULL(pSize);
    *pSize = kStateSize;
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsDecodeZfpGetStateSize_32f(uint32_t* pSize) {
    QOR_REQUIRE_NOT_NULL(pSize);
    *pSize = kStateSize;
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsEncodeZfpInit_32f(uint8_t* pStream, int32_t streamLen, QorZfpState* pZfpState) {
    QOR_REQUIRE_NOT_NULL(pZfpState, pStream);
    // A signed length lets zero and negative values be refused before the widening cast, which
    // would turn -1 into a huge size.
    QOR_REQUIRE(streamLen >= 1, qorStatusBadSize);
    return bind(pStream, static_cast<uint64_t>(streamLen), pZfpState);
}

QORZP_EXPORT QorStatus qorsEncodeZfpInitLong_32f(uint8_t* pStream, uint64_t streamLen, QorZfpState* pZfpState) {
    QOR_REQUIRE_NOT_NULL(pZfpState, pStream);
    // An unsigned length has only zero to refuse.
    QOR_REQUIRE(streamLen != 0, qorStatusBadSize);
    return bind(pStream, streamLen, pZfpState);
}

// The decoder never writes through the bound pointers; the record keeps them in
// the same fields as the encoder.
QORZP_EXPORT QorStatus qorsDecodeZfpInit_32f(const uint8_t* pStream, int32_t streamLen, QorZfpState* pZfpState) {
    QOR_REQUIRE_NOT_NULL(pZfpState, pStream);
    QOR_REQUIRE(streamLen >= 1, qorStatusBadSize);
    return bind(const_cast<uint8_t*>(pStream), static_cast<uint64_t>(streamLen), pZfpState);
}

QORZP_EXPORT QorStatus qorsDecodeZfpInitLong_32f(const uint8_t* pStream, uint64_t streamLen,
                                                 QorZfpState* pZfpState) {
    QOR_REQUIRE_NOT_NULL(pZfpState, pStream);
    QOR_REQUIRE(streamLen != 0, qorStatusBadSize);
    return bind(const_cast<uint8_t*>(pStream), streamLen, pZfpState);
}

QORZP_EXPORT QorStatus qorsEncodeZfpSet_32f(uint32_t minBits, uint32_t maxBits, uint32_t maxPrec, int32_t minExp,
                                            QorZfpState* pZfpState) {
    QOR_REQUIRE_NOT_NULL(pZfpState);
    // Fails for a record that no Init call has bound; both directions share one identifier, so it
    // does not tell an encoder record from a decoder one.
    QOR_REQUIRE(hasIdentifier(pZfpState), qorStatusBadContext);
    return setParameters(minBits, maxBits, maxPrec, minExp, pZfpState);
}

// The values must equal those used for encoding; otherwise the decoder loses its place in the
// stream, usually within the first block.
QORZP_EXPORT QorStatus qorsDecodeZfpSet_32f(uint32_t minBits, uint32_t maxBits, uint32_t maxPrec, int32_t minExp,
                                            QorZfpState* pZfpState) {
    QOR_REQUIRE_NOT_NULL(pZfpState);
    QOR_REQUIRE(hasIdentifier(pZfpState), qorStatusBadContext);
    return setParameters(minBits, maxBits, maxPrec, minExp, pZfpState);
}

// Changes minExp alone, so the bit limits and maxPrec stay in force. A later Set call overwrites
// it.
QORZP_EXPORT QorStatus qorsEncodeZfpSetAccuracy_32f(double tolerance, QorZfpState* pZfpState) {
    QOR_REQUIRE_NOT_NULL(pZfpState);
    QOR_REQUIRE(hasIdentifier(pZfpState), qorStatusBadContext);
    return setAccuracy(tolerance, pZfpState);
}

// Needs a tolerance with the same binary exponent as the encoder's: 0.001 and 0.0015 both give
// -10.
QORZP_EXPORT QorStatus qorsDecodeZfpSetAccuracy_32f(double tolerance, QorZfpState* pZfpState) {
    QOR_REQUIRE_NOT_NULL(pZfpState);
    QOR_REQUIRE(hasIdentifier(pZfpState), qorStatusBadContext);
    return setAccuracy(tolerance, pZfpState);
}

// Call this after the last block; until then up to 64 bits exist only in the record.
QORZP_EXPORT QorStatus qorsEncodeZfpFlush_32f(QorZfpState* pZfpState) {
    QOR_REQUIRE_NOT_NULL(pZfpState);
    QOR_REQUIRE(hasIdentifier(pZfpState), qorStatusBadContext);
    return flush(pZfpState);
}

// Counts stored bytes and pending bits: 16 bytes and 5 bits give 133. A flush that stores a whole
// word raises this to 192, so the exact bit length must be read before flushing.
QORZP_EXPORT QorStatus qorsEncodeZfpGetCompressedBitSize_32f(const QorZfpState* pZfpState, uint64_t* pBits) {
    QOR_REQUIRE_NOT_NULL(pZfpState, pBits);
    QOR_REQUIRE(hasIdentifier(pZfpState), qorStatusBadContext);
    *pBits = 8 * bytePosition(pZfpState) + static_cast<uint64_t>(static_cast<int64_t>(pZfpState->bitCount));
    return qorStatusOk;
}

// Counts stored bytes only; pending bits are left out until a flush.
QORZP_EXPORT QorStatus qorsEncodeZfpGetCompressedSizeLong_32f(const QorZfpState* pZfpState, uint64_t* pSize) {
    QOR_REQUIRE_NOT_NULL(pZfpState, pSize);
    QOR_REQUIRE(hasIdentifier(pZfpState), qorStatusBadContext);
    *pSize = bytePosition(pZfpState);
    return qorStatusOk;
}

// Keeps the low 32 bits of the position; streams of 4 GiB or more need the Long form.
QORZP_EXPORT QorStatus qorsEncodeZfpGetCompressedSize_32f(const QorZfpState* pZfpState, uint32_t* pSize) {
    QOR_REQUIRE_NOT_NULL(pZfpState, pSize);
    QOR_REQUIRE(hasIdentifier(pZfpState), qorStatusBadContext);
    *pSize = static_cast<uint32_t>(bytePosition(pZfpState));
    return qorStatusOk;
}

// Reports how many compressed bytes have been loaded from the stream, not the size of the decoded
// floats. The plain reader loads up to 8 bytes ahead, so after one short block this can already be
// 8.
QORZP_EXPORT QorStatus qorsDecodeZfpGetDecompressedSizeLong_32f(const QorZfpState* pZfpState, uint64_t* pSize) {
    QOR_REQUIRE_NOT_NULL(pZfpState, pSize);
    QOR_REQUIRE(hasIdentifier(pZfpState), qorStatusBadContext);
    *pSize = bytePosition(pZfpState);
    return qorStatusOk;
}

// The same loaded byte count, cut to 32 bits.
QORZP_EXPORT QorStatus qorsDecodeZfpGetDecompressedSize_32f(const QorZfpState* pZfpState, uint32_t* pSize) {
    QOR_REQUIRE_NOT_NULL(pZfpState, pSize);
    QOR_REQUIRE(hasIdentifier(pZfpState), qorStatusBadContext);
    *pSize = static_cast<uint32_t>(bytePosition(pZfpState));
    return qorStatusOk;
}
