/* The public header must compile as plain C99; this file includes it and calls
 * through it, and the C++ test calls this function. */
#include "qorzp.h"

int qorzpCallFromC(void) {
    const QorLibraryVersion* v = qorzpGetLibVersion();
    uint32_t crc = 0;
    const uint8_t digits[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    QorStatus status = qorsCRC32_8u(digits, 9, &crc);
    return v->versionMain == 2022 && status == qorStatusOk && crc == 0xCBF43926u;
}
