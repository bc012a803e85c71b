// Raw Deflate, zlib and gzip decompression built on the library's Inflate
// primitives, the way a host program chains them:
//
//  - block headers are read from the same bit buffer (a u32 and a bit count) that
//    qorsInflate_8u reads, followed by the unread input bytes;
//  - stored blocks are copied here; fixed blocks select the built-in table;
//    dynamic blocks have their code-length code decoded here and their tables
//    built by qorsInflateBuildHuffTable;
//  - qorsInflate_8u decodes each block body, called again whenever it stops for
//    more input or output space;
//  - a 32 KiB history window follows the output. The first call of a stream
//    decodes straight into the caller's output with no window at all (a
//    distance before the start of the stream is an error), so a stream decoded
//    in one call never touches the window, which is only allocated when a call
//    ends before the stream does. Later, while fewer than 32 KiB have been
//    produced, the decoder writes into the window itself and the bytes are
//    handed out from there; after that it writes straight into the caller's
//    output and the window is brought up to date after each call.
//  - a preset dictionary is history that was never output: its last 32 KiB go
//    into the window as if produced and delivered already, so both phases see
//    it with no further case. In contiguous-output mode the caller's buffer holds
//    only the stream's own output, so the dictionary is passed as the window
//    behind it.
#include "inflate.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "qorzp.h"

namespace qorzp::formats {

namespace {

constexpr uint32_t kWindowSize = 32768;
// Order in which the code-length code lengths are sent (RFC 1951, 3.2.7).
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Code-length code table entries: bits 0-3 the code length, bits 4-7 the
// extra bits that follow the code (2, 3 and 7 for the repeat symbols 16, 17
// and 18), bits 8-12 the symbol.
constexpr uint16_t codeLengthEntry(uint32_t symbol, uint32_t length) {
    const uint32_t extra = symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
    return static_cast<uint16_t>(symbol << 8 | extra << 4 | length);
}

// The low 7 bits of each index reversed.
constexpr struct Reversal7 {
    uint8_t v[128];
    constexpr Reversal7() : v{} {
        for (uint32_t x = 0; x < 128; ++x)
            for (uint32_t i = 0; i < 7; ++i) v[x] |= static_cast<uint8_t>(((x >> i) & 1u) << (6 - i));
    }
} kReversal7{};

uint64_t loadLE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;  // x86-64 only: little-endian
}

}  // namespace

struct RawInflater::Impl {
    enum class State { BlockHeader, StoredLengths, StoredCopy, DynamicCounts, CodeLengthLengths, CodeLengths, Body, Done, Failed };

    QorInflateState record;  // the tables need no clearing; the fields are set in clear()
    std::unique_ptr<uint8_t[]> window;  // allocated by history() when first needed
    State state = State::BlockHeader;
    bool finalBlock = false;
    uint64_t bits = 0;  // host-side bit buffer; at most 32 bits when the library sees it
    uint32_t count = 0;
    uint32_t mode = 0;

    // History: total bytes produced; while below the window size they are in
    // window[0, produced) and handed out from `delivered`.
    uint64_t produced = 0;
    uint64_t delivered = 0;
    bool direct = false;
    bool contiguous = false;
    bool started = false;      // feed() has been called since the last clear
    uint32_t dictionary = 0;   // preset history bytes at window[0, dictionary)

    uint32_t storedLeft = 0;
    uint32_t litCount = 0, distCount = 0, codeLengthCount = 0, index = 0;
    uint8_t codeLengthLengths[19] = {};
    // Code-length code decoding table, indexed by the next 7 stream bits.
    uint16_t codeLengthTable[128] = {};
    // Code lengths; repeats are written 8 at a time, so there is room for
    // 7 more after the last (at most 286 + 30).
    uint16_t lengths[288 + 32 + 8] = {};

    Impl() { clear(); }
    void clear() {
        record.window = nullptr;
        record.windowSize = 0;
        record.tableKind = 0;
        record.resumeState = 1;
        state = State::BlockHeader;
        finalBlock = false;
        bits = 0;
        count = 0;
        mode = 0;
        produced = delivered = 0;
        direct = contiguous;
        started = false;
        dictionary = 0;
    }

