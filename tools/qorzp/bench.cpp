/*
 * Measures compression ratio, compression speed and decompression speed for the tool's own formats
 * and for peer libraries on the same in-memory data. Each compressor at one level becomes a
 * Contender, a pair of functions from bytes to bytes, so one timing routine serves them all and
 * yields one Row per contender, summed over the inputs. ZFP is lossy and works on float arrays, so
 * it has its own fields and loop but fills the same Row type. Rows are collected before any is
 * printed, because each of our rows is compared with peers that are measured after it. The table,
 * CSV, JSON and SVG plot are all made from that one list, and one failed round trip makes the run
 * return 1.
 */
#include "qorzp/bench.h"

#include <bzlib.h>
#include <libdeflate.h>
#include <lz4frame.h>
#include <lzo/lzo1x.h>
#include <zfp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "qorzp/codec.h"
#include "zfp_array.h"

namespace qorzp::tool {

namespace {

using Bytes = std::vector<uint8_t>;

struct Input {
    std::string name;
    Bytes bytes;
};

// One compressor at one level: ours (a tool format) or a peer library.
struct Contender {
    std::string family;  // the row group: gzip, bzip2, lz4, lzo, lzss
    std::string impl;    // "qorzp" or the peer's name
    int level;
    std::function<Bytes(const Bytes&)> compress;
    // The peers size their output buffer from originalSize, since their one-call decoders need the
    // room up front. Our streaming path only reserves with it and our whole-buffer path ignores
    // it.
    std::function<Bytes(const Bytes&, size_t originalSize)> decompress;
    bool ours() const { return impl == "qorzp"; }
};

struct Row {
    std::string family, impl;
    int level;
    std::string setting;  // printed instead of the level when set (ZFP modes)
    // Totals over all inputs, so the ratio is weighted by file size rather than averaged per file.
    uint64_t rawBytes, packedBytes;
    double compressMBs, decompressMBs;
    bool roundTripOk;
};

// A path that cannot be opened gives an empty vector, just as an empty file does.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fallback data of four kinds, about 1 MiB each, with a fixed seed so that repeated runs measure
// the same bytes.
std::vector<Input> generatedCorpus() {
    std::mt19937_64 rng(42);
    std::vector<Input> out;
    const size_t n = 1 << 20;
    Bytes text, binary, runs, floats;
    static const char* const kWords[] = {"the ", "of ", "and ", "stream ", "block ", "a ", "data ", "match ",
                                         "window ", "literal ", "code ", "\n", "compression ", "is "};
    // Whole words are appended, so the buffer may end a few bytes past n.
    while (text.size() < n) {
        const char* w = kWords[rng() % std::size(kWords)];
        while (*w) text.push_back(static_cast<uint8_t>(*w++));
    }
    // Records of four little-endian 32-bit fields: a counter, a small random value, an
    // address-like value rising by 16, and a field that is zero about half the time. At 16 bytes a
    // record, 65,536 of them fill the 1 MiB exactly.
    for (uint32_t i = 0; binary.size() < n; ++i) {
        const uint32_t fields[4] = {i, static_cast<uint32_t>(rng() % 256), 0x400000u + i * 16,
                                    rng() % 2 ? 0u : static_cast<uint32_t>(rng() % 0xFFFFFF)};
        for (uint32_t f : fields)
            for (int b = 0; b < 4; ++b) binary.push_back(static_cast<uint8_t>(f >> (8 * b)));
    }
    while (runs.size() < n) runs.insert(runs.end(), 1 + rng() % 400, static_cast<uint8_t>(rng() % 5));
    // Each float adds four bytes in the machine's own byte order, so 262,144 values reach n.
    for (int i = 0; floats.size() < n; ++i) {
        const float v = std::sin(i * 0.001f) * 1000.0f + std::cos(i * 0.037f);
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        floats.insert(floats.end(), p, p + 4);
    }
    out.push_back({"text", std::move(text)});
    out.push_back({"binary", std::move(binary)});
    out.push_back({"repetitive", std::move(runs)});
    out.push_back({"float", std::move(floats)});
    return out;
}

// Sources are tried in order: the files named in the options, then the regular files directly
// inside the QORZP_CORPUS directory, then the generated corpus.
std::vector<Input> loadInputs(const BenchOptions& options) {
    std::vector<Input> inputs;
    std::vector<std::string> paths = options.files;
    if (paths.empty()) {
        const char* dir = std::getenv("QORZP_CORPUS");
        if (dir && *dir && std::filesystem::is_directory(dir)) {
            for (const auto& e : std::filesystem::directory_iterator(dir))
                if (e.is_regular_file()) paths.push_back(e.path().string());
            // Directory iteration has no defined order; sorting keeps the inputs in the same order
            // from run to run.
            std::sort(paths.begin(), paths.end());
        }
    }
    for (const auto& p : paths) inputs.push_back({std::filesystem::path(p).filename().string(), readFile(p)});
    // Guarantees at least one input, which measure relies on when it divides its time budget by
    // the number of inputs.
    if (inputs.empty()) inputs = generatedCorpus();
    return inputs;
}

// --- our formats through the tool's adapters -------------------------------

Contender ours(const Format& format, const std::string& family, int level) {
    // The functions set below capture the Format by reference, so it must outlive this Contender.
    Contender c{family, "qorzp", level, {}, {}};
    if (format.encodeAll && format.decodeAll) {
        // Whole buffers, as the peers are called.
        c.compress = [&format, level](const Bytes& in) { return format.encodeAll(in.data(), in.size(), level); };
        c.decompress = [&format](const Bytes& in, size_t) { return format.decodeAll(in.data(), in.size()); };
        return c;
    }
    // Without whole-buffer forms, the stream interface gets the entire input in one update call.
    // The encoder is made inside the function, so its set-up counts towards the measured time, as
    // it does for the peers that allocate their state per call.
    c.compress = [&format, level](const Bytes& in) {
        Bytes out;
        const Sink sink = [&out](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); };
        auto encoder = format.makeEncoder(level);
        encoder->update(in.data(), in.size(), sink);
        encoder->finish(sink);
        return out;
    };
    c.decompress = [&format](const Bytes& in, size_t originalSize) {
        Bytes out;
        // Reserving the known size keeps buffer regrowth out of the decompression time.
        out.reserve(originalSize);
        const Sink sink = [&out](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); };
        auto decoder = format.makeDecoder();
        decoder->update(in.data(), in.size(), sink);
        decoder->finish(sink);
        return out;
    };
    return c;
}

