/*
 * Byte counts passed to advance() become a status line on stderr, redrawn in place. draw() derives
 * the average rate since construction and, for a known total, a bar and time left. drawn_ records
 * whether a line is showing, so done() and the destructor erase only then.
 */
#include "qorzp/progress.h"

#include <cstdio>

namespace qorzp::tool {

std::string humanBytes(double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // Stopping at index 4 keeps larger values in TiB; 1536 becomes 1.5 KiB.
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

Progress::Progress(std::string label, uint64_t total, bool enabled)
    : label_(std::move(label)), total_(total), enabled_(enabled), start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

Progress::~Progress() {
    if (drawn_) std::fputs("\r\033[K", stderr);
}

// The counters are plain members, so concurrent callers must serialize, as compressInPieces does
// around its callback.
void Progress::advance(uint64_t bytes) {
    done_ += bytes;
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // lastDraw_ starts at construction, so a job under 100 ms draws nothing.
    if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    draw(false);
}

void Progress::done() {
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        // Keeps the destructor from erasing text printed after done().
        drawn_ = false;
    }
}

void Progress::draw(bool) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? done_ / seconds : 0;
    char line[256];
    if (total_ > 0) {
        // Capping at 1.0 keeps filled within width; half done gives 15 marks.
        const double fraction = done_ >= total_ ? 1.0 : static_cast<double>(done_) / total_;
        const int width = 30;
        char bar[width + 1];
        const int filled = static_cast<int>(fraction * width);
        for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
        bar[width] = 0;
        const double left = rate > 0 ? (total_ - done_) / rate : 0;
        // The trailing \033[K wipes remnants of a longer previous line.
        std::snprintf(line, sizeof line, "\r%.30s [%s] %3.0f%% %s/%s %s/s %02d:%02d left\033[K", label_.c_str(), bar,
                      fraction * 100, humanBytes(done_).c_str(), humanBytes(total_).c_str(), humanBytes(rate).c_str(),
                      static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    } else {
        std::snprintf(line, sizeof line, "\r%.30s %s %s/s\033[K", label_.c_str(), humanBytes(done_).c_str(),
                      humanBytes(rate).c_str());
    }
    std::fputs(line, stderr);
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace qorzp::tool