    // Takes input bytes until n bits are buffered; false if the input ran out.
    bool need(uint32_t n, const uint8_t*& in, size_t& inLen) {
        while (count < n) {
            if (inLen == 0) return false;
            bits |= uint64_t{*in++} << count;
            --inLen;
            count += 8;
        }
        return true;
    }
    uint32_t take(uint32_t n) {
        const auto v = static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
        bits >>= n;
        count -= n;
        return v;
    }

    bool buildCodeLengthTable() {
        uint32_t perLength[8] = {};
        for (uint8_t l : codeLengthLengths) ++perLength[l];
        perLength[0] = 0;
        int32_t left = 1;
        for (uint32_t l = 1; l <= 7; ++l) {
            left = 2 * left - static_cast<int32_t>(perLength[l]);
            if (left < 0) return false;
        }
        if (left != 0) return false;  // the code-length code must be complete
        // Symbols in canonical order (by length, then symbol) fill the table by
        // doubling: with the table at 2^l entries a code of length l owns one
        // slot, its reversed code, and growing to 2^(l+1) copies the first half
        // onto the second. A complete code so writes every one of the 128.
        uint8_t sorted[19];
        uint32_t at[9] = {};
        for (uint32_t l = 1; l <= 7; ++l) at[l + 1] = at[l] + perLength[l];
        for (uint32_t s = 0; s < 19; ++s)
            if (codeLengthLengths[s] != 0) sorted[at[codeLengthLengths[s]]++] = static_cast<uint8_t>(s);
        // at[l] is now the end of the symbols of length l.
        uint32_t code = 0, i = 0;
        for (uint32_t l = 1; l <= 7; ++l) {
            if (l > 1) std::memcpy(codeLengthTable + (1u << (l - 1)), codeLengthTable, 2u << (l - 1));
            for (; i < at[l]; ++i, ++code)
                codeLengthTable[kReversal7.v[code] >> (7 - l)] = codeLengthEntry(sorted[i], l);
            code <<= 1;
        }
        return true;
    }

    // Decodes code lengths while at least 8 input bytes remain: the bit buffer
    // is topped up to 56 or more bits with one 8-byte load, which serves the
    // codes that follow while 14 bits (a code and its extra bits) remain. Stops
    // at the last length or near the end of the input, then returns whole bytes
    // it loaded but did not use to the input, so that no more bits stay
    // buffered than before. False for a repeat with no previous length or one
    // that runs past the last code.
    bool codeLengthsFast(const uint8_t*& in, size_t& inLen, uint32_t total, const char*& error) {
        size_t loaded = 0;
        uint64_t b = bits;
        uint32_t n = count;
        uint32_t i = index;
        bool ok = true;
        while (i < total && (n >= 14 || inLen - loaded >= 8)) {
            if (n < 14) {
                b |= loadLE64(in + loaded) << n;
                loaded += (63 - n) >> 3;
                n |= 56;
            }
            const uint32_t e = codeLengthTable[b & 127];
            const uint32_t len = e & 15, extra = (e >> 4) & 15, symbol = e >> 8;
            const auto value = static_cast<uint32_t>(b >> len) & ((1u << extra) - 1);
            b >>= len + extra;
            n -= len + extra;
            if (symbol < 16) {
                lengths[i++] = static_cast<uint16_t>(symbol);
                continue;
            }
            uint16_t repeated = 0;
            uint32_t repeat;
            if (symbol == 16) {
                if (i == 0) {
                    error = "code length repeat with no previous length";
                    ok = false;
                    break;
                }
                repeated = lengths[i - 1];
                repeat = 3 + value;
            } else {
                repeat = (symbol == 17 ? 3 : 11) + value;
            }
            if (i + repeat > total) {
                error = "code length repeat runs past the last code";
                ok = false;
                break;
            }
            const __m128i eight = _mm_set1_epi16(static_cast<int16_t>(repeated));
            for (uint32_t k = 0; k < repeat; k += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(lengths + i + k), eight);
            i += repeat;
        }
        const size_t back = std::min<size_t>(loaded, n / 8);
        n -= static_cast<uint32_t>(8 * back);
        loaded -= back;
        if (loaded > 0) {  // a host with no input left may pass a null pointer
            in += loaded;
            inLen -= loaded;
        }
        bits = b & ((uint64_t{1} << n) - 1);
        count = n;
        index = i;
        return ok;
    }

