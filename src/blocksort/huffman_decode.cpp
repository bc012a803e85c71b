// Multi-table Huffman decoder of block-sorted symbols: the table section of a
// block (table count, selector count, move-to-front coded selectors, delta-coded
// code lengths) and the symbols up to the end-of-block symbol.
//
// The table section is read by a resumable state machine: every step takes a
// fixed number of bits (18 for the header, 1 per selector digit, 5 for a start
// length, 1 or 2 per length adjustment) and only once they are all there, so a
// call can stop between any two steps and the record says where to go on. A call
// that finds the section invalid returns without committing anything: the record
// fields and the caller's accumulator and pointers stay as they were.
//
// Decoding tables: codes of up to 8 bits are found with one lookup on the next 8
// bits; longer ones by comparing the 32-bit window with the left-aligned upper
// limit of each length from 9 to 20, canonical codes being consecutive within a
// length. An over-subscribed table ends at the first length that fills the code
// space; the bit patterns that an incomplete table leaves uncovered are reported
// as undecodable data.
#include <cstddef>

#include "blocksort/bit_reader.h"
#include "core/api.h"
#include "core/memory.h"

namespace qorzp::blocksort {
namespace {

constexpr int kMaxTables = 6;
constexpr int kMaxAlphabet = 258;
constexpr int kGroupSize = 50;
constexpr int kMaxCodeLength = 20;
constexpr int kShortBits = 8;
constexpr int kLimitsPerTable = 13;  // the short-code limit, then lengths 9 to 20
constexpr uint32_t kWholeSpace = 0xFFFFFFFF;

// The fixed part ends after the long-level counts (the struct's own size adds
// tail padding); the selectors follow directly.
constexpr uint32_t kFixedSize = offsetof(QorHuffDecodeState, longLevelArray) + sizeof(QorHuffDecodeState::longLevelArray);
static_assert(kFixedSize == 9364);
static_assert(offsetof(QorHuffDecodeState, selectors) == 40);
static_assert(offsetof(QorHuffDecodeState, currentLengthArray) == 112);
static_assert(offsetof(QorHuffDecodeState, limitArray) == 1228);
static_assert(offsetof(QorHuffDecodeState, shortSymbolArray) == 1540);
static_assert(offsetof(QorHuffDecodeState, longSymbolArray) == 4636);
static_assert(offsetof(QorHuffDecodeState, shortLengthArray) == 7732);
static_assert(offsetof(QorHuffDecodeState, longOffsetArray) == 9280);
static_assert(offsetof(QorHuffDecodeState, longLevelArray) == 9358);

inline uint8_t* selectorArray(QorHuffDecodeState* state) { return reinterpret_cast<uint8_t*>(state) + kFixedSize; }

// Directions of a run of length adjustments, kept in groupFill while reading.
enum : uint32_t { kNoRun = 0, kLonger = 1, kShorter = 2 };

void buildDecodingTable(QorHuffDecodeState* state, int table, const uint32_t* lengths, const uint32_t* histogram,
                        int alphaSize) {
    uint16_t* shortSymbols = state->shortSymbolArray + table * kMaxAlphabet;
    uint8_t* shortLengths = state->shortLengthArray + table * kMaxAlphabet;
    uint16_t* longSymbols = state->longSymbolArray + table * kMaxAlphabet;
    uint32_t* limits = state->limitArray + table * kLimitsPerTable;
    uint8_t* longOffsets = state->longOffsetArray + table * kLimitsPerTable;

    // Entries no short code covers keep length 0.
    for (int e = 0; e < kMaxAlphabet; ++e) {
        shortSymbols[e] = 0;
        shortLengths[e] = 0;
    }
    uint32_t nextCode[kMaxCodeLength + 2] = {};
    for (int l = 2; l <= kMaxCodeLength; ++l) nextCode[l] = (nextCode[l - 1] + histogram[l - 1]) << 1;
    for (int s = 0; s < alphaSize; ++s) {
        const uint32_t l = lengths[s];
        if (l > kShortBits) continue;
        const uint32_t span = 1u << (kShortBits - l);
        uint32_t entry = nextCode[l]++ * span;
        for (uint32_t k = 0; k < span && entry < 256; ++k, ++entry) {
            shortSymbols[entry] = static_cast<uint16_t>(s);
            shortLengths[entry] = static_cast<uint8_t>(l);
        }
    }

    uint64_t used = 0;  // code space taken, in units of the current length
    for (int l = 1; l <= kShortBits; ++l) used += static_cast<uint64_t>(histogram[l]) << (kShortBits - l);
    int levels = 0;
    if (used >= 256) {
        limits[0] = kWholeSpace;
    } else {
        limits[0] = static_cast<uint32_t>(used << 24);
        for (int l = kShortBits + 1; l <= kMaxCodeLength; ++l) {
            used = 2 * used + histogram[l];
            ++levels;
            if (used >= (uint64_t{1} << l)) {
                limits[levels] = kWholeSpace;
                break;
            }
            limits[levels] = static_cast<uint32_t>(used << (32 - l));
        }
    }
    state->longLevelArray[table] = static_cast<uint8_t>(levels);

    int listed = 0;
    for (int l = kShortBits + 1; l <= kMaxCodeLength; ++l) {
        longOffsets[l - kShortBits] = static_cast<uint8_t>(listed);
        for (int s = 0; s < alphaSize; ++s)
            if (lengths[s] == static_cast<uint32_t>(l)) longSymbols[listed++] = static_cast<uint16_t>(s);
    }
}

QorStatus unpackHuffContext(uint32_t* pCode, int32_t* pCodeLenBits, const uint8_t** ppSrc, int32_t* pSrcLen,
                            QorHuffDecodeState* state) {
    BitReader in(*pCode, *pCodeLenBits, *ppSrc, *pSrcLen);
    uint32_t stage = state->stage;
    uint32_t tableCount = state->tableCount;
    uint32_t tableIndex = state->tableIndex;
    uint32_t selectorCount = state->selectorCount;
    uint32_t selectorPos = state->selectorPos;
    uint32_t symbolIndex = state->symbolIndex;
    uint32_t groupFill = state->groupFill;
    uint32_t currentLength = state->currentLength;
    const int alphaSize = static_cast<int>(state->alphaSize);
    uint8_t* const selectors = selectorArray(state);
    // The lengths of the table being read are worked on in a copy, so that a
    // call that fails leaves the record's copy as it was.
    uint32_t lengths[kMaxAlphabet];
    uint32_t histogram[kMaxCodeLength + 1];
    if (alphaSize < 1 || alphaSize > kMaxAlphabet) return qorStatusBadData;
    for (int s = 0; s < kMaxAlphabet; ++s) lengths[s] = state->currentLengthArray[s];
    for (int l = 0; l <= kMaxCodeLength; ++l) histogram[l] = state->lengthHistogramArray[l];
    if (stage == 2) {
        // A record that was not left by this function at a step boundary.
        if (tableCount < 2 || tableCount > kMaxTables || tableIndex >= tableCount ||
            symbolIndex >= static_cast<uint32_t>(alphaSize) || currentLength > kMaxCodeLength ||
            (currentLength == 0 && symbolIndex != 0) || groupFill > kShorter)
            return qorStatusBadData;
    } else if (stage == 1) {
        if (tableCount < 2 || tableCount > kMaxTables || selectorCount > state->selectorCapacity ||
            selectorPos >= selectorCount || groupFill >= tableCount)
            return qorStatusBadData;
    }

    auto suspend = [&]() {
        state->stage = stage;
        state->tableCount = tableCount;
        state->tableIndex = tableIndex;
        state->selectorCount = selectorCount;
        state->selectorPos = selectorPos;
        state->symbolIndex = symbolIndex;
        state->groupFill = groupFill;
        state->currentLength = currentLength;
        for (int s = 0; s < kMaxAlphabet; ++s) state->currentLengthArray[s] = lengths[s];
        for (int l = 0; l <= kMaxCodeLength; ++l) state->lengthHistogramArray[l] = histogram[l];
        in.finish(pCode, pCodeLenBits, ppSrc, pSrcLen);
        return qorStatusSrcIncomplete;
    };

    if (stage == 0) {
        if (!in.need(18)) return suspend();
        const uint32_t header = in.peek(18);
        const uint32_t count = header >> 15;
        const uint32_t selectorsDeclared = header & 0x7FFF;
        if (count < 2 || count > kMaxTables || selectorsDeclared < 1) return qorStatusBadStream;
        // Selectors are stored one byte each: more than the record holds is refused.
        if (selectorsDeclared > state->selectorCapacity) return qorStatusBadStream;
        in.consume(18);
        tableCount = count;
        selectorCount = selectorsDeclared;
        selectorPos = 0;
        groupFill = 0;
        stage = 1;
    }

    if (stage == 1) {
        // Each selector is unary: 1-bits up to a 0-bit; groupFill holds the digits
        // read so far of an unfinished one.
        while (selectorPos < selectorCount) {
            if (!in.need(1)) return suspend();
            const uint32_t bit = in.peek(1);
            in.consume(1);
            if (bit) {
                if (++groupFill >= tableCount) return qorStatusBadStream;
            } else {
                selectors[selectorPos++] = static_cast<uint8_t>(groupFill);
                groupFill = 0;
            }
        }
        stage = 2;
        tableIndex = 0;
        symbolIndex = 0;
        currentLength = 0;
        groupFill = kNoRun;
    }

    // stage 2: the code lengths of each table.
    while (tableIndex < tableCount) {
        if (symbolIndex == 0 && currentLength == 0) {
            if (!in.need(5)) return suspend();
            const uint32_t start = in.peek(5);
            if (start < 1 || start > kMaxCodeLength) return qorStatusBadStream;
            in.consume(5);
            currentLength = start;
            groupFill = kNoRun;
            for (int l = 0; l <= kMaxCodeLength; ++l) histogram[l] = 0;
        }
        while (symbolIndex < static_cast<uint32_t>(alphaSize)) {
            if (!in.need(1)) return suspend();
            if (in.peek(1) == 0) {
                in.consume(1);
                lengths[symbolIndex++] = currentLength;
                ++histogram[currentLength];
                groupFill = kNoRun;
                continue;
            }
            if (!in.need(2)) return suspend();
            // 1,0 makes the length one longer, 1,1 one shorter; one symbol's
            // adjustments all go the same way.
            const uint32_t direction = in.peek(2) == 2 ? kLonger : kShorter;
            if (groupFill != kNoRun && groupFill != direction) return qorStatusBadStream;
            const uint32_t adjusted = direction == kLonger ? currentLength + 1 : currentLength - 1;
            if (adjusted < 1 || adjusted > kMaxCodeLength) return qorStatusBadStream;
            in.consume(2);
            groupFill = direction;
            currentLength = adjusted;
        }
        buildDecodingTable(state, static_cast<int>(tableIndex), lengths, histogram, alphaSize);
        ++tableIndex;
        symbolIndex = 0;
        currentLength = 0;
        groupFill = kNoRun;
    }

    // Undo the selectors' move-to-front coding over the table list.
    uint8_t list[kMaxTables] = {0, 1, 2, 3, 4, 5};
    for (uint32_t g = 0; g < selectorCount; ++g) {
        const uint8_t pos = selectors[g];
        const uint8_t table = list[pos];
        for (int k = pos; k > 0; --k) list[k] = list[k - 1];
        list[0] = table;
        selectors[g] = table;
    }
    for (int s = 0; s < kMaxAlphabet; ++s) state->currentLengthArray[s] = lengths[s];
    for (int l = 0; l <= kMaxCodeLength; ++l) state->lengthHistogramArray[l] = histogram[l];
    state->stage = 0;
    state->tableCount = tableCount;
    state->tableIndex = 0;
    state->selectorCount = selectorCount;
    state->selectorPos = 0;
    state->symbolIndex = 0;
    state->groupFill = 0;
    state->currentLength = 0;
    in.finish(pCode, pCodeLenBits, ppSrc, pSrcLen);
    return qorStatusOk;
}

// The decoding arrays of one table, held in registers while its groups decode.
struct DecodingTable {
    const uint32_t* limits;
    const uint16_t* shortSymbols;
    const uint8_t* shortLengths;
    const uint16_t* longSymbols;
    int levels;
};

inline DecodingTable tableOf(const QorHuffDecodeState* state, uint32_t table) {
    const int levels = state->longLevelArray[table];
    return {state->limitArray + table * kLimitsPerTable, state->shortSymbolArray + table * kMaxAlphabet,
            state->shortLengthArray + table * kMaxAlphabet, state->longSymbolArray + table * kMaxAlphabet,
            levels < kLimitsPerTable - 1 ? levels : kLimitsPerTable - 1};
}

QorStatus decodeHuff(uint32_t* pCode, int32_t* pCodeLenBits, const uint8_t** ppSrc, int32_t* pSrcLen,
                     uint16_t* pDst, int32_t* pDstLen, QorHuffDecodeState* state) {
    const uint32_t tableCount = state->tableCount;
    const uint32_t selectorCount = state->selectorCount;
    uint32_t selectorPos = state->selectorPos;
    uint32_t groupFill = state->groupFill;
    const uint32_t alphaSize = state->alphaSize;
    const uint8_t* const selectors = selectorArray(state);
    // Only a record whose table section is completely unpacked can decode.
    if (state->stage != 0 || tableCount < 2 || tableCount > kMaxTables || selectorCount < 1 ||
        selectorCount > state->selectorCapacity || selectorPos >= selectorCount || groupFill > kGroupSize ||
        alphaSize < 1 || alphaSize > kMaxAlphabet) {
        *pDstLen = 0;
        return qorStatusBadData;
    }
    const uint16_t endOfBlock = static_cast<uint16_t>(alphaSize - 1);

    BitReader in(*pCode, *pCodeLenBits, *ppSrc, *pSrcLen);
    const int32_t capacity = *pDstLen;
    int32_t written = 0;
    QorStatus status;

    if (selectors[selectorPos] >= tableCount) {
        *pDstLen = 0;
        return qorStatusBadData;
    }
    DecodingTable table = tableOf(state, selectors[selectorPos]);

    for (;;) {
        if (!in.need(kMaxCodeLength)) {
            status = qorStatusSrcIncomplete;
            break;
        }
        if (written == capacity) {
            status = qorStatusDstFull;
            break;
        }
        if (groupFill == kGroupSize) {
            if (selectorPos + 1 >= selectorCount || selectors[selectorPos + 1] >= tableCount) {
                status = qorStatusBadData;
                break;
            }
            ++selectorPos;
            groupFill = 0;
            table = tableOf(state, selectors[selectorPos]);
        }
        const uint32_t w = in.window();
        uint32_t symbol;
        int length;
        const uint32_t* const limits = table.limits;
        if (w < limits[0] || limits[0] == kWholeSpace) {
            length = table.shortLengths[w >> 24];
            symbol = table.shortSymbols[w >> 24];
            if (length == 0) {
                status = qorStatusBadData;
                break;
            }
        } else {
            // Codes of each longer length are consecutive, just below its limit.
            uint32_t previous = limits[0];
            uint32_t offset = 0;
            length = 0;
            for (int level = 1; level <= table.levels; ++level) {
                const uint32_t limit = limits[level];
                const int l = kShortBits + level;
                if (w < limit || limit == kWholeSpace) {
                    uint32_t index = offset + ((w - previous) >> (32 - l));
                    if (index >= kMaxAlphabet) index = kMaxAlphabet - 1;
                    symbol = table.longSymbols[index];
                    length = l;
                    break;
                }
                offset += (limit - previous) >> (32 - l);
                previous = limit;
            }
            if (length == 0) {
                status = qorStatusBadData;
                break;
            }
        }
        in.consume(length);
        ++groupFill;
        pDst[written] = static_cast<uint16_t>(symbol);
        if (symbol == endOfBlock) {
            status = qorStatusOk;
            break;
        }
        ++written;
    }

    in.finish(pCode, pCodeLenBits, ppSrc, pSrcLen);
    *pDstLen = written;
    if (status == qorStatusOk) {
        state->stage = 0;
        state->tableCount = 0;
        state->tableIndex = 0;
        state->selectorCount = 0;
        state->selectorPos = 0;
        state->symbolIndex = 0;
        state->groupFill = 0;
    } else {
        state->selectorPos = selectorPos;
        state->groupFill = groupFill;
    }
    return status;
}

}  // namespace
}  // namespace qorzp::blocksort

