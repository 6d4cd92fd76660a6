// Whole-program figures for the spine: start-up to the first key request, and
// the cost of one cursor key replayed from a movie at pace 0 (headless). Each
// run is a real process in a scratch directory; the per-key figure is the
// difference between a 10,000-key movie and a 1-key movie, divided by 10,000.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/movie_script.h"

namespace {

std::string scratch_dir() {
    char tmpl[] = "/tmp/quadrel-bench-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

// Runs the program in dir and returns the wall time in seconds.
double run_in(const std::string &dir) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("QUADREL_DISPLAY", "none", 1);
        setenv("QUADREL_PACE", "0", 1);
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        execl(QUADREL_BINARY, QUADREL_BINARY, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void write_movie(const std::string &dir, const std::string &script) {
    std::string movie, error;
    if (!movie_compile(script, &movie, &error)) abort();
    std::ofstream(dir + "/movie") << movie;
}

std::string cursor_script(int keys) {
    static const char *moves[] = {"{Right}", "{Down}", "{Left}", "{Up}",
                                  "{Right}", "{PgDn}", "{PgUp}", "{End}"};
    std::string s = "{delay 0}";
    for (int i = 0; i < keys; i++)
        s += moves[i % 8];
    return s;
}

void BM_StartUpToFirstKeyRequest(benchmark::State &state) {
    std::string dir = scratch_dir(); // no movie: the run ends at the first key request
    for (auto _ : state) {
        auto t = run_in(dir);
        state.SetIterationTime(t);
    }
}
BENCHMARK(BM_StartUpToFirstKeyRequest)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_CursorKey(benchmark::State &state) {
    std::string one = scratch_dir(), many = scratch_dir();
    write_movie(one, cursor_script(1));
    write_movie(many, cursor_script(10000));
    for (auto _ : state) {
        double t = (run_in(many) - run_in(one)) / 10000.0;
        state.SetIterationTime(t);
    }
}
BENCHMARK(BM_CursorKey)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
