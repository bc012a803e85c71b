// Test data shared by every family: the real files of $QORZP_CORPUS when it is
// set, generated text-like, binary-like, run-heavy and random data when it is not,
// and a seeded random generator for lengths, splits and offsets.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qorzp::test {

struct Sample {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Every regular file of $QORZP_CORPUS, or the generated set when it is unset.
const std::vector<Sample>& corpus();

// The generated set alone (used as well when a test wants small inputs).
std::vector<Sample> generatedSamples(size_t size = 200000);

std::vector<uint8_t> textLike(size_t n, uint64_t seed);
std::vector<uint8_t> binaryLike(size_t n, uint64_t seed);
std::vector<uint8_t> runs(size_t n, uint64_t seed);
std::vector<uint8_t> randomBytes(size_t n, uint64_t seed);

std::vector<uint8_t> readFile(const std::string& path);

// Deterministic generator; the seed is printed by failing assertions that use it.
class Rng {
public:
    explicit Rng(uint64_t seed) : engine_(seed) {}
    // Uniform in [lo, hi].
    int64_t range(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(engine_); }
    // Split lengths biased towards tiny pieces, so one-byte steps occur often.
    int64_t piece(int64_t maxPiece) {
        switch (range(0, 3)) {
            case 0: return 1;
            case 1: return range(1, 16);
            default: return range(1, maxPiece);
        }
    }
    std::mt19937_64& engine() { return engine_; }

private:
    std::mt19937_64 engine_;
};

}  // namespace qorzp::test