QORZP_EXPORT QorStatus qorsDecodeHuffGetSize_BZ2_8u16u(int32_t n, uint32_t* pSize) {
    QOR_REQUIRE_NOT_NULL(pSize);
    QOR_REQUIRE(n >= 1, qorStatusBadSize);
    *pSize = static_cast<uint32_t>((n + 49) / 50) + qorzp::blocksort::kFixedSize;
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsDecodeHuffInit_BZ2_8u16u(int32_t alphaSize, QorHuffDecodeState* pHuffState) {
    QOR_REQUIRE_NOT_NULL(pHuffState);
    QOR_REQUIRE(alphaSize >= 1, qorStatusBadSize);
    QOR_REQUIRE(alphaSize <= 258, qorStatusBadSize);
    QorHuffDecodeState* s = pHuffState;
    qorzp::core::zeroFill(s, qorzp::blocksort::kFixedSize);
    s->alphaSize = static_cast<uint32_t>(alphaSize);
    s->selectorCapacity = 1;  // the room of the smallest record the size query describes
    s->selectors = reinterpret_cast<uint8_t*>(s) + qorzp::blocksort::kFixedSize;
    s->shortSymbols = s->shortSymbolArray;
    s->shortLengths = s->shortLengthArray;
    s->limits = s->limitArray;
    s->longOffsets = s->longOffsetArray;
    s->longSymbols = s->longSymbolArray;
    s->longLevels = s->longLevelArray;
    s->currentLengths = s->currentLengthArray;
    s->lengthHistogram = s->lengthHistogramArray;
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsUnpackHuffContext_BZ2_8u16u(uint32_t* pCode, int32_t* pCodeLenBits, const uint8_t** ppSrc,
                                                       int32_t* pSrcLen, QorHuffDecodeState* pHuffState) {
    QOR_REQUIRE_NOT_NULL(pCode, ppSrc, pSrcLen, pHuffState);
    QOR_REQUIRE_NOT_NULL(pCodeLenBits);
    QOR_REQUIRE_NOT_NULL(*ppSrc);
    QOR_REQUIRE(*pSrcLen >= 1, qorStatusBadSize);
    QOR_REQUIRE(pHuffState->stage <= 2, qorStatusBadData);
    return qorzp::blocksort::unpackHuffContext(pCode, pCodeLenBits, ppSrc, pSrcLen, pHuffState);
}

QORZP_EXPORT QorStatus qorsDecodeHuff_BZ2_8u16u(uint32_t* pCode, int32_t* pCodeLenBits, const uint8_t** ppSrc,
                                                int32_t* pSrcLen, uint16_t* pDst, int32_t* pDstLen,
                                                QorHuffDecodeState* pHuffState) {
    QOR_REQUIRE_NOT_NULL(pCode, pCodeLenBits, ppSrc, pSrcLen);
    QOR_REQUIRE_NOT_NULL(*ppSrc, pDst, pDstLen, pHuffState);
    QOR_REQUIRE(*pDstLen >= 1, qorStatusBadSize);
    return qorzp::blocksort::decodeHuff(pCode, pCodeLenBits, ppSrc, pSrcLen, pDst, pDstLen, pHuffState);
}
