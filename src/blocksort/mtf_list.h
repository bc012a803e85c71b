// The move-to-front step over a byte list, shared by the forward and inverse
// coders and the one-pass block decode.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace qorzp::blocksort {

// frontMask[k]: bytes 0..k set. Blending a block with itself shifted up by one
// byte under this mask moves entries 0..k-1 up one place and clears entry 0.
struct FrontMasks {
    alignas(16) uint8_t bytes[16][16];
};
constexpr FrontMasks makeFrontMasks() {
    FrontMasks m{};
    for (int k = 0; k < 16; ++k)
        for (int i = 0; i < 16; ++i) m.bytes[k][i] = i <= k ? 0xFF : 0;
    return m;
}
inline constexpr FrontMasks kFrontMasks = makeFrontMasks();

// Shifts list[0 .. pos-1] up by one and puts `byte` in front; list[pos] is
// overwritten. The list is handled as aligned 16-byte blocks: each block below
// the one holding pos shifts up by a byte and takes the top byte of the block
// under it, and the block holding pos is blended so that entries above pos
// stay. Loads and stores always cover the same aligned blocks, so every load is
// served by the store before it.
inline void shiftIntoFront(uint8_t* list, uint32_t pos, uint8_t byte) {
    __m128i* const blocks = reinterpret_cast<__m128i*>(list);
    const uint32_t top = pos >> 4;
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kFrontMasks.bytes[pos & 15]));
    __m128i current = _mm_load_si128(blocks + top);
    if (top == 0) {
        const __m128i moved =
            _mm_or_si128(_mm_and_si128(mask, _mm_slli_si128(current, 1)), _mm_andnot_si128(mask, current));
        _mm_store_si128(blocks, _mm_or_si128(moved, _mm_cvtsi32_si128(byte)));
        return;
    }
    __m128i below = _mm_load_si128(blocks + top - 1);
    const __m128i shifted = _mm_or_si128(_mm_slli_si128(current, 1), _mm_srli_si128(below, 15));
    _mm_store_si128(blocks + top, _mm_or_si128(_mm_and_si128(mask, shifted), _mm_andnot_si128(mask, current)));
    for (uint32_t i = top - 1; i > 0; --i) {
        current = below;
        below = _mm_load_si128(blocks + i - 1);
        _mm_store_si128(blocks + i, _mm_or_si128(_mm_slli_si128(current, 1), _mm_srli_si128(below, 15)));
    }
    _mm_store_si128(blocks, _mm_or_si128(_mm_slli_si128(below, 1), _mm_cvtsi32_si128(byte)));
}

// Moves list[pos] to the front, shifting list[0 .. pos-1] up by one.
inline uint8_t moveBlocksToFront(uint8_t* list, uint32_t pos) {
    const uint8_t byte = list[pos];
    shiftIntoFront(list, pos, byte);
    return byte;
}

}  // namespace qorzp::blocksort
