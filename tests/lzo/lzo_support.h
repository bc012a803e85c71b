// Shared helpers of the LZO tests: our encoder and decoders on vectors, and
// liblzo2's compressors and safe decompressor as the peers.
#pragma once

#include <cstdint>
#include <vector>

#include "qorzp.h"

namespace qorzp::test::lzo {

// A record for `method`, freshly allocated with its table zeroed (so that the
// output is reproducible), or poisoned by the caller.
struct Encoder {
    explicit Encoder(uint32_t method);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    QorLzoState* state() { return reinterpret_cast<QorLzoState*>(record.data()); }
    // Clears the table, so that the next stream does not depend on earlier calls.
    void reset();
    // Encodes with a roomy output; expects success.
    std::vector<uint8_t> encode(const std::vector<uint8_t>& data);
    std::vector<uint64_t> record;  // 8-byte aligned storage of the record's size
};

// Our decoders; the status is returned, the output resized to what was reported.
QorStatus decodeSafe(const std::vector<uint8_t>& stream, size_t capacity, std::vector<uint8_t>* out);
QorStatus decodeFast(const std::vector<uint8_t>& stream, size_t capacity, std::vector<uint8_t>* out);

enum class Peer { lzo1x_1, lzo1x_1_15, lzo1x_999 };
const char* peerName(Peer p);
std::vector<uint8_t> peerCompress(Peer p, const std::vector<uint8_t>& data);
// lzo1x_decompress_safe with exactly `capacity` bytes of room; false when it fails.
bool peerDecompress(const std::vector<uint8_t>& stream, size_t capacity, std::vector<uint8_t>* out);

}  // namespace qorzp::test::lzo
