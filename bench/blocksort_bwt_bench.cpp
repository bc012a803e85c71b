// The block sort on 900,000-byte blocks, next to libbz2 in the same run.
//
// libbz2 has no public entry point for its transform alone, so its whole
// compression of the same block at block size 9 stands in: the sort dominates
// its time, and the figure to beat is twice that speed. The inverse transform is
// set against libbz2's whole decompression of the block the same way. Blocks: the
// corpus joined and cut to 900,000 bytes, and generated repetitive data (one
// stretch repeated with sparse changes), which pushes both sorters onto their
// fallback paths.
#include <bzlib.h>

#include <algorithm>
#include <random>

#include "bench_support.h"
#include "qorzp.h"

namespace {

constexpr size_t kBlock = 900000;

const std::vector<uint8_t>& corpusBlock() {
    static const std::vector<uint8_t> block = [] {
        std::vector<uint8_t> d = qorzp::bench::corpusJoined();
        while (d.size() < kBlock) d.insert(d.end(), d.begin(), d.end());
        d.resize(kBlock);
        return d;
    }();
    return block;
}

// 9,000 bytes of text repeated 100 times, each copy with a few bytes changed.
const std::vector<uint8_t>& repetitiveBlock() {
    static const std::vector<uint8_t> block = [] {
        const std::vector<uint8_t>& text = qorzp::bench::corpusJoined();
        std::vector<uint8_t> unit(text.begin(), text.begin() + std::min<size_t>(text.size(), 9000));
        std::mt19937 rng(7);
        std::vector<uint8_t> d;
        while (d.size() < kBlock) {
            for (int k = 0; k < 3; ++k) unit[rng() % unit.size()] = static_cast<uint8_t>(rng());
            d.insert(d.end(), unit.begin(), unit.end());
        }
        d.resize(kBlock);
        return d;
    }();
    return block;
}

const std::vector<uint8_t>& blockFor(int64_t which) { return which == 0 ? corpusBlock() : repetitiveBlock(); }

void report(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void forwardQorzp(benchmark::State& state, int mode) {
    const auto& block = blockFor(state.range(0));
    const int32_t n = static_cast<int32_t>(block.size());
    uint32_t size = 0;
    if (mode < 0)
        qorsBWTFwdGetSize_8u(n, &size);
    else
        qorsBWTFwdGetBufSize_SelectSort_8u(static_cast<uint32_t>(n), &size, static_cast<uint32_t>(mode));
    std::vector<uint8_t> buffer(size), out(block.size());
    int32_t index = 0;
    for (auto _ : state) {
        const QorStatus status =
            mode < 0 ? qorsBWTFwd_8u(block.data(), out.data(), n, &index, buffer.data())
                     : qorsBWTFwd_SelectSort_8u(block.data(), out.data(), static_cast<uint32_t>(n), &index,
                                                buffer.data(), static_cast<uint32_t>(mode));
        if (status != qorStatusOk) state.SkipWithError("transform failed");
        benchmark::DoNotOptimize(out.data());
    }
    report(state, block.size());
}

void forwardLibbz2(benchmark::State& state) {
    const auto& block = blockFor(state.range(0));
    std::vector<char> out(block.size() + block.size() / 100 + 601);
    unsigned int outLen = 0;
    for (auto _ : state) {
        outLen = static_cast<unsigned int>(out.size());
        if (BZ2_bzBuffToBuffCompress(out.data(), &outLen, reinterpret_cast<char*>(const_cast<uint8_t*>(block.data())),
                                     static_cast<unsigned int>(block.size()), 9, 0, 0) != BZ_OK)
            state.SkipWithError("libbz2 failed");
        benchmark::DoNotOptimize(out.data());
    }
    report(state, block.size());
}

void inverseQorzp(benchmark::State& state) {
    const auto& block = blockFor(state.range(0));
    const int32_t n = static_cast<int32_t>(block.size());
    uint32_t size = 0;
    qorsBWTFwdGetSize_8u(n, &size);
    std::vector<uint8_t> work(size), last(block.size()), out(block.size());
    int32_t index = 0;
    qorsBWTFwd_8u(block.data(), last.data(), n, &index, work.data());
    qorsBWTInvGetSize_8u(n, &size);
    work.assign(size, 0);
    for (auto _ : state) {
        if (qorsBWTInv_8u(last.data(), out.data(), n, index, work.data()) != qorStatusOk)
            state.SkipWithError("inverse failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != block) state.SkipWithError("inverse does not restore the block");
    report(state, block.size());
}

void inverseLibbz2(benchmark::State& state) {
    const auto& block = blockFor(state.range(0));
    std::vector<char> packed(block.size() + block.size() / 100 + 601), out(block.size());
    unsigned int packedLen = static_cast<unsigned int>(packed.size());
    BZ2_bzBuffToBuffCompress(packed.data(), &packedLen, reinterpret_cast<char*>(const_cast<uint8_t*>(block.data())),
                             static_cast<unsigned int>(block.size()), 9, 0, 0);
    for (auto _ : state) {
        unsigned int outLen = static_cast<unsigned int>(out.size());
        if (BZ2_bzBuffToBuffDecompress(out.data(), &outLen, packed.data(), packedLen, 0, 0) != BZ_OK)
            state.SkipWithError("libbz2 failed");
        benchmark::DoNotOptimize(out.data());
    }
    report(state, block.size());
}

void registerAll() {
    const struct {
        const char* name;
        int64_t which;
    } blocks[] = {{"corpus900k", 0}, {"repetitive900k", 1}};
    for (const auto& b : blocks) {
        const std::string fwd = std::string("bwt_forward_") + b.name;
        benchmark::RegisterBenchmark((fwd + "/qorzp").c_str(), [](benchmark::State& s) { forwardQorzp(s, -1); })
            ->Arg(b.which)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((fwd + "/qorzp_doubling").c_str(), [](benchmark::State& s) { forwardQorzp(s, 2); })
            ->Arg(b.which)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((fwd + "/libbz2_compress9").c_str(), forwardLibbz2)
            ->Arg(b.which)->Unit(benchmark::kMillisecond);
        const std::string inv = std::string("bwt_inverse_") + b.name;
        benchmark::RegisterBenchmark((inv + "/qorzp").c_str(), inverseQorzp)->Arg(b.which)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((inv + "/libbz2_decompress").c_str(), inverseLibbz2)
            ->Arg(b.which)->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    return qorzp::bench::runWithRatios(argc, argv);
}
