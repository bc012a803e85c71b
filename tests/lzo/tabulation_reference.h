// A plain model of the tabulation-hash finder of the LZO1X encoder: byte loops,
// one space check per piece, no worst-case fast path. The library's finder must
// give the same bytes, status, length and table contents for every input,
// capacity and starting table.
#pragma once

#include <cstdint>

#include "qorzp.h"

namespace qorzp::test::lzo {

// Same arguments and results as qorsEncodeLZO_8u with a finder-0 record whose
// table is `dictionary` (16384 slots); n is at least 1.
QorStatus referenceEncodeTabulation(const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t* dstLen,
                                    uintptr_t* dictionary);

}  // namespace qorzp::test::lzo