// --- peers -----------------------------------------------------------------

Contender zlibGzip(int level) {
    Contender c{"gzip", "zlib", level, {}, {}};
    c.compress = [level](const Bytes& in) {
        z_stream z{};
        // Window bits of 31 are 15 for a 32 KiB window plus 16, which asks zlib for a gzip header
        // and trailer instead of its own wrapper.
        deflateInit2(&z, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        // The bound is taken after deflateInit2 because it depends on the chosen parameters. With
        // that much room, a single deflate call with Z_FINISH can complete the stream.
        Bytes out(deflateBound(&z, in.size()) + 32);
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    };
    c.decompress = [](const Bytes& in, size_t originalSize) {
        z_stream z{};
        // The same 31 as in compression: 32 KiB window, gzip wrapper expected.
        inflateInit2(&z, 31);
        Bytes out(originalSize);
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        inflate(&z, Z_FINISH);
        // A stream that stops early leaves total_out below originalSize, so the comparison in
        // measure fails.
        out.resize(z.total_out);
        inflateEnd(&z);
        return out;
    };
    return c;
}

Contender libdeflateGzip(int level) {
    Contender c{"gzip", "libdeflate", level, {}, {}};
    c.compress = [level](const Bytes& in) {
        libdeflate_compressor* comp = libdeflate_alloc_compressor(level);
        Bytes out(libdeflate_gzip_compress_bound(comp, in.size()));
        // The compress call runs as the argument of resize, so it still sees the full bound as its
        // capacity; the vector then shrinks to the bytes written.
        out.resize(libdeflate_gzip_compress(comp, in.data(), in.size(), out.data(), out.size()));
        libdeflate_free_compressor(comp);
        return out;
    };
    c.decompress = [](const Bytes& in, size_t originalSize) {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        Bytes out(originalSize);
        size_t actual = 0;
        // On failure the result is emptied, which cannot match a non-empty input and so shows up
        // as a failed round trip.
        if (libdeflate_gzip_decompress(d, in.data(), in.size(), out.data(), out.size(), &actual) != LIBDEFLATE_SUCCESS)
            actual = 0;
        out.resize(actual);
        libdeflate_free_decompressor(d);
        return out;
    };
    return c;
}

Contender bzip2Peer(int level) {
    Contender c{"bzip2", "libbz2", level, {}, {}};
    c.compress = [level](const Bytes& in) {
        // The output room libbz2 asks for is the input plus 1% plus 600 bytes: 1,000,000 bytes of
        // input get 1,010,600. The variable goes in as the capacity and comes back as the
        // compressed length.
        unsigned int size = static_cast<unsigned>(in.size() + in.size() / 100 + 600);
        Bytes out(size);
        // The level is the block size in units of 100,000 bytes, so level 9 sorts blocks of up to
        // 900,000. The two zeros mean no messages and the default work factor.
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                 const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                                 static_cast<unsigned>(in.size()), level, 0, 0);
        out.resize(size);
        return out;
    };
    c.decompress = [](const Bytes& in, size_t originalSize) {
        unsigned int size = static_cast<unsigned>(originalSize);
        // The extra byte keeps data() non-null for an empty original, as libbz2 rejects a null
        // destination. The capacity passed on is still originalSize.
        Bytes out(originalSize + 1);
        if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                       const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                                       static_cast<unsigned>(in.size()), 0, 0) != BZ_OK)
            size = 0;
        out.resize(size);
        return out;
    };
    return c;
}