    uint8_t* history() {
        if (!window) window.reset(new uint8_t[kWindowSize]);
        return window.get();
    }

    // Appends out[0, n) to the circular window (direct mode).
    void remember(const uint8_t* out, size_t n) {
        if (n == 0) return;
        history();
        if (n >= kWindowSize) {
            out += n - kWindowSize;
            n = kWindowSize;
        }
        const auto at = static_cast<uint32_t>(produced % kWindowSize);
        const size_t first = std::min<size_t>(n, kWindowSize - at);
        std::memcpy(window.get() + at, out, first);
        std::memcpy(window.get(), out + first, n - first);
        produced += n;
        delivered = produced;
    }
};

RawInflater::RawInflater(bool contiguousOutput) : impl_(std::make_unique<Impl>()) {
    impl_->contiguous = contiguousOutput;
    impl_->direct = contiguousOutput;
}
RawInflater::~RawInflater() = default;

bool RawInflater::setDictionary(const uint8_t* data, size_t size) {
    Impl& d = *impl_;
    if (d.started) return false;
    const size_t n = std::min<size_t>(size, kWindowSize);
    if (n > 0) std::memcpy(d.history(), data + (size - n), n);
    d.dictionary = static_cast<uint32_t>(n);
    d.produced = d.delivered = n;
    return true;
}

void RawInflater::reset() {
    impl_->clear();
    error_.clear();
    leftover_.clear();
    totalOut_ = 0;
}

bool RawInflater::ended() const { return impl_->state == Impl::State::Done && impl_->delivered == impl_->produced; }

