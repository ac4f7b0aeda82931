#pragma once
// Measuring work for complexity checks that compare sizes within one run.
#include <functional>

namespace Tarnwick::Testing {

// The least CPU time, in seconds, that `work` took on the calling thread over
// `runs` runs. CPU time rather than wall time, and the least of several runs,
// so that other busy processes on the machine hardly change the figure.
double LeastThreadCpuSeconds(const std::function<void()>& work, int runs = 5);

}  // namespace Tarnwick::Testing
