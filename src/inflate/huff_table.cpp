// The Inflate table builder: code lengths of one dynamic block become the
// decoding tables that qorsInflate_8u reads. Both parts are tested for
// completeness before anything is written; then blocks whose codes are all short
// (literal/length at most 11 bits, distance at most 10) get the compact
// one-level layout and every other block the general two-level layout.
#include <immintrin.h>

#include <cstddef>

#include "core/api.h"
#include "core/cpu.h"
#include "core/memory.h"
#include "inflate/huff_table.h"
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

// Enters every code of one part once, at its own slot (its reversed code) in a
// one-level table. `put(index, symbol, length)` writes one slot.
template <typename Put>
void putInSymbolOrder(const uint16_t* lengths, uint32_t count, const LengthCounts& counts, Put put) {
    uint32_t next[kMaxCodeLength + 1] = {};
    firstCodes(counts, next);
    forEachUsedSymbol(lengths, count, [&](uint32_t s) {
        const uint32_t l = lengths[s];
        put(reverseBits(next[l]++, l), s, l);
    });
}

// The completion (see growByFilling) for the compact layout's u16
// literal/length entries, nonzero wherever a code stands.
void fillEmptyEntries(U16Alias* key, uint32_t bits) {
    growByFilling(
        bits, 8,
        [key](uint32_t x, uint32_t half) {
            if (key[x] == 0) key[x] = key[x - half];
        },
        [key](uint32_t x, uint32_t half) {
            const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + x));
            const __m128i empty = _mm_cmpeq_epi16(own, _mm_setzero_si128());
            _mm_storeu_si128(reinterpret_cast<__m128i*>(key + x), keepOrTake(key + x, key + x - half, empty));
        });
}

// fillEmptyEntries with 16 entries a step once the new half is that wide.
__attribute__((target("avx2"))) void fillEmptyEntriesAvx2(U16Alias* key, uint32_t bits) {
    const uint32_t size = 1u << bits;
    for (uint32_t half = 2; half < size; half *= 2) {
        if (half < 8) {
            for (uint32_t x = half; x < 2 * half; ++x)
                if (key[x] == 0) key[x] = key[x - half];
        } else if (half == 8) {
            const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 8));
            const __m128i empty = _mm_cmpeq_epi16(own, _mm_setzero_si128());
            _mm_storeu_si128(reinterpret_cast<__m128i*>(key + 8), keepOrTake(key + 8, key, empty));
        } else {
            for (uint32_t x = half; x < 2 * half; x += 16) {
                const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key + x));
                const __m256i empty = _mm256_cmpeq_epi16(own, _mm256_setzero_si256());
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(key + x), keepOrTake32(key + x, key + x - half, empty));
            }
        }
    }
}

// Writes len zero bytes; nothing for a length of 0.
void clear(void* p, uint32_t len) {
    if (len > 0) core::zeroFill(p, static_cast<int32_t>(len));
}

// Compact literal/length entries of every symbol, without the code length.
constexpr struct CompactEntries {
    uint16_t v[kMaxLitCount];
    constexpr CompactEntries() : v{} {
        for (uint32_t s = 0; s < kMaxLitCount; ++s) {
            if (s < 256)
                v[s] = static_cast<uint16_t>(s << 8);
            else if (s == kEndOfBlock)
                v[s] = kCompactEndOfBlock;
            else if (s <= 285)
                v[s] = static_cast<uint16_t>(((lengthBase(s) - 3) << 8) | kCompactLength | (lengthExtraBits(s) << 4));
            else
                v[s] = kCompactInvalid;
        }
    }
} kCompactEntries{};