InflateStatus RawInflater::feed(const uint8_t*& in, size_t& inLen, uint8_t*& out, size_t& outLen) {
    Impl& d = *impl_;
    using State = Impl::State;
    if (d.state == State::Failed) return InflateStatus::Error;
    d.started = true;
    auto fail = [&](const char* message) {
        d.state = State::Failed;
        error_ = message;
        return InflateStatus::Error;
    };

    uint8_t* const outStart = out;
    // Start of this call's output that the decoder wrote directly; everything
    // before it in the history is in the window.
    uint8_t* directStart = out;
    // In direct mode the decoder sees history from historyStart on in the
    // caller's buffer and the last windowBehind bytes before it in the window.
    // When this call copies the window's bytes out and turns direct, those bytes
    // already stand before the output, so the part of the window they came from
    // is not needed again: history starts where this call's output does, and
    // only what earlier calls delivered stays behind it (window[0, delivered)).
    uint8_t* historyStart = out;
    uint32_t windowBehind = kWindowSize;
    const auto deliveredAtStart = static_cast<uint32_t>(std::min<uint64_t>(d.delivered, kWindowSize));
    // Nothing decoded yet and no dictionary: this call's output is the whole
    // history, so it is decoded in place with no window behind it.
    const bool fresh = !d.direct && d.produced == 0;
    if (fresh) {
        d.direct = true;
        windowBehind = 0;
    }
    InflateStatus result = InflateStatus::Ok;
    for (;;) {
        // Hand out what the early (buffered) phase has decoded.
        if (!d.direct && d.delivered < d.produced && outLen > 0) {
            const size_t n = std::min<size_t>(outLen, d.produced - d.delivered);
            std::memcpy(out, d.window.get() + d.delivered, n);
            out += n;
            outLen -= n;
            d.delivered += n;
        }
        if (!d.direct && d.produced == kWindowSize && d.delivered == kWindowSize) {
            d.direct = true;
            directStart = out;
            historyStart = outStart;
            windowBehind = deliveredAtStart;
        }
        if (d.state == State::Done) {
            if (d.delivered == d.produced) result = InflateStatus::End;
            break;
        }

        // Where the next decoded bytes go.
        uint8_t* dst;
        size_t space;
        if (d.direct) {
            dst = out;
            space = outLen;
        } else {
            dst = d.history() + d.produced;
            space = kWindowSize - d.produced;
        }

        bool progress = true;
        switch (d.state) {
            case State::BlockHeader:
                if (!d.need(3, in, inLen)) {
                    progress = false;
                    break;
                }
                d.finalBlock = d.take(1) != 0;
                switch (d.take(2)) {
                    case 0:
                        d.take(d.count % 8);
                        d.state = State::StoredLengths;
                        break;
                    case 1:
                        d.record.tableKind = 0;
                        d.mode = 0;
                        d.state = State::Body;
                        break;
                    case 2: d.state = State::DynamicCounts; break;
                    default: return fail("invalid Deflate block type 3");
                }
                break;
            case State::StoredLengths: {
                if (!d.need(32, in, inLen)) {
                    progress = false;
                    break;
                }
                const uint32_t len = d.take(16);
                const uint32_t nlen = d.take(16);
                if ((len ^ 0xFFFF) != nlen) return fail("stored block length does not match its complement");
                d.storedLeft = len;
                d.state = State::StoredCopy;
                break;
            }
            case State::StoredCopy: {
                if (d.storedLeft == 0) {
                    d.state = d.finalBlock ? State::Done : State::BlockHeader;
                    break;
                }
                if (space == 0) {
                    progress = false;
                    break;
                }
                // Whole bytes still in the bit buffer come first (the count is a
                // multiple of 8 after the alignment).
                size_t n = 0;
                while (d.count >= 8 && n < space && d.storedLeft > 0) {
                    dst[n++] = static_cast<uint8_t>(d.take(8));
                    --d.storedLeft;
                }
                const size_t m = std::min<size_t>({space - n, inLen, d.storedLeft});
                if (m > 0) std::memcpy(dst + n, in, m);
                in += m;
                inLen -= m;
                d.storedLeft -= static_cast<uint32_t>(m);
                n += m;
                if (n == 0) progress = false;
                if (d.direct) {
                    out += n;
                    outLen -= n;
                } else {
                    d.produced += n;
                }
                break;
            }
            case State::DynamicCounts:
                if (!d.need(14, in, inLen)) {
                    progress = false;
                    break;
                }
                d.litCount = 257 + d.take(5);
                d.distCount = 1 + d.take(5);
                d.codeLengthCount = 4 + d.take(4);
                if (d.litCount > 286) return fail("too many literal/length codes in a dynamic block header");
                if (d.distCount > 30) return fail("too many distance codes in a dynamic block header");
                std::memset(d.codeLengthLengths, 0, sizeof d.codeLengthLengths);
                d.index = 0;
                d.state = State::CodeLengthLengths;
                break;
            case State::CodeLengthLengths:
                while (d.index < d.codeLengthCount && d.need(3, in, inLen))
                    d.codeLengthLengths[kCodeLengthOrder[d.index++]] = static_cast<uint8_t>(d.take(3));
                if (d.index < d.codeLengthCount) {
                    progress = false;
                    break;
                }
                if (!d.buildCodeLengthTable()) return fail("invalid code-length code in a dynamic block header");
                d.index = 0;
                d.state = State::CodeLengths;
                break;
            case State::CodeLengths: {
                const uint32_t total = d.litCount + d.distCount;
                const char* error = nullptr;
                if (!d.codeLengthsFast(in, inLen, total, error)) return fail(error);
                while (d.index < total) {
                    // Peek up to 7 bits; missing bits read as zero, which still
                    // finds the right entry when its code is complete.
                    d.need(7, in, inLen);
                    const uint32_t e = d.codeLengthTable[d.bits & 127];
                    const uint32_t len = e & 15, extra = (e >> 4) & 15, symbol = e >> 8;
                    if (!d.need(len + extra, in, inLen)) break;
                    d.take(len);
                    if (symbol < 16) {
                        d.lengths[d.index++] = static_cast<uint16_t>(symbol);
                        continue;
                    }
                    uint32_t repeat;
                    uint16_t value = 0;
                    if (symbol == 16) {
                        if (d.index == 0) return fail("code length repeat with no previous length");
                        value = d.lengths[d.index - 1];
                        repeat = 3 + d.take(2);
                    } else if (symbol == 17) {
                        repeat = 3 + d.take(3);
                    } else {
                        repeat = 11 + d.take(7);
                    }
                    if (d.index + repeat > total) return fail("code length repeat runs past the last code");
                    for (uint32_t i = 0; i < repeat; ++i) d.lengths[d.index++] = value;
                }
                if (d.index < total) {
                    progress = false;
                    break;
                }
                if (d.lengths[256] == 0) return fail("dynamic block without an end-of-block code");
                if (qorsInflateBuildHuffTable(d.lengths, d.litCount, d.distCount, &d.record) != qorStatusOk)
                    return fail("invalid literal/length or distance code lengths");
                d.mode = 0;
                d.state = State::Body;
                break;
            }
            case State::Body: {
                if (space == 0) {
                    progress = false;  // wait for output space
                    break;
                }
                auto bitBuffer = static_cast<uint32_t>(d.bits);
                uint32_t bitCount = d.count;
                // The library takes 32-bit lengths; larger pieces go in slices.
                // It also wants a real source pointer when there is no input
                // (a host with nothing left may pass null).
                static constexpr uint8_t kNoInput = 0;
                const uint8_t* src = in ? in : &kNoInput;
                auto srcLen = static_cast<uint32_t>(std::min<size_t>(inLen, 1u << 30));
                const uint32_t srcGiven = srcLen;
                uint8_t* p = dst;
                auto dstLen = static_cast<uint32_t>(std::min<size_t>(space, 1u << 30));
                const uint32_t dstGiven = dstLen;
                uint32_t dstOffset;
                uint32_t windowIndex = 0;
                if (d.contiguous) {
                    // All output stands in the caller's buffer, a dictionary in
                    // the window behind it; distances never exceed 32 KiB, so a
                    // capped offset serves as well.
                    d.record.window = d.dictionary > 0 ? d.window.get() : nullptr;
                    d.record.windowSize = d.dictionary;
                    dstOffset = static_cast<uint32_t>(std::min<uint64_t>(totalOut_ + (out - outStart), 1u << 30));
                } else if (d.direct) {
                    d.record.window = windowBehind > 0 ? d.window.get() : nullptr;
                    d.record.windowSize = windowBehind;
                    windowIndex = windowBehind == kWindowSize ? static_cast<uint32_t>(d.produced % kWindowSize) : 0;
                    dstOffset = static_cast<uint32_t>(std::min<ptrdiff_t>(out - historyStart, 1 << 30));
                } else {
                    d.record.window = nullptr;
                    d.record.windowSize = 0;
                    dstOffset = static_cast<uint32_t>(d.produced);
                }
                const QorStatus st = qorsInflate_8u(&src, &srcLen, &bitBuffer, &bitCount, windowIndex, &p, &dstLen,
                                                    dstOffset, &d.mode, &d.record);
                if (in) in = src;
                inLen -= srcGiven - srcLen;
                d.bits = bitBuffer;
                d.count = bitCount;
                const uint32_t written = dstGiven - dstLen;
                if (d.direct) {
                    out += written;
                    outLen -= written;
                } else {
                    d.produced += written;
                }
                if (st != qorStatusOk)
                    return fail("invalid Deflate data: bad code, or a distance beyond the decoded history");
                if (d.mode == 0) {
                    d.state = d.finalBlock ? State::Done : State::BlockHeader;
                } else if (written == 0 && srcGiven == srcLen) {
                    progress = false;  // needs input (or output space)
                }
                break;
            }
            case State::Done:
            case State::Failed: break;
        }
        if (d.state == State::Done && d.count > 0) {
            // The stream ends at the next byte boundary; whole bytes still in the
            // bit buffer belong to whatever follows.
            d.take(d.count % 8);
            while (d.count >= 8) leftover_.push_back(static_cast<uint8_t>(d.take(8)));
        }
        if (!progress) break;
    }

    // Direct output is history from now on, unless the stream has ended. A
    // fresh stream that has not yet produced a full window continues in the
    // buffered phase from the bytes just remembered.
    if (d.direct && !d.contiguous && d.state != State::Done) d.remember(directStart, static_cast<size_t>(out - directStart));
    if (fresh && d.produced < kWindowSize) d.direct = false;
    totalOut_ += static_cast<uint64_t>(out - outStart);
    return result;
}

