// Writes LZ4 blocks sequence by sequence, straight from the block format, so the
// decoder tests can state their input as literals, offsets and lengths; and
// reads a valid block back as its matches, for tests about where they lie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qorzp::test {

class BlockBuilder {
public:
    // A sequence: the literals, then a match of matchLength (4 or more) bytes
    // offset bytes back.
    BlockBuilder& sequence(const std::string& literals, uint32_t offset, uint64_t matchLength) {
        token(literals.size(), matchLength - 4);
        bytes_.insert(bytes_.end(), literals.begin(), literals.end());
        bytes_.push_back(static_cast<uint8_t>(offset));
        bytes_.push_back(static_cast<uint8_t>(offset >> 8));
        lengthBytes(matchLength - 4);
        return *this;
    }
    // The final literal run.
    BlockBuilder& last(const std::string& literals) {
        token(literals.size(), 0);
        bytes_.insert(bytes_.end(), literals.begin(), literals.end());
        return *this;
    }
    BlockBuilder& raw(std::initializer_list<uint8_t> b) {
        bytes_.insert(bytes_.end(), b);
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    int32_t size() const { return static_cast<int32_t>(bytes_.size()); }

private:
    void token(uint64_t literalRun, uint64_t matchRest) {
        bytes_.push_back(static_cast<uint8_t>((std::min<uint64_t>(literalRun, 15) << 4) | std::min<uint64_t>(matchRest, 15)));
        lengthBytes(literalRun);
    }
    void lengthBytes(uint64_t n) {
        if (n < 15) return;
        for (n -= 15; n >= 255; n -= 255) bytes_.push_back(255);
        bytes_.push_back(static_cast<uint8_t>(n));
    }
    std::vector<uint8_t> bytes_;
};

// A match of a valid block: where its offset stands in the block, the output
// position it starts at, its offset and its length.
struct BlockMatch {
    size_t offsetAt;
    int64_t outPos;
    int64_t offset;
    int64_t length;
};
struct BlockMatches {
    std::vector<BlockMatch> matches;
    int64_t decodedSize = 0;  // output position at the end of the block
};

inline BlockMatches matchesOf(const std::vector<uint8_t>& block) {
    BlockMatches r;
    size_t ip = 0;
    const auto length = [&](int64_t n) {
        if (n == 15)
            for (uint8_t b = 255; b == 255; n += b) b = block[ip++];
        return n;
    };
    while (ip < block.size()) {
        const uint8_t token = block[ip++];
        const int64_t literals = length(token >> 4);
        ip += static_cast<size_t>(literals);
        r.decodedSize += literals;
        if (ip >= block.size()) break;
        BlockMatch m{ip, r.decodedSize, block[ip] | block[ip + 1] << 8, 0};
        ip += 2;
        m.length = length(token & 15) + 4;
        r.decodedSize += m.length;
        r.matches.push_back(m);
    }
    return r;
}

}  // namespace qorzp::test
