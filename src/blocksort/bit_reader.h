// Most-significant-bit-first reader over the caller's accumulator and input, as
// the block-sorting Huffman decoder shares them with its caller: a 32-bit word of
// pending bits, left-aligned, with their count, followed by unread input bytes.
//
// Inside a call the word is widened to 64 bits and refilled up to eight bytes at
// a time. The bits below the pending count are always the true stream bits that
// follow (or zeros), so loading a byte twice is harmless. On return whole bytes
// beyond 32 pending bits go back to the input: they were all loaded during the
// call, because a call starts with at most 32 pending bits.
#pragma once

#include <cstdint>
#include <cstring>

namespace qorzp::blocksort {

class BitReader {
public:
    BitReader(uint32_t code, int32_t codeLenBits, const uint8_t* src, int32_t len) : src_(src), len_(len) {
        if (codeLenBits > 32) codeLenBits = 32;
        if (codeLenBits < 0) {
            // Bits passed over before they were loaded: the next bytes lose them.
            skip_ = -static_cast<int64_t>(codeLenBits);
            codeLenBits = 0;
        }
        count_ = codeLenBits;
        bits_ = codeLenBits == 0 ? 0 : (static_cast<uint64_t>(code) << 32) & (~uint64_t{0} << (64 - count_));
    }

    int count() const { return count_; }

    // Tops up to at least `need` bits (at most 32) if the input allows; true when
    // they are there.
    bool need(int want) {
        if (count_ >= want) return true;
        if (skip_ == 0 && len_ >= 8 && count_ <= 56) {
            uint64_t word;
            std::memcpy(&word, src_, 8);
            word = __builtin_bswap64(word);
            const int bytes = (63 - count_) >> 3;
            bits_ |= word >> count_;
            src_ += bytes;
            len_ -= bytes;
            count_ += bytes * 8;
            return count_ >= want;
        }
        while (count_ < want && len_ > 0) loadByte();
        return count_ >= want;
    }

    // The next `k` bits (k <= 32), which must be pending.
    uint32_t peek(int k) const { return static_cast<uint32_t>(bits_ >> (64 - k)); }
    // The 32-bit window of the next bits (bits past the pending count read as
    // whatever follows in the stream, or zeros).
    uint32_t window() const { return static_cast<uint32_t>(bits_ >> 32); }
    void consume(int k) {
        bits_ <<= k;
        count_ -= k;
    }

    void finish(uint32_t* pCode, int32_t* pCodeLenBits, const uint8_t** ppSrc, int32_t* pSrcLen) {
        while (count_ > 32) {
            count_ -= 8;
            --src_;
            ++len_;
        }
        if (skip_ > 0) {
            *pCode = 0;
            *pCodeLenBits = static_cast<int32_t>(-skip_);
        } else {
            *pCode = count_ == 0 ? 0 : static_cast<uint32_t>((bits_ & (~uint64_t{0} << (64 - count_))) >> 32);
            *pCodeLenBits = count_;
        }
        *ppSrc = src_;
        *pSrcLen = len_;
    }

private:
    void loadByte() {
        uint32_t byte = *src_++;
        --len_;
        int valid = 8;
        if (skip_ > 0) {
            if (skip_ >= 8) {
                skip_ -= 8;
                return;
            }
            valid = 8 - static_cast<int>(skip_);
            byte &= (1u << valid) - 1;
            skip_ = 0;
        }
        bits_ |= static_cast<uint64_t>(byte) << (64 - count_ - valid);
        count_ += valid;
    }

    uint64_t bits_ = 0;
    int count_ = 0;
    int64_t skip_ = 0;
    const uint8_t* src_;
    int32_t len_;
};

}  // namespace qorzp::blocksort
