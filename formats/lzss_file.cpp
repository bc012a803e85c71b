// The LZSS file format on the public qorZP interface (see lzss_file.h).
#include "lzss_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qorzp.h"

namespace qorzp::formats::lzss {

namespace {

// Wraps an LZSS stream between a magic and a 12-byte trailer holding the content length and its
// CRC-32, and unwraps it again, in pieces or from whole buffers. Writer gathers input into 1 MiB
// encoder calls and closes the file in finish; compress is one pass through it. Reader holds back
// the last 12 bytes seen, since they may be the trailer, and checks them in finish. decompress can
// read the trailer first, so it sizes the output up front and decodes straight into it. One coder
// state, kept in a Record, runs through a whole stream.
constexpr size_t kEncodeCall = 1 << 20;  // input bytes per encoder call
constexpr size_t kDecodeCall = 1 << 16;  // output bytes per decoder call

// A record of the size the library reports, as malloc aligns it.
struct Record {
    Record() {
        int32_t size = 0;
        qorsLZSSGetSize_8u(&size);
        bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    }
    ~Record() { std::free(bytes); }
    // A copy would leave two records freeing the same memory.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    uint8_t* bytes;
};

// Takes the CRC so far and returns it extended, so pieces chained from 0 give the CRC of the
// whole. Slices of 1 GiB keep each length within int32_t.
uint32_t crcUpdate(uint32_t crc, const uint8_t* data, size_t n) {
    while (n > 0) {
        const size_t piece = std::min<size_t>(n, 1u << 30);
        qorsCRC32_8u(data, static_cast<int32_t>(piece), &crc);
        data += piece;
        n -= piece;
    }
    return crc;
}

// Low byte first: 0x0102 in two bytes is appended as 02 01.
void putLittleEndian(std::vector<uint8_t>* out, uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out->push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Walks from the last byte down, so the first byte ends up lowest: 02 01 gives 0x0102.
uint64_t getLittleEndian(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | p[k];
    return v;
}

// The most output a stream of n bytes can describe: every 24 bits a 258-byte match.
uint64_t mostOutputOf(uint64_t streamBytes) { return (streamBytes * 8 / 24 + 1) * 258; }

}  // namespace

bool isLzssFile(const uint8_t* head, size_t size) {
    // The size test comes first so that memcmp stays inside a short buffer.
    return size >= sizeof(kMagic) && std::memcmp(head, kMagic, sizeof(kMagic)) == 0;
}

// started spans one file: start sets it and finish clears it, so the same Writer can then begin
// another. Between calls, pending holds less than kEncodeCall bytes.
struct Writer::Impl {
    Record record;
    std::vector<uint8_t> pending;  // input not yet given to the encoder
    uint64_t length = 0;
    uint32_t crc = 0;
    bool started = false;

    auto* state() { return reinterpret_cast<QorLzssEncodeState*>(record.bytes); }

    // Called from both update and finish, so a file with no input still gets its magic. Later
    // calls for the same file do nothing.
    void start(std::vector<uint8_t>* out) {
        if (started) return;
        qorsEncodeLZSSInit_8u(state());
        length = 0;
        crc = 0;
        out->insert(out->end(), kMagic, kMagic + sizeof(kMagic));
        started = true;
    }

