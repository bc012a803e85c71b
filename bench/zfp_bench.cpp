// ZFP 4x4x4 float blocks: encode and decode speed of our block coder next to
// libzfp's block functions (zfp_encode_block_float_3 / zfp_decode_block_float_3)
// on the same blocks under the same four parameters, at a fixed precision, a
// fixed accuracy and a fixed rate. Fields: a smooth 3-D field, a rough one, and
// the corpus bytes read as samples. MB/s counts the float bytes of the blocks;
// "blocks/s" and the compressed size of each coder are reported as counters, and
// the sizes are printed side by side first.
#include <zfp.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "qorzp.h"

namespace {

// One parameter set, given unchanged to both coders: the bit limits per block, the number of bit
// planes kept and the lowest bit-plane exponent kept.
struct Setting {
    const char* name;
    uint32_t minBits, maxBits, maxPrec;
    int32_t minExp;
};
// Each entry makes one limit effective. The accuracy entry stops at 2^-10, about 0.00098 and just
// under 0.001. The rate entry has equal minimum and maximum, so each block takes exactly 512 bits,
// or 8 bits for each of its 64 values.
const Setting kSettings[] = {
    {"precision16", 0, 4171, 16, -1074},
    {"accuracy1e-3", 0, 4171, 64, -10},
    {"rate8", 512, 512, 64, -1074},
};

struct Field {
    std::string name;
    std::vector<float> blocks;  // 64 floats per block, one after another
};

// Builds the three inputs on the first call and returns the same vector from then on. main()
// registers pointers to its elements, so it must stay alive and unchanged until the benchmarks
// have run.
const std::vector<Field>& fields() {
    static const std::vector<Field> all = [] {
        std::vector<Field> f;
        const size_t n = 64;  // 64^3 values, 4096 blocks
        std::vector<float> smooth, rough;
        // The fixed seed makes the noise repeat from run to run, so compressed sizes can be
        // compared between runs of the same build.
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0, 1);
        // The outer loops walk over blocks and the inner ones over the samples of a block, so the
        // 64 values of a block end up next to each other with x running fastest. For bx = 1 and x
        // = 2 the grid position is X = 6.
        for (size_t bz = 0; bz < n / 4; ++bz)
            for (size_t by = 0; by < n / 4; ++by)
                for (size_t bx = 0; bx < n / 4; ++bx)
                    for (size_t z = 0; z < 4; ++z)
                        for (size_t y = 0; y < 4; ++y)
                            for (size_t x = 0; x < 4; ++x) {
                                const double X = 4 * bx + x, Y = 4 * by + y, Z = 4 * bz + z;
                                const double v = 1.5 + std::sin(0.07 * X) * std::cos(0.05 * Y) + 0.5 * std::sin(0.11 * Z + 0.03 * X);
                                smooth.push_back(static_cast<float>(v));
                                // The same value as in the smooth field plus noise with a standard
                                // deviation of 0.3, so the two fields differ only in roughness.
                                rough.push_back(static_cast<float>(v + 0.3 * noise(rng)));
                            }
        f.push_back({"smooth", smooth});
        f.push_back({"rough", rough});
        std::vector<float> corpus;
        // Centres the bytes around zero and scales them: 0 becomes -8, 128 becomes 0 and 255
        // becomes 7.9375.
        for (uint8_t b : qorzp::bench::corpusJoined()) corpus.push_back((static_cast<float>(b) - 128.0f) / 16.0f);
        // Takes at most 4096 blocks, like the other fields, and drops an incomplete last block:
        // 1000 samples become 960. The loops over blocks step by 64 and would otherwise read past
        // the end.
        corpus.resize(std::min<size_t>(corpus.size(), 64 * 4096) / 64 * 64);
        f.push_back({"corpus", corpus});
        return f;
    }();
    return all;
}

// Allows 600 bytes per block. The largest maxBits in kSettings is 4171 bits, just under 522 bytes,
// so even incompressible blocks fit; the 64 bytes leave room for the final flush.
size_t capacity(const Field& f) { return f.blocks.size() / 64 * 600 + 64; }

// Holds libzfp's stream and the memory behind it. The handles are closed in the destructor and
// refer to buffer, so the object is used in place and not copied.
struct Peer {
    std::vector<uint8_t> buffer;
    bitstream* bits;
    zfp_stream* stream;
    Peer(size_t size, const Setting& s) : buffer(size) {
        // The buffer already has its final size here, since it is set in the initializer list. It
        // must not be resized later, because the bit stream keeps its address.
        bits = stream_open(buffer.data(), buffer.size());
        stream = zfp_stream_open(bits);
        zfp_stream_set_params(stream, s.minBits, s.maxBits, s.maxPrec, s.minExp);
    }
    ~Peer() {
        // The reverse of the opening order: the zfp stream uses the bit stream, and closing it
        // does not close that one. The memory itself is freed with the vector.
        zfp_stream_close(stream);
        stream_close(bits);
    }
    size_t encode(const Field& f) {
        // Goes back to the start, so repeated calls overwrite the same buffer instead of
        // appending.
        zfp_stream_rewind(stream);
        for (size_t b = 0; b < f.blocks.size(); b += 64) zfp_encode_block_float_3(stream, f.blocks.data() + b);
        // Bits are gathered in a word before they reach memory, so the flush must come before the
        // size is read.
        zfp_stream_flush(stream);
        return zfp_stream_compressed_size(stream);
    }
    // Reads what the last encode() on this object left in its buffer, so that call must come
    // first. f only supplies the number of blocks, and out needs room for as many floats.
    void decode(const Field& f, float* out) {
        zfp_stream_rewind(stream);
        for (size_t b = 0; b < f.blocks.size(); b += 64) zfp_decode_block_float_3(stream, out + b);
    }
};

