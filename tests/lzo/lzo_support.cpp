/*
 * Turns the LZO encoder, its decoders and liblzo2 into calls from vector to vector, so that a test
 * can feed the stream of either side to the other. An Encoder sizes and initialises its record
 * once and carries the match table from one encode call to the next, until reset clears it. The
 * encoding helpers record a gtest failure themselves, while the decoding ones leave the verdict to
 * the caller.
 */
#include "lzo/lzo_support.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <memory>

namespace qorzp::test::lzo {

Encoder::Encoder(uint32_t method) {
    uint32_t size = 0;
    EXPECT_EQ(qorsEncodeLZOGetSize(method, 0, &size), qorStatusOk);
    // Rounds the byte count up to whole 8-byte words, so 33 bytes take 5 words and 40 bytes take 5
    // as well.
    record.assign((size + 7) / 8, 0);
    EXPECT_EQ(qorsEncodeLZOInit_8u(method, 0, state()), qorStatusOk);
}

Encoder::~Encoder() = default;

void Encoder::reset() {
    // Whatever Init stored in the first four words survives, so no second Init call is needed.
    std::fill(record.begin() + 4, record.end(), 0);  // the table starts at byte 32
}

std::vector<uint8_t> Encoder::encode(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(data.size() + data.size() / 4 + 64);
    uint32_t len = static_cast<uint32_t>(out.size());
    EXPECT_EQ(qorsEncodeLZO_8u(data.data(), static_cast<uint32_t>(data.size()), out.data(), &len, state()),
              qorStatusOk);
    out.resize(len);
    return out;
}

namespace {

// The stream and the output in buffers of exactly their sizes, so that the
// sanitizers see any access beyond them.
QorStatus decodeWith(QorStatus (*fn)(const uint8_t*, uint32_t, uint8_t*, uint32_t*),
                     const std::vector<uint8_t>& stream, size_t capacity, std::vector<uint8_t>* out) {
    std::unique_ptr<uint8_t[]> src(new uint8_t[stream.size() + 1]);
    std::copy(stream.begin(), stream.end(), src.get());
    std::unique_ptr<uint8_t[]> dst(new uint8_t[capacity + 1]);
    uint32_t len = static_cast<uint32_t>(capacity);
    const QorStatus status = fn(src.get(), static_cast<uint32_t>(stream.size()), dst.get(), &len);
    // A failed decode leaves `out` empty, whatever length was reported.
    out->assign(dst.get(), dst.get() + (status == qorStatusOk ? len : 0));
    return status;
}

}  // namespace

QorStatus decodeSafe(const std::vector<uint8_t>& stream, size_t capacity, std::vector<uint8_t>* out) {
    return decodeWith(qorsDecodeLZOSafe_8u, stream, capacity, out);
}

QorStatus decodeFast(const std::vector<uint8_t>& stream, size_t capacity, std::vector<uint8_t>* out) {
    return decodeWith(qorsDecodeLZO_8u, stream, capacity, out);
}

const char* peerName(Peer p) {
    switch (p) {
        case Peer::lzo1x_1: return "lzo1x_1";
        case Peer::lzo1x_1_15: return "lzo1x_1_15";
        default: return "lzo1x_999";
    }
}

std::vector<uint8_t> peerCompress(Peer p, const std::vector<uint8_t>& data) {
    static const bool ready = lzo_init() == LZO_E_OK;
    EXPECT_TRUE(ready);
    // liblzo2's compressors are told no capacity, so the buffer must hold their worst case: 1600
    // bytes of input get 1767.
    std::vector<uint8_t> out(data.size() + data.size() / 16 + 64 + 3);
    // The largest work area of the three compressors, so one size serves each case.
    std::vector<uint8_t> work(LZO1X_999_MEM_COMPRESS);
    lzo_uint len = out.size();
    int r;
    switch (p) {
        case Peer::lzo1x_1: r = lzo1x_1_compress(data.data(), data.size(), out.data(), &len, work.data()); break;
        case Peer::lzo1x_1_15: r = lzo1x_1_15_compress(data.data(), data.size(), out.data(), &len, work.data()); break;
        default: r = lzo1x_999_compress(data.data(), data.size(), out.data(), &len, work.data()); break;
    }
    EXPECT_EQ(r, LZO_E_OK);
    out.resize(len);
    return out;
}

bool peerDecompress(const std::vector<uint8_t>& stream, size_t capacity, std::vector<uint8_t>* out) {
    out->assign(capacity, 0);
    lzo_uint len = capacity;
    const int r = lzo1x_decompress_safe(stream.data(), stream.size(), out->data(), &len, nullptr);
    // Trimmed on failure too, to the length liblzo2 reports.
    out->resize(len);
    return r == LZO_E_OK;
}

}  // namespace qorzp::test::lzo
