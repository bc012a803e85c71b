// Checksum throughput on 1 MiB and 64 KiB buffers: ours next to zlib and
// libdeflate in the same run.
#include <libdeflate.h>
#include <nmmintrin.h>
#include <zlib.h>

#include <cstring>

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

// What the crc32 instruction allows: three independent chains over the buffer,
// 8 bytes per instruction, without the joins a real CRC needs. CRC-32C has no
// peer here; this is the yardstick its kernel is held against.
__attribute__((target("sse4.2"))) uint32_t crc32InstructionBound(const uint8_t* p, size_t n) {
    uint64_t a = 0, b = 0, c = 0;
    const size_t third = n / 24 * 8;
    for (size_t i = 0; i < third; i += 8) {
        uint64_t va, vb, vc;
        std::memcpy(&va, p + i, 8);
        std::memcpy(&vb, p + third + i, 8);
        std::memcpy(&vc, p + 2 * third + i, 8);
        a = _mm_crc32_u64(a, va);
        b = _mm_crc32_u64(b, vb);
        c = _mm_crc32_u64(c, vc);
    }
    return static_cast<uint32_t>(a ^ b ^ c);
}

template <typename Fn>
void run(benchmark::State& state, Fn fn, size_t size) {
    const auto& data = buffer(size);
    uint32_t value = 0;
    for (auto _ : state) {
        value = fn(data.data(), data.size());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

// Registers "<group>_1MiB/<impl>" and "<group>_64KiB/<impl>"; the names end in
// the implementation so the ratio report can pair them up.
#define CHECKSUM_BENCH(group, impl, expr)                                                          \
    const bool group##_##impl##_registered = [] {                                                  \
        auto fn = [](const uint8_t* p, size_t n) -> uint32_t { expr; };                            \
        benchmark::RegisterBenchmark(#group "_1MiB/" #impl, [fn](benchmark::State& s) { run(s, fn, 1 << 20); }); \
        benchmark::RegisterBenchmark(#group "_64KiB/" #impl, [fn](benchmark::State& s) { run(s, fn, 64 << 10); }); \
        return true;                                                                               \
    }()

CHECKSUM_BENCH(crc32, qorzp, uint32_t c = 0; qorsCRC32_8u(p, (int32_t)n, &c); return c);
CHECKSUM_BENCH(crc32, zlib, return (uint32_t)crc32_z(0, p, n));
CHECKSUM_BENCH(crc32, libdeflate, return libdeflate_crc32(0, p, n));
CHECKSUM_BENCH(adler32, qorzp, uint32_t a = 1; qorsAdler32_8u(p, (int32_t)n, &a); return a);
CHECKSUM_BENCH(adler32, zlib, return (uint32_t)adler32_z(1, p, n));
CHECKSUM_BENCH(adler32, libdeflate, return libdeflate_adler32(1, p, n));
CHECKSUM_BENCH(crc32c, qorzp, uint32_t c = ~0u; qorsCRC32C_8u(p, (int32_t)n, &c); return c);
CHECKSUM_BENCH(crc32c, instruction_bound, return crc32InstructionBound(p, n));
CHECKSUM_BENCH(crc32bz2, qorzp, uint32_t c = 0; qorsCRC32_BZ2_8u(p, (int32_t)n, &c); return c);

}  // namespace

int main(int argc, char** argv) {
    return qorzp::bench::runWithRatios(argc, argv);
}