Contender lz4Peer(int level) {
    Contender c{"lz4", "liblz4", level, {}, {}};
    c.compress = [level](const Bytes& in) {
        LZ4F_preferences_t prefs{};
        // Level 0 is liblz4's default fast mode, used for our level 1; level 9 reaches its slower
        // high-compression mode.
        prefs.compressionLevel = level <= 1 ? 0 : level;
        // Puts a checksum of the whole content in the frame, so hashing is part of the peer's time
        // in both directions.
        prefs.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
        // The bound must see the same preferences as the compress call, since the checksum and
        // block settings count towards it.
        Bytes out(LZ4F_compressFrameBound(in.size(), &prefs));
        out.resize(LZ4F_compressFrame(out.data(), out.size(), in.data(), in.size(), &prefs));
        return out;
    };
    c.decompress = [](const Bytes& in, size_t originalSize) {
        LZ4F_dctx* ctx = nullptr;
        LZ4F_createDecompressionContext(&ctx, LZ4F_VERSION);
        Bytes out(originalSize);
        // Both sizes go in as what is available and come back as what was used; outSize then gives
        // the decoded length.
        size_t outSize = out.size(), inSize = in.size();
        LZ4F_decompress(ctx, out.data(), &outSize, in.data(), &inSize, nullptr);
        out.resize(outSize);
        LZ4F_freeDecompressionContext(ctx);
        return out;
    };
    return c;
}

// liblzo2 has no file format of its own: blocks of 256 KiB, each with a 4-byte
// length, which is what an lzop file costs to within a few bytes per block.
constexpr size_t kLzoBlock = 256 * 1024;

// LZO1X-1 takes no level. The 1 here makes this row share a key with our lzo row at level 1, so
// the two are compared.
Contender lzoPeer() {
    Contender c{"lzo", "liblzo2", 1, {}, {}};
    c.compress = [](const Bytes& in) {
        // The work memory is kept between calls, so only the first call on a thread pays for
        // allocating it.
        static thread_local std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
        Bytes out;
        // LZO's worst case for incompressible data is n + n/16 + 64 + 3 bytes, here 278,595 for a
        // full block.
        Bytes block(kLzoBlock + kLzoBlock / 16 + 64 + 3);
        // Blocks are compressed independently and the last may be short: 600,000 bytes give blocks
        // of 262,144, 262,144 and 75,712.
        for (size_t pos = 0; pos < in.size(); pos += kLzoBlock) {
            const size_t n = std::min(kLzoBlock, in.size() - pos);
            lzo_uint outLen = block.size();
            lzo1x_1_compress(in.data() + pos, n, block.data(), &outLen, work.data());
            const uint32_t len = static_cast<uint32_t>(outLen);
            // The length is stored in the machine's own byte order and read back the same way
            // below, so these bytes only serve within this run.
            out.insert(out.end(), reinterpret_cast<const uint8_t*>(&len), reinterpret_cast<const uint8_t*>(&len) + 4);
            out.insert(out.end(), block.begin(), block.begin() + outLen);
        }
        return out;
    };
    c.decompress = [](const Bytes& in, size_t originalSize) {
        Bytes out(originalSize);
        size_t pos = 0, done = 0;
        while (pos + 4 <= in.size()) {
            uint32_t len;
            std::memcpy(&len, in.data() + pos, 4);
            pos += 4;
            // The capacity is what remains of the output, at most one block, so the
            // bounds-checking decoder cannot write past the end of the buffer. On return outLen
            // holds the bytes produced.
            lzo_uint outLen = std::min(kLzoBlock, originalSize - done);
            lzo1x_decompress_safe(in.data() + pos, len, out.data() + done, &outLen, nullptr);
            done += outLen;
            pos += len;
        }
        out.resize(done);
        return out;
    };
    return c;
}

