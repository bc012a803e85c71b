// The block sort on 900,000-byte blocks, next to libbz2 in the same run.
//
// libbz2 has no public entry point for its transform alone, so its whole
// compression of the same block at block size 9 stands in: the sort dominates
// its time, and the figure to beat is twice that speed. The inverse transform is
// set against libbz2's whole decompression of the block the same way. Blocks: the
// corpus joined and cut into 900,000-byte blocks, and generated repetitive data
// (one stretch repeated with sparse changes), which pushes both sorters onto
// their fallback paths.
#include <bzlib.h>

#include <algorithm>
#include <random>

#include "bench_support.h"
#include "qorzp.h"

namespace {

// Upper limit for a block in both data sets; the buffers below are sized from it once and reused
// for shorter blocks.
constexpr size_t kBlock = 900000;

// The joined corpus cut into 900,000-byte blocks (the last one may be shorter;
// a corpus smaller than a block is repeated to fill one).
const std::vector<std::vector<uint8_t>>& corpusBlocks() {
    static const std::vector<std::vector<uint8_t>> blocks = [] {
        // A private copy, since the shared joined corpus is const and this one may have to grow.
        std::vector<uint8_t> d = qorzp::bench::corpusJoined();
        while (d.size() < kBlock) d.insert(d.end(), d.begin(), d.end());
        std::vector<std::vector<uint8_t>> out;
        // A corpus of 2,000,000 bytes gives blocks of 900,000, 900,000 and 200,000; the min keeps
        // the last cut inside the data.
        for (size_t at = 0; at < d.size(); at += kBlock)
            out.emplace_back(d.begin() + at, d.begin() + std::min(d.size(), at + kBlock));
        return out;
    }();
    return blocks;
}

// 9,000 bytes of text repeated 100 times, each copy with a few bytes changed.
const std::vector<std::vector<uint8_t>>& repetitiveBlocks() {
    static const std::vector<std::vector<uint8_t>> blocks = [] {
        const std::vector<uint8_t>& text = qorzp::bench::corpusJoined();
        std::vector<uint8_t> unit(text.begin(), text.begin() + std::min<size_t>(text.size(), 9000));
        // The fixed seed makes the block the same on each run over the same corpus.
        std::mt19937 rng(7);
        std::vector<uint8_t> d;
        while (d.size() < kBlock) {
            // The edits stay in unit, so changes pile up: neighbouring copies differ in at most 3
            // bytes, while the tenth copy can differ from the first in up to 27.
            for (int k = 0; k < 3; ++k) unit[rng() % unit.size()] = static_cast<uint8_t>(rng());
            d.insert(d.end(), unit.begin(), unit.end());
        }
        // With a 9,000-byte unit, 100 copies land exactly on the block size. A shorter unit
        // overshoots: 7,000 bytes take 129 copies, or 903,000 bytes, and the last 3,000 are cut
        // off.
        d.resize(kBlock);
        return std::vector<std::vector<uint8_t>>{d};
    }();
    return blocks;
}

// The selector is the benchmark's first argument, set by registerAll: 0 for the corpus, 1 for the
// repetitive block.
const std::vector<std::vector<uint8_t>>& blocksFor(int64_t which) {
    return which == 0 ? corpusBlocks() : repetitiveBlocks();
}

size_t totalBytes(const std::vector<std::vector<uint8_t>>& blocks) {
    size_t total = 0;
    for (const auto& b : blocks) total += b.size();
    return total;
}

// All four benchmarks pass the uncompressed size, in both directions, so their MB/s figures can be
// divided by one another. Bytes are per iteration, and one iteration covers all the blocks.
void report(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// A negative mode selects the plain entry points; any other value is passed on to the SelectSort
// pair. The size query and the transform have to come from the same pair, which is why both places
// test mode.
void forwardQorzp(benchmark::State& state, int mode) {
    const auto& blocks = blocksFor(state.range(0));
    uint32_t size = 0;
    if (mode < 0)
        qorsBWTFwdGetSize_8u(static_cast<int32_t>(kBlock), &size);
    else
        qorsBWTFwdGetBufSize_SelectSort_8u(static_cast<uint32_t>(kBlock), &size, static_cast<uint32_t>(mode));
    // Allocated ahead of the timed loop, so the figure covers the transforms and not the set-up.
    // Full-block sizes are enough for out because no block exceeds kBlock.
    std::vector<uint8_t> buffer(size), out(kBlock);
    int32_t index = 0;
    for (auto _ : state) {
        for (const auto& block : blocks) {
            const uint32_t n = static_cast<uint32_t>(block.size());
            const QorStatus status =
                mode < 0 ? qorsBWTFwd_8u(block.data(), out.data(), static_cast<int32_t>(n), &index, buffer.data())
                         : qorsBWTFwd_SelectSort_8u(block.data(), out.data(), n, &index, buffer.data(),
                                                    static_cast<uint32_t>(mode));
            // A failed transform marks the run as an error, and the ratio report then leaves it
            // out.
            if (status != qorStatusOk) state.SkipWithError("transform failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    report(state, totalBytes(blocks));
}

void forwardLibbz2(benchmark::State& state) {
    const auto& blocks = blocksFor(state.range(0));
    // libbz2 asks for the input size plus 1% plus 600 bytes to guarantee that the result fits; for
    // 900,000 bytes this gives 909,601.
    std::vector<char> out(kBlock + kBlock / 100 + 601);
    for (auto _ : state) {
        for (const auto& block : blocks) {
            // libbz2 reads outLen as the capacity and overwrites it with the compressed size, so
            // it has to be set again before each call.
            unsigned int outLen = static_cast<unsigned int>(out.size());
            if (BZ2_bzBuffToBuffCompress(out.data(), &outLen, reinterpret_cast<char*>(const_cast<uint8_t*>(block.data())),
                                         static_cast<unsigned int>(block.size()), 9, 0, 0) != BZ_OK)
                state.SkipWithError("libbz2 failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    report(state, totalBytes(blocks));
}

void inverseQorzp(benchmark::State& state) {
    const auto& blocks = blocksFor(state.range(0));
    // The inverse needs both parts of a forward result: the transformed bytes and the index that
    // came with them.
    struct Column {
        std::vector<uint8_t> last;
        int32_t index = 0;
    };
    std::vector<Column> columns;
    uint32_t size = 0;
    qorsBWTFwdGetSize_8u(static_cast<int32_t>(kBlock), &size);
    std::vector<uint8_t> work(size), out(kBlock);
    // The forward transforms are preparation and run outside the timed loop. Columns are stored in
    // block order, which the check at the end relies on.
    for (const auto& block : blocks) {
        Column c;
        c.last.resize(block.size());
        qorsBWTFwd_8u(block.data(), c.last.data(), static_cast<int32_t>(block.size()), &c.index, work.data());
        columns.push_back(std::move(c));
    }
    // size and work served the forward transform up to here; from now on they hold what the
    // inverse asks for.
    qorsBWTInvGetSize_8u(static_cast<int32_t>(kBlock), &size);
    work.assign(size, 0);
    for (auto _ : state) {
        for (const auto& c : columns) {
            if (qorsBWTInv_8u(c.last.data(), out.data(), static_cast<int32_t>(c.last.size()), c.index, work.data()) !=
                qorStatusOk)
                state.SkipWithError("inverse failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    // out still holds the block decoded last, which belongs to blocks.back(). The comparison runs
    // over that block's own length, as it may be shorter than out, and stays out of the timing.
    if (!std::equal(blocks.back().begin(), blocks.back().end(), out.begin()))
        state.SkipWithError("inverse does not restore the block");
    report(state, totalBytes(blocks));
}

void inverseLibbz2(benchmark::State& state) {
    const auto& blocks = blocksFor(state.range(0));
    std::vector<std::vector<char>> packed;
    for (const auto& block : blocks) {
        std::vector<char> p(kBlock + kBlock / 100 + 601);
        unsigned int len = static_cast<unsigned int>(p.size());
        BZ2_bzBuffToBuffCompress(p.data(), &len, reinterpret_cast<char*>(const_cast<uint8_t*>(block.data())),
                                 static_cast<unsigned int>(block.size()), 9, 0, 0);
        // Trimmed to the bytes written, because p.size() is later passed to the decompressor as
        // the source length.
        p.resize(len);
        packed.push_back(std::move(p));
    }
    std::vector<char> out(kBlock);
    for (auto _ : state) {
        for (auto& p : packed) {
            // Capacity on entry and decoded size on return, so it is reset for each stream.
            unsigned int outLen = static_cast<unsigned int>(out.size());
            if (BZ2_bzBuffToBuffDecompress(out.data(), &outLen, p.data(), static_cast<unsigned int>(p.size()), 0, 0) !=
                BZ_OK)
                state.SkipWithError("libbz2 failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    report(state, totalBytes(blocks));
}

void registerAll() {
    const struct {
        const char* name;
        int64_t which;
    } blocks[] = {{"corpus900k", 0}, {"repetitive900k", 1}};
    // Ours and the libbz2 run share the part before the slash, which is how the report pairs them.
    // Arg adds a further "/0" or "/1" at the end of the name, and the report cuts that off.
    for (const auto& b : blocks) {
        const std::string fwd = std::string("bwt_forward_") + b.name;
        // The small lambdas bind the mode: -1 for the plain transform here, 2 for the SelectSort
        // one below.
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
    // Registration has to come first, as runWithRatios runs what is registered at that point.
    registerAll();
    return qorzp::bench::runWithRatios(argc, argv);
}
