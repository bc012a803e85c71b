// Internal entry points of the checksum kernels. Each works on the raw register
// (or the Adler-32 pair) and processes any length >= 0; the exported wrappers add
// the conditioning of the running value and the argument checks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qorzp::checksum {

// Portable kernels that follow the reference procedure (slicing tables, SSE2
// Adler-32); faster kernels must match them bit for bit.
uint32_t crc32Portable(uint32_t reg, const uint8_t* p, size_t n);
uint32_t crc32cPortable(uint32_t reg, const uint8_t* p, size_t n);
uint32_t crc32Bz2Portable(uint32_t swappedReg, const uint8_t* p, size_t n);
uint32_t adler32Portable(uint32_t adler, const uint8_t* p, size_t n);

// Kernels for newer processors, each needing the instructions in its name
// (the 256-bit VPCLMULQDQ kernels also AVX2, the PCLMULQDQ ones also SSSE3).
uint32_t crc32Pclmul(uint32_t reg, const uint8_t* p, size_t n);
uint32_t crc32Vpclmul(uint32_t reg, const uint8_t* p, size_t n);
uint32_t crc32Bz2Pclmul(uint32_t swappedReg, const uint8_t* p, size_t n);
uint32_t crc32Bz2Vpclmul(uint32_t swappedReg, const uint8_t* p, size_t n);
uint32_t crc32cSse42(uint32_t reg, const uint8_t* p, size_t n);
uint32_t adler32Avx2(uint32_t adler, const uint8_t* p, size_t n);

// Byte-at-a-time references, the plainest form of each algorithm.
uint32_t crc32Bytewise(uint32_t reg, const uint8_t* p, size_t n);
uint32_t crc32cBytewise(uint32_t reg, const uint8_t* p, size_t n);
uint32_t crc32Bz2Bytewise(uint32_t swappedReg, const uint8_t* p, size_t n);
uint32_t adler32Bytewise(uint32_t adler, const uint8_t* p, size_t n);

// The kernels the exports use, chosen for the running processor.
uint32_t crc32Dispatch(uint32_t reg, const uint8_t* p, size_t n);
uint32_t crc32cDispatch(uint32_t reg, const uint8_t* p, size_t n);
uint32_t crc32Bz2Dispatch(uint32_t swappedReg, const uint8_t* p, size_t n);
uint32_t adler32Dispatch(uint32_t adler, const uint8_t* p, size_t n);

}  // namespace qorzp::checksum
