// LZ4 high-compression block encoding of the corpus in 64 KiB linked blocks (each
// block may reference the previous 64 KiB): ours next to liblz4's HC streaming
// compressor at the same levels, same data, same run. Reports MB/s of input and
// the compressed size. The "_split" groups copy the blocks into two buffers in
// turn, so the previous block is a dictionary in another buffer.
#include <lz4.h>
#include <lz4hc.h>

#include "bench_support.h"
#include "qorzp.h"

namespace {

// LZ4 offsets are 16 bits wide and reach back at most 65535 bytes, so one preceding block of this
// size covers everything a match can refer to.
constexpr size_t kBlock = 65536;

// Encodes the corpus as linked blocks that lie next to each other in memory. The level comes from
// the benchmark's Arg. The tables carry what was learned from one block to the next.
void qorzpHc(benchmark::State& state) {
    const auto& data = qorzp::bench::corpusJoined();
    const int level = static_cast<int>(state.range(0));
    // Allocated before timing. The output buffer holds the worst case of one block, 65809 bytes,
    // and is overwritten by each block in turn.
    std::vector<uint8_t> hash(131072), chain(262144), out(LZ4_compressBound(kBlock));
    // The encoder takes its two tables as an array of pointers. The vectors keep ownership and
    // must outlive the loop.
    uint8_t* tables[2] = {hash.data(), chain.data()};
    size_t packed = 0;
    for (auto _ : state) {
        packed = 0;
        // Once per pass, not per block: clearing between blocks would lose the links to earlier
        // data, while skipping it here would leave positions from the last pass, although pos
        // starts again at 0.
        qorsEncodeLZ4HCHashTableInit_8u(tables);
        for (size_t pos = 0; pos < data.size(); pos += kBlock) {
            // Both lengths are passed by address and set again for each block. dstLen goes in as
            // the capacity and comes back as the compressed size, which is added to packed.
            int32_t srcLen = static_cast<int32_t>(std::min(kBlock, data.size() - pos));
            int32_t dstLen = static_cast<int32_t>(out.size());
            const int32_t history = static_cast<int32_t>(std::min<size_t>(pos, 65536));
            // pos tells the encoder where the block lies in the whole input and is passed as
            // int32_t, so the corpus must stay below 2 GiB. The history pointer is the start of
            // the up to 64 KiB directly before the block.
            qorsEncodeLZ4HC_8u(data.data() + pos, static_cast<int32_t>(pos), &srcLen, out.data(), &dstLen, tables,
                               data.data() + pos - history, history, level);
            packed += dstLen;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    // Total compressed size of one pass, because packed is restarted in each iteration.
    state.counters["bytes"] = static_cast<double>(packed);
}

// The liblz4 side of qorzpHc(). No history is passed, because the stream itself remembers the data
// of earlier calls; that data must stay readable and unchanged, which holds here as the corpus is
// not modified.
void liblz4Hc(benchmark::State& state) {
    const auto& data = qorzp::bench::corpusJoined();
    const int level = static_cast<int>(state.range(0));
    std::vector<char> out(LZ4_compressBound(kBlock));
    LZ4_streamHC_t* stream = LZ4_createStreamHC();
    size_t packed = 0;
    for (auto _ : state) {
        packed = 0;
        // Starts a new chain of blocks and sets the level. Without it the first block of a pass
        // would continue from the end of the previous pass.
        LZ4_resetStreamHC_fast(stream, level);
        for (size_t pos = 0; pos < data.size(); pos += kBlock) {
            const int n = static_cast<int>(std::min(kBlock, data.size() - pos));
            // Returns the compressed size, or 0 on failure. The capacity is the worst case for a
            // full block, so a block always fits.
            packed += LZ4_compress_HC_continue(stream, reinterpret_cast<const char*>(data.data() + pos), out.data(),
                                               n, static_cast<int>(out.size()));
        }
    }
    LZ4_freeStreamHC(stream);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["bytes"] = static_cast<double>(packed);
}

// Copies block n into buffer n % 2; the other buffer holds the previous block.
template <class Encode>
size_t splitBlocks(const std::vector<uint8_t>& data, std::vector<uint8_t> (&buffers)[2], Encode encode) {
    size_t packed = 0;
    // Blocks 0 and 1 fill buffers 0 and 1, then block 2 overwrites block 0. That is allowed
    // because block 2 can only refer back to block 1, which is still intact in the other buffer.
    for (size_t pos = 0, n = 0; pos < data.size(); pos += kBlock, ++n) {
        const size_t len = std::min(kBlock, data.size() - pos);
        std::vector<uint8_t>& buffer = buffers[n % 2];
        // The copy is inside the timed loop for both contestants, so it adds the same work to
        // each.
        std::copy(data.begin() + pos, data.begin() + pos + len, buffer.begin());
        // For the first block the other buffer holds no valid history, only zeros or the remains
        // of the last pass. An encoder that uses that pointer must check pos first.
        packed += encode(pos, len, buffer.data(), buffers[(n + 1) % 2].data());
    }
    return packed;
}

void qorzpHcSplit(benchmark::State& state) {
    const auto& data = qorzp::bench::corpusJoined();
    const int level = static_cast<int>(state.range(0));
    std::vector<uint8_t> hash(131072), chain(262144), out(LZ4_compressBound(kBlock));
    // Both buffers need the full kBlock bytes, since splitBlocks() copies into them without
    // resizing.
    std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(kBlock), std::vector<uint8_t>(kBlock)};
    uint8_t* tables[2] = {hash.data(), chain.data()};
    size_t packed = 0;
    for (auto _ : state) {
        qorsEncodeLZ4HCHashTableInit_8u(tables);
        packed = splitBlocks(data, buffers, [&](size_t pos, size_t len, const uint8_t* src, const uint8_t* previous) {
            int32_t srcLen = static_cast<int32_t>(len), dstLen = static_cast<int32_t>(out.size());
            // After the first block the history is a full kBlock. Only the last block can be
            // short, and it is never the history of another block.
            const int32_t history = pos ? static_cast<int32_t>(kBlock) : 0;
            // Still the position in the whole corpus, not in the buffer, so table entries from the
            // previous block stay meaningful although src moves between two addresses.
            qorsEncodeLZ4HC_8u(src, static_cast<int32_t>(pos), &srcLen, out.data(), &dstLen, tables,
                               pos ? previous : nullptr, history, level);
            return static_cast<size_t>(dstLen);
        });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["bytes"] = static_cast<double>(packed);
}

// The liblz4 side of the split run. The lambda ignores pos and the previous block because the
// stream keeps track of where its last input was, and treats it as an external dictionary once the
// source is no longer contiguous.
void liblz4HcSplit(benchmark::State& state) {
    const auto& data = qorzp::bench::corpusJoined();
    const int level = static_cast<int>(state.range(0));
    std::vector<char> out(LZ4_compressBound(kBlock));
    std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(kBlock), std::vector<uint8_t>(kBlock)};
    LZ4_streamHC_t* stream = LZ4_createStreamHC();
    size_t packed = 0;
    for (auto _ : state) {
        // Must come before the first copy of a pass, which overwrites a buffer the stream may
        // still refer to.
        LZ4_resetStreamHC_fast(stream, level);
        packed = splitBlocks(data, buffers, [&](size_t, size_t len, const uint8_t* src, const uint8_t*) {
            return static_cast<size_t>(LZ4_compress_HC_continue(stream, reinterpret_cast<const char*>(src),
                                                                out.data(), static_cast<int>(len),
                                                                static_cast<int>(out.size())));
        });
    }
    LZ4_freeStreamHC(stream);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["bytes"] = static_cast<double>(packed);
}

}  // namespace

// Arg is what state.range(0) returns, the compression level. It must agree with the level in the
// name, which is plain text.
BENCHMARK(qorzpHc)->Name("lz4hc_level1/qorzp")->Arg(1);
BENCHMARK(liblz4Hc)->Name("lz4hc_level1/liblz4")->Arg(1);
BENCHMARK(qorzpHc)->Name("lz4hc_level4/qorzp")->Arg(4);
BENCHMARK(liblz4Hc)->Name("lz4hc_level4/liblz4")->Arg(4);
BENCHMARK(qorzpHc)->Name("lz4hc_level9/qorzp")->Arg(9);
BENCHMARK(liblz4Hc)->Name("lz4hc_level9/liblz4")->Arg(9);
BENCHMARK(qorzpHcSplit)->Name("lz4hc_level4_split/qorzp")->Arg(4);
BENCHMARK(liblz4HcSplit)->Name("lz4hc_level4_split/liblz4")->Arg(4);
BENCHMARK(qorzpHcSplit)->Name("lz4hc_level9_split/qorzp")->Arg(9);
BENCHMARK(liblz4HcSplit)->Name("lz4hc_level9_split/liblz4")->Arg(9);

int main(int argc, char** argv) {
    return qorzp::bench::runWithRatios(argc, argv);
}
