// LZO1X: compression speed and size of our two match finders next to
// lzo1x_1_compress, and decoding speed of our safe and fast decoders next to
// lzo1x_decompress_safe and lzo1x_decompress on the same streams, per corpus file
// and on the whole corpus joined. Compressed sizes are printed first, with the
// ratio of ours to liblzo2's.
#include <lzo/lzo1x.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "qorzp.h"

namespace {

using Bytes = std::vector<uint8_t>;

using Input = qorzp::bench::NamedInput;

std::vector<Input> inputs() { return qorzp::bench::corpusAndJoined(); }

// Output room for n input bytes, for example 1000 + 250 + 64 = 1314. It has to cover the worst
// case of incompressible data, because lzo1x_1_compress is not told how large the output buffer
// is.
size_t capacity(size_t n) {
    return n + n / 4 + 64;
}

// Owns the state of our encoder for one method. The state is sized and initialized once, then
// reused by each encode() call.
struct OurEncoder {
    explicit OurEncoder(uint32_t method) {
        uint32_t size = 0;
        qorsEncodeLZOGetSize(method, 0, &size);
        // Rounds the byte size up to whole 64-bit words, so 13 bytes become 2 words. Using words
        // also gives the state 8-byte alignment.
        record.assign((size + 7) / 8, 0);
        qorsEncodeLZOInit_8u(method, 0, state());
    }
    QorLzoState* state() { return reinterpret_cast<QorLzoState*>(record.data()); }
    // Returns the compressed length, or 0 on failure. out keeps its size, so the same buffer can
    // be passed again with its full capacity.
    size_t encode(const Bytes& in, Bytes* out) {
        // In: the room in out. Out: the bytes written.
        uint32_t len = static_cast<uint32_t>(out->size());
        if (qorsEncodeLZO_8u(in.data(), static_cast<uint32_t>(in.size()), out->data(), &len, state()) != qorStatusOk)
            return 0;
        return len;
    }
    std::vector<uint64_t> record;
};

// Same contract as OurEncoder::encode(), 0 on failure. work must hold LZO1X_1_MEM_COMPRESS bytes;
// its contents need not survive between calls.
size_t peerEncode(const Bytes& in, Bytes* out, Bytes* work) {
    lzo_uint len = out->size();
    if (lzo1x_1_compress(in.data(), in.size(), out->data(), &len, work->data()) != LZO_E_OK) return 0;
    return len;
}

void encodeOurs(benchmark::State& state, const Input& in, uint32_t method) {
    // Built before the loop, so sizing and initializing the state are not timed.
    OurEncoder enc(method);
    Bytes out(capacity(in.data->size()));
    size_t size = 0;
    for (auto _ : state) {
        size = enc.encode(*in.data, &out);
        benchmark::DoNotOptimize(out.data());
    }
    // encode() reports failure as 0, so a failed last iteration marks the run as an error instead
    // of showing a very small size.
    if (size == 0) state.SkipWithError("encoding failed");
    state.counters["size"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.data->size()));
}

void encodePeer(benchmark::State& state, const Input& in) {
    Bytes out(capacity(in.data->size())), work(LZO1X_1_MEM_COMPRESS);
    size_t size = 0;
    for (auto _ : state) {
        size = peerEncode(*in.data, &out, &work);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["size"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.data->size()));
}

// Chooses the call timed by decode(); the peer values are liblzo2's decoders.
enum class Decoder { oursSafe, oursFast, peerSafe, peerFast };

