/*
 * Builds the byte sequences the tests feed to the codecs, either from a directory of real files or
 * from seeded generators. corpus() picks the source once per process and falls back on
 * generatedSamples(), which gives each generator its own fixed seed. Each generator returns
 * exactly n bytes, cutting its last word, record or run where needed, and repeats its output for
 * the same seed and standard library.
 */
#include "support/test_data.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qorzp::test {

// A file that cannot be opened gives an empty vector, not an error. Stream buffer iterators keep
// whitespace bytes.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> textLike(size_t n, uint64_t seed) {
    static const char* const kWords[] = {"the", "of", "and", "compression", "stream", "block", "a", "to",
                                         "in", "data", "is", "Huffman", "window", "match", "literal",
                                         "that", "for", "with", "length", "distance", "\n", "code", "bits"};
    Rng rng(seed);
    std::vector<uint8_t> out;
    out.reserve(n);
    while (out.size() < n) {
        // range() includes its upper bound, hence the - 1.
        const char* w = kWords[rng.range(0, std::size(kWords) - 1)];
        for (const char* c = w; *c && out.size() < n; ++c) out.push_back(static_cast<uint8_t>(*c));
        if (out.size() < n) out.push_back(rng.range(0, 9) == 0 ? ',' : ' ');
    }
    return out;
}

std::vector<uint8_t> binaryLike(size_t n, uint64_t seed) {
    // Records of little-endian integers with slowly varying fields, as in tables
    // and executables: repetitive structure, few long literal matches.
    Rng rng(seed);
    std::vector<uint8_t> out;
    out.reserve(n);
    uint32_t counter = 0;
    while (out.size() < n) {
        // Braced initialisers are evaluated left to right, so the third field sees the counter
        // already raised: the first record holds 0 and 0x00400010.
        const uint32_t fields[4] = {counter++, static_cast<uint32_t>(rng.range(0, 255)), 0x00400000u + counter * 16,
                                    static_cast<uint32_t>(rng.range(0, 1) ? 0 : rng.range(0, 0xFFFFFF))};
        for (uint32_t f : fields)
            for (int b = 0; b < 4 && out.size() < n; ++b) out.push_back(static_cast<uint8_t>(f >> (8 * b)));
    }
    return out;
}

std::vector<uint8_t> runs(size_t n, uint64_t seed) {
    Rng rng(seed);
    std::vector<uint8_t> out;
    out.reserve(n);
    while (out.size() < n) {
        const uint8_t value = static_cast<uint8_t>(rng.range(0, 3) == 0 ? rng.range(0, 255) : rng.range(0, 3));
        // About half the runs are at most 8 bytes and the others go up to 600, past the 258 one
        // LZSS match can cover.
        const size_t len = std::min<size_t>(n - out.size(), rng.range(1, rng.range(0, 1) ? 8 : 600));
        out.insert(out.end(), len, value);
    }
    return out;
}

std::vector<uint8_t> randomBytes(size_t n, uint64_t seed) {
    Rng rng(seed);
    std::vector<uint8_t> out(n);
    // Takes the low 8 bits of one engine draw per byte, with no distribution in between.
    for (auto& b : out) b = static_cast<uint8_t>(rng.engine()());
    return out;
}

std::vector<Sample> generatedSamples(size_t size) {
    return {{"text", textLike(size, 1)},
            {"binary", binaryLike(size, 2)},
            {"runs", runs(size, 3)},
            {"random", randomBytes(size, 4)}};
}

const std::vector<Sample>& corpus() {
    // Built on the first call and kept, so later changes to the variable or the directory go
    // unnoticed.
    static const std::vector<Sample> samples = [] {
        std::vector<Sample> found;
        const char* dir = std::getenv("QORZP_CORPUS");
        if (dir && *dir && std::filesystem::is_directory(dir)) {
            for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                if (!entry.is_regular_file()) continue;
                found.push_back({entry.path().filename().string(), readFile(entry.path().string())});
            }
            // Directory order is unspecified. Tests carry one Rng across samples, so a fixed order
            // keeps their splits repeatable.
            std::sort(found.begin(), found.end(), [](const Sample& a, const Sample& b) { return a.name < b.name; });
        }
        // Also reached when the variable names no directory or the directory holds no regular
        // files.
        if (found.empty()) found = generatedSamples();
        return found;
    }();
    return samples;
}

}  // namespace qorzp::test
