// The multi-part container path of qorsDecodeLZO_8u (and of the safe decoder).
// The input is turned into a container the decoders recognise: byte 0 picks the
// number of parts, bytes 1 to 3 the total length, then each part's size comes
// from one byte and the part's bytes follow; the first part is closed with the
// end-of-stream instruction. Parts are checked against their own slices by both
// decoders, so both must stay inside the buffers and agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qorzp.h"

namespace {

void putLe32(std::vector<uint8_t>* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t parts = 1 + data[0] % 32;
    const uint32_t total = (data[1] | data[2] << 8 | data[3] << 16) % (1u << 18);
    size_t pos = 4;
    std::vector<std::vector<uint8_t>> pieces(parts);
    for (uint32_t k = 0; k < parts; ++k) {
        size_t len = size - pos;
        if (k + 1 < parts) {
            len = pos < size ? std::min<size_t>(data[pos++] * 8, size - pos) : 0;
        }
        pieces[k].assign(data + pos, data + pos + len);
        pos += len;
    }
    pieces[0].insert(pieces[0].end(), {0x11, 0x00, 0x00});

    std::vector<uint8_t> src = {0x55, static_cast<uint8_t>(parts), static_cast<uint8_t>(parts ^ 0x55)};
    putLe32(&src, total);
    for (uint32_t k = 0; k + 1 < parts; ++k) putLe32(&src, static_cast<uint32_t>(pieces[k].size()));
    for (const auto& p : pieces) src.insert(src.end(), p.begin(), p.end());

    std::vector<uint8_t> fast(total), safe(total);
    uint8_t dummy = 0;
    uint32_t fastLen = 0, safeLen = total;
    const QorStatus a = qorsDecodeLZO_8u(src.data(), static_cast<uint32_t>(src.size()),
                                         fast.empty() ? &dummy : fast.data(), &fastLen);
    const QorStatus b = qorsDecodeLZOSafe_8u(src.data(), static_cast<uint32_t>(src.size()),
                                             safe.empty() ? &dummy : safe.data(), &safeLen);
    if (a != b || (a != qorStatusOk && a != qorStatusBadLzoStream)) std::abort();
    if (a == qorStatusOk && (fastLen != total || safeLen != total || fast != safe)) std::abort();
    return 0;
}
