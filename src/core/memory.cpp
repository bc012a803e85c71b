// Byte copy and zero fill.
//
// Copies below 512 KiB are left to the compiler's memcpy. Larger copies check the
// processor's biggest cache: when the copy exceeds half of it, the destination
// would be evicted before anyone reads it, so the copy streams it out with
// non-temporal 16-byte stores (SSE2) and fences once at the end.
#include "core/memory.h"

#include <cpuid.h>
#include <emmintrin.h>

#include <cstring>

#include "core/cpu.h"

namespace qorzp::core {

namespace {

constexpr int32_t kStreamingThreshold = 512 * 1024;

}  // namespace

long largestCacheSize() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 4) return 0;
    long largest = 0;
    for (unsigned index = 0; index < 16; ++index) {
        __cpuid_count(4, index, eax, ebx, ecx, edx);
        const unsigned type = eax & 0x1F;  // 0: no more caches, 1 data, 2 instruction, 3 unified
        if (type == 0) break;
        if (type == 2) continue;
        const long ways = ((ebx >> 22) & 0x3FF) + 1;
        const long partitions = ((ebx >> 12) & 0x3FF) + 1;
        const long lineSize = (ebx & 0xFFF) + 1;
        const long sets = static_cast<long>(ecx) + 1;
        const long size = ways * partitions * lineSize * sets;
        if (size > largest) largest = size;
    }
    return largest;
}

void* copyBytesPlain(const void* src, void* dst, int32_t len) {
    if (len > 0) std::memcpy(dst, src, static_cast<size_t>(len));
    return dst;
}

void* copyBytesStreaming(const void* src, void* dst, int32_t len) {
    if (len <= 0) return dst;
    auto* out = static_cast<uint8_t*>(dst);
    const auto* in = static_cast<const uint8_t*>(src);
    size_t remaining = static_cast<size_t>(len);
    // Bring the destination to a 16-byte boundary with ordinary stores.
    const size_t lead = (16 - (reinterpret_cast<uintptr_t>(out) & 15)) & 15;
    const size_t head = lead < remaining ? lead : remaining;
    std::memcpy(out, in, head);
    out += head;
    in += head;
    remaining -= head;
    while (remaining >= 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + 48), d);
        in += 64;
        out += 64;
        remaining -= 64;
    }
    _mm_sfence();
    std::memcpy(out, in, remaining);
    return dst;
}

void* copyBytes(const void* src, void* dst, int32_t len) {
    if (len >= kStreamingThreshold && static_cast<long>(len) * 2 > largestCacheSize()) {
        return copyBytesStreaming(src, dst, len);
    }
    return copyBytesPlain(src, dst, len);
}

void zeroFill(void* dst, int32_t len) {
    if (len > 0) std::memset(dst, 0, static_cast<size_t>(len));
}

}  // namespace qorzp::core
