// The one place where each checksum picks its kernel for the running processor.
#include "checksum/checksum.h"
#include "core/cpu.h"

namespace qorzp::checksum {

uint32_t crc32Dispatch(uint32_t reg, const uint8_t* p, size_t n) {
    return crc32Portable(reg, p, n);
}

uint32_t crc32cDispatch(uint32_t reg, const uint8_t* p, size_t n) {
    return crc32cPortable(reg, p, n);
}

uint32_t crc32Bz2Dispatch(uint32_t swappedReg, const uint8_t* p, size_t n) {
    return crc32Bz2Portable(swappedReg, p, n);
}

uint32_t adler32Dispatch(uint32_t adler, const uint8_t* p, size_t n) {
    return adler32Portable(adler, p, n);
}

}  // namespace qorzp::checksum
