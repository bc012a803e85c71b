/*
 * Loads or generates the data the benchmarks run on and turns their results into a table of speed
 * ratios. The samples and their joined copy are function-local statics built on first use and not
 * changed afterwards, so the references and pointers handed out stay valid while benchmarks run.
 * runWithRatios drives a run: Google Benchmark passes finished runs to ReportRuns, which gathers
 * entries, and Finalize then compares them group by group. Benchmarks have to be registered before
 * runWithRatios is called.
 */
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

namespace qorzp::bench {

namespace {

std::vector<uint8_t> generated(int kind, size_t n) {
    // The seed depends on kind alone, so a given kind and size yield the same bytes on each run
    // and results stay comparable.
    std::mt19937_64 rng(100 + kind);
    std::vector<uint8_t> out;
    out.reserve(n);
    static const char* const kWords[] = {"the ", "of ", "and ", "stream ", "block ", "a ", "data ", "match ",
                                         "window ", "literal ", "code ", "\n"};
    while (out.size() < n) {
        switch (kind) {
            case 0: {
                const char* w = kWords[rng() % std::size(kWords)];
                while (*w && out.size() < n) out.push_back(static_cast<uint8_t>(*w++));
                break;
            }
            case 1: {
                // The base grows by 3 for every 16 bytes written, so four neighbouring words share
                // it: at size 32 it is 2 * 3 = 6. About one word in four also gets a random 0 to
                // 255 added.
                const uint32_t v = static_cast<uint32_t>(out.size() / 16) * 3 + (rng() % 4 == 0 ? rng() % 256 : 0);
                for (int b = 0; b < 4 && out.size() < n; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
                break;
            }
            // A run is 1 to 300 bytes long with a value of 0 to 3, clipped so that the output ends
            // at exactly n.
            case 2: out.insert(out.end(), std::min<size_t>(n - out.size(), 1 + rng() % 300), rng() % 4); break;
            default: out.push_back(static_cast<uint8_t>(rng()));
        }
    }
    return out;
}

}  // namespace

const std::vector<Sample>& corpus() {
    static const std::vector<Sample> samples = [] {
        std::vector<Sample> found;
        const char* dir = std::getenv("QORZP_CORPUS");
        if (dir && *dir && std::filesystem::is_directory(dir)) {
            for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                if (!entry.is_regular_file()) continue;
                std::ifstream in(entry.path(), std::ios::binary);
                found.push_back({entry.path().filename().string(),
                                 std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
            }
            // Directory iteration has no defined order; sorting by name fixes both the sample
            // order and the contents of corpusJoined.
            std::sort(found.begin(), found.end(), [](const Sample& a, const Sample& b) { return a.name < b.name; });
        }
        if (found.empty()) {
            const char* names[] = {"text", "binary", "runs", "random"};
            for (int k = 0; k < 4; ++k) found.push_back({names[k], generated(k, 1 << 20)});
        }
        return found;
    }();
    return samples;
}

const std::vector<uint8_t>& corpusJoined() {
    static const std::vector<uint8_t> joined = [] {
        std::vector<uint8_t> all;
        for (const auto& s : corpus()) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
        return all;
    }();
    return joined;
}

std::vector<NamedInput> corpusAndJoined() {
    std::vector<NamedInput> all;
    for (const auto& s : corpus()) all.push_back({s.name, &s.bytes});
    all.push_back({"all", &corpusJoined()});
    return all;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
        // With repetitions the library also reports aggregates such as the mean; those and failed
        // runs would distort the comparison.
        if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
        // "<group>/<implementation>[/<args>...]"
        const std::string name = run.benchmark_name();
        const auto slash = name.find('/');
        if (slash == std::string::npos) continue;
        auto it = run.counters.find("bytes_per_second");
        if (it == run.counters.end()) continue;
        std::string impl = name.substr(slash + 1);
        const auto next = impl.find('/');
        if (next != std::string::npos) impl = impl.substr(0, next);
        // A run named "bwt_forward_x/qorzp/0" becomes group "bwt_forward_x" and implementation
        // "qorzp". MB here means 1,000,000 bytes.
        entries_.push_back({name.substr(0, slash), impl, it->second.value / 1e6});
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::map<std::string, std::vector<Entry>> groups;
    for (const auto& e : entries_) groups[e.group].push_back(e);
    std::printf("\n%-40s %-24s %10s %10s %8s\n", "group", "ours", "MB/s", "best peer", "ratio");
    for (const auto& [group, list] : groups) {
        // Zero doubles as "no peer ran", which makes the loop below print "-" in place of a ratio.
        // With ours at 500 MB/s and peers at 200 and 250, the line shows 2.00x.
        double bestPeer = 0;
        std::string bestPeerName;
        for (const auto& e : list)
            if (e.impl.rfind("qorzp", 0) != 0 && e.mbPerSecond > bestPeer) {
                bestPeer = e.mbPerSecond;
                bestPeerName = e.impl;
            }
        for (const auto& e : list) {
            if (e.impl.rfind("qorzp", 0) != 0) continue;
            if (bestPeer > 0)
                std::printf("%-40s %-24s %10.1f %10.1f %7.2fx  (vs %s)\n", group.c_str(), e.impl.c_str(),
                            e.mbPerSecond, bestPeer, e.mbPerSecond / bestPeer, bestPeerName.c_str());
            else
                std::printf("%-40s %-24s %10.1f %10s\n", group.c_str(), e.impl.c_str(), e.mbPerSecond, "-");
        }
    }
    std::fflush(stdout);
}

int runWithRatios(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv, so whatever is left is a
    // mistyped or unknown option.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace qorzp::bench
