// The forward move-to-front coder's kernels, exposed for the tests that hold
// them to each other: the SSE3 one every processor runs and the AVX2 one chosen
// at call time where the processor has it. Both take the position-table state
// of QorMtfState and give the same codes and the same final state.
#pragma once

#include <cstdint>

namespace qorzp::blocksort {

void mtfForwardBaseline(const uint8_t* src, uint8_t* dst, int32_t len, uint8_t* state);
void mtfForwardAvx2(const uint8_t* src, uint8_t* dst, int32_t len, uint8_t* state);
bool mtfForwardAvx2Available();

}  // namespace qorzp::blocksort