// Encodes the field from scratch with a new state and returns the size in bytes. The order
// matters: attach the buffer, set the parameters, code the blocks, flush, then ask for the size.
size_t ourEncode(const Field& f, const Setting& s, std::vector<uint8_t>& buffer) {
    QorZfpState state;
    qorsEncodeZfpInitLong_32f(buffer.data(), buffer.size(), &state);
    qorsEncodeZfpSet_32f(s.minBits, s.maxBits, s.maxPrec, s.minExp, &state);
    // 16 and 64 are the byte distances between rows of four floats and between planes of four
    // rows, matching the packed layout of Field.
    for (size_t b = 0; b < f.blocks.size(); b += 64) qorsEncodeZfp444_32f(f.blocks.data() + b, 16, 64, &state);
    qorsEncodeZfpFlush_32f(&state);
    uint64_t size = 0;
    qorsEncodeZfpGetCompressedSizeLong_32f(&state, &size);
    return size;
}

// The parameters must be those used for encoding, because the stream does not store them. size is
// the compressed length, not the capacity of the vector.
void ourDecode(const Field& f, const Setting& s, const std::vector<uint8_t>& stream, size_t size, float* out) {
    QorZfpState state;
    qorsDecodeZfpInitLong_32f(stream.data(), size, &state);
    qorsDecodeZfpSet_32f(s.minBits, s.maxBits, s.maxPrec, s.minExp, &state);
    for (size_t b = 0; b < f.blocks.size(); b += 64) qorsDecodeZfp444_32f(&state, out + b, 16, 64);
}

void report(benchmark::State& state, const Field& f, size_t compressed) {
    const int64_t blocks = static_cast<int64_t>(f.blocks.size() / 64);
    // A block is 64 floats of 4 bytes, so 256 bytes; 4096 blocks make 1 MiB per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blocks * 256);
    // With kIsRate the library divides this total by the elapsed time.
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations() * blocks),
                                                    benchmark::Counter::kIsRate);
    state.counters["size"] = static_cast<double>(compressed);
}

void encodeOurs(benchmark::State& state, const Field* f, const Setting* s) {
    std::vector<uint8_t> buffer(capacity(*f));
    size_t size = 0;
    for (auto _ : state) {
        size = ourEncode(*f, *s, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    report(state, *f, size);
}

void encodePeer(benchmark::State& state, const Field* f, const Setting* s) {
    // Opened once before timing, so the loop measures only rewinding, coding and flushing.
    Peer peer(capacity(*f), *s);
    size_t size = 0;
    for (auto _ : state) {
        size = peer.encode(*f);
        benchmark::DoNotOptimize(peer.buffer.data());
    }
    report(state, *f, size);
}

void decodeOurs(benchmark::State& state, const Field* f, const Setting* s) {
    std::vector<uint8_t> buffer(capacity(*f));
    // Done once, outside the timed loop. Each decoder is timed on the stream of its own encoder,
    // here ours and in decodePeer() libzfp's.
    const size_t size = ourEncode(*f, *s, buffer);
    std::vector<float> out(f->blocks.size());
    for (auto _ : state) {
        ourDecode(*f, *s, buffer, size, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    report(state, *f, size);
}

void decodePeer(benchmark::State& state, const Field* f, const Setting* s) {
    Peer peer(capacity(*f), *s);
    const size_t size = peer.encode(*f);
    std::vector<float> out(f->blocks.size());
    for (auto _ : state) {
        peer.decode(*f, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    report(state, *f, size);
}

void printSizes() {
    std::printf("%-28s %12s %12s %8s\n", "compressed size", "qorzp", "libzfp", "ratio");
    for (const Field& f : fields())
        for (const Setting& s : kSettings) {
            std::vector<uint8_t> buffer(capacity(f));
            // A new Peer for each pair, because the parameters are set only in its constructor.
            Peer peer(capacity(f), s);
            const size_t ours = ourEncode(f, s, buffer), theirs = peer.encode(f);
            std::printf("%-28s %12zu %12zu %8.4f\n", (f.name + " " + s.name).c_str(), ours, theirs,
                        static_cast<double>(ours) / static_cast<double>(theirs));
        }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Also builds the fields, so none of that work falls into a timed run.
    printSizes();
    for (const Field& f : fields())
        for (const Setting& s : kSettings) {
            const std::string tail = std::string(s.name) + "_" + f.name;
            // The pointers stay valid because the fields and the settings have static storage. A
            // full name reads zfp_encode_rate8_smooth/qorzp, with the contestant after the slash.
            benchmark::RegisterBenchmark(("zfp_encode_" + tail + "/qorzp").c_str(), encodeOurs, &f, &s);
            benchmark::RegisterBenchmark(("zfp_encode_" + tail + "/libzfp").c_str(), encodePeer, &f, &s);
            benchmark::RegisterBenchmark(("zfp_decode_" + tail + "/qorzp").c_str(), decodeOurs, &f, &s);
            benchmark::RegisterBenchmark(("zfp_decode_" + tail + "/libzfp").c_str(), decodePeer, &f, &s);
        }
    return qorzp::bench::runWithRatios(argc, argv);
}
