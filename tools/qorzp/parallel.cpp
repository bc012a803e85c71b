// Parallel compression of independent pieces. Workers take piece numbers from a
// shared counter; the results are joined in input order, so the output does not
// depend on the number of threads or on timing.
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "qorzp/formats_list.h"

namespace qorzp::tool {

std::vector<uint8_t> compressInPieces(
    const uint8_t* data, size_t size, size_t pieceSize, int threads,
    const std::function<std::vector<uint8_t>(size_t index, const uint8_t* begin, size_t size)>& compressPiece,
    const PieceDone& progress) {
    const size_t pieces = size == 0 ? 1 : (size + pieceSize - 1) / pieceSize;
    std::vector<std::vector<uint8_t>> results(pieces);
    std::vector<std::exception_ptr> errors(pieces);
    std::atomic<size_t> next{0};
    std::mutex progressLock;
    auto work = [&] {
        for (size_t i = next++; i < pieces; i = next++) {
            try {
                const size_t begin = i * pieceSize;
                const size_t n = begin < size ? std::min(pieceSize, size - begin) : 0;
                results[i] = compressPiece(i, data + begin, n);
                if (progress) {
                    std::lock_guard<std::mutex> hold(progressLock);
                    progress(n);
                }
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    const int workers = static_cast<int>(std::min<size_t>(pieces, threads > 0 ? threads : 1));
    std::vector<std::thread> pool;
    for (int t = 1; t < workers; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    for (const auto& e : errors)
        if (e) std::rethrow_exception(e);
    std::vector<uint8_t> out;
    size_t total = 0;
    for (const auto& r : results) total += r.size();
    out.reserve(total);
    for (const auto& r : results) out.insert(out.end(), r.begin(), r.end());
    return out;
}

}  // namespace qorzp::tool