    // Encodes data[0, n) as one encoder input (n fits a call).
    void encodeCall(const uint8_t* data, size_t n, std::vector<uint8_t>* out) {
        const uint8_t* src = data;
        int32_t srcLen = static_cast<int32_t>(n);
        // 9 bits per literal is the most a byte costs, so this room is enough;
        // the loop grows it all the same should a call stop for space.
        size_t used = out->size();
        // 1000 bytes get 125 * 9 + 16 = 1141. The division drops up to 7 bytes, at most 63 bits of
        // literals, which the 16 covers.
        out->resize(used + n / 8 * 9 + 16);
        while (srcLen > 0) {
            // Worked out anew each round, because growing out may move its storage.
            uint8_t* dst = out->data() + used;
            int32_t dstLen = static_cast<int32_t>(out->size() - used);
            const QorStatus st = qorsEncodeLZSS_8u(&src, &srcLen, &dst, &dstLen, state());
            used = static_cast<size_t>(dst - out->data());
            if (st == qorStatusDstFull) out->resize(out->size() + 4096);
        }
        // Cuts off the room the encoder did not use, so the next append follows the stream
        // directly.
        out->resize(used);
    }
};

Writer::Writer() : impl_(std::make_unique<Impl>()) {}
Writer::~Writer() = default;

// The encoder gets its input cut at multiples of 1 MiB however the caller slices it. A first call
// with 1.5 MiB encodes 1 MiB directly from data and leaves the rest in pending.
void Writer::update(const uint8_t* data, size_t n, std::vector<uint8_t>* out) {
    impl_->start(out);
    impl_->length += n;
    impl_->crc = crcUpdate(impl_->crc, data, n);
    auto& pending = impl_->pending;
    while (n > 0) {
        // Skips the copy, but only when pending is empty; otherwise these bytes would overtake
        // earlier ones.
        if (pending.empty() && n >= kEncodeCall) {
            impl_->encodeCall(data, kEncodeCall, out);
            data += kEncodeCall;
            n -= kEncodeCall;
            continue;
        }
        const size_t take = std::min(n, kEncodeCall - pending.size());
        pending.insert(pending.end(), data, data + take);
        data += take;
        n -= take;
        if (pending.size() == kEncodeCall) {
            impl_->encodeCall(pending.data(), pending.size(), out);
            pending.clear();
        }
    }
}

void Writer::finish(std::vector<uint8_t>* out) {
    impl_->start(out);
    if (!impl_->pending.empty()) impl_->encodeCall(impl_->pending.data(), impl_->pending.size(), out);
    impl_->pending.clear();
    uint8_t tail[8];
    uint8_t* dst = tail;
    int32_t dstLen = sizeof(tail);
    // Writes out what the state still holds, so it must come after the last encodeCall and before
    // the trailer.
    qorsEncodeLZSSFlush_8u(&dst, &dstLen, impl_->state());
    out->insert(out->end(), tail, dst);
    putLittleEndian(out, impl_->length, 8);
    putLittleEndian(out, impl_->crc, 4);
    impl_->started = false;
}

std::vector<uint8_t> compress(const uint8_t* data, size_t n) {
    std::vector<uint8_t> out;
    out.reserve(n / 8 * 9 + 32);
    Writer writer;
    writer.update(data, n, &out);
    writer.finish(&out);
    return out;
}

// Between updates held has at most 12 bytes. decoded and crc describe the output so far, for
// finish to compare with the trailer.
struct Reader::Impl {
    Record record;
    std::vector<uint8_t> held;  // the last bytes seen, which may be the trailer
    size_t magicSeen = 0;
    uint64_t decoded = 0;
    uint32_t crc = 0;
    std::vector<uint8_t> scratch = std::vector<uint8_t>(kDecodeCall);

    auto* state() { return reinterpret_cast<QorLzssDecodeState*>(record.bytes); }

