// Internal entry of the Inflate decoder with an explicit choice of fast-loop
// kernel, so that tests can run every kernel the processor has.
#pragma once

#include "qorzp.h"

namespace qorzp::inflate {

// Bmi2 needs BMI1 as well (bit field extraction).
enum class FastKernel { Baseline, Bmi2 };

// Whether this processor can run the kernel.
bool fastKernelSupported(FastKernel kernel);

// The kernel qorsInflate_8u uses on this processor.
FastKernel bestFastKernel();

// qorsInflate_8u after its argument checks.
QorStatus inflate(const uint8_t** ppSrc, uint32_t* pSrcLen, uint32_t* pBitBuffer, uint32_t* pBitCount,
                  uint32_t windowIndex, uint8_t** ppDst, uint32_t* pDstLen, uint32_t dstOffset, uint32_t* pMode,
                  QorInflateState* state, FastKernel kernel);

}  // namespace qorzp::inflate