// Compact layout: 2^n u16 literal/length entries at byte 0, 1024 distance info
// bytes after them, then 2^d u16 distance bases.
template <bool Wide>
void buildCompact(const uint16_t* lengths, uint32_t litCount, uint32_t distCount, const LengthCounts& litCounts,
                  const LengthCounts& distCounts, uint8_t* tables) {
    const uint32_t litMax = litCounts.maxLength, distMax = distCounts.maxLength;
    auto* lit = reinterpret_cast<U16Alias*>(tables);
    uint8_t* distInfo = tables + (2u << litMax);
    auto* distBase = reinterpret_cast<U16Alias*>(distInfo + 1024);
    // Every code is entered at its own slot of a cleared table and the rest
    // is completed from there; slots no code covers (the one-code code of
    // length 1, the empty distance code) stay zero, the unused marker.
    core::zeroFill(lit, static_cast<int32_t>(2u << litMax));
    core::zeroFill(distInfo, static_cast<int32_t>(1u << distMax));
    core::zeroFill(distBase, static_cast<int32_t>(2u << distMax));
    putInSymbolOrder(lengths, litCount, litCounts, [lit](uint32_t index, uint32_t s, uint32_t len) {
        lit[index] = static_cast<uint16_t>(kCompactEntries.v[s] | len);
    });
    if constexpr (Wide)
        fillEmptyEntriesAvx2(lit, litMax);
    else
        fillEmptyEntries(lit, litMax);
    putInSymbolOrder(lengths + litCount, distCount, distCounts,
                     [distInfo, distBase](uint32_t index, uint32_t s, uint32_t len) {
                         const SymbolTemplate& e = kSymbolTemplates<true>.v[s];
                         distInfo[index] = static_cast<uint8_t>(e.kindBits | len);
                         distBase[index] = e.value;
                     });
    if constexpr (Wide)
        fillEmptySlotsAvx2(distInfo, distBase, distMax);
    else
        fillEmptySlots(distInfo, distBase, distMax);
}

template <bool Wide>
QorStatus build(const uint16_t* lengths, uint32_t litCount, uint32_t distCount, QorInflateState* state) {
    LengthCounts lit, dist;  // set by countLengths
    if (!countLengths(lengths, litCount, lit) || !checkCode(lit, false)) return qorStatusBadStream;
    if (!countLengths(lengths + litCount, distCount, dist) || !checkCode(dist, true)) return qorStatusBadStream;
    const uint32_t litMax = lit.maxLength, distMax = dist.maxLength;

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
        buildCompact<Wide>(lengths, litCount, distCount, lit, dist, state->tables);
        return qorStatusOk;
    }

    state->tableKind = 1;
    auto* t = reinterpret_cast<GeneralTablesView*>(state->tables);
    // The layout reads as cleared first and then filled. The primary info
    // parts are cleared because the fill enters each code at its own slot and
    // completes the rest from there, telling the empty slots by their info;
    // the primary values of a complete code are all written, so only an
    // incomplete code (at most one code of one bit) has its values cleared. Of
    // the secondary parts, a complete code writes every entry of its
    // sub-tables, so only the entries after the last sub-table are cleared.
    clear(t->litInfo, kPrimarySize);
    clear(t->distInfo, kPrimarySize);
    if (lit.maxLength <= 1) clear(t->litSymbol, kPrimarySize);
    if (dist.maxLength <= 1) clear(t->distValue, 2 * kPrimarySize);
    uint32_t litSub = 0, distSub = 0;
    // Complete canonical codes always fit their secondary areas; the test keeps
    // the promise explicit.
    if (!fillGeneralPart<false, Wide>(lengths, litCount, lit, *t, litSub) ||
        !fillGeneralPart<true, Wide>(lengths + litCount, distCount, dist, *t, distSub))
        return qorStatusBadStream;
    clear(t->litSymbol + kPrimarySize + litSub, kLitSecondarySize - litSub);
    clear(t->litInfo + kPrimarySize + litSub, kLitSecondarySize - litSub);
    clear(t->distValue + kPrimarySize + distSub, 2 * (kDistSecondarySize - distSub));
    clear(t->distInfo + kPrimarySize + distSub, kDistSecondarySize - distSub);
    return qorStatusOk;
}

}  // namespace

bool tableKernelSupported(TableKernel kernel) { return kernel == TableKernel::Baseline || core::cpuHasAvx2(); }

QorStatus buildHuffTable(const uint16_t* lengths, uint32_t litCount, uint32_t distCount, QorInflateState* state,
                         TableKernel kernel) {
    return kernel == TableKernel::Avx2 ? build<true>(lengths, litCount, distCount, state)
                                       : build<false>(lengths, litCount, distCount, state);
}

}  // namespace qorzp::inflate

QORZP_EXPORT QorStatus qorsInflateBuildHuffTable(const uint16_t* pLengths, uint32_t litCount, uint32_t distCount,
                                                 QorInflateState* pInflateState) {
    QOR_REQUIRE_NOT_NULL(pLengths, pInflateState);
    QOR_REQUIRE(litCount <= qorzp::inflate::kMaxLitCount, qorStatusBadSize);
    QOR_REQUIRE(distCount <= qorzp::inflate::kMaxDistCount, qorStatusBadSize);
    using qorzp::inflate::TableKernel;
    return qorzp::inflate::buildHuffTable(
        pLengths, litCount, distCount, pInflateState,
        qorzp::inflate::tableKernelSupported(TableKernel::Avx2) ? TableKernel::Avx2 : TableKernel::Baseline);
}
