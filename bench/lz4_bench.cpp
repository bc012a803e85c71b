// LZ4 block compression and decompression on every corpus file and on the
// whole corpus as one buffer: ours next to liblz4 in the same run, with the
// block size as a counter ("size") so the ratio of sizes can be read off too.
//   lz4_compress_<file>        qorsEncodeLZ4_8u        vs LZ4_compress_default
//   lz4_compress_fast4_<file>  qorsEncodeLZ4Fast_8u 4  vs LZ4_compress_fast 4 (and 8)
//   lz4_decompress_<file>      qorsDecodeLZ4_8u        vs LZ4_decompress_safe, same block
//   lz4_dict_64k               qorsEncodeLZ4Dict_8u    vs LZ4_compress_fast_continue after LZ4_loadDict
#include <lz4.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "qorzp.h"

namespace {

using Bytes = std::vector<uint8_t>;

using Input = qorzp::bench::NamedInput;

std::vector<Input> inputs() { return qorzp::bench::corpusAndJoined(); }

// Worst-case compressed size of src, about n + n / 255 + 16 bytes. Both encoders write into
// buffers of this size, so incompressible input still fits.
int bound(const Bytes& src) { return LZ4_compressBound(static_cast<int>(src.size())); }

// Times fn over src. fn encodes its first argument into its second and returns the number of bytes
// written. The destination is allocated once, outside the timed loop, so allocation does not count
// towards the speed.
template <typename Fn>
void compress(benchmark::State& state, const Bytes& src, Fn fn) {
    Bytes dst(bound(src));
    int size = 0;
    for (auto _ : state) {
        size = fn(src, dst);
        benchmark::DoNotOptimize(dst.data());
    }
    // Throughput counts uncompressed input bytes, so encoders with different ratios can be
    // compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
    // The size from the last iteration. It stands for the whole run because the input and settings
    // do not change between iterations.
    state.counters["size"] = size;
}

int ours(const Bytes& src, Bytes& dst, int acceleration) {
    // Static so that the 16 KiB of working memory is neither allocated nor placed on the stack for
    // each timed call. Successive calls share it.
    alignas(64) static uint8_t table[16384];
    int32_t n = 0;
    // The call passes no destination capacity; n only brings back the encoded length. The caller
    // must therefore size dst with bound() beforehand, as compress() does.
    qorsEncodeLZ4Fast_8u(src.data(), static_cast<int32_t>(src.size()), dst.data(), &n, table, acceleration);
    return n;
}

// Same shape as ours(), so both fit the same lambda in registerAll(). liblz4 is also given the
// capacity of dst and returns 0 if the block does not fit, which cannot happen at the
// compressBound size.
int peer(const Bytes& src, Bytes& dst, int acceleration) {
    return LZ4_compress_fast(reinterpret_cast<const char*>(src.data()), reinterpret_cast<char*>(dst.data()),
                             static_cast<int>(src.size()), static_cast<int>(dst.size()), acceleration);
}

// Times the decoder fn on a block that liblz4 makes from src before the timed loop. fn receives
// the block and an output buffer of exactly the original size.
template <typename Fn>
void decompress(benchmark::State& state, const Bytes& src, Fn fn) {
    Bytes block(bound(src));
    // The encoder runs while the buffer still has its full bound, and its return value then
    // shrinks the buffer. The decoders take block.size() as the input length, so no unused tail
    // may remain.
    block.resize(LZ4_compress_default(reinterpret_cast<const char*>(src.data()), reinterpret_cast<char*>(block.data()),
                                      static_cast<int>(src.size()), static_cast<int>(block.size())));
    Bytes out(src.size());
    for (auto _ : state) {
        fn(block, out);
        benchmark::DoNotOptimize(out.data());
    }
    // The decoders' own results are not looked at in the loop. This comparison, done once after
    // timing, is what catches a failed or wrong decode.
    if (out != src) state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}

// Registers the benchmarks that depend on the list of inputs. Nothing is timed here: the lambdas
// run later, from runWithRatios() in main().
void registerAll() {
    for (const Input& in : inputs()) {
        // The lambdas capture this pointer by value. The list of inputs is a temporary that is
        // gone after the loop, so capturing in by reference would dangle; the bytes pointed to
        // must live until the benchmarks have run.
        const Bytes* src = in.data;
        const std::string file = "_" + in.name + "/";
        benchmark::RegisterBenchmark(("lz4_compress" + file + "qorzp").c_str(), [src](benchmark::State& s) {
            compress(s, *src, [](const Bytes& a, Bytes& b) {
                // A table of its own, separate from the one in ours(), and likewise kept between
                // calls.
                alignas(64) static uint8_t table[16384];
                int32_t n = 0;
                qorsEncodeLZ4_8u(a.data(), static_cast<int32_t>(a.size()), b.data(), &n, table);
                return static_cast<int>(n);
            });
        });
        benchmark::RegisterBenchmark(("lz4_compress" + file + "lz4_default").c_str(), [src](benchmark::State& s) {
            compress(s, *src, [](const Bytes& a, Bytes& b) {
                return LZ4_compress_default(reinterpret_cast<const char*>(a.data()), reinterpret_cast<char*>(b.data()),
                                            static_cast<int>(a.size()), static_cast<int>(b.size()));
            });
        });
        // acceleration is captured by value because the loop variable is gone when the benchmark
        // runs. It also goes into the group name, so 4 and 8 form separate groups.
        for (int acceleration : {4, 8}) {
            const std::string group = "lz4_compress_fast" + std::to_string(acceleration) + file;
            benchmark::RegisterBenchmark((group + "qorzp").c_str(), [src, acceleration](benchmark::State& s) {
                compress(s, *src, [acceleration](const Bytes& a, Bytes& b) { return ours(a, b, acceleration); });
            });
            benchmark::RegisterBenchmark((group + "lz4_fast").c_str(), [src, acceleration](benchmark::State& s) {
                compress(s, *src, [acceleration](const Bytes& a, Bytes& b) { return peer(a, b, acceleration); });
            });
        }
        benchmark::RegisterBenchmark(("lz4_decompress" + file + "qorzp").c_str(), [src](benchmark::State& s) {
            decompress(s, *src, [](const Bytes& block, Bytes& out) {
                // n carries the size of out into the call, so it is set again for each decode.
                int32_t n = static_cast<int32_t>(out.size());
                qorsDecodeLZ4_8u(block.data(), static_cast<int32_t>(block.size()), out.data(), &n);
            });
        });
        benchmark::RegisterBenchmark(("lz4_decompress" + file + "lz4_safe").c_str(), [src](benchmark::State& s) {
            decompress(s, *src, [](const Bytes& block, Bytes& out) {
                LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), reinterpret_cast<char*>(out.data()),
                                    static_cast<int>(block.size()), static_cast<int>(out.size()));
            });
        });
    }
}

