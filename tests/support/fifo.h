#pragma once
// FIFOs planted where a file is expected, and a bounded wait for an
// operation that must not block on them.
#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

namespace Tarnwick::Testing {

// Creates a FIFO (mode 0600) at `path`; fails the test when it cannot.
void MakeFifo(const std::filesystem::path& path);

// Runs `operation` on another thread and returns whether it ended within
// `limit`. When it did not, the FIFOs in `fifos` are opened for reading and
// writing and closed again until the operation ends, so that one blocked on
// them finishes and the test fails instead of hanging.
bool FinishesWithin(std::chrono::milliseconds limit, const std::function<void()>& operation,
                    const std::vector<std::filesystem::path>& fifos);

}  // namespace Tarnwick::Testing
