// Deflate compression of the corpus: our greedy and lazy levels through the
// compressor of formats/ next to zlib and libdeflate, in one run. Each file is compressed on
// its own (raw Deflate, one call); the counters give MB/s of input and the
// total compressed size with its ratio to the input.
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench_support.h"
#include "deflate_compress.h"

namespace {

using qorzp::bench::corpus;

// Input size of one pass over the corpus, used for both the speed and the ratios.
size_t corpusBytes() {
    size_t n = 0;
    for (const auto& s : corpus()) n += s.bytes.size();
    return n;
}

// Compressed sizes by implementation, printed after the speed table.
std::map<std::string, size_t>& sizes() {
    // Filled by run while the benchmarks execute and read by printSizes afterwards.
    static std::map<std::string, size_t> m;
    return m;
}

// compress takes one file's bytes and returns the packed size. One iteration packs the whole
// corpus, file by file, so no matches reach across files.
template <typename Compress>
void run(benchmark::State& state, const std::string& impl, Compress compress) {
    size_t packed = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the value left after the loop is the total of a single pass.
        packed = 0;
        for (const auto& s : corpus()) packed += compress(s.bytes);
        benchmark::DoNotOptimize(packed);
    }
    const size_t in = corpusBytes();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in));
    state.counters["size"] = static_cast<double>(packed);
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(in);
    // Google Benchmark may call this function several times while it settles on an iteration
    // count. Assigning instead of adding keeps the size that of one pass.
    sizes()[impl] = packed;
}

size_t ours(const std::vector<uint8_t>& data, int level) {
    return qorzp::formats::deflateCompress(data.data(), data.size(), level, qorzp::formats::DeflateContainer::raw)
        .size();
}

size_t zlibRaw(const std::vector<uint8_t>& data, int level) {
    // Kept between calls, so memory is allocated again only when a larger file comes along.
    static std::vector<uint8_t> out;
    out.resize(compressBound(static_cast<uLong>(data.size())) + 64);
    z_stream z{};
    // Negative window bits select raw Deflate, without zlib header or checksum, with a 32 KiB
    // window. Set-up and deflateEnd are part of each timed call.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH in a single call needs room for the entire result, hence the bound above.
    deflate(&z, Z_FINISH);
    const size_t n = z.total_out;
    deflateEnd(&z);
    return n;
}

size_t libdeflateRaw(const std::vector<uint8_t>& data, int level) {
    // One compressor per level, created on first use and kept, so allocation is not repeated for
    // each file. The level is the index and has to lie in 0 to 12; registerAll passes 1, 6 and 9.
    static libdeflate_compressor* c[13] = {};
    if (!c[level]) c[level] = libdeflate_alloc_compressor(level);
    static std::vector<uint8_t> out;
    out.resize(libdeflate_deflate_compress_bound(c[level], data.size()));
    return libdeflate_deflate_compress(c[level], data.data(), data.size(), out.data(), out.size());
}

void registerAll() {
    // All levels and peers share the group "deflate", so the speed report sets each of ours
    // against the single fastest peer, whatever its level.
    for (int level : {1, 4, 11, 14, 21, 24, 6, 9, 16, 19, 26, 29}) {
        const std::string impl = "qorzp_L" + std::to_string(level);
        // impl and level are captured by value because the lambda runs long after this loop has
        // ended.
        benchmark::RegisterBenchmark(("deflate/" + impl).c_str(), [impl, level](benchmark::State& s) {
            run(s, impl, [level](const std::vector<uint8_t>& d) { return ours(d, level); });
        });
    }
    benchmark::RegisterBenchmark("deflate/qorzp_fastest", [](benchmark::State& s) {
        run(s, "qorzp_fastest",
            [](const std::vector<uint8_t>& d) { return ours(d, qorzp::formats::DeflateCompressor::kFastest); });
    });
    for (int level : {1, 6, 9}) {
        const std::string z = "zlib_" + std::to_string(level);
        benchmark::RegisterBenchmark(("deflate/" + z).c_str(), [z, level](benchmark::State& s) {
            run(s, z, [level](const std::vector<uint8_t>& d) { return zlibRaw(d, level); });
        });
        const std::string ld = "libdeflate_" + std::to_string(level);
        benchmark::RegisterBenchmark(("deflate/" + ld).c_str(), [ld, level](benchmark::State& s) {
            run(s, ld, [level](const std::vector<uint8_t>& d) { return libdeflateRaw(d, level); });
        });
    }
}

void printSizes() {
    // Nothing was measured, for example because a filter matched no benchmark, so there is no
    // table to print.
    if (sizes().empty()) return;
    std::printf("\n%-16s %12s %8s %10s %10s %10s\n", "impl", "bytes", "ratio", "vs zlib_1", "vs zlib_6", "vs zlib_9");
    const double in = static_cast<double>(corpusBytes());
    // count comes first because operator[] would insert a missing peer with size 0, and it would
    // then show up as a row.
    const double z1 = sizes().count("zlib_1") ? static_cast<double>(sizes()["zlib_1"]) : 0;
    const double z6 = sizes().count("zlib_6") ? static_cast<double>(sizes()["zlib_6"]) : 0;
    const double z9 = sizes().count("zlib_9") ? static_cast<double>(sizes()["zlib_9"]) : 0;
    // Below 1 means smaller than the peer: 300 bytes against 400 gives 0.75. A peer that did not
    // run shows as 0. Rows follow the map's text order, so qorzp_L11 comes before qorzp_L4.
    auto rel = [](size_t n, double peer) { return peer > 0 ? static_cast<double>(n) / peer : 0.0; };
    for (const auto& [impl, n] : sizes())
        std::printf("%-16s %12zu %8.4f %10.4f %10.4f %10.4f\n", impl.c_str(), n, static_cast<double>(n) / in,
                    rel(n, z1), rel(n, z6), rel(n, z9));
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    const int rc = qorzp::bench::runWithRatios(argc, argv);
    // The sizes exist only once the benchmarks have run, so this follows runWithRatios.
    printSizes();
    return rc;
}
