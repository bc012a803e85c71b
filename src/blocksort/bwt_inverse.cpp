// Inverse Burrows-Wheeler transform: restores a block from the last column L of
// its sorted rotations and the primary index.
//
// The first column is L sorted, and the k-th occurrence of a byte in the first
// column is the k-th occurrence of that byte in L (rows with the same first byte
// are ordered by what follows, which is the order of the rows they come from).
// So a stable counting sort of L gives, for every row r, the row successor[r]
// whose rotation starts one byte later; walking that cycle from the primary index
// reads the block front to back.
//
// The walk is one dependent load per byte, which decides the speed for large
// blocks. For blocks below 2^24 bytes each successor entry also carries the byte
// it leads to in its low 8 bits, so the walk touches one array instead of two.
#include "blocksort/bwt_walk.h"
#include "core/api.h"
#include "core/memory.h"

namespace qorzp::blocksort {
namespace {

constexpr uint32_t kPackedLimit = 1u << 24;  // row numbers that fit above an 8-bit byte
// Largest block whose buffer size 4n + 1024 fits in 32 bits; larger ones are
// refused rather than reported with a wrapped-around size.
constexpr int32_t kLargestBlock = 1073741567;
static_assert(uint64_t{4} * kLargestBlock + 1024 == 0xFFFFFFFFu - 3);

void inverse(const uint8_t* last, uint8_t* dst, uint32_t n, uint32_t index, uint8_t* buffer) {
    // The buffer's first 1,024 bytes stay reserved for the byte-start table,
    // which lives on the stack instead, where the counting keeps it hot.
    uint8_t* const table = buffer + 1024;
    if (n < kPackedLimit) {
        walk::buildLinks(
            n, [last](uint32_t k) { return static_cast<uint32_t>(last[k]); },
            [table](uint32_t slot, uint32_t k, uint32_t byte) { walk::store(table, slot, (k << 8) | byte); });
        walk::walkBlock(table, n, index, dst);
        return;
    }
    // Byte-start table (256 entries): counts of L, then the first row whose first
    // byte is c, then the running slot of the next row of c.
    uint32_t start[256];
    core::zeroFill(start, sizeof start);
    for (uint32_t i = 0; i < n; ++i) ++start[last[i]];
    uint32_t sum = 0;
    for (int c = 0; c < 256; ++c) {
        const uint32_t count = start[c];
        start[c] = sum;
        sum += count;
    }
    // The caller's buffer may have any alignment: its 32-bit entries are
    // accessed through byte copies (plain moves on x86).
    for (uint32_t i = 0; i < n; ++i) walk::store(table, start[last[i]]++, i);
    uint32_t r = index;
    for (uint32_t k = 0; k < n; ++k) {
        r = walk::load(table, r);
        dst[k] = last[r];
    }
}

}  // namespace
}  // namespace qorzp::blocksort

QORZP_EXPORT QorStatus qorsBWTInvGetSize_8u(int32_t n, uint32_t* pSize) {
    QOR_REQUIRE_NOT_NULL(pSize);
    QOR_REQUIRE(n >= 1 && n <= qorzp::blocksort::kLargestBlock, qorStatusBadSize);
    *pSize = 4 * static_cast<uint32_t>(n) + 1024;
    return qorStatusOk;
}

QORZP_EXPORT QorStatus qorsBWTInv_8u(const uint8_t* pSrc, uint8_t* pDst, int32_t n, int32_t index,
                                     uint8_t* pBuffer) {
    QOR_REQUIRE_NOT_NULL(pSrc, pDst, pBuffer);
    QOR_REQUIRE(n >= 1 && n <= qorzp::blocksort::kLargestBlock, qorStatusBadSize);
    QOR_REQUIRE(index >= 0 && index < n, qorStatusBadSize);
    if (n == 1) {
        pDst[0] = pSrc[0];
        return qorStatusOk;
    }
    qorzp::blocksort::inverse(pSrc, pDst, static_cast<uint32_t>(n), static_cast<uint32_t>(index), pBuffer);
    return qorStatusOk;
}
