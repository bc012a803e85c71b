// Unaligned little-endian loads and stores and the small copy kernels shared by
// the LZ4 encoders and decoders. Everything here goes through memcpy, which the
// compiler turns into single moves (SSE for the 16-byte ones).
#pragma once

#include <cstdint>
#include <cstring>

#include "core/bytes.h"

namespace qorzp::lz4 {

using core::load16;
using core::load32;
using core::load64;
using core::store16;

inline void copy8(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 8); }
inline void copy16(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 16); }

// Minimum match of the block format and the sizes of the length nibbles.
inline constexpr uint32_t kMinMatch = 4;
inline constexpr uint32_t kNibbleMax = 15;
inline constexpr int32_t kMaxOffset = 65535;

}  // namespace qorzp::lz4
