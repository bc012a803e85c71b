// Checksum throughput on 1 MiB and 64 KiB buffers: ours next to zlib and
// libdeflate in the same run.
#include <libdeflate.h>
#include <zlib.h>

#include "bench_support.h"
#include "qorzp.h"

namespace {

const std::vector<uint8_t>& buffer(size_t size) {
    static std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d = qorzp::bench::corpusJoined();
        while (d.size() < (1u << 20)) d.insert(d.end(), d.begin(), d.end());
        return d;
    }();
    static std::vector<uint8_t> cut[2] = {std::vector<uint8_t>(data.begin(), data.begin() + (1 << 20)),
                                          std::vector<uint8_t>(data.begin(), data.begin() + (64 << 10))};
    return size == (1u << 20) ? cut[0] : cut[1];
}

template <typename Fn>
void run(benchmark::State& state, Fn fn) {
    const auto& data = buffer(static_cast<size_t>(state.range(0)));
    uint32_t value = 0;
    for (auto _ : state) {
        value = fn(data.data(), data.size());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

#define CHECKSUM_BENCH(group, impl, expr)                                                      \
    void group##_##impl(benchmark::State& state) {                                             \
        run(state, [](const uint8_t* p, size_t n) -> uint32_t { expr; });                        \
    }                                                                                          \
    BENCHMARK(group##_##impl)->Name(#group "_" "1MiB/" #impl)->Arg(1 << 20);                    \
    BENCHMARK(group##_##impl)->Name(#group "_" "64KiB/" #impl)->Arg(64 << 10)

CHECKSUM_BENCH(crc32, qorzp, uint32_t c = 0; qorsCRC32_8u(p, (int32_t)n, &c); return c);
CHECKSUM_BENCH(crc32, zlib, return (uint32_t)crc32_z(0, p, n));
CHECKSUM_BENCH(crc32, libdeflate, return libdeflate_crc32(0, p, n));
CHECKSUM_BENCH(adler32, qorzp, uint32_t a = 1; qorsAdler32_8u(p, (int32_t)n, &a); return a);
CHECKSUM_BENCH(adler32, zlib, return (uint32_t)adler32_z(1, p, n));
CHECKSUM_BENCH(adler32, libdeflate, return libdeflate_adler32(1, p, n));
CHECKSUM_BENCH(crc32c, qorzp, uint32_t c = ~0u; qorsCRC32C_8u(p, (int32_t)n, &c); return c);
CHECKSUM_BENCH(crc32bz2, qorzp, uint32_t c = 0; qorsCRC32_BZ2_8u(p, (int32_t)n, &c); return c);

}  // namespace

int main(int argc, char** argv) {
    return qorzp::bench::runWithRatios(argc, argv);
}