    // Decodes stream bytes; every complete token is decoded before returning.
    void decodeStream(const uint8_t* data, size_t n, std::vector<uint8_t>* out) {
        uint8_t dummy = 0;
        const uint8_t* src = n ? data : &dummy;
        while (true) {
            const size_t piece = std::min<size_t>(n, 1u << 30);
            int32_t srcLen = static_cast<int32_t>(piece);
            uint8_t* dst = scratch.data();
            int32_t dstLen = static_cast<int32_t>(scratch.size());
            const QorStatus st = qorsDecodeLZSS_8u(&src, &srcLen, &dst, &dstLen, state());
            const size_t produced = static_cast<size_t>(dst - scratch.data());
            if (produced > 0) {
                crc = crcUpdate(crc, scratch.data(), produced);
                out->insert(out->end(), scratch.data(), dst);
                decoded += produced;
            }
            // srcLen comes back as the bytes left unread: with a piece of 100 and 40 left, n drops
            // by 60.
            n -= piece - static_cast<size_t>(srcLen);
            // A full scratch buffer can leave output waiting even with all input used, so the loop
            // goes on until the decoder stops for another reason.
            if (st != qorStatusDstFull && n == 0) break;
        }
    }
};

// The only place the decoder state is set up, so a Reader serves a single file.
Reader::Reader() : impl_(std::make_unique<Impl>()) { qorsDecodeLZSSInit_8u(impl_->state()); }
Reader::~Reader() = default;

bool Reader::update(const uint8_t* data, size_t n, std::vector<uint8_t>* out, std::string* error) {
    auto& s = *impl_;
    // Matched byte by byte, as the magic may be split across calls.
    while (s.magicSeen < sizeof(kMagic) && n > 0) {
        if (*data != kMagic[s.magicSeen]) {
            *error = "not an LZSS file (bad magic)";
            return false;
        }
        ++s.magicSeen;
        ++data;
        --n;
    }
    // Everything but the last 12 bytes seen so far is stream.
    s.held.insert(s.held.end(), data, data + n);
    // If 20 bytes follow the magic in the first call, 8 are decoded and 12 kept; 5 more bytes then
    // release the 5 oldest.
    if (s.held.size() > kTrailerSize) {
        const size_t streamBytes = s.held.size() - kTrailerSize;
        s.decodeStream(s.held.data(), streamBytes, out);
        s.held.erase(s.held.begin(), s.held.begin() + static_cast<ptrdiff_t>(streamBytes));
    }
    return true;
}

// update never leaves more than 12 bytes in held, so once there are enough, the trailer starts at
// its first byte.
bool Reader::finish(std::string* error) {
    auto& s = *impl_;
    if (s.magicSeen < sizeof(kMagic) || s.held.size() < kTrailerSize) {
        *error = "LZSS file too short";
        return false;
    }
    const uint64_t length = getLittleEndian(s.held.data(), 8);
    const uint32_t crc = static_cast<uint32_t>(getLittleEndian(s.held.data() + 8, 4));
    if (length != s.decoded) {
        *error = "LZSS stream decodes to " + std::to_string(s.decoded) + " bytes, the trailer says " +
                 std::to_string(length);
        return false;
    }
    if (crc != s.crc) {
        *error = "bad CRC-32 in LZSS file";
        return false;
    }
    return true;
}

bool decompress(const uint8_t* data, size_t n, std::vector<uint8_t>* out, std::string* error) {
    if (!isLzssFile(data, n)) {
        *error = "not an LZSS file (bad magic)";
        return false;
    }
    // Keeps the unsigned subtraction for streamBytes from wrapping.
    if (n < sizeof(kMagic) + kTrailerSize) {
        *error = "LZSS file too short";
        return false;
    }
    const uint8_t* stream = data + sizeof(kMagic);
    const size_t streamBytes = n - sizeof(kMagic) - kTrailerSize;
    const uint64_t length = getLittleEndian(stream + streamBytes, 8);
    const uint32_t crc = static_cast<uint32_t>(getLittleEndian(stream + streamBytes + 8, 4));
    // Bounds the resize below by what the stream could produce. For 30 stream bytes the limit is
    // (240 / 24 + 1) * 258 = 2838.
    if (length > mostOutputOf(streamBytes)) {
        *error = "LZSS trailer length is more than the stream can hold";
        return false;
    }
    // The stream decodes straight into place, exactly `length` bytes of it.
    const size_t at = out->size();
    out->resize(at + static_cast<size_t>(length));
    Record record;
    auto* state = reinterpret_cast<QorLzssDecodeState*>(record.bytes);
    qorsDecodeLZSSInit_8u(state);
    uint8_t dummy = 0;
    const uint8_t* src = streamBytes ? stream : &dummy;
    size_t srcLeft = streamBytes;
    uint8_t* dst = out->data() + at;
    size_t dstLeft = static_cast<size_t>(length);
    while (dstLeft > 0) {
        int32_t srcLen = static_cast<int32_t>(std::min<size_t>(srcLeft, 1u << 30));
        int32_t dstLen = static_cast<int32_t>(std::min<size_t>(dstLeft, 1u << 30));
        const int32_t srcGiven = srcLen, dstGiven = dstLen;
        const QorStatus st = qorsDecodeLZSS_8u(&src, &srcLen, &dst, &dstLen, state);
        // The call counts both lengths down, so given minus remaining is what it used or wrote.
        srcLeft -= static_cast<size_t>(srcGiven - srcLen);
        dstLeft -= static_cast<size_t>(dstGiven - dstLen);
        // All input is used and the decoder did not stop for space, so the missing output can
        // never come.
        if (st == qorStatusOk && srcLeft == 0 && dstLeft > 0) {
            // Cutting back to at drops this file's output and keeps what the caller already had in
            // *out.
            out->resize(at);
            *error = "LZSS stream ends before the length in its trailer";
            return false;
        }
    }
    // What is left must be the padding of the last byte.
    if (srcLeft != 0) {
        out->resize(at);
        *error = "LZSS stream is longer than the length in its trailer";
        return false;
    }
    // Run over the finished output in one go, since decoding went straight into place; a length of
    // 0 needs a stored CRC of 0.
    if (crcUpdate(0, out->data() + at, static_cast<size_t>(length)) != crc) {
        out->resize(at);
        *error = "bad CRC-32 in LZSS file";
        return false;
    }
    return true;
}

}  // namespace qorzp::formats::lzss