Decompressor::Decompressor(Container container) : container_(container) {
    if (container_ == Container::Raw) phase_ = Phase::Body;
}
Decompressor::~Decompressor() = default;

void Decompressor::setDictionary(const uint8_t* data, size_t size) {
    if (phase_ == Phase::Failed) return;
    if (container_ == Container::Gzip) {
        fail("gzip has no preset dictionaries");
        return;
    }
    if (members_ > 0 || (container_ == Container::Raw ? !raw_.setDictionary(data, size) : !header_.empty())) {
        fail("preset dictionary given after decoding began");
        return;
    }
    // Raw streams are primed now; a zlib stream's dictionary waits for the header.
    if (container_ == Container::Zlib) dictionary_.assign(data, data + size);
    hasDictionary_ = true;
}

InflateStatus Decompressor::fail(std::string message) {
    phase_ = Phase::Failed;
    error_ = std::move(message);
    return InflateStatus::Error;
}

bool Decompressor::takeByte(const uint8_t*& in, size_t& inLen, uint8_t& b) {
    if (pendingPos_ < pending_.size()) {
        b = pending_[pendingPos_++];
        return true;
    }
    if (inLen == 0) return false;
    b = *in++;
    --inLen;
    return true;
}

namespace {

uint32_t readLE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t readBE32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Adds n bytes to a running Adler-32 or CRC-32, in pieces the library's
// 32-bit lengths can hold.
void updateCheck(bool adler, uint32_t& check, const uint8_t* p, size_t n) {
    while (n > 0) {
        const auto piece = static_cast<int32_t>(std::min<size_t>(n, 1u << 30));
        if (adler)
            qorsAdler32_8u(p, piece, &check);
        else
            qorsCRC32_8u(p, piece, &check);
        p += piece;
        n -= static_cast<size_t>(piece);
    }
}

}  // namespace

