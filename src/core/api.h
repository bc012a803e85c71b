// Shared frame of every exported function: the export attribute, C linkage and
// the argument-check idiom.
//
// Every export is a small wrapper that checks its arguments top to bottom in the
// library's fixed order (null pointers, record identifier, sizes, modes), one
// condition per line, and only then calls the internal implementation:
//
//     QORZP_EXPORT QorStatus qorsSomething_8u(const uint8_t* pSrc, int32_t len, uint8_t* pDst) {
//         QOR_REQUIRE_NOT_NULL(pSrc, pDst);
//         QOR_REQUIRE(len >= 1, qorStatusBadSize);
//         return qorzp::family::something(pSrc, len, pDst);
//     }
//
// An error from a check returns before anything is written.
#pragma once

#include "qorzp.h"

#define QORZP_EXPORT extern "C" __attribute__((visibility("default")))

namespace qorzp::core {

template <typename... Pointers>
constexpr bool anyNull(const Pointers&... pointers) {
    return ((pointers == nullptr) || ...);
}

}  // namespace qorzp::core

// Returns `status` from the calling export unless `condition` holds.
#define QOR_REQUIRE(condition, status) \
    do {                               \
        if (!(condition)) return (status); \
    } while (0)

// Returns qorStatusNullPtr from the calling export if any of the pointers is null.
#define QOR_REQUIRE_NOT_NULL(...) \
    QOR_REQUIRE(!::qorzp::core::anyNull(__VA_ARGS__), qorStatusNullPtr)
