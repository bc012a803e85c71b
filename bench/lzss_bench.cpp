// LZSS: encoding and decoding speed and compressed size on the whole corpus
// joined, next to zlib level 1 (the nearest peer: a fast LZ77 with a 32 KiB
// window) and to our own Deflate level 1 through formats/, in the same run.
// Compressed sizes are in the "size" column.
#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "deflate_compress.h"
#include "inflate.h"
#include "qorzp.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes& corpus() { return qorzp::bench::corpusJoined(); }

// Memory for the LZSS state, used as encoder or decoder state but not as both at once. The
// matching Init call must run before each change of role, which lzssEncode() and lzssDecode() both
// do on entry.
struct Record {
    Record() {
        int32_t size = 0;
        qorsLZSSGetSize_8u(&size);
        // Converts bytes to 64-bit words with one extra, so a size that is not a multiple of 8 is
        // still covered: 13 bytes give 2 words, 16 bytes give 3.
        bytes.assign(static_cast<size_t>(size) / 8 + 1, 0);
    }
    QorLzssEncodeState* encoder() { return reinterpret_cast<QorLzssEncodeState*>(bytes.data()); }
    QorLzssDecodeState* decoder() { return reinterpret_cast<QorLzssDecodeState*>(bytes.data()); }
    std::vector<uint64_t> bytes;
};

// Encodes in as one complete stream and returns its length, or 0 on failure. Initializing on each
// call keeps history from an earlier call out of the new stream.
size_t lzssEncode(Record& r, const Bytes& in, Bytes* out) {
    qorsEncodeLZSSInit_8u(r.encoder());
    const uint8_t* src = in.data();
    int32_t srcLen = static_cast<int32_t>(in.size());
    uint8_t* dst = out->data();
    int32_t dstLen = static_cast<int32_t>(out->size());
    // The pointers and lengths are passed by address and move forward as data is consumed and
    // written, so the flush below continues exactly where this call stopped.
    if (qorsEncodeLZSS_8u(&src, &srcLen, &dst, &dstLen, r.encoder()) != qorStatusOk) return 0;
    // Writes out what the encoder still holds back. Without it the end of the stream could be
    // missing.
    if (qorsEncodeLZSSFlush_8u(&dst, &dstLen, r.encoder()) != qorStatusOk) return 0;
    // dst now points just past the last byte written, so its distance from the start of the buffer
    // is the compressed length.
    return static_cast<size_t>(dst - out->data());
}

size_t lzssDecode(Record& r, const Bytes& in, Bytes* out) {
    qorsDecodeLZSSInit_8u(r.decoder());
    const uint8_t* src = in.data();
    int32_t srcLen = static_cast<int32_t>(in.size());
    uint8_t* dst = out->data();
    int32_t dstLen = static_cast<int32_t>(out->size());
    const QorStatus st = qorsDecodeLZSS_8u(&src, &srcLen, &dst, &dstLen, r.decoder());
    // A full destination is accepted because callers size out to exactly the original data, so the
    // decoder may fill it before it has used up the last input. Callers check the returned length
    // instead.
    if (st != qorStatusOk && st != qorStatusDstFull) return 0;
    return static_cast<size_t>(dst - out->data());
}

// processed is the uncompressed size for encoders and decoders alike, so speeds are comparable in
// both directions; size is the compressed length.
void finish(benchmark::State& state, size_t size, size_t processed) {
    state.counters["size"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * processed));
}

void encodeLzss(benchmark::State& state) {
    Record r;
    // Room for one flag bit per literal byte, so 8 literals take 9 bytes: 800 input bytes give 900
    // + 64 = 964. The 64 also covers the up to 7 bytes lost by the division.
    Bytes out(corpus().size() / 8 * 9 + 64);
    size_t size = 0;
    for (auto _ : state) {
        size = lzssEncode(r, corpus(), &out);
        benchmark::DoNotOptimize(out.data());
    }
    if (size == 0) state.SkipWithError("encoding failed");
    finish(state, size, corpus().size());
}