// Parses the header collected so far: Ok when complete, End when more bytes are
// needed (reported to the caller as Ok), Error when invalid.
InflateStatus Decompressor::parseHeader() {
    const std::vector<uint8_t>& h = header_;
    if (container_ == Container::Zlib) {
        if (h.size() < 2) return InflateStatus::End;
        if ((h[0] & 0x0F) != 8) return fail("zlib header: compression method is not Deflate");
        if ((h[0] >> 4) > 7) return fail("zlib header: window size above 32 KiB");
        if (((h[0] << 8) | h[1]) % 31 != 0) return fail("zlib header: check bits do not match");
        if (h[1] & 0x20) {
            // FDICT: the dictionary's Adler-32 follows, big-endian, and the
            // compressed data refers back into that dictionary.
            if (!hasDictionary_) return fail("zlib header: preset dictionary required");
            if (h.size() < 6) return InflateStatus::End;
            uint32_t id = 1;
            updateCheck(true, id, dictionary_.data(), dictionary_.size());
            if (id != readBE32(h.data() + 2)) return fail("zlib header: wrong preset dictionary");
            raw_.setDictionary(dictionary_.data(), dictionary_.size());
        }
        check_ = 1;
        return InflateStatus::Ok;
    }
    // gzip: ID1 ID2 CM FLG MTIME(4) XFL OS [XLEN extra] [name\0] [comment\0] [CRC16]
    if (h.size() >= 1 && h[0] != 0x1F) return fail(members_ ? "trailing garbage after gzip member" : "not a gzip file");
    if (h.size() >= 2 && h[1] != 0x8B) return fail(members_ ? "trailing garbage after gzip member" : "not a gzip file");
    if (h.size() < 10) return InflateStatus::End;
    if (h[2] != 8) return fail("gzip header: compression method is not Deflate");
    const uint8_t flags = h[3];
    if (flags & 0xE0) return fail("gzip header: reserved flag bits set");
    size_t pos = 10;
    if (flags & 0x04) {
        if (h.size() < pos + 2) return InflateStatus::End;
        const size_t xlen = h[pos] | h[pos + 1] << 8;
        pos += 2 + xlen;
        if (h.size() < pos) return InflateStatus::End;
    }
    for (uint8_t bit : {uint8_t{0x08}, uint8_t{0x10}}) {  // file name, comment
        if (!(flags & bit)) continue;
        while (pos < h.size() && h[pos] != 0) ++pos;
        if (pos >= h.size()) return InflateStatus::End;
        ++pos;
    }
    if (flags & 0x02) {
        if (h.size() < pos + 2) return InflateStatus::End;
        uint32_t crc = 0;
        qorsCRC32_8u(h.data(), static_cast<int32_t>(pos), &crc);
        if ((crc & 0xFFFF) != static_cast<uint32_t>(h[pos] | h[pos + 1] << 8))
            return fail("gzip header: header CRC does not match");
        pos += 2;
    }
    if (h.size() != pos) return InflateStatus::End;  // not reached: bytes are added one at a time
    check_ = 0;
    return InflateStatus::Ok;
}

