// The Inflate table builder: code lengths of one dynamic block become the
// decoding tables that qorsInflate_8u reads. Both parts are tested for
// completeness before anything is written; then blocks whose codes are all short
// (literal/length at most 11 bits, distance at most 10) get the compact
// one-level layout and every other block the general two-level layout.
#include <cstddef>

#include "core/api.h"
#include "core/memory.h"
#include "inflate/tables.h"

namespace qorzp::inflate {

constexpr GeneralTables kFixedTables = makeFixedTables();

static_assert(sizeof(QorInflateState) == 7216);
static_assert(alignof(QorInflateState) == 8);
static_assert(offsetof(QorInflateState, windowSize) == 8);
static_assert(offsetof(QorInflateState, tableKind) == 12);
static_assert(offsetof(QorInflateState, reserved) == 16);
static_assert(offsetof(QorInflateState, resumeState) == 24);
static_assert(offsetof(QorInflateState, pendingValue) == 28);
static_assert(offsetof(QorInflateState, pendingExtraBits) == 32);
static_assert(offsetof(QorInflateState, pendingDistance) == 36);
static_assert(offsetof(QorInflateState, litMaxLength) == 40);
static_assert(offsetof(QorInflateState, distMaxLength) == 44);
static_assert(offsetof(QorInflateState, tables) == 48);
static_assert(sizeof(QorInflateState::tables) == kTablesSize);

// The fixed table's spot checks: length code 265 (7 bits 0001001, reversed
// 1001000, one extra bit) is merged into 8-bit entries holding 11 and 12; code
// 277 (four extra bits) is too long to merge.
static_assert(kFixedTables.litInfo[0b1001000] == (kInfoLength | 8));
static_assert(kFixedTables.litSymbol[0b1001000] == 11 - 3);
static_assert(kFixedTables.litSymbol[0b1001000 | 0x80] == 12 - 3);
static_assert((kFixedTables.litInfo[reverseBits(277 - 256, 7)] & 0x7F) == ((4 << 4) | 7));
static_assert(kFixedTables.distInfo[reverseBits(30, 5)] == 0);

namespace {

// Compact layout: 2^n u16 literal/length entries at byte 0, 1024 distance info
// bytes after them, then 2^d u16 distance bases.
void buildCompact(const uint16_t* lengths, uint32_t litCount, uint32_t distCount, uint32_t litMax,
                  uint32_t distMax, uint8_t* tables) {
    auto* lit = reinterpret_cast<U16Alias*>(tables);
    uint8_t* distInfo = tables + (2u << litMax);
    auto* distBase = reinterpret_cast<U16Alias*>(distInfo + 1024);
    const uint32_t litSize = 1u << litMax;
    const uint32_t distSize = 1u << distMax;
    core::zeroFill(lit, static_cast<int32_t>(2 * litSize));
    core::zeroFill(distInfo, static_cast<int32_t>(distSize));
    core::zeroFill(distBase, static_cast<int32_t>(2 * distSize));

    uint16_t codes[kMaxLitCount] = {};
    canonicalCodes(lengths, litCount, codes);
    for (uint32_t s = 0; s < litCount; ++s) {
        const uint32_t len = lengths[s];
        if (len == 0) continue;
        uint16_t entry;
        if (s < 256) {
            entry = static_cast<uint16_t>(s << 8);
        } else if (s == kEndOfBlock) {
            entry = kCompactEndOfBlock;
        } else if (s <= 285) {
            entry = static_cast<uint16_t>(((lengthBase(s) - 3) << 8) | kCompactLength | (lengthExtraBits(s) << 4));
        } else {
            entry = kCompactInvalid;
        }
        entry = static_cast<uint16_t>(entry | len);
        for (uint32_t i = reverseBits(codes[s], len); i < litSize; i += 1u << len) lit[i] = entry;
    }

    canonicalCodes(lengths + litCount, distCount, codes);
    for (uint32_t s = 0; s < distCount; ++s) {
        const uint32_t len = lengths[litCount + s];
        if (len == 0) continue;
        const auto info = static_cast<uint8_t>((distanceExtraBits(s) << 4) | len);
        const auto base = static_cast<uint16_t>(distanceBase(s));
        for (uint32_t i = reverseBits(codes[s], len); i < distSize; i += 1u << len) {
            distInfo[i] = info;
            distBase[i] = base;
        }
    }
}

}  // namespace

QorStatus buildHuffTable(const uint16_t* lengths, uint32_t litCount, uint32_t distCount, QorInflateState* state) {
    uint32_t litMax = 0, distMax = 0;
    if (!checkCode(lengths, litCount, false, litMax)) return qorStatusBadStream;
    if (!checkCode(lengths + litCount, distCount, true, distMax)) return qorStatusBadStream;

    if (litMax <= kCompactLitMax && distMax <= kCompactDistMax) {
        state->litMaxLength = litMax;
        state->distMaxLength = distMax;
        if (litCount < 257 || lengths[kEndOfBlock] == 0) {
            // No end-of-block code: the block could never end. The record is
            // marked with a kind the decoder refuses, so a caller that ignores
            // this status cannot decode with it.
            state->tableKind = 3;
            return qorStatusBadStream;
        }
        state->tableKind = 2;
        buildCompact(lengths, litCount, distCount, litMax, distMax, state->tables);
        return qorStatusOk;
    }

    state->tableKind = 1;
    auto* tables = reinterpret_cast<GeneralTablesView*>(state->tables);
    core::zeroFill(tables, static_cast<int32_t>(sizeof(GeneralTables)));
    // Complete canonical codes always fit their secondary areas; the test keeps
    // the promise explicit.
    if (!buildGeneral(lengths, litCount, distCount, *tables)) return qorStatusBadStream;
    return qorStatusOk;
}

}  // namespace qorzp::inflate

QORZP_EXPORT QorStatus qorsInflateBuildHuffTable(const uint16_t* pLengths, uint32_t litCount, uint32_t distCount,
                                                 QorInflateState* pInflateState) {
    QOR_REQUIRE_NOT_NULL(pLengths, pInflateState);
    QOR_REQUIRE(litCount <= qorzp::inflate::kMaxLitCount, qorStatusBadSize);
    QOR_REQUIRE(distCount <= qorzp::inflate::kMaxDistCount, qorStatusBadSize);
    return qorzp::inflate::buildHuffTable(pLengths, litCount, distCount, pInflateState);
}
