// The one place where each checksum picks its kernel for the running processor.
// The feature checks read a word the runtime filled in at start-up, so asking on
// every call costs next to nothing.
#include "checksum/checksum.h"
#include "core/cpu.h"

namespace qorzp::checksum {

namespace {

inline bool hasWideClmul() {
    return __builtin_cpu_supports("vpclmulqdq") && core::cpuHasAvx2() && core::cpuHasPclmul();
}
inline bool hasClmul() { return core::cpuHasPclmul() && core::cpuHasSsse3(); }

}  // namespace

uint32_t crc32Dispatch(uint32_t reg, const uint8_t* p, size_t n) {
    if (hasWideClmul()) return crc32Vpclmul(reg, p, n);
    if (hasClmul()) return crc32Pclmul(reg, p, n);
    return crc32Portable(reg, p, n);
}

uint32_t crc32cDispatch(uint32_t reg, const uint8_t* p, size_t n) {
    if (core::cpuHasSse42()) return crc32cSse42(reg, p, n);
    return crc32cPortable(reg, p, n);
}

uint32_t crc32Bz2Dispatch(uint32_t swappedReg, const uint8_t* p, size_t n) {
    if (hasWideClmul()) return crc32Bz2Vpclmul(swappedReg, p, n);
    if (hasClmul()) return crc32Bz2Pclmul(swappedReg, p, n);
    return crc32Bz2Portable(swappedReg, p, n);
}

uint32_t adler32Dispatch(uint32_t adler, const uint8_t* p, size_t n) {
    if (core::cpuHasAvx2()) return adler32Avx2(adler, p, n);
    return adler32Portable(adler, p, n);
}

}  // namespace qorzp::checksum
