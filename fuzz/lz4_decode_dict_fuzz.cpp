// qorsDecodeLZ4Dict_8u with an in-place and a separate dictionary on arbitrary
// blocks: bytes 0-1 give the capacity (1 to 65536), bytes 2-3 the dictionary
// size (1 to 65536, taken from a fixed text), the rest is the block.
#include <string>

#include "lz4_fuzz_common.h"

namespace {

const std::vector<uint8_t>& dictionaryText() {
    static const std::vector<uint8_t> text = [] {
        std::vector<uint8_t> t;
        const std::string words = "the block stream of literal match offset data window length 0123456789 ";
        while (t.size() < 65536) t.insert(t.end(), words.begin(), words.end());
        t.resize(65536);
        return t;
    }();
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (1 << 20)) return 0;
    const int32_t capacity = (data[0] | data[1] << 8) + 1;
    const int32_t dictSize = (data[2] | data[3] << 8) + 1;
    const uint8_t* block = data + 4;
    const int32_t blockLen = static_cast<int32_t>(size - 4);
    const uint8_t* text = dictionaryText().data() + (65536 - dictSize);

    // Through the export, both configurations, exactly sized buffers.
    {
        uint8_t* buffer = static_cast<uint8_t*>(std::malloc(dictSize + capacity));
        std::memcpy(buffer, text, dictSize);
        int32_t srcLen = blockLen, dstLen = capacity;
        QorStatus s = qorsDecodeLZ4Dict_8u(block, &srcLen, buffer, dictSize, &dstLen, buffer, dictSize);
        lz4fuzz::check(lz4fuzz::documented(s));
        lz4fuzz::check(s < 0 || (srcLen <= blockLen && dstLen <= capacity));
        std::free(buffer);

        uint8_t* dict = static_cast<uint8_t*>(std::malloc(dictSize));
        std::memcpy(dict, text, dictSize);
        // The reserved front of pDst must stay untouched.
        uint8_t* out = static_cast<uint8_t*>(std::malloc(dictSize + capacity));
        std::memset(out, 0xA5, dictSize);
        srcLen = blockLen;
        dstLen = capacity;
        s = qorsDecodeLZ4Dict_8u(block, &srcLen, out, dictSize, &dstLen, dict, dictSize);
        lz4fuzz::check(lz4fuzz::documented(s));
        lz4fuzz::check(s < 0 || (srcLen <= blockLen && dstLen <= capacity));
        for (int32_t i = 0; i < dictSize; ++i) lz4fuzz::check(out[i] == 0xA5);
        std::free(out);
        std::free(dict);
    }

    lz4fuzz::compare(qorzp::lz4::History::InPlace, block, blockLen, capacity, text, dictSize);
    lz4fuzz::compare(qorzp::lz4::History::Separate, block, blockLen, capacity, text, dictSize);
    return 0;
}