// Every decoder works on the same lzo1x_1_compress stream.
void decode(benchmark::State& state, const Input& in, Decoder which) {
    Bytes stream(capacity(in.data->size())), work(LZO1X_1_MEM_COMPRESS);
    // The compressor fills the buffer at full capacity, then its result cuts the buffer to the
    // real length, since the decoders take stream.size() as the input length.
    stream.resize(peerEncode(*in.data, &stream, &work));
    Bytes out(in.data->size());
    bool ok = true;
    for (auto _ : state) {
        // Both lengths are set again in each iteration because a decoder overwrites its own with
        // the decoded length. Two variables are needed as lzo_uint and uint32_t may differ in
        // width.
        uint32_t len = static_cast<uint32_t>(out.size());
        lzo_uint plen = out.size();
        switch (which) {
            case Decoder::oursSafe:
                // &= keeps a failure from any iteration, so a later success cannot hide it.
                ok &= qorsDecodeLZOSafe_8u(stream.data(), static_cast<uint32_t>(stream.size()), out.data(), &len) ==
                      qorStatusOk;
                break;
            case Decoder::oursFast:
                ok &= qorsDecodeLZO_8u(stream.data(), static_cast<uint32_t>(stream.size()), out.data(), &len) ==
                      qorStatusOk;
                break;
            case Decoder::peerSafe:
                // LZO1X decompression needs no work memory, hence the null pointer.
                ok &= lzo1x_decompress_safe(stream.data(), stream.size(), out.data(), &plen, nullptr) == LZO_E_OK;
                break;
            case Decoder::peerFast:
                ok &= lzo1x_decompress(stream.data(), stream.size(), out.data(), &plen, nullptr) == LZO_E_OK;
                break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Status alone is not enough: the bytes of the last iteration must also match the input.
    if (!ok || out != *in.data) state.SkipWithError("decoding failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.data->size()));
}

// Runs each encoder once per input, untimed, and prints the sizes. In the last two columns a value
// above 1 means our output is larger: 1050 bytes against 1000 gives 1.0500.
void printSizes(const std::vector<Input>& list) {
    std::printf("%-16s %10s %12s %12s %12s %9s %9s\n", "input", "bytes", "lzo1x_1", "qorzp_m0", "qorzp_m2",
                "m0/peer", "m2/peer");
    OurEncoder m0(0), m2(2);
    Bytes work(LZO1X_1_MEM_COMPRESS);
    for (const Input& in : list) {
        Bytes out(capacity(in.data->size()));
        const size_t peer = peerEncode(*in.data, &out, &work);
        // The three encoders share one output buffer, each overwriting the last, because only the
        // lengths are kept.
        const size_t a = m0.encode(*in.data, &out), b = m2.encode(*in.data, &out);
        std::printf("%-16s %10zu %12zu %12zu %12zu %9.4f %9.4f\n", in.name.c_str(), in.data->size(), peer, a, b,
                    double(a) / double(peer), double(b) / double(peer));
    }
    std::printf("\n");
    // Flushed so that the table comes out before any benchmark output, also when stdout is a pipe.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // liblzo2 requires lzo_init() before its other functions, and printSizes() already compresses.
    if (lzo_init() != LZO_E_OK) return 1;
    static const std::vector<Input> list = inputs();
    printSizes(list);
    for (const Input& in : list) {
        const std::string e = "lzo_encode_" + in.name + "/", d = "lzo_decode_" + in.name + "/";
        // The trailing arguments are stored with the benchmark and handed to the function when it
        // runs; 0u and 2u become the method of OurEncoder.
        benchmark::RegisterBenchmark((e + "qorzp_method0").c_str(), encodeOurs, in, 0u);
        benchmark::RegisterBenchmark((e + "qorzp_method2").c_str(), encodeOurs, in, 2u);
        benchmark::RegisterBenchmark((e + "lzo1x_1_compress").c_str(), encodePeer, in);
        benchmark::RegisterBenchmark((d + "qorzp_safe").c_str(), decode, in, Decoder::oursSafe);
        benchmark::RegisterBenchmark((d + "qorzp_fast").c_str(), decode, in, Decoder::oursFast);
        benchmark::RegisterBenchmark((d + "lzo1x_decompress_safe").c_str(), decode, in, Decoder::peerSafe);
        benchmark::RegisterBenchmark((d + "lzo1x_decompress").c_str(), decode, in, Decoder::peerFast);
    }
    return qorzp::bench::runWithRatios(argc, argv);
}
