// qorzp: a command-line compressor over the library's formats, used like gzip,
// bzip2 or zstd, plus `qorzp bench`, the side-by-side comparison with the peer
// libraries.
//
// Exit status: 0 success, 1 an error in at least one file, 2 a warning only
// (a file skipped because it already had the suffix, say, or data after the
// last stream ignored).
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qorzp/bench.h"
#include "qorzp/codec.h"
#include "qorzp/formats_list.h"
#include "qorzp/progress.h"

namespace qorzp::tool {

namespace {

constexpr size_t kChunk = 1 << 20;
constexpr uint64_t kProgressFrom = 8u << 20;  // files smaller than this finish before a bar helps

struct Options {
    bool decompress = false, test = false, toStdout = false, keep = false, force = false, verbose = false,
         quiet = false;
    std::optional<int> level;  // none: the format's default
    bool fastest = false;      // the format's fastest mode (Deflate's single-pass mode)
    int threads = 0;
    std::string format = "gzip";
    std::string output;
    std::vector<std::string> files;
};

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The temporary output being written, for the signal handler: a run stopped by
// a signal removes it, as a failed run does, so no partial output is left.
char gTempPath[PATH_MAX];
volatile sig_atomic_t gTempActive = 0;

extern "C" void removeTemporaryAndStop(int signal) {
    if (gTempActive) ::unlink(gTempPath);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Signals that end a run (a user's interrupt or kill, a closed terminal); one
// that the parent set to be ignored stays ignored.
void removeTemporaryOnSignals() {
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction act {};
        act.sa_handler = removeTemporaryAndStop;
        ::sigemptyset(&act.sa_mask);
        ::sigaction(s, &act, nullptr);
    }
}

class OutputFile {
public:
    // Writes to a temporary file next to `path`, renamed into place by commit(), so
    // a failed run never leaves a partial output behind.
    OutputFile(const std::string& path, bool force) : path_(path) {
        struct stat st;
        if (!force && ::lstat(path.c_str(), &st) == 0) throw Failure(path + " already exists; use -f to overwrite");
        tempPath_ = path + ".qorzp-XXXXXX";
        fd_ = ::mkstemp(tempPath_.data());
        if (fd_ < 0) throw Failure(systemError("cannot create " + path));
        if (tempPath_.size() < sizeof gTempPath) {
            std::memcpy(gTempPath, tempPath_.c_str(), tempPath_.size() + 1);
            gTempActive = 1;
        }
    }
    ~OutputFile() {
        gTempActive = 0;
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(tempPath_.c_str());
    }
    int fd() const { return fd_; }
    void commit(const struct stat* like) {
        if (like) {
            ::fchmod(fd_, like->st_mode & 07777);
            const struct timespec times[2] = {like->st_atim, like->st_mtim};
            ::futimens(fd_, times);
        }
        if (::close(fd_) != 0) {
            fd_ = -1;
            throw Failure(systemError("cannot write " + path_));
        }
        fd_ = -1;
        if (::rename(tempPath_.c_str(), path_.c_str()) != 0) throw Failure(systemError("cannot rename to " + path_));
        gTempActive = 0;
        committed_ = true;
    }

private:
    std::string path_, tempPath_;
    int fd_ = -1;
    bool committed_ = false;
};

void writeAll(int fd, const uint8_t* data, size_t size, const std::string& name) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Failure(systemError("cannot write " + name));
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

size_t readSome(int fd, uint8_t* data, size_t size, const std::string& name) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Failure(systemError("cannot read " + name));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

bool hasSuffix(const std::string& s, const std::string& suffix) {
    return s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

struct Counts {
    uint64_t in = 0, out = 0;
    std::string warning;  // what the decoder passed over in an input it accepted, to be reported
};

// Compresses the input in batches of one piece per thread: each batch is read,
// its pieces compressed side by side and written in order, and the last
// historyBytes of it kept for the next batch's first piece. A batch is the last
// one when no byte follows it. Returns the input size.
uint64_t compressInParallel(const PieceCodec& codec, int threads, int inFd, const std::string& inName,
                            const std::vector<uint8_t>& firstChunk, size_t firstSize, const Sink& sink,
                            Progress& progress) {
    const size_t batch = codec.pieceSize * static_cast<size_t>(threads);
    std::vector<uint8_t> data(codec.historyBytes + batch);
    size_t history = 0;
    // Bytes read past the current batch, which start the next one.
    std::vector<uint8_t> ahead(firstChunk.begin(), firstChunk.begin() + firstSize);
    uint64_t total = 0;
    std::mutex progressLock;
    if (codec.header) {
        const auto h = codec.header();
        sink(h.data(), h.size());
    }
    bool last = false;
    while (!last) {
        size_t size = std::min(ahead.size(), batch);
        std::copy(ahead.begin(), ahead.begin() + size, data.begin() + history);
        ahead.erase(ahead.begin(), ahead.begin() + size);
        if (size < batch) size += readSome(inFd, data.data() + history + size, batch - size, inName);
        if (ahead.empty()) {
            ahead.resize(1);
            ahead.resize(size == batch ? readSome(inFd, ahead.data(), 1, inName) : 0);
        }
        last = ahead.empty();
        const uint8_t* base = data.data();
        const uint8_t* begin = base + history;
        const size_t pieces = (size + codec.pieceSize - 1) / codec.pieceSize;
        const std::vector<uint8_t> packed = compressInPieces(
            begin, size, codec.pieceSize, threads,
            [&](size_t i, const uint8_t* p, size_t n) {
                const size_t avail = static_cast<size_t>(p - base);
                const size_t h = std::min(avail, codec.historyBytes);
                return codec.piece(p - h, h, p, n, last && i + 1 == pieces);
            },
            [&](size_t n) {
                std::lock_guard<std::mutex> hold(progressLock);
                progress.advance(n);
            });
        sink(packed.data(), packed.size());
        if (codec.consume) codec.consume(begin, size);
        total += size;
        // Keep the tail of this batch as the history of the next.
        const size_t keep = std::min(codec.historyBytes, history + size);
        std::memmove(data.data(), begin + size - keep, keep);
        history = keep;
    }
    if (codec.trailer) {
        const auto t = codec.trailer(total);
        sink(t.data(), t.size());
    }
    return total;
}

// Runs one input through an encoder or decoder into `outFd`.
Counts transform(const Options& opt, const Format* format, int inFd, const std::string& inName, uint64_t inSize,
                 int outFd, const std::string& outName) {
    Counts counts;
    std::vector<uint8_t> buffer(kChunk);
    const bool showBar = !opt.quiet && ::isatty(STDERR_FILENO) && (inSize == 0 || inSize >= kProgressFrom);
    Progress progress(inName, inSize, showBar);
    const Sink sink = [&](const uint8_t* data, size_t size) {
        counts.out += size;
        if (outFd >= 0) writeAll(outFd, data, size, outName);
    };
    size_t got = readSome(inFd, buffer.data(), buffer.size(), inName);

    if (!opt.decompress && !opt.test) {
        const int level = opt.fastest ? *format->fastestLevel : opt.level.value_or(format->defaultLevel);
        if (opt.threads > 1 && format->pieces && got == buffer.size()) {
            counts.in = compressInParallel(format->pieces(level), opt.threads, inFd, inName, buffer, got, sink,
                                           progress);
            return counts;
        }
        auto encoder = format->makeEncoder(level);
        while (got > 0) {
            counts.in += got;
            encoder->update(buffer.data(), got, sink);
            progress.advance(got);
            got = readSome(inFd, buffer.data(), buffer.size(), inName);
        }
        encoder->finish(sink);
        return counts;
    }

    if (!format) {
        format = detectFormat(buffer.data(), got);
        // A format without magic (raw Deflate) is known by the file's suffix.
        for (const auto& f : allFormats())
            if (!format && !f.detect && hasSuffix(inName, f.suffix)) format = &f;
        if (!format) throw Failure(inName + ": not in a known compressed format");
    }
    auto decoder = format->makeDecoder();
    try {
        while (got > 0) {
            counts.in += got;
            decoder->update(buffer.data(), got, sink);
            progress.advance(got);
            got = readSome(inFd, buffer.data(), buffer.size(), inName);
        }
        decoder->finish(sink);
    } catch (const FormatError& e) {
        throw Failure(inName + ": " + e.what());
    }
    if (const auto w = decoder->warning(); w && (!w->verboseOnly || opt.verbose)) counts.warning = w->message;
    return counts;
}

// The suffix of the format's files that `path` ends with, or null. `becomes`,
// if given, receives what decompression puts in the suffix's place (".tar" for
// a short tar suffix, nothing for the format's own).
const std::string* formatSuffixOf(const std::string& path, const Format& format, std::string* becomes = nullptr) {
    if (hasSuffix(path, format.suffix)) return &format.suffix;
    for (const auto& [suffix, replacement] : format.tarSuffixes)
        if (hasSuffix(path, suffix)) {
            if (becomes) *becomes = replacement;
            return &suffix;
        }
    return nullptr;
}

// Picks the output name of a decompressed file: the input name less the suffix
// of its format (or of any format this tool knows).
std::string decompressedName(const std::string& path, const Format* format) {
    auto nameFor = [&path](const Format& f) {
        std::string becomes;
        const std::string* suffix = formatSuffixOf(path, f, &becomes);
        return suffix ? path.substr(0, path.size() - suffix->size()) + becomes : std::string();
    };
    if (format) {
        if (std::string name = nameFor(*format); !name.empty()) return name;
    }
    for (const auto& f : allFormats())
        if (std::string name = nameFor(f); !name.empty()) return name;
    return {};
}

void report(const Options& opt, const std::string& name, const Counts& counts, double seconds) {
    if (!opt.verbose) return;
    const uint64_t raw = (opt.decompress || opt.test) ? counts.out : counts.in;
    const uint64_t packed = (opt.decompress || opt.test) ? counts.in : counts.out;
    const double ratio = raw ? 100.0 * (1.0 - static_cast<double>(packed) / raw) : 0.0;
    std::fprintf(stderr, "%s: %s -> %s, %.1f%% saved, %.1f MB/s%s\n", name.c_str(), humanBytes(counts.in).c_str(),
                 humanBytes(counts.out).c_str(), ratio, seconds > 0 ? raw / seconds / 1e6 : 0.0,
                 opt.test ? " (ok)" : "");
}

// Prints the decoder's warning about an accepted input, if any: 2 then (a
// warning), otherwise 0.
int warned(const std::string& inName, const Counts& counts) {
    if (counts.warning.empty()) return 0;
    std::fprintf(stderr, "qorzp: %s: %s\n", inName.c_str(), counts.warning.c_str());
    return 2;
}

// Returns 0, 1 (error) or 2 (warning) for one file argument.
int processFile(const Options& opt, const Format* format, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const bool useStdin = path == "-";
    const bool decoding = opt.decompress || opt.test;
    const Format* given = format;
    int inFd = STDIN_FILENO;
    struct stat st {};
    const std::string inName = useStdin ? "(stdin)" : path;
    if (!useStdin) {
        if (::lstat(path.c_str(), &st) != 0) throw Failure(systemError(path));
        // A symbolic link is followed only when -f asks for it, as gzip does.
        if (S_ISLNK(st.st_mode) && opt.force && ::stat(path.c_str(), &st) != 0) throw Failure(systemError(path));
        if (S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "qorzp: %s is a directory -- ignored\n", path.c_str());
            return 2;
        }
        if (!S_ISREG(st.st_mode) && !opt.toStdout && !opt.test) {
            std::fprintf(stderr, "qorzp: %s is not a regular file -- ignored\n", path.c_str());
            return 2;
        }
        const std::string* suffix = decoding ? nullptr : formatSuffixOf(path, *format);
        if (suffix && !opt.toStdout && opt.output.empty() && !opt.force) {
            std::fprintf(stderr, "qorzp: %s already has %s suffix -- unchanged\n", path.c_str(), suffix->c_str());
            return 2;
        }
        inFd = ::open(path.c_str(), O_RDONLY);
        if (inFd < 0) throw Failure(systemError(path));
    }
    struct FdCloser {
        int fd;
        ~FdCloser() {
            if (fd > STDERR_FILENO) ::close(fd);
        }
    } closer{inFd};

    if (opt.test) {
        const Counts counts = transform(opt, given, inFd, inName, S_ISREG(st.st_mode) ? st.st_size : 0, -1, "");
        report(opt, inName, counts, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        return warned(inName, counts);
    }

    const bool toStdout = opt.toStdout || (useStdin && opt.output.empty());
    if (toStdout) {
        if (!decoding && !opt.force && ::isatty(STDOUT_FILENO))
            throw Failure("compressed data not written to a terminal; use -f to force");
        const Counts counts = transform(opt, given, inFd, inName, S_ISREG(st.st_mode) ? st.st_size : 0,
                                        STDOUT_FILENO, "(stdout)");
        report(opt, inName, counts, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        return warned(inName, counts);
    }

    std::string outPath = opt.output;
    if (outPath.empty()) {
        outPath = decoding ? decompressedName(path, given) : path + format->suffix;
        if (outPath.empty()) {
            std::fprintf(stderr, "qorzp: %s: unknown suffix -- ignored\n", path.c_str());
            return 2;
        }
    }
    Counts counts;
    {
        OutputFile out(outPath, opt.force);
        counts = transform(opt, given, inFd, inName, S_ISREG(st.st_mode) ? st.st_size : 0, out.fd(), outPath);
        out.commit(useStdin ? nullptr : &st);
    }
    report(opt, inName, counts, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!useStdin && !opt.keep && ::unlink(path.c_str()) != 0) throw Failure(systemError("cannot remove " + path));
    return warned(inName, counts);
}

int runFiles(Options opt, bool formatGiven) {
    if (!opt.output.empty() && opt.files.size() > 1) {
        std::fprintf(stderr, "qorzp: -o names one output; give one input file\n");
        return 1;
    }
    const bool decoding = opt.decompress || opt.test;
    // Decompression finds the format from the file unless one is named.
    const Format* format = nullptr;
    if (!decoding || formatGiven) {
        format = findFormat(opt.format);
        if (!format) {
            std::fprintf(stderr, "qorzp: unknown format '%s'\n", opt.format.c_str());
            return 1;
        }
        if (opt.level && (*opt.level < format->minLevel || *opt.level > format->maxLevel)) {
            std::fprintf(stderr, "qorzp: level %d is outside %d..%d for %s\n", *opt.level, format->minLevel,
                         format->maxLevel, format->name.c_str());
            return 1;
        }
        if (opt.fastest && opt.level) {
            std::fprintf(stderr, "qorzp: give either a level or --fastest\n");
            return 1;
        }
        if (opt.fastest && !format->fastestLevel) {
            std::fprintf(stderr, "qorzp: %s has no fastest mode (gzip, zlib and deflate have)\n", format->name.c_str());
            return 1;
        }
    } else {
        opt.format.clear();
    }
    if (opt.files.empty()) opt.files.push_back("-");
    int status = 0;
    for (const auto& path : opt.files) {
        try {
            const int s = processFile(opt, format, path);
            if (s > status) status = s;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "qorzp: %s\n", e.what());
            status = 1;
        }
    }
    return status;
}

}  // namespace

}  // namespace qorzp::tool

int main(int argc, char** argv) {
    using namespace qorzp::tool;
    CLI::App app{"qorzp: compress or decompress files with the qorZP library"};
    app.set_version_flag("-V,--version", "qorzp 2022.3.0");
    Options opt;
    int numericLevel = 0;
    app.add_flag("-d,--decompress", opt.decompress, "decompress");
    app.add_flag("-t,--test", opt.test, "test compressed files");
    app.add_flag("-c,--stdout", opt.toStdout, "write to standard output, keep input files");
    app.add_flag("-k,--keep", opt.keep, "keep input files");
    app.add_flag("-f,--force", opt.force, "overwrite existing output files");
    app.add_flag("-v,--verbose", opt.verbose, "print ratio and speed per file");
    app.add_flag("-q,--quiet", opt.quiet, "no progress bar");
    app.add_option("-o,--output", opt.output, "output file name (one input)");
    std::string formatNames;
    for (const auto& f : allFormats()) formatNames += (formatNames.empty() ? "" : "|") + f.name;
    auto* formatOpt = app.add_option("-F,--format", opt.format, "format: " + formatNames + " (default gzip)");
    int level = 0;
    auto* levelOpt = app.add_option("-L,--level", level, "compression level, including the format's finer levels");
    app.add_flag("--fastest", opt.fastest, "Deflate's single-pass mode (gzip, zlib, deflate): faster than level 1");
    for (int l = 1; l <= 9; ++l)
        app.add_flag_callback("-" + std::to_string(l), [&numericLevel, l] { numericLevel = l; },
                              "compression level " + std::to_string(l));
    app.add_option("-T,--threads", opt.threads, "compression threads (default: number of cores)");
    app.add_option("files", opt.files, "files (none or -: standard input)");

    BenchOptions bench;
    CLI::App* benchCmd = app.add_subcommand("bench", "compare qorZP with the peer libraries on the same data");
    benchCmd->add_option("files", bench.files, "files (default: $QORZP_CORPUS or a generated corpus)");
    benchCmd->add_option("--csv", bench.csvPath, "also write the table as CSV");
    benchCmd->add_option("--json", bench.jsonPath, "also write the table as JSON");
    benchCmd->add_option("--plot", bench.plotPath, "draw ratio against compression speed as SVG");
    benchCmd->add_option("--min-time", bench.minSeconds, "seconds to time each measurement (default 0.3)");
    benchCmd->add_option("--only", bench.only, "comma-separated formats to run");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 1;
    }
    if (benchCmd->parsed()) return runBench(bench);
    removeTemporaryOnSignals();
    // --level wins over -1..-9; level 0 is a level (stored blocks for Deflate), not "unset".
    if (levelOpt->count() > 0)
        opt.level = level;
    else if (numericLevel)
        opt.level = numericLevel;
    if (opt.threads <= 0) opt.threads = static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    if (!opt.format.empty()) std::transform(opt.format.begin(), opt.format.end(), opt.format.begin(), ::tolower);
    return runFiles(opt, formatOpt->count() > 0);
}
