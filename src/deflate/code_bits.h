// The bits that code one Deflate symbol with a caller's code tables: the code
// of a literal, or a length code with its extra bits and a distance code with
// its extra bits, each as one value and a bit count, first bit in bit 0.
//
// Code tables come from the caller. A length above 15 or a code wider than its
// length cannot occur in a valid table; both are cut back here so that a bad
// table costs a wrong stream, never more output than the documented bound.
#pragma once

#include <algorithm>
#include <cstdint>

#include "deflate/deflate_codes.h"
#include "qorzp.h"

namespace qorzp::deflate {

struct Code {
    uint32_t bits;
    uint32_t length;
};

inline Code codeOf(const QorDeflateTableEntry& entry) {
    const uint32_t length = std::min<uint32_t>(entry.codeLength, 15);
    return {entry.countOrCode & ((1u << length) - 1), length};
}

inline uint32_t extraOf(uint32_t value, uint32_t bits) { return value & ((1u << bits) - 1); }

inline Code lengthBits(const QorDeflateTableEntry* litLenCodes, uint32_t lengthMinus3) {
    const uint32_t code = kLengthCodeOf[lengthMinus3];
    const Code c = codeOf(litLenCodes[257 + code]);
    const uint32_t extra = kLengthCodes[code].extraBits;
    const uint32_t value = extraOf(lengthMinus3 + 3 - kLengthCodes[code].base, extra);
    return {c.bits | (value << c.length), c.length + extra};
}

inline Code distanceBits(const QorDeflateTableEntry* distCodes, uint32_t distance) {
    const uint32_t code = distanceCode(distance);
    const Code c = codeOf(distCodes[code]);
    const uint32_t extra = kDistanceCodes[code].extraBits;
    const uint32_t value = extraOf(distance - kDistanceCodes[code].base, extra);
    return {c.bits | (value << c.length), c.length + extra};
}


}  // namespace qorzp::deflate