InflateStatus Decompressor::checkTrailer() {
    const std::vector<uint8_t>& t = trailer_;
    if (container_ == Container::Zlib) {
        if (readBE32(t.data()) != check_) return fail("zlib stream: Adler-32 of the data does not match");
        return InflateStatus::Ok;
    }
    if (readLE32(t.data()) != check_) return fail("gzip member: CRC-32 of the data does not match");
    if (readLE32(t.data() + 4) != static_cast<uint32_t>(memberOut_))
        return fail("gzip member: length of the data does not match");
    return InflateStatus::Ok;
}

InflateStatus Decompressor::feed(const uint8_t*& in, size_t& inLen, uint8_t*& out, size_t& outLen) {
    for (;;) {
        switch (phase_) {
            case Phase::Failed: return InflateStatus::Error;
            case Phase::Between:
                if (pendingPos_ == pending_.size() && inLen == 0) return InflateStatus::End;
                if (container_ != Container::Gzip)
                    return fail(container_ == Container::Zlib ? "trailing garbage after zlib stream"
                                                              : "trailing garbage after Deflate stream");
                phase_ = Phase::Header;
                header_.clear();
                raw_.reset();
                memberOut_ = 0;
                break;
            case Phase::Header: {
                uint8_t b;
                InflateStatus st = InflateStatus::End;
                while (st == InflateStatus::End && takeByte(in, inLen, b)) {
                    // Padding is never stored, so any amount of it costs nothing.
                    if (!inPadding_ && zeroPadding_ && b == 0 && members_ > 0 && header_.empty()) inPadding_ = true;
                    if (inPadding_) {
                        if (b != 0) return fail("trailing garbage after gzip member");
                        continue;
                    }
                    header_.push_back(b);
                    st = parseHeader();
                }
                if (st == InflateStatus::Error) return st;
                if (st == InflateStatus::End) return InflateStatus::Ok;  // header incomplete
                phase_ = Phase::Body;
                break;
            }
            case Phase::Body: {
                uint8_t* const start = out;
                InflateStatus st;
                bool fromPending = false;
                if (pendingPos_ < pending_.size()) {
                    const uint8_t* p = pending_.data() + pendingPos_;
                    size_t n = pending_.size() - pendingPos_;
                    st = raw_.feed(p, n, out, outLen);
                    pendingPos_ = pending_.size() - n;
                    fromPending = true;
                } else {
                    st = raw_.feed(in, inLen, out, outLen);
                }
                const auto produced = static_cast<size_t>(out - start);
                if (container_ != Container::Raw) updateCheck(container_ == Container::Zlib, check_, start, produced);
                memberOut_ += produced;
                totalOut_ += produced;
                if (st == InflateStatus::Error) return fail(raw_.error());
                if (st != InflateStatus::End) {
                    if (fromPending && pendingPos_ == pending_.size() && outLen > 0) continue;
                    return InflateStatus::Ok;
                }
                // Bytes the inflater read past the last block come before new input.
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingPos_));
                pending_.insert(pending_.begin(), raw_.leftover().begin(), raw_.leftover().end());
                pendingPos_ = 0;
                trailer_.clear();
                phase_ = container_ == Container::Raw ? Phase::Between : Phase::Trailer;
                if (container_ == Container::Raw) ++members_;
                break;
            }
            case Phase::Trailer: {
                const size_t need = container_ == Container::Zlib ? 4 : 8;
                uint8_t b;
                while (trailer_.size() < need && takeByte(in, inLen, b)) trailer_.push_back(b);
                if (trailer_.size() < need) return InflateStatus::Ok;
                if (checkTrailer() == InflateStatus::Error) return InflateStatus::Error;
                ++members_;
                phase_ = Phase::Between;
                break;
            }
        }
    }
}

