/*
 * Encodes a buffer as an LZO1X stream in one plain loop: each position is hashed and looked up in
 * a table of pointers, then either skipped as a literal or emitted as a match after its pending
 * literals. The caller owns the table and may pass stale or arbitrary values, so an entry is
 * range-checked before it is followed. The first piece that does not fit ends the encoding, and
 * the length written so far is still reported.
 */
#include "lzo/tabulation_reference.h"

#include <cstddef>

#include "lzo/hash_tables.h"

namespace qorzp::test::lzo {
namespace {

// The output with its capacity; every piece is checked before it is written.
struct Output {
    uint8_t* dst;
    size_t capacity;
    size_t pos = 0;

    // Relies on pos never passing capacity; otherwise the unsigned difference would wrap and
    // everything would fit.
    bool fits(size_t k) const { return capacity - pos >= k; }
    void put(uint8_t b) { dst[pos++] = b; }
    void putBytes(const uint8_t* s, size_t k) {
        for (size_t i = 0; i < k; ++i) put(s[i]);
    }
};

// A count x >= 1 in zero bytes for each full 255, then the remainder.
size_t countSize(size_t x) {
    // Must agree with putCount: 255 takes one byte, 256 takes two (0, 1).
    return (x - 1) / 255 + 1;
}

void putCount(Output& out, size_t x) {
    // Strictly greater, so that the last byte is never 0, which would read as another 255: 510
    // becomes 0, 255.
    while (x > 255) {
        out.put(0);
        x -= 255;
    }
    out.put(static_cast<uint8_t>(x));
}

size_t runHeaderSize(size_t t) {
    return t <= 18 ? 1 : 1 + countSize(t - 18);
}

void putRunHeader(Output& out, size_t t) {
    // Needs t of at least 4, as t - 3 must not be 0, the mark of the long form. A run of 18 gives
    // 15, a run of 19 gives 0, 1.
    if (t <= 18) {
        out.put(static_cast<uint8_t>(t - 3));
    } else {
        out.put(0);
        putCount(out, t - 18);
    }
}

// A literal run in front of a match. A short one rides in the previous match's
// second-to-last byte, which is marked even when the literals do not fit.
bool putLiterals(Output& out, const uint8_t* lit, size_t t) {
    if (t <= 3) {
        // Both match forms leave the low two bits of this byte clear for the count. A match always
        // precedes, since the first one starts at position 4 or later and so has at least 4
        // literals in front.
        out.dst[out.pos - 2] = static_cast<uint8_t>(out.dst[out.pos - 2] | t);
        if (!out.fits(t)) return false;
    } else {
        if (!out.fits(runHeaderSize(t) + t)) return false;
        putRunHeader(out, t);
    }
    out.putBytes(lit, t);
    return true;
}

bool putMatch(Output& out, size_t len, size_t off) {
    if (len <= 8 && off <= 2048) {
        if (!out.fits(2)) return false;
        // Length 5 at distance 100 gives 0x8C and then 12: 99 is 12 * 8 + 3.
        out.put(static_cast<uint8_t>(((len - 1) << 5) | (((off - 1) & 7) << 2)));
        out.put(static_cast<uint8_t>((off - 1) >> 3));
        return true;
    }
    size_t o;
    if (off <= 16384) {
        if (!out.fits(len <= 33 ? 3 : 3 + countSize(len - 33))) return false;
        o = off - 1;
        if (len <= 33) {
            out.put(static_cast<uint8_t>(32 | (len - 2)));
        } else {
            out.put(32);
            putCount(out, len - 33);
        }
    } else {
        if (!out.fits(len <= 9 ? 3 : 3 + countSize(len - 9))) return false;
        // Never 0 here, which keeps a far match distinct from the end marker 0x11 0 0. Bit 14 goes
        // into the first byte, the lower 14 bits into the last two.
        o = off - 16384;
        const uint8_t far = static_cast<uint8_t>((o >> 11) & 8);
        if (len <= 9) {
            out.put(static_cast<uint8_t>(16 | far | (len - 2)));
        } else {
            out.put(static_cast<uint8_t>(16 | far));
            putCount(out, len - 9);
        }
    }
    out.put(static_cast<uint8_t>(o << 2));
    out.put(static_cast<uint8_t>(o >> 6));
    return true;
}

// The final run (as many of its literals as fit) and the end-of-stream marker.
bool putFinish(Output& out, const uint8_t* lit, size_t t) {
    if (t > 0) {
        // Only a stream without matches opens this way; 17 + 238 is 255, the most a byte holds.
        if (out.pos == 0 && t <= 238) {
            if (!out.fits(1)) return false;
            out.put(static_cast<uint8_t>(17 + t));
        } else if (out.pos != 0 && t <= 3) {
            out.dst[out.pos - 2] = static_cast<uint8_t>(out.dst[out.pos - 2] | t);
        } else {
            if (!out.fits(runHeaderSize(t))) return false;
            putRunHeader(out, t);
        }
        if (!out.fits(t)) {
            out.putBytes(lit, out.capacity - out.pos);
            return false;
        }
        out.putBytes(lit, t);
    }
    if (!out.fits(3)) return false;
    out.put(0x11);
    out.put(0);
    out.put(0);
    return true;
}

uint32_t hashAt(const uint8_t* p) {
    const auto& t = qorzp::lzo::kHashTables;
    return (t[0][p[0]] ^ t[1][p[1]] ^ t[2][p[2]] ^ t[3][p[3]]) & 0x3FFF;
}

// A slot's pointer is a candidate only when it lies 1 to 49151 bytes before p
// and inside the input.
bool usable(uintptr_t candidate, const uint8_t* src, size_t p) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(src);
    const uintptr_t here = start + p;
    // 49151 is the farthest distance putMatch can code, 16384 + 32767.
    return candidate >= start && candidate < here && here - candidate <= 49151;
}

size_t equalPrefix(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t k = 0;
    while (k < limit && a[k] == b[k]) ++k;
    return k;
}

}  // namespace