// --- measurement -----------------------------------------------------------

template <typename Fn>
double timeIt(double minSeconds, Fn&& fn) {
    using clock = std::chrono::steady_clock;
    int reps = 0;
    const auto start = clock::now();
    double elapsed = 0;
    // The body runs at least once, even for a zero minimum, so the division below is valid. The
    // result is the mean time of a call: with a 0.3 s minimum and calls of 0.08 s, four calls take
    // 0.32 s and 0.08 is returned.
    do {
        fn();
        ++reps;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < minSeconds);
    return elapsed / reps;
}

Row measure(const Contender& c, const std::vector<Input>& inputs, double minSeconds) {
    Row row{c.family, c.impl, c.level, "", 0, 0, 0, 0, true};
    double compressSeconds = 0, decompressSeconds = 0;
    // The minimum time is shared among the inputs and applies to each direction separately: 0.3 s
    // over four inputs is 0.075 s each.
    const double perInput = minSeconds / static_cast<double>(inputs.size());
    for (const auto& input : inputs) {
        Bytes packed, restored;
        compressSeconds += timeIt(perInput, [&] { packed = c.compress(input.bytes); });
        decompressSeconds += timeIt(perInput, [&] { restored = c.decompress(packed, input.bytes.size()); });
        // Checks the output of the last repetition. One mismatch marks the whole row, but the
        // remaining inputs are still measured.
        if (restored != input.bytes) row.roundTripOk = false;
        row.rawBytes += input.bytes.size();
        row.packedBytes += packed.size();
    }
    // Speed is total bytes over the sum of mean call times, so large files weigh more. Both
    // directions count uncompressed bytes: 4,194,304 bytes in 0.02 s is 209.7 MB/s.
    row.compressMBs = row.rawBytes / compressSeconds / 1e6;
    row.decompressMBs = row.rawBytes / decompressSeconds / 1e6;
    return row;
}

std::vector<Contender> contenders(const std::string& only) {
    // An item must equal the family name exactly; spaces around commas are not trimmed.
    auto wanted = [&only](const std::string& family) {
        if (only.empty()) return true;
        std::stringstream ss(only);
        std::string item;
        while (std::getline(ss, item, ','))
            if (item == family) return true;
        return false;
    };
    std::vector<Contender> list;
    // Our formats at the levels that matter, each followed by its peers.
    struct Plan {
        const char* format;
        const char* family;
        std::vector<int> levels;
    };
    const Plan plans[] = {{"gzip", "gzip", {1, 6, 9}}, {"bzip2", "bzip2", {1, 9}}, {"lz4", "lz4", {1, 9}},
                          {"lzop", "lzo", {1}},         {"lzss", "lzss", {1}}};
    for (const auto& plan : plans) {
        if (!wanted(plan.family)) continue;
        // A format the tool does not know, or a level outside its range, drops only our row; the
        // peers of that family are still listed.
        if (const Format* f = findFormat(plan.format))
            for (int level : plan.levels)
                if (level >= f->minLevel && level <= f->maxLevel) list.push_back(ours(*f, plan.family, level));
        // Made a string so that the comparisons below look at the text and not at pointers.
        const std::string family = plan.family;
        if (family == "gzip") {
            for (int level : {1, 6, 9}) list.push_back(zlibGzip(level));
            for (int level : {1, 6, 9, 12}) list.push_back(libdeflateGzip(level));
        } else if (family == "bzip2") {
            for (int level : {1, 9}) list.push_back(bzip2Peer(level));
        } else if (family == "lz4") {
            for (int level : {1, 9}) list.push_back(lz4Peer(level));
        } else if (family == "lzo") {
            list.push_back(lzoPeer());
        } else if (family == "lzss") {
            // LZSS is set beside zlib at its fastest level. Renaming the family gives the row the
            // same key as our lzss row, which is what the comparison column matches on.
            list.push_back(zlibGzip(1));
            list.back().family = "lzss";
        }
    }
    return list;
}

