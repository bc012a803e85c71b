// bzip2 whole-buffer compression and decompression: our format (formats/bzip2
// on the library's block-sorting stages) next to libbz2's buffer functions, on the
// joined corpus and on its largest file, at levels 9 and 1. Compressed sizes are
// reported as counters ("bytes" and "ratio" = compressed / original); both
// decoders read the file libbz2 wrote.
#include <bzlib.h>

#include <algorithm>

#include "bench_support.h"
#include "bzip2.h"

namespace {

namespace bz = qorzp::formats::bzip2;
using Bytes = std::vector<uint8_t>;

// Selector 0 gives the joined corpus, any other value the largest file. The copy of the largest
// file is made on the first call, whichever input is asked for, and callers get references to
// statics that outlive the benchmarks.
const Bytes& input(int which) {
    static const Bytes largest = [] {
        const auto& c = qorzp::bench::corpus();
        // Among files of equal size max_element returns the first one in corpus order.
        auto it = std::max_element(c.begin(), c.end(),
                                   [](const auto& a, const auto& b) { return a.bytes.size() < b.bytes.size(); });
        return it == c.end() ? Bytes() : it->bytes;
    }();
    return which == 0 ? qorzp::bench::corpusJoined() : largest;
}

// Serves two purposes: it is the work timed in compressPeer, and it prepares the input of both
// decompression benchmarks. As timed work it includes allocating the output, as ours does by
// returning a new buffer.
Bytes peerCompress(const Bytes& data, int level) {
    // Leaves more room than the 1% plus 600 bytes libbz2 asks for: 1,048,576 bytes of input get
    // 1,048,576 + 20,971 + 1,000 = 1,070,547.
    Bytes out(data.size() + data.size() / 50 + 1000);
    // Holds the capacity going in and the compressed size coming out, which the resize below uses.
    unsigned int size = static_cast<unsigned int>(out.size());
    BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                             const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                             static_cast<unsigned int>(data.size()), level, 0, 0);
    out.resize(size);
    return out;
}

// processed feeds the speed, original and compressed feed the ratio. A file packed from 1,000,000
// to 300,000 bytes shows a ratio of 0.3. The counters are plain values, so they are not divided by
// time or iterations.
void report(benchmark::State& state, size_t original, size_t compressed, size_t processed) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(processed));
    state.counters["bytes"] = static_cast<double>(compressed);
    state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(original);
}

void compressOurs(benchmark::State& state) {
    const Bytes& data = input(static_cast<int>(state.range(0)));
    const int level = static_cast<int>(state.range(1));
    // Declared outside the loop so that the size from the last iteration is still there for
    // report.
    size_t size = 0;
    for (auto _ : state) {
        const Bytes out = bz::compress(data.data(), data.size(), level);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    report(state, data.size(), size, data.size());
}

void compressPeer(benchmark::State& state) {
    const Bytes& data = input(static_cast<int>(state.range(0)));
    const int level = static_cast<int>(state.range(1));
    size_t size = 0;
    for (auto _ : state) {
        const Bytes out = peerCompress(data, level);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    report(state, data.size(), size, data.size());
}

void decompressOurs(benchmark::State& state) {
    const Bytes& data = input(static_cast<int>(state.range(0)));
    // Packed by libbz2 before timing starts, so both decoders get the same bytes. In these
    // benchmarks the "bytes" counter is therefore the size of libbz2's file.
    const Bytes file = peerCompress(data, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        const Bytes out = bz::decompress(file.data(), file.size());
        // Comparing sizes costs next to nothing inside the timed loop; the contents are not
        // compared here.
        if (out.size() != data.size()) state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(out.data());
    }
    report(state, data.size(), file.size(), data.size());
}

void decompressPeer(benchmark::State& state) {
    const Bytes& data = input(static_cast<int>(state.range(0)));
    const Bytes file = peerCompress(data, static_cast<int>(state.range(1)));
    // The spare byte keeps the buffer non-empty even for empty data. It also lets a result one
    // byte too long come back as a size mismatch.
    Bytes out(data.size() + 1);
    for (auto _ : state) {
        // The previous call left the decoded size here, so the capacity is restored each time.
        unsigned int size = static_cast<unsigned int>(out.size());
        if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                       const_cast<char*>(reinterpret_cast<const char*>(file.data())),
                                       static_cast<unsigned int>(file.size()), 0, 0) != BZ_OK ||
            size != data.size())
            state.SkipWithError("libbz2 failed");
        benchmark::DoNotOptimize(out.data());
    }
    report(state, data.size(), file.size(), data.size());
}

void registerAll() {
    const struct {
        const char* name;
        int which;
    } inputs[] = {{"corpus", 0}, {"largest", 1}};
    for (const auto& in : inputs) {
        // Levels are block sizes in units of 100,000 bytes, so 9 and 1 are the two ends of the
        // range.
        for (int level : {9, 1}) {
            // The level belongs to the group name, so ours at level 9 is compared with libbz2 at
            // level 9. A full name is "bzip2_compress_corpus_l9/qorzp/0/9", where "/0/9" comes
            // from Args in the order that range(0) and range(1) read them.
            const std::string tag = std::string(in.name) + "_l" + std::to_string(level);
            benchmark::RegisterBenchmark(("bzip2_compress_" + tag + "/qorzp").c_str(), compressOurs)
                ->Args({in.which, level})
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("bzip2_compress_" + tag + "/libbz2").c_str(), compressPeer)
                ->Args({in.which, level})
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("bzip2_decompress_" + tag + "/qorzp").c_str(), decompressOurs)
                ->Args({in.which, level})
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("bzip2_decompress_" + tag + "/libbz2").c_str(), decompressPeer)
                ->Args({in.which, level})
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Has to precede runWithRatios, which runs what has been registered.
    registerAll();
    return qorzp::bench::runWithRatios(argc, argv);
}
