// A progress bar on standard error for long jobs: bytes done, rate, time left.
// It draws only when standard error is a terminal, at most ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qorzp::tool {

class Progress {
public:
    // total 0: unknown size (bytes and rate only).
    Progress(std::string label, uint64_t total, bool enabled);
    ~Progress();
    void advance(uint64_t bytes);
    void done();

private:
    void draw(bool final);
    std::string label_;
    uint64_t total_, done_ = 0;
    bool enabled_, drawn_ = false;
    std::chrono::steady_clock::time_point start_, lastDraw_;
};

std::string humanBytes(double bytes);

}  // namespace qorzp::tool
