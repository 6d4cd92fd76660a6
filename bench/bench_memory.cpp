// A worksheet larger than the memory budget: 4,000 equation regions on top of
// each other, loaded and drawn (which calculates them) until the budget is
// full, so that thousands of buys in a row are refused. Each refusal used to
// draw the message line again, and the low-memory warning was drawn before
// every buy; the target is 1 s for the whole load and drawing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/view.h"
#include "tests/support/program_fixture.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace {

const int REGIONS = 4000;

std::string overlapping_file() {
    char tmpl[] = "/tmp/quadrel-memory-XXXXXX";
    const char *d = mkdtemp(tmpl);
    std::string path = std::string(d ? d : "/tmp") + "/OVER.QDL";
    FILE *f = fopen(path.c_str(), "w");
    for (int i = 0; i < REGIONS; i++)
        fprintf(f, ".EQN 0 0 1 12 \nv%d:%d+1\x11\n", i, i);
    fclose(f);
    return path;
}

void BM_LoadPastAFullBudget(benchmark::State &state) {
    qtest::start_headless_program_once();
    std::string path = overlapping_file();
    for (auto _ : state) {
        uint32_t refusals = memory_state.refusals;
        if (load_document(view_document(0), path.c_str()) != 0)
            state.SkipWithError("cannot open the file");
        redraw_screen();
        state.PauseTiming();
        if (memory_state.refusals == refusals) state.SkipWithError("the budget was not filled");
        clear_document(view_document(0));
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_LoadPastAFullBudget)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
