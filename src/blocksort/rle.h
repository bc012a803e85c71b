// The run-length encoder's in-use marking kernels, exposed for the tests that
// hold them to each other: the plain one every processor runs and the AVX2 one
// chosen at call time where the processor has it. Both set inUse[b] to 1 for
// every byte b of the input and leave the other entries as they are.
#pragma once

#include <cstdint>

namespace qorzp::blocksort {

void markInUseBaseline(const uint8_t* bytes, int32_t n, uint8_t* inUse);
void markInUseAvx2(const uint8_t* bytes, int32_t n, uint8_t* inUse);
bool markInUseAvx2Available();

}  // namespace qorzp::blocksort
