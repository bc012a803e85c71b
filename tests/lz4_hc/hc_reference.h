// A plain model of the LZ4 high-compression encoder: byte-by-byte comparisons
// through one virtual-position accessor, no quick rejection, no early exits beyond
// the ones that decide the parse. The library's encoder must give the same bytes,
// statuses, counts and table contents; its search shortcuts are allowed only where
// they cannot change a result.
#pragma once

#include <cstdint>

#include "qorzp.h"

namespace qorzp::test {

// Same arguments and results as qorsEncodeLZ4HC_8u (all arguments valid).
QorStatus referenceEncodeLZ4HC(const uint8_t* pSrc, int32_t srcIdx, int32_t* pSrcLen, uint8_t* pDst,
                               int32_t* pDstLen, uint8_t** pHcTables, const uint8_t* pDict, int32_t dictSize,
                               int32_t level);

// Same arguments and results as qorsEncodeLZ4HCDictLimit_8u (all arguments valid).
QorStatus referenceEncodeLZ4HCDictLimit(const uint8_t* pSrc, int32_t srcIdx, int32_t* pSrcLen, uint8_t* pDst,
                                        int32_t* pDstLen, uint8_t** pHcTables, const uint8_t* pDict,
                                        int32_t dictSize, int32_t level, int32_t dictLimit);

}  // namespace qorzp::test