// Replaces the two characters that cannot stand as they are in XML text. It is used for element
// text, not for attribute values.
std::string svgEscape(const std::string& s) {
    std::string out;
    for (char ch : s) out += ch == '<' ? "&lt;" : ch == '&' ? "&amp;" : std::string(1, ch);
    return out;
}

void writePlot(const std::string& path, const std::vector<Row>& rows) {
    const double width = 900, height = 560, left = 70, right = 20, top = 30, bottom = 60;
    // The limits start beyond expected values on the wrong side, so the first row normally
    // replaces them all.
    double minSpeed = 1e9, maxSpeed = 0, minRatio = 1e9, maxRatio = 0;
    for (const auto& r : rows) {
        const double ratio = r.packedBytes ? static_cast<double>(r.rawBytes) / r.packedBytes : 0;
        minSpeed = std::min(minSpeed, r.compressMBs);
        maxSpeed = std::max(maxSpeed, r.compressMBs);
        minRatio = std::min(minRatio, ratio);
        maxRatio = std::max(maxRatio, ratio);
    }
    // Leaves before the file is opened, so an empty list writes no plot.
    if (rows.empty()) return;
    // The speed axis is logarithmic with a margin of a factor 1.5 at either end; the floor of 0.1
    // MB/s keeps the lower logarithm finite. Speeds from 30 to 600 give an axis from 20 to 900.
    const double lx0 = std::log10(std::max(minSpeed / 1.5, 0.1)), lx1 = std::log10(maxSpeed * 1.5);
    // The margin of 0.2 also keeps the axis from having zero height when all ratios are equal,
    // which would divide by zero in py.
    const double y0 = std::max(0.0, minRatio - 0.2), y1 = maxRatio + 0.2;
    // On an axis from 20 to 900 MB/s, a speed of 100 lies about 42% along the 810-pixel plot
    // width, near x = 412.
    auto px = [&](double speed) { return left + (std::log10(speed) - lx0) / (lx1 - lx0) * (width - left - right); };
    // SVG y grows downwards, so the ratio is subtracted from the bottom edge: y0 lands at 500 and
    // y1 at 30.
    auto py = [&](double ratio) { return height - bottom - (ratio - y0) / (y1 - y0) * (height - top - bottom); };
    std::ofstream out(path);
    out << "<svg xmlns='http://www.w3.org/2000/svg' width='" << width << "' height='" << height
        << "' font-family='sans-serif' font-size='11'>\n<rect width='100%' height='100%' fill='white'/>\n";
    out << "<text x='" << width / 2 << "' y='18' text-anchor='middle' font-size='14'>Compression ratio against "
        << "compression speed (qorzp in blue, peers in orange)</text>\n";
    out << "<line x1='" << left << "' y1='" << height - bottom << "' x2='" << width - right << "' y2='"
        << height - bottom << "' stroke='black'/>\n<line x1='" << left << "' y1='" << top << "' x2='" << left
        << "' y2='" << height - bottom << "' stroke='black'/>\n";
    // Grid lines stand at whole powers of ten. Rounding down may start left of the axis, so that
    // one is skipped: an axis from 20 to 900 gets a line at 100 only.
    for (double decade = std::floor(lx0); decade <= lx1; decade += 1) {
        if (decade < lx0) continue;
        const double x = px(std::pow(10, decade));
        out << "<line x1='" << x << "' y1='" << top << "' x2='" << x << "' y2='" << height - bottom
            << "' stroke='#ddd'/><text x='" << x << "' y='" << height - bottom + 15 << "' text-anchor='middle'>"
            << std::pow(10, decade) << "</text>\n";
    }
    for (int i = 0; i <= 5; ++i) {
        const double r = y0 + (y1 - y0) * i / 5;
        out << "<text x='" << left - 6 << "' y='" << py(r) + 4 << "' text-anchor='end'>" << std::round(r * 100) / 100
            << "</text>\n";
    }
    out << "<text x='" << width / 2 << "' y='" << height - 15 << "' text-anchor='middle'>compression MB/s (log)"
        << "</text>\n<text x='15' y='" << height / 2 << "' transform='rotate(-90 15 " << height / 2
        << ")' text-anchor='middle'>ratio (original / compressed)</text>\n";
    for (const auto& r : rows) {
        const double ratio = r.packedBytes ? static_cast<double>(r.rawBytes) / r.packedBytes : 0;
        const bool mine = r.impl == "qorzp";
        const double x = px(r.compressMBs), y = py(ratio);
        out << "<circle cx='" << x << "' cy='" << y << "' r='5' fill='" << (mine ? "#1f6fd1" : "#e8871e") << "'/>"
            << "<text x='" << x + 7 << "' y='" << y - 4 << "'>" << svgEscape(r.family + " " + r.impl + " " +
                                                                              (r.setting.empty() ? "-" + std::to_string(r.level) : r.setting))
            << "</text>\n";
    }
    out << "</svg>\n";
}

