// `qorzp bench`: compresses and decompresses every file with each of our formats
// at a few levels and with the peer libraries on the same data in the same run,
// checks every round trip, and prints one table (optionally CSV, JSON and an SVG
// plot of ratio against compression speed).
#pragma once

#include <string>
#include <vector>

namespace qorzp::tool {

struct BenchOptions {
    std::vector<std::string> files;
    std::string csvPath, jsonPath, plotPath;
    double minSeconds = 0.3;
    std::string only;  // comma-separated family names; empty: all
};

int runBench(const BenchOptions& options);

}  // namespace qorzp::tool
