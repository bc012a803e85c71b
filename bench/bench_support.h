// Shared pieces of the benchmark programs: the data they run on and a report of
// our speed as a ratio to the fastest peer, printed after Google Benchmark's table.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qorzp::bench {

struct Sample {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Every regular file of $QORZP_CORPUS, or generated text-like, binary-like,
// run-heavy and random data when it is unset.
const std::vector<Sample>& corpus();
// All corpus files joined into one buffer.
const std::vector<uint8_t>& corpusJoined();

// Every corpus file by name, then the joined corpus as "all".
struct NamedInput {
    std::string name;
    const std::vector<uint8_t>* data;
};
std::vector<NamedInput> corpusAndJoined();

// Collects MB/s figures by (group, implementation) from the benchmarks' counters.
// Names take the form "<group>/<implementation>[/args]"; implementations whose name
// starts with "qorzp" are ours, the rest are peers.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Entry {
        std::string group, impl;
        double mbPerSecond;
    };
    std::vector<Entry> entries_;
};

// Runs the registered benchmarks with the ratio report; call from main().
int runWithRatios(int argc, char** argv);

}  // namespace qorzp::bench
