// Byte copy and zero fill used by every family to copy buffers and clear hash
// tables and state records.
#pragma once

#include <cstdint>

namespace qorzp::core {

// Copies len bytes from src to dst (the two never overlap where this is used);
// copies nothing when len is 0 or less and returns dst. Copies of 512 KiB or more
// that would not fit comfortably in cache use non-temporal stores, so a big copy
// does not push the caller's working set out; the result is the same.
void* copyBytes(const void* src, void* dst, int32_t len);

// Writes len zero bytes to dst; callers pass only positive lengths.
void zeroFill(void* dst, int32_t len);

// The plain copy, without the cache-bypassing path; tests compare against it.
void* copyBytesPlain(const void* src, void* dst, int32_t len);
// The cache-bypassing copy itself, for any length; tests exercise it directly.
void* copyBytesStreaming(const void* src, void* dst, int32_t len);

}  // namespace qorzp::core
