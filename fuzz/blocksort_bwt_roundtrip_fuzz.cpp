// The forward block transform on any block, in every sort mode and through the
// standard entry point, each in a work buffer of exactly the reported size. Every
// result must be the same last column and must invert to the block; mode 0 may
// instead report that its work limit ran out, writing nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qorzp.h"

namespace {

std::vector<uint8_t> invert(const std::vector<uint8_t>& last, int32_t index) {
    const int32_t n = static_cast<int32_t>(last.size());
    uint32_t size = 0;
    if (qorsBWTInvGetSize_8u(n, &size) != qorStatusOk) abort();
    std::vector<uint8_t> buffer(size), out(last.size());
    if (qorsBWTInv_8u(last.data(), out.data(), n, index, buffer.data()) != qorStatusOk) abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 20000) return 0;
    const std::vector<uint8_t> block(data, data + size);
    const uint32_t n = static_cast<uint32_t>(size);
    std::vector<uint8_t> reference;
    for (int mode = -1; mode <= 3; ++mode) {
        uint32_t bufferSize = 0;
        if (mode < 0 ? qorsBWTFwdGetSize_8u(static_cast<int32_t>(n), &bufferSize)
                     : qorsBWTFwdGetBufSize_SelectSort_8u(n, &bufferSize, static_cast<uint32_t>(mode)))
            abort();
        std::vector<uint8_t> buffer(bufferSize), last(size, 0xEE);
        int32_t index = -1;
        const QorStatus status =
            mode < 0 ? qorsBWTFwd_8u(block.data(), last.data(), static_cast<int32_t>(n), &index, buffer.data())
                     : qorsBWTFwd_SelectSort_8u(block.data(), last.data(), n, &index, buffer.data(),
                                                static_cast<uint32_t>(mode));
        if (mode == 0 && status == qorStatusSortLimitReached) {
            if (index != -1 || last != std::vector<uint8_t>(size, 0xEE)) abort();
            continue;
        }
        if (status != qorStatusOk || index < 0 || index >= static_cast<int32_t>(n)) abort();
        if (reference.empty()) reference = last;
        if (last != reference || invert(last, index) != block) abort();
    }
    return 0;
}