// --- ZFP: lossy float arrays, ours next to libzfp ----------------------------

struct FloatField {
    std::string name;
    // Values are stored with x varying fastest, then y, then z, and there must be nx * ny * nz of
    // them.
    size_t nx, ny, nz;
    std::vector<float> values;
};

std::vector<FloatField> floatFields() {
    std::vector<FloatField> fields;
    FloatField smooth{"smooth 96^3", 96, 96, 96, {}};
    FloatField rough{"rough 64x64x32", 64, 64, 32, {}};
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (size_t z = 0; z < smooth.nz; ++z)
        for (size_t y = 0; y < smooth.ny; ++y)
            for (size_t x = 0; x < smooth.nx; ++x)
                smooth.values.push_back(std::sin(x * 0.07f) * std::cos(y * 0.05f) * 100.0f + z * 0.3f);
    // Unit-variance noise on a slow ramp: neighbours differ mostly by noise, which leaves little
    // for the transform to exploit, unlike the smooth field.
    for (size_t i = 0; i < rough.nx * rough.ny * rough.nz; ++i) rough.values.push_back(i * 0.01f + noise(rng));
    fields.push_back(std::move(smooth));
    fields.push_back(std::move(rough));
    return fields;
}

// One ZFP setting in both libraries' terms. The two must stay equivalent, because libzfp decodes
// our streams using its own half of the pair.
struct ZfpMode {
    const char* label;
    formats::ZfpSettings ours;
    std::function<void(zfp_stream*)> theirs;
};

std::vector<float> libzfpDecode(const ZfpMode& mode, const FloatField& f, const std::vector<uint8_t>& stream) {
    std::vector<float> out(f.values.size());
    zfp_field* field = zfp_field_3d(out.data(), zfp_type_float, f.nx, f.ny, f.nz);
    zfp_stream* zfp = zfp_stream_open(nullptr);
    // The mode is set by hand, not read from the stream, so it must be the one the stream was
    // encoded with.
    mode.theirs(zfp);
    std::vector<uint8_t> copy = stream;
    // libzfp reads its bit stream in whole words, so the zero padding gives it room beyond the
    // last byte of data.
    copy.resize(copy.size() + 64);
    bitstream* bits = stream_open(copy.data(), copy.size());
    zfp_stream_set_bit_stream(zfp, bits);
    zfp_stream_rewind(zfp);
    // An emptied result cannot equal a full field, so a failed decode fails the comparison in
    // benchZfp.
    if (!zfp_decompress(zfp, field)) out.clear();
    // Closing frees only libzfp's own handles; the vectors keep ownership of the stream and the
    // values.
    stream_close(bits);
    zfp_stream_close(zfp);
    zfp_field_free(field);
    return out;
}

