/*
 * Reads the rest of a map file into memory with positioned reads shared out among OpenMP threads,
 * and decides which maps take that route. byte_shares splits the bytes into one contiguous range
 * per thread; load fills a NUL-terminated buffer and records where the body starts, so leave_at
 * can later put the stream where a stream reader would stand.
 */
#include "input/map_body.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

bool map_body_in_memory(int rows, int cols) {
    const long long positions = static_cast<long long>(rows) * cols;
    // Only large grids qualify, and a map read while a line filter is installed stays on the
    // stream route.
    return positions >= kParallelCells && !line_filter_installed();
}

std::vector<std::size_t> byte_shares(std::size_t size, int parts) {
    std::vector<std::size_t> bounds(static_cast<std::size_t>(parts) + 1, 0);
    for (int t = 0; t <= parts; ++t)
        bounds[static_cast<std::size_t>(t)] =
            static_cast<std::size_t>(static_cast<unsigned long long>(size) * t / parts);
    return bounds;
}

bool map_body::load(std::FILE* in) {
    // Cleared first so a failed load leaves no earlier body behind.
    text_.reset();
    size_ = 0;
    if (in == nullptr) return false;
    const long here = std::ftell(in);
    struct stat info {};
    if (here < 0 || fstat(fileno(in), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < here)
        return false;
    const std::size_t size = static_cast<std::size_t>(info.st_size - here);
    std::unique_ptr<char[]> text(new (std::nothrow) char[size + 1]);
    if (!text) return false;
    // Each thread reads its share of the file at its offset (the stream's
    // own position and buffer stay as they are).
    const int parts = size >= 1u << 20 ? omp_get_max_threads() : 1;
    const std::vector<std::size_t> bounds = byte_shares(size, parts);
    const int fd = fileno(in);
    std::vector<char> good(static_cast<std::size_t>(parts), 1);
#pragma omp parallel for schedule(static) num_threads(parts) if (parts > 1)
    for (int t = 0; t < parts; ++t) {
        std::size_t p = bounds[t];
        while (p < bounds[t + 1]) {
            // pread leaves the stream's position alone; short reads loop, EINTR retries, and 0
            // (file shorter than fstat said) fails the share.
            const ssize_t got = pread(fd, text.get() + p, bounds[t + 1] - p,
                                      static_cast<off_t>(here) + static_cast<off_t>(p));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                good[t] = 0;
                break;
            }
            p += static_cast<std::size_t>(got);
        }
    }
    for (char g : good)
        if (!g) return false;
    text[size] = '\0';
    text_ = std::move(text);
    size_ = size;
    start_ = here;
    return true;
}

void map_body::leave_at(std::FILE* in, std::size_t offset) const {
    std::fseek(in, start_ + static_cast<long>(offset), SEEK_SET);
}
