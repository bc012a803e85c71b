// Internal entry of the Inflate table builder with an explicit choice of fill
// kernel, so that tests can run every kernel the processor has.
#pragma once

#include "qorzp.h"

namespace qorzp::inflate {

// Avx2 completes the one-level tables 32 bytes a step.
enum class TableKernel { Baseline, Avx2 };

// Whether this processor can run the kernel.
bool tableKernelSupported(TableKernel kernel);

// qorsInflateBuildHuffTable after its argument checks.
QorStatus buildHuffTable(const uint16_t* lengths, uint32_t litCount, uint32_t distCount, QorInflateState* state,
                         TableKernel kernel);

}  // namespace qorzp::inflate