std::vector<uint8_t> libzfpEncode(const ZfpMode& mode, const FloatField& f) {
    // The field type takes a non-const pointer because it also serves decompression; compressing
    // only reads the values.
    zfp_field* field = zfp_field_3d(const_cast<float*>(f.values.data()), zfp_type_float, f.nx, f.ny, f.nz);
    zfp_stream* zfp = zfp_stream_open(nullptr);
    mode.theirs(zfp);
    // The maximum size depends on the mode and the field, so both are set up first.
    std::vector<uint8_t> buffer(zfp_stream_maximum_size(zfp, field));
    bitstream* bits = stream_open(buffer.data(), buffer.size());
    zfp_stream_set_bit_stream(zfp, bits);
    zfp_stream_rewind(zfp);
    buffer.resize(zfp_compress(zfp, field));
    stream_close(bits);
    zfp_stream_close(zfp);
    zfp_field_free(field);
    return buffer;
}

void benchZfp(double minSeconds, std::vector<Row>& rows) {
    // At rate 8 a block of 4x4x4 values takes 512 bits, a quarter of its raw size, whatever the
    // data. The precision and accuracy modes let the size follow the content.
    const ZfpMode modes[] = {
        {"rate 8", formats::ZfpSettings::fixedRate(8),
         [](zfp_stream* z) { zfp_stream_set_rate(z, 8, zfp_type_float, 3, zfp_false); }},
        {"prec 16", formats::ZfpSettings::fixedPrecision(16), [](zfp_stream* z) { zfp_stream_set_precision(z, 16); }},
        {"acc 1e-3", formats::ZfpSettings::fixedAccuracy(1e-3), [](zfp_stream* z) { zfp_stream_set_accuracy(z, 1e-3); }},
    };
    const auto fields = floatFields();
    for (const auto& mode : modes) {
        // As ZFP is lossy, the result is not compared with the original values. Our row fails if
        // our decoder refuses the stream or if libzfp decodes it to different floats.
        Row ours{"zfp", "qorzp", 0, mode.label, 0, 0, 0, 0, true};
        Row peer{"zfp", "libzfp", 0, mode.label, 0, 0, 0, 0, true};
        double oc = 0, od = 0, pc = 0, pd = 0;
        for (const auto& f : fields) {
            // With the default 0.3 s and two fields, each of the four timings per field gets at
            // least 0.075 s.
            const double per = minSeconds / fields.size() / 2;
            std::vector<uint8_t> mine, theirs;
            // Our decoder writes through a plain pointer, so its output must have full size
            // beforehand.
            std::vector<float> back(f.values.size()), theirsBack;
            oc += timeIt(per, [&] { mine = formats::zfpCompress(f.values.data(), f.nx, f.ny, f.nz, mode.ours); });
            od += timeIt(per, [&] {
                if (!formats::zfpDecompress(mine.data(), mine.size(), f.nx, f.ny, f.nz, mode.ours, back.data()))
                    ours.roundTripOk = false;
            });
            pc += timeIt(per, [&] { theirs = libzfpEncode(mode, f); });
            pd += timeIt(per, [&] { theirsBack = libzfpDecode(mode, f, theirs); });
            // Our stream must decode with libzfp to exactly what our decoder gives.
            if (libzfpDecode(mode, f, mine) != back) ours.roundTripOk = false;
            const uint64_t raw = f.values.size() * sizeof(float);
            ours.rawBytes += raw;
            peer.rawBytes += raw;
            ours.packedBytes += mine.size();
            peer.packedBytes += theirs.size();
        }
        ours.compressMBs = ours.rawBytes / oc / 1e6;
        ours.decompressMBs = ours.rawBytes / od / 1e6;
        peer.compressMBs = peer.rawBytes / pc / 1e6;
        peer.decompressMBs = peer.rawBytes / pd / 1e6;
        rows.push_back(ours);
        rows.push_back(peer);
    }
}

}  // namespace