QorStatus referenceEncodeTabulation(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t* dstLen,
                                    uintptr_t* dictionary) {
    const size_t n = srcLen;
    Output out{dst, *dstLen};
    size_t literalStart = 0;
    bool ok = true;
    if (n >= 18) {
        // The n >= 18 test keeps n - 13 from wrapping, and the bound leaves room to read four
        // bytes at p.
        for (size_t p = 4; p < n - 13;) {
            const uint8_t* ip = src + p;
            uint32_t h = hashAt(ip);
            if (usable(dictionary[h], src, p)) {
                const uint8_t* m = reinterpret_cast<const uint8_t*>(dictionary[h]);
                // A far candidate whose fourth byte differs offers three bytes at best, so a
                // second slot takes over for both lookup and store: 0x1234 becomes 0x222B.
                if (static_cast<size_t>(ip - m) > 2048 && m[3] != ip[3]) h = (h & 0x7FF) ^ 0x201F;
            }
            if (!usable(dictionary[h], src, p)) {
                dictionary[h] = reinterpret_cast<uintptr_t>(ip);
                ++p;
                continue;
            }
            const uint8_t* m = reinterpret_cast<const uint8_t*>(dictionary[h]);
            size_t len = equalPrefix(m, ip, 4);
            if (len < 3) {
                dictionary[h] = reinterpret_cast<uintptr_t>(ip);
                ++p;
                continue;
            }
            // Four equal bytes: extend word by word while the next word ends
            // before the end of the input.
            if (len == 4) {
                // The strict bound leaves at least one literal for the final run: with n = 18 and
                // p = 4 a match stops at length 12.
                while (p + len + 4 < n) {
                    const size_t k = equalPrefix(m + len, ip + len, 4);
                    len += k;
                    if (k < 4) break;
                }
            }
            // Stored before the output is checked, so the table holds this position even when the
            // match does not fit.
            dictionary[h] = reinterpret_cast<uintptr_t>(ip);
            if (p > literalStart && !putLiterals(out, src + literalStart, p - literalStart)) {
                ok = false;
                break;
            }
            if (!putMatch(out, len, static_cast<size_t>(ip - m))) {
                ok = false;
                break;
            }
            // Positions inside the match are not entered into the table.
            p += len;
            literalStart = p;
        }
    }
    if (ok) ok = putFinish(out, src + literalStart, n - literalStart);
    *dstLen = static_cast<uint32_t>(out.pos);
    return ok ? qorStatusOk : qorStatusDstFull;
}

}  // namespace qorzp::test::lzo
