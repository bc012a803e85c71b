// Inflate throughput on zlib level-6 Deflate streams of every corpus file: ours
// through the formats/ streaming decompressor and through qorsInflate_8u on
// whole blocks (one call per block into the whole output buffer), next to zlib's
// inflate and libdeflate_deflate_decompress in the same run. MB/s counts
// decompressed bytes.
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

#include "bench_support.h"
#include "inflate.h"
#include "qorzp.h"

namespace {

using qorzp::formats::Container;

// A compressed stream with the data it came from, which supplies both the expected output and the
// byte count for the speed.
struct Stream {
    std::vector<uint8_t> raw;       // raw Deflate, zlib level 6
    std::vector<uint8_t> original;
};

int strategy() {
    const char* s = std::getenv("QORZP_INFLATE_BENCH_STRATEGY");  // for experiments: 2 Huffman only, 3 RLE
    // atoi turns text that is not a number into 0, which is also the value of Z_DEFAULT_STRATEGY.
    return s ? std::atoi(s) : Z_DEFAULT_STRATEGY;
}

std::vector<uint8_t> deflateRaw(const std::vector<uint8_t>& data) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, strategy()) != Z_OK) throw std::runtime_error("deflateInit2");
    // Asked for after deflateInit2 because the bound depends on the settings in z. It leaves room
    // for the whole stream, so the single Z_FINISH call below can complete.
    std::vector<uint8_t> out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

const std::vector<Stream>& streams() {
    static const std::vector<Stream> all = [] {
        std::vector<Stream> v;
        // Keeps corpus order, so index f means the same file here as in registerAll.
        for (const auto& s : qorzp::bench::corpus()) v.push_back({deflateRaw(s.bytes), s.bytes});
        return v;
    }();
    return all;
}

// All streams (file < 0) or one corpus file.
template <typename Decode>
void run(benchmark::State& state, Decode decode, int file = -1) {
    // Holds a copy of the chosen stream so that the loops below can treat one file and the whole
    // set alike.
    std::vector<Stream> one;
    if (file >= 0) one.push_back(streams()[static_cast<size_t>(file)]);
    const auto& all = file >= 0 ? one : streams();
    size_t maxSize = 0;
    for (const auto& s : all) maxSize = std::max(maxSize, s.original.size());
    // One buffer, as large as the biggest file, serves all streams. Decoders are given its full
    // size as capacity, so they have to report how much they wrote.
    std::vector<uint8_t> out(maxSize);
    for (const auto& s : all) {
        // Each stream is decoded and compared once before timing. The size is tested first, and a
        // mismatch ends the benchmark as an error, which keeps it out of the ratio report.
        if (decode(s.raw, out.data(), out.size()) != s.original.size() ||
            !std::equal(s.original.begin(), s.original.end(), out.begin())) {
            state.SkipWithError("wrong output");
            return;
        }
    }
    for (auto _ : state) {
        for (const auto& s : all) benchmark::DoNotOptimize(decode(s.raw, out.data(), out.size()));
    }
    size_t total = 0;
    for (const auto& s : all) total += s.original.size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}

// A new decompressor is made for each stream, so its construction counts as timed work. The result
// is how far feed has moved o; decoding that stops early gives a smaller count and fails the check
// in run.
size_t qorzpFormats(const std::vector<uint8_t>& in, uint8_t* out, size_t cap) {
    qorzp::formats::Decompressor d(Container::Raw);
    const uint8_t* p = in.data();
    size_t n = in.size();
    uint8_t* o = out;
    size_t space = cap;
    d.feed(p, n, o, space);
    return static_cast<size_t>(o - out);
}

// Same calling pattern as qorzpFormats, but straight on RawInflater.
size_t qorzpBlocks(const std::vector<uint8_t>& in, uint8_t* out, size_t cap) {
    qorzp::formats::RawInflater r(true);
    const uint8_t* p = in.data();
    size_t n = in.size();
    uint8_t* o = out;
    size_t space = cap;
    r.feed(p, n, o, space);
    return static_cast<size_t>(o - out);
}

size_t zlibInflate(const std::vector<uint8_t>& in, uint8_t* out, size_t cap) {
    z_stream z{};
    // The window bits match those in deflateRaw: raw Deflate, 32 KiB window. With a positive value
    // zlib would look for a header that the streams lack.
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out;
    z.avail_out = static_cast<uInt>(cap);
    inflate(&z, Z_FINISH);
    const size_t n = z.total_out;
    inflateEnd(&z);
    return n;
}

size_t libdeflateInflate(const std::vector<uint8_t>& in, uint8_t* out, size_t cap) {
    // Created once and kept for the whole run, so its allocation is not repeated for each stream.
    static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t n = 0;
    // Passing &n allows output shorter than cap, which is usual here since cap is the size of the
    // largest file. With a null pointer libdeflate would demand exactly cap bytes.
    libdeflate_deflate_decompress(d, in.data(), in.size(), out, cap, &n);
    return n;
}

using DecodeFn = size_t (*)(const std::vector<uint8_t>&, uint8_t*, size_t);

// The whole corpus as one group, then one group per file.
void registerAll() {
    const std::pair<const char*, DecodeFn> impls[] = {{"qorzp_formats", qorzpFormats},
                                                      {"qorzp_blocks", qorzpBlocks},
                                                      {"zlib", zlibInflate},
                                                      {"libdeflate", libdeflateInflate}};
    const auto& files = qorzp::bench::corpus();
    // Starts at -1 for the whole corpus. The cast matters: compared with an unsigned size, -1
    // would turn into a huge number and the loop would not run at all.
    for (int f = -1; f < static_cast<int>(files.size()); ++f) {
        const std::string group = f < 0 ? "inflate_zlib6" : "inflate_zlib6_" + files[static_cast<size_t>(f)].name;
        for (const auto& [impl, fn] : impls) {
            // fn is a structured binding, which C++17 does not let a lambda capture by name alone,
            // hence fn = fn.
            benchmark::RegisterBenchmark((group + "/" + impl).c_str(),
                                         [fn = fn, f](benchmark::State& s) { run(s, fn, f); });
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Loads the corpus, as the file names are needed for the group names; the compressed streams
    // are built later, when the first benchmark runs.
    registerAll();
    return qorzp::bench::runWithRatios(argc, argv);
}