InflateStatus Decompressor::finish() {
    switch (phase_) {
        case Phase::Failed: return InflateStatus::Error;
        case Phase::Between:
            if (pendingPos_ < pending_.size())
                return fail(container_ == Container::Gzip ? "trailing garbage after gzip member"
                                                          : "trailing garbage after the stream");
            return InflateStatus::End;
        case Phase::Header:
            if (members_ > 0 && !header_.empty()) return fail("truncated gzip member header");
            if (members_ > 0) return InflateStatus::End;
            return fail(header_.empty() ? "empty input" : "truncated header");
        case Phase::Body: return fail("truncated input: the Deflate stream ended before its final block");
        case Phase::Trailer: return fail("truncated input: the checksum trailer is incomplete");
    }
    return InflateStatus::Error;
}

bool decompress(Container container, const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                std::string* error, const uint8_t* dictionary, size_t dictionarySize) {
    Decompressor d(container);
    if (dictionary) d.setDictionary(dictionary, dictionarySize);
    out.clear();
    const uint8_t* in = data;
    size_t inLen = size;
    // The first piece of output space: a gzip file ends with the size of its
    // last member (mod 2^32), which for a one-member file is the whole output;
    // it is only a hint, capped at what Deflate can expand the input to (258
    // bytes for two bits), so a damaged trailer cannot make this allocate much.
    // A few spare bytes let the decoder reach the end of the stream in the first
    // piece. Without a hint, four times the input.
    size_t chunk = std::max<size_t>(size * 4, 1 << 16);
    if (container == Container::Gzip && size >= 18) {
        const uint64_t declared = readLE32(data + size - 4);
        chunk = std::max<size_t>(static_cast<size_t>(std::min<uint64_t>(declared, uint64_t{size} * 1032)) + 64, 4096);
    }
    for (;;) {
        const size_t used = out.size();
        out.resize(used + chunk);
        uint8_t* p = out.data() + used;
        size_t space = chunk;
        const InflateStatus st = d.feed(in, inLen, p, space);
        out.resize(used + chunk - space);
        if (st == InflateStatus::Error) break;
        if (space == 0) {
            chunk = std::min<size_t>(chunk * 2, size_t{1} << 30);
            continue;
        }
        if (inLen == 0) break;
    }
    if (d.finish() == InflateStatus::Error) {
        if (error) *error = d.error();
        return false;
    }
    return true;
}

}  // namespace qorzp::formats
