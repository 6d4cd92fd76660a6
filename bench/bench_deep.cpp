// Deep and long equations through the whole program: 10,000 levels of
// parentheses ("x:((…(1)…))" and "x=" below it) and a sum of 8,000 undefined
// names (about as wide as an equation may be), each loaded, drawn, calculated and saved in every
// iteration (the target: well under a second each). The counters give each step's share in
// milliseconds. The benchmarks run on the process's own stack, as the program
// does: the tree walks keep stacks of their own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "eval/calc_control.h"
#include "platform/platform.h"
#include "tests/support/program_fixture.h"
#include "ui/window.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace {

std::string scratch_dir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/quadrel-deep-XXXXXX";
        const char *d = mkdtemp(tmpl);
        dir = d ? d : "/tmp";
    }
    return dir;
}

std::string worksheet(const char *name, const std::string &bytes) {
    std::string path = scratch_dir() + "/" + name;
    FILE *f = fopen(path.c_str(), "w");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

double now() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void load_draw_calculate_save(benchmark::State &state, const std::string &path) {
    setenv("QUADREL_MEMORY", "268435456", 1);
    qtest::start_headless_program_once();
    std::string out = scratch_dir() + "/OUT.QDL";
    double load = 0, draw = 0, calculate = 0, save = 0;
    for (auto _ : state) {
        double t0 = now();
        if (load_document(view_document(0), path.c_str()) != 0 || !view_document(0).first ||
            !view_document(0).first->body) {
            state.SkipWithError("the equation was not loaded");
            break;
        }
        double t1 = now();
        redraw_view(0, 1);
        double t2 = now();
        recalculate_all();
        double t3 = now();
        if (write_document(view_document(0), out.c_str()) != 0) state.SkipWithError("not saved");
        double t4 = now();
        state.PauseTiming();
        clear_document(view_document(0));
        state.ResumeTiming();
        load += t1 - t0;
        draw += t2 - t1;
        calculate += t3 - t2;
        save += t4 - t3;
    }
    auto per = [&](double ms) { return benchmark::Counter(ms / double(state.iterations())); };
    state.counters["load_ms"] = per(load);
    state.counters["draw_ms"] = per(draw);
    state.counters["calc_ms"] = per(calculate);
    state.counters["save_ms"] = per(save);
}

void BM_Nested10000Levels(benchmark::State &state) {
    static std::string path =
        worksheet("NEST.QDL", ".EQN 0 0 1 5 \nx:" + std::string(10000, '(') + "1" +
                                  std::string(10000, ')') + "\x11\n.EQN 2 0 1 5 \nx=\x11\n");
    load_draw_calculate_save(state, path);
}

void BM_SumOf8000Terms(benchmark::State &state) {
    static std::string path = [] {
        std::string body = "x";
        for (int i = 1; i < 8000; i++)
            body += "+x";
        return worksheet("LONG.QDL", ".EQN 0 0 1 5 \n" + body + "\x11\n");
    }();
    load_draw_calculate_save(state, path);
}

// Two messages in turn, "undefined" and "too many arguments", 2,000 of each:
// every message is framed under the lowest annotation that carries it, so a
// draw that looked for each one by walking the chain was quadratic.
void BM_SumOfMixedErrors(benchmark::State &state) {
    static std::string path = [] {
        std::string body = "x+sin(1,2)";
        for (int i = 1; i < 2000; i++)
            body += "+x+sin(1,2)";
        return worksheet("MIXED.QDL", ".EQN 0 0 1 5 \n" + body + "\x11\n");
    }();
    load_draw_calculate_save(state, path);
}

int run(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace

BENCHMARK(BM_Nested10000Levels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumOf8000Terms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumOfMixedErrors)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    return run(argc, argv);
}
