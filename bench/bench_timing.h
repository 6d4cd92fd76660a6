// Timing shared by the benchmarks' closing lines: the best of several runs
// of a piece of work, and the seconds a reference program prints.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

// The shortest of `runs` runs of f, in seconds.
template <class F> double best_seconds(int runs, F f) {
    double best = 1e30;
    for (int k = 0; k < runs; k++) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

// The number a shell command prints first (a reference timed inside its own
// interpreter); negative when it cannot be run or prints none.
inline double seconds_printed_by(const std::string &cmd) {
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    double secs = -1;
    if (fscanf(p, "%lf", &secs) != 1) secs = -1;
    pclose(p);
    return secs;
}