void encodeZlib(benchmark::State& state) {
    Bytes out(compressBound(corpus().size()));
    uLongf size = 0;
    for (auto _ : state) {
        // compress2 reads size as the capacity and overwrites it with the result, so it must be
        // restored before each call.
        size = out.size();
        // This writes the zlib format, so its time and size include a 2-byte header and a 4-byte
        // Adler-32 checksum that the raw stream in encodeDeflate() does not have.
        compress2(out.data(), &size, corpus().data(), corpus().size(), 1);
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, size, corpus().size());
}

void encodeDeflate(benchmark::State& state) {
    size_t size = 0;
    for (auto _ : state) {
        // The function returns a new vector, so its allocation is part of the measured time,
        // unlike in the other two encoders.
        const Bytes out = qorzp::formats::deflateCompress(corpus().data(), corpus().size(), 1,
                                                          qorzp::formats::DeflateContainer::raw);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, size, corpus().size());
}

void decodeLzss(benchmark::State& state) {
    Record r;
    Bytes stream(corpus().size() / 8 * 9 + 64);
    // Encodes once before timing, then cuts the buffer to the real length. The record is reused
    // for decoding, where lzssDecode() initializes it again.
    stream.resize(lzssEncode(r, corpus(), &stream));
    Bytes out(corpus().size());
    for (auto _ : state) {
        // The length is checked in each iteration, as it is cheap; the full comparison waits until
        // timing is over.
        if (lzssDecode(r, stream, &out) != corpus().size()) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != corpus()) state.SkipWithError("decoded data differ");
    finish(state, stream.size(), corpus().size());
}

void decodeZlib(benchmark::State& state) {
    Bytes stream(compressBound(corpus().size()));
    uLongf streamSize = stream.size();
    // The buffer keeps its bound size here, so streamSize, not stream.size(), is the length to
    // decode and to report.
    compress2(stream.data(), &streamSize, corpus().data(), corpus().size(), 1);
    Bytes out(corpus().size());
    for (auto _ : state) {
        uLongf size = out.size();
        // Z_OK means that the whole stream was decoded and its checksum matched, so the bytes are
        // not compared again.
        if (uncompress(out.data(), &size, stream.data(), streamSize) != Z_OK) state.SkipWithError("zlib failed");
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, streamSize, corpus().size());
}

void decodeDeflate(benchmark::State& state) {
    const Bytes stream = qorzp::formats::deflateCompress(corpus().data(), corpus().size(), 1,
                                                         qorzp::formats::DeflateContainer::raw);
    Bytes out(corpus().size());
    for (auto _ : state) {
        // A new inflater for each iteration, because it carries the state of the stream it has
        // been fed; its construction is therefore timed.
        qorzp::formats::RawInflater inflater(true);
        const uint8_t* in = stream.data();
        size_t inLen = stream.size();
        uint8_t* dst = out.data();
        size_t outLen = out.size();
        qorzp::formats::InflateStatus st;
        do {
            // The loop relies on feed() advancing the pointers and reducing the lengths. It ends
            // when the status is no longer Ok, or when the input or the output room is used up.
            st = inflater.feed(in, inLen, dst, outLen);
        } while (st == qorzp::formats::InflateStatus::Ok && (inLen > 0 && outLen > 0));
        if (st == qorzp::formats::InflateStatus::Error) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Leaving the loop without Error does not prove that the output is complete, so the bytes are
    // compared too.
    if (out != corpus()) state.SkipWithError("decoded data differ");
    finish(state, stream.size(), corpus().size());
}

}  // namespace

// One iteration handles the whole corpus, which is why times are shown in milliseconds.
BENCHMARK(encodeLzss)->Name("lzss_encode_corpus/qorzp_lzss")->Unit(benchmark::kMillisecond);
BENCHMARK(encodeDeflate)->Name("lzss_encode_corpus/qorzp_deflate1")->Unit(benchmark::kMillisecond);
BENCHMARK(encodeZlib)->Name("lzss_encode_corpus/zlib1")->Unit(benchmark::kMillisecond);
BENCHMARK(decodeLzss)->Name("lzss_decode_corpus/qorzp_lzss")->Unit(benchmark::kMillisecond);
BENCHMARK(decodeDeflate)->Name("lzss_decode_corpus/qorzp_inflate")->Unit(benchmark::kMillisecond);
BENCHMARK(decodeZlib)->Name("lzss_decode_corpus/zlib1")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return qorzp::bench::runWithRatios(argc, argv);
}
