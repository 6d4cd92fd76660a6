// Loading a worksheet: a file of 2,000 equation regions read with the real
// equation kind (the target is 200 ms), the same number of bare headers for the
// container alone, and a plain fgets loop over the equation file as the
// reference the other figures can be read against. Each iteration loads into
// an empty document and frees it again outside the timed part.
//
// One long equation: "x:" and a number inside n pairs of parentheses (the
// target for 10,000 levels is 1 s), and a sum of n terms x+x+...; both must
// grow linearly with n, so the time per token is reported as well.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/view.h"
#include "equation/tree.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "tests/support/program_fixture.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace {

const int REGIONS = 2000;

std::string scratch_file(const char *stem) {
    char tmpl[] = "/tmp/quadrel-load-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp") + "/" + stem;
}

// Equations two rows apart down the page: "a<i>:<i>" and, every other one, an
// evaluation of the sum of the two names defined just before it.
std::string equation_file() {
    std::string path = scratch_file("EQNS.QDL");
    FILE *f = fopen(path.c_str(), "w");
    for (int i = 0; i < REGIONS; i++) {
        char body[64];
        if (i % 2 == 0 || i < 2)
            snprintf(body, sizeof body, "a%d:%d", i, i);
        else
            snprintf(body, sizeof body, "a%d+a%d=", i - 2, i - 1);
        fprintf(f, ".EQN %d %d 1 %d \n%s\x11\n", i == 0 ? 0 : 2, 0, (int)strlen(body) + 2, body);
    }
    fclose(f);
    return path;
}

std::string header_file() {
    std::string path = scratch_file("PLOTS.QDL");
    FILE *f = fopen(path.c_str(), "w");
    for (int i = 0; i < REGIONS; i++)
        fprintf(f, ".PLT %d 0 1 10 \n", i == 0 ? 0 : 2);
    fclose(f);
    return path;
}

std::string one_equation_file(const std::string &body) {
    std::string path = scratch_file("LONG.QDL");
    FILE *f = fopen(path.c_str(), "w");
    fprintf(f, ".EQN 0 0 1 5 \n%s\x11\n", body.c_str());
    fclose(f);
    return path;
}

void load(benchmark::State &state, const std::string &path, int regions = REGIONS) {
    qtest::start_headless_program_once();
    for (auto _ : state) {
        if (load_document(view_document(0), path.c_str()) != 0)
            state.SkipWithError("cannot open the file");
        state.PauseTiming();
        int n = 0;
        for (Region *r = view_document(0).first; r; r = r->next)
            n += r->body != nullptr || r->kind != KIND_EQN;
        clear_document(view_document(0));
        if (n != regions) {
            state.SkipWithError("not every region was read whole");
            break;
        }
        state.ResumeTiming();
    }
}

void BM_Load2000Equations(benchmark::State &state) {
    load(state, equation_file());
}
void BM_Load2000BareHeaders(benchmark::State &state) {
    load(state, header_file());
}

void BM_LoadNestedEquation(benchmark::State &state) {
    int levels = static_cast<int>(state.range(0));
    load(state, one_equation_file("x:" + std::string(levels, '(') + "1" + std::string(levels, ')')),
         1);
    state.counters["per_level"] = benchmark::Counter(static_cast<double>(levels),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_LoadLongSum(benchmark::State &state) {
    int terms = static_cast<int>(state.range(0));
    std::string body = "y:x";
    for (int i = 1; i < terms; i++)
        body += "+x";
    // Two records a term: more than the program's own budget holds.
    memory_state.memory_total = memory_state.memory_free = 64u << 20;
    load(state, one_equation_file(body), 1);
    state.counters["per_term"] = benchmark::Counter(static_cast<double>(terms),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_ReferenceFgetsLoop(benchmark::State &state) {
    std::string path = equation_file();
    for (auto _ : state) {
        FILE *f = fopen(path.c_str(), "r");
        char line[256];
        long chars = 0;
        while (fgets(line, sizeof line, f))
            chars += (long)strlen(line);
        fclose(f);
        benchmark::DoNotOptimize(chars);
    }
}

} // namespace

BENCHMARK(BM_ReferenceFgetsLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load2000BareHeaders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load2000Equations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadNestedEquation)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLongSum)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