// 64 KiB blocks of the whole corpus, each compressed against the 64 KiB before
// it loaded as a dictionary: ours (table cleared, dictionary loaded, block
// encoded against it as a separate dictionary) next to liblz4's streaming
// compressor with LZ4_loadDict, block for block.
constexpr size_t kDictBlock = 65536;

// Encodes the joined corpus block by block, rebuilding the dictionary table for each block.
// Clearing and loading are part of the measured time, as the reset and LZ4_loadDict are in
// dictionaryPeer().
void dictionaryOurs(benchmark::State& state) {
    const Bytes& data = qorzp::bench::corpusJoined();
    alignas(64) static uint8_t table[16384];
    // The LZ4 worst case for one full block: 65536 + 257 + 16 = 65809 bytes. Each block overwrites
    // the previous one, since only the lengths are added up.
    Bytes out(kDictBlock + kDictBlock / 255 + 16);
    size_t total = 0;
    for (auto _ : state) {
        // Restarted on each pass, so the counter reports one pass over the corpus however many
        // iterations run.
        total = 0;
        for (size_t pos = 0; pos < data.size(); pos += kDictBlock) {
            const int32_t n = static_cast<int32_t>(std::min(kDictBlock, data.size() - pos));
            // pos is a multiple of kDictBlock, so this is 0 for the first block and 65536 for the
            // later ones. Only the block length n can be shorter, at the end of the corpus.
            const int32_t history = static_cast<int32_t>(std::min(pos, kDictBlock));
            // Must come before the load: the table still holds entries from the preceding block,
            // whose positions do not apply to this one.
            qorsEncodeLZ4DictHashTableInit_8u(table, 1);
            if (history > 0) qorsEncodeLZ4LoadDict_8u(table, data.data() + pos - history, history);
            int32_t size = 0;
            // The dictionary is the history bytes directly before the block, the same ones just
            // loaded into the table. The first block has none and gets a null pointer with length
            // 0.
            qorsEncodeLZ4Dict_8u(data.data() + pos, history, n, out.data(), &size, table,
                                 history ? data.data() + pos - history : nullptr, history);
            total += size;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["size"] = static_cast<double>(total);
}

void dictionaryPeer(benchmark::State& state) {
    const Bytes& data = qorzp::bench::corpusJoined();
    // One stream serves the whole run. LZ4_createStream() also initializes it, which
    // LZ4_resetStream_fast() needs on its first use.
    LZ4_stream_t* stream = LZ4_createStream();
    std::vector<char> out(LZ4_compressBound(kDictBlock));
    size_t total = 0;
    for (auto _ : state) {
        total = 0;
        for (size_t pos = 0; pos < data.size(); pos += kDictBlock) {
            const int n = static_cast<int>(std::min(kDictBlock, data.size() - pos));
            const int history = static_cast<int>(std::min(pos, kDictBlock));
            // Reset and load run for each block, so a block sees only the 64 KiB before it and no
            // state from earlier calls. For the first block the dictionary length is 0.
            LZ4_resetStream_fast(stream);
            LZ4_loadDict(stream, reinterpret_cast<const char*>(data.data() + pos - history), history);
            // The last argument is acceleration 1, liblz4's default speed. The return value is the
            // compressed length and would be 0 on failure.
            total += LZ4_compress_fast_continue(stream, reinterpret_cast<const char*>(data.data() + pos), out.data(),
                                                n, static_cast<int>(out.size()), 1);
        }
        benchmark::DoNotOptimize(out.data());
    }
    LZ4_freeStream(stream);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["size"] = static_cast<double>(total);
}

// These two need no input list, so they register themselves during static initialization. The
// shared prefix before the slash puts them in one group.
BENCHMARK(dictionaryOurs)->Name("lz4_dict_64k/qorzp");
BENCHMARK(dictionaryPeer)->Name("lz4_dict_64k/lz4_loaddict");

}  // namespace

int main(int argc, char** argv) {
    // Has to come first, because runWithRatios() can only run what is already registered.
    registerAll();
    return qorzp::bench::runWithRatios(argc, argv);
}