int runBench(const BenchOptions& options) {
    const std::vector<Input> inputs = loadInputs(options);
    uint64_t total = 0;
    for (const auto& i : inputs) total += i.bytes.size();
    std::printf("qorzp bench: %zu files, %.2f MB, %.2f s per measurement\n\n", inputs.size(), total / 1e6,
                options.minSeconds);
    std::vector<Row> rows;
    bool allOk = true;
    std::printf("%-7s %-11s %8s %8s %11s %11s %14s %14s\n", "family", "compressor", "level", "ratio", "comp MB/s",
                "decomp MB/s", "comp vs peer", "decomp vs peer");
    const auto list = contenders(options.only);
    for (const auto& c : list) {
        Row row = measure(c, inputs, options.minSeconds);
        allOk = allOk && row.roundTripOk;
        rows.push_back(row);
    }
    // ZFP is not among the plans in contenders, so its selection is decided here.
    if (options.only.empty() || options.only.find("zfp") != std::string::npos) {
        const size_t before = rows.size();
        benchZfp(options.minSeconds, rows);
        for (size_t i = before; i < rows.size(); ++i) {
            allOk = allOk && rows[i].roundTripOk;
        }
    }
    // Our row is compared with the fastest peer at the same level (or ZFP setting).
    auto key = [](const Row& r) { return r.family + "/" + (r.setting.empty() ? std::to_string(r.level) : r.setting); };
    // Returns the highest speed among peers with the same family and level or setting, or 0 when
    // there is none. The two directions are searched separately and may be won by different peers.
    auto bestPeer = [&](const Row& mine, bool compress) {
        double best = 0;
        for (const auto& r : rows)
            if (r.impl != "qorzp" && key(r) == key(mine))
                best = std::max(best, compress ? r.compressMBs : r.decompressMBs);
        return best;
    };
    for (const auto& r : rows) {
        const double ratio = r.packedBytes ? static_cast<double>(r.rawBytes) / r.packedBytes : 0;
        // Stays blank for peers and for our rows without a counterpart. At 300 MB/s against peers
        // at 60 and 200, the column reads 1.50x.
        char vsC[32] = "", vsD[32] = "";
        if (r.impl == "qorzp") {
            const double bc = bestPeer(r, true), bd = bestPeer(r, false);
            if (bc > 0) std::snprintf(vsC, sizeof vsC, "%.2fx", r.compressMBs / bc);
            if (bd > 0) std::snprintf(vsD, sizeof vsD, "%.2fx", r.decompressMBs / bd);
        }
        const std::string level = r.setting.empty() ? std::to_string(r.level) : r.setting;
        std::printf("%-7s %-11s %8s %8.3f %11.1f %11.1f %14s %14s%s\n", r.family.c_str(), r.impl.c_str(), level.c_str(),
                    ratio, r.compressMBs, r.decompressMBs, vsC, vsD, r.roundTripOk ? "" : "  ROUND TRIP FAILED");
    }
    if (!options.csvPath.empty()) {
        std::ofstream csv(options.csvPath);
        // Fields are written without quoting, so family, compressor and setting names must stay
        // free of commas and line breaks.
        csv << "family,compressor,level,raw_bytes,compressed_bytes,ratio,compress_mb_s,decompress_mb_s,round_trip\n";
        for (const auto& r : rows)
            csv << r.family << ',' << r.impl << ',' << (r.setting.empty() ? std::to_string(r.level) : r.setting) << ',' << r.rawBytes << ',' << r.packedBytes << ','
                << (r.packedBytes ? static_cast<double>(r.rawBytes) / r.packedBytes : 0) << ',' << r.compressMBs
                << ',' << r.decompressMBs << ',' << (r.roundTripOk ? "ok" : "failed") << '\n';
    }
    if (!options.jsonPath.empty()) {
        std::ofstream json(options.jsonPath);
        json << "[\n";
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& r = rows[i];
            // The level is a string because ZFP rows carry a setting such as "rate 8" there. Names
            // are written unescaped and must not contain quotes or backslashes.
            json << "  {\"family\": \"" << r.family << "\", \"compressor\": \"" << r.impl << "\", \"level\": \""
                 << (r.setting.empty() ? std::to_string(r.level) : r.setting) << "\"" << ", \"raw_bytes\": " << r.rawBytes << ", \"compressed_bytes\": " << r.packedBytes
                 << ", \"ratio\": " << (r.packedBytes ? static_cast<double>(r.rawBytes) / r.packedBytes : 0)
                 << ", \"compress_mb_s\": " << r.compressMBs << ", \"decompress_mb_s\": " << r.decompressMBs
                 << ", \"round_trip\": " << (r.roundTripOk ? "true" : "false") << "}"
                 << (i + 1 < rows.size() ? "," : "") << "\n";
        }
        json << "]\n";
    }
    if (!options.plotPath.empty()) writePlot(options.plotPath, rows);
    // Decided last, so the table and requested files are written even when a round trip failed.
    if (!allOk) {
        std::fprintf(stderr, "qorzp bench: a round trip failed\n");
        return 1;
    }
    return 0;
}

}  // namespace qorzp::tool
