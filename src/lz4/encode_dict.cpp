// LZ4 block encoders against history: a dictionary loaded into the table once
// serves the blocks that follow it, and matches may reach into the bytes that
// precede the block (a prefix in the caller's buffer) or into a dictionary in a
// buffer of its own.
//
// The table is the 32-bit table of the block encoders, but it keeps its content
// between calls and its entries are virtual positions: the block's first byte
// is virtual srcIdx, a separate dictionary ends right before it, and a loaded
// dictionary's byte j is virtual j (so the block after it passes srcIdx =
// dictSize). Before anything else each call lowers every entry above the
// block's start to it, so no entry can name a byte the block has not reached.
#include <cstring>

#include "core/api.h"
#include "core/memory.h"
#include "lz4/bytes.h"
#include "lz4/encode.h"

namespace {

using namespace qorzp::lz4;

constexpr int kEntries = kHashTableBytes / 4;
constexpr int kEntryBits = 12;
static_assert(kEntries == 1 << kEntryBits);

void lowerEntries(uint8_t* table, int32_t ceiling) {
    for (int i = 0; i < kEntries; ++i) {
        int32_t e;
        std::memcpy(&e, table + 4 * i, 4);
        if (e > ceiling) std::memcpy(table + 4 * i, &ceiling, 4);
    }
}

// With a block start above 0 the entries are lowered to `ceiling`; at 0 (or
// below) the table starts afresh.
void prepareTable(uint8_t* table, int32_t srcIdx, int32_t ceiling) {
    if (srcIdx > 0) lowerEntries(table, ceiling);
    else qorzp::core::zeroFill(table, kHashTableBytes);
}

// The history is a prefix when there is no dictionary, or when the dictionary
// is exactly the srcIdx bytes before the block in the same buffer.
bool isPrefix(const uint8_t* pSrc, int32_t srcIdx, const uint8_t* pDict, int32_t dictSize) {
    if (pDict == nullptr || dictSize == 0) return true;
    return srcIdx == dictSize &&
           reinterpret_cast<uintptr_t>(pDict) + static_cast<uintptr_t>(dictSize) == reinterpret_cast<uintptr_t>(pSrc);
}

}  // namespace

QORZP_EXPORT QorStatus qorsEncodeLZ4DictHashTableInit_8u(uint8_t* pHashTable, int32_t srcLen) {
    QOR_REQUIRE_NOT_NULL(pHashTable);
    QOR_REQUIRE(srcLen >= 1, qorStatusBadSize);
    qorzp::core::zeroFill(pHashTable, kHashTableBytes);
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsEncodeLZ4LoadDict_8u(uint8_t* pHashTable, const uint8_t* pDict, int32_t dictSize) {
    QOR_REQUIRE_NOT_NULL(pDict, pHashTable);
    QOR_REQUIRE(dictSize >= 1, qorStatusBadSize);
    if (dictSize <= 8) return qorStatusOk;
    // Every third position, as long as 8 bytes can be read there: the hash
    // reads 5 of them with one 8-byte load.
    const int32_t last = dictSize <= 10 ? 2 : dictSize - 9;
    for (int32_t j = 0; j <= last; j += 3) std::memcpy(pHashTable + 4 * hash5<kEntryBits>(pDict + j), &j, 4);
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsEncodeLZ4Dict_8u(const uint8_t* pSrc, int32_t srcIdx, int32_t srcLen, uint8_t* pDst,
                                            int32_t* pDstLen, uint8_t* pHashTable, const uint8_t* pDict,
                                            int32_t dictSize) {
    QOR_REQUIRE_NOT_NULL(pHashTable);
    prepareTable(pHashTable, srcIdx, srcIdx - 1);
    if (pDict != nullptr && dictSize != 0) QOR_REQUIRE(dictSize >= 0, qorStatusBadSize);
    const bool prefix = isPrefix(pSrc, srcIdx, pDict, dictSize);
    QOR_REQUIRE_NOT_NULL(pSrc, pDst, pDstLen, pHashTable);
    QOR_REQUIRE(srcLen >= 1, qorStatusBadSize);
    QOR_REQUIRE(srcIdx >= 0, qorStatusBadArg);
    *pDstLen = encodeWithHistory(pSrc, srcIdx, srcLen, pDst, 0, false, pHashTable, prefix ? nullptr : pDict,
                                 dictSize)
                   .written;
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsEncodeLZ4DictSafe_8u(const uint8_t* pSrc, int32_t srcIdx, int32_t* pSrcLen, uint8_t* pDst,
                                                int32_t* pDstLen, uint8_t* pHashTable, const uint8_t* pDict,
                                                int32_t dictSize) {
    QOR_REQUIRE_NOT_NULL(pHashTable);
    prepareTable(pHashTable, srcIdx, srcIdx);
    if (pDict != nullptr && dictSize != 0) QOR_REQUIRE(dictSize >= 0, qorStatusBadSize);
    const bool prefix = isPrefix(pSrc, srcIdx, pDict, dictSize);
    QOR_REQUIRE_NOT_NULL(pSrc, pSrcLen, pDst, pDstLen, pHashTable);
    QOR_REQUIRE(*pSrcLen >= 1, qorStatusBadSize);
    QOR_REQUIRE(*pDstLen >= 1, qorStatusBadSize);
    QOR_REQUIRE(srcIdx >= 0, qorStatusBadArg);
    const EncodeResult r = encodeWithHistory(pSrc, srcIdx, *pSrcLen, pDst, *pDstLen, true, pHashTable,
                                             prefix ? nullptr : pDict, dictSize);
    const QorStatus status = r.consumed == *pSrcLen ? qorStatusOk : qorStatusDstFull;
    *pSrcLen = r.consumed;
    *pDstLen = r.written;
    return status;
}
