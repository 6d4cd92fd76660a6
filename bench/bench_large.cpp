// A large worksheet: 100,000 equations, four to a row on 25,000 rows, under
// a QUADREL_MEMORY budget of 1,000,000,000 bytes. Loading it (the target is
// 100 ms), Ctrl-End from the first region (1 ms), recalculating every
// equation in worksheet order and saving it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/view.h"
#include "equation/tree.h"
#include "eval/calc_control.h"
#include "tests/support/program_fixture.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace {

// REGIONS has to stay a multiple of PER_ROW: the Ctrl-End check takes REGIONS / PER_ROW - 1, here
// 24,999, as the top row of the last region.
constexpr int REGIONS = 100000, PER_ROW = 4;

// The directory is made on the first call and remembered, so the loaded and the saved worksheet
// share it. mkdtemp writes the final name into its argument, hence the array; if it fails, /tmp
// itself is used.
std::string scratch_dir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/quadrel-large-XXXXXX";
        const char *d = mkdtemp(tmpl);
        dir = d ? d : "/tmp";
    }
    return dir;
}

// "a<i>:<i>" and, every other one, the sum of the two names before it shown
// after "=".
std::string large_file() {
    std::string path = scratch_dir() + "/LARGE.QDL";
    FILE *f = fopen(path.c_str(), "w");
    for (int i = 0; i < REGIONS; i++) {
        char body[64];
        // Index 1 is a definition too, since i - 3 would be negative there. From 3 on, the odd
        // ones add two even-numbered names, which are always definitions: 5 gives "a2+a4=".
        if (i % 2 == 0 || i < 2)
            snprintf(body, sizeof body, "a%d:%d", i, i);
        else
            snprintf(body, sizeof body, "a%d+a%d=", i - 3, i - 1);
        // Positions are steps from the previous region. Columns run 0, 20, 40, 60; region 4 then
        // steps one row down and 60 columns back, to column 0.
        int drow = i == 0 ? 0 : (i % PER_ROW == 0 ? 1 : 0);
        int dcol = i == 0 ? 0 : (i % PER_ROW == 0 ? -20 * (PER_ROW - 1) : 20);
        fprintf(f, ".EQN %d %d 1 %d \n%s\x11\n", drow, dcol, (int)strlen(body) + 2, body);
    }
    fclose(f);
    return path;
}

// Each benchmark calls this first, so that a filtered run works whichever comes first. The budget
// is set before the program starts.
void start() {
    static bool started = false;
    if (started) return;
    started = true;
    setenv("QUADREL_MEMORY", "1000000000", 1);
    qtest::start_headless_program_once();
}

int count_regions() {
    int n = 0;
    for (Region *r = view_document(0).first; r; r = r->next)
        n++;
    return n;
}

void BM_Load100000Equations(benchmark::State &state) {
    start();
    std::string path = large_file();
    for (auto _ : state) {
        if (load_document(view_document(0), path.c_str()) != 0) state.SkipWithError("cannot load");
        state.PauseTiming();
        if (count_regions() != REGIONS) state.SkipWithError("not every region was loaded");
        clear_document(view_document(0));
        state.ResumeTiming();
    }
}

// Clearing the loaded worksheet.
void BM_Clear100000Equations(benchmark::State &state) {
    start();
    std::string path = large_file();
    for (auto _ : state) {
        state.PauseTiming();
        if (load_document(view_document(0), path.c_str()) != 0) state.SkipWithError("cannot load");
        state.ResumeTiming();
        clear_document(view_document(0));
    }
}

// Every region calculated in worksheet order as one run, with the indicator
// showing "wait" once for the run as the program shows it, not twice for
// every equation.
void calculate_all() {
    progress_begin();
    for (Region *r = view_document(0).first; r; r = r->next)
        calculate_region(r);
    progress_end();
}

void reset_all() {
    for (Region *r = view_document(0).first; r; r = r->next)
        if (r->kind == KIND_EQN)
            reset_changed_equation(static_cast<EquationControlBlock *>(r->body));
}

// In a worksheet already calculated.
void BM_CtrlEndIn100000(benchmark::State &state) {
    start();
    if (load_document(view_document(0), large_file().c_str()) != 0)
        state.SkipWithError("cannot load");
    calculate_all();
    for (auto _ : state) {
        state.PauseTiming();
        goto_first_region();
        state.ResumeTiming();
        goto_last_region();
    }
    const Box &last = view_document(0).last_box;
    int row = view_of(0)->cursor_row;
    if (row < last.top || row > last.bottom || last.top != REGIONS / PER_ROW - 1) {
        static char why[80];
        snprintf(why, sizeof why, "not at the end: row %d, last region %d..%d",
                 view_of(0)->cursor_row, view_document(0).last_box.top,
                 view_document(0).last_box.bottom);
        state.SkipWithError(why);
    }
    clear_document(view_document(0));
}

void BM_Recalculate100000(benchmark::State &state) {
    start();
    if (load_document(view_document(0), large_file().c_str()) != 0)
        state.SkipWithError("cannot load");
    for (auto _ : state) {
        reset_all();
        calculate_all();
    }
    const auto *last = static_cast<const EquationControlBlock *>(view_document(0).last->body);
    if (!equation_evaluated(last->status)) state.SkipWithError("the last equation failed");
    clear_document(view_document(0));
}

void BM_Save100000(benchmark::State &state) {
    start();
    if (load_document(view_document(0), large_file().c_str()) != 0)
        state.SkipWithError("cannot load");
    std::string out = scratch_dir() + "/SAVED.QDL";
    for (auto _ : state)
        if (write_document(view_document(0), out.c_str()) != 0) state.SkipWithError("cannot save");
    clear_document(view_document(0));
}

// The in-process counterparts of bench/whole_program.py's figures, on the
// worksheet it names in QUADREL_BENCH_SHEET (skipped without it): the same
// file the whole program is given, calculated by calling the evaluator and
// the view directly, without the key source, the main loop or the undo copy.
const char *given_sheet(benchmark::State &state) {
    const char *path = getenv("QUADREL_BENCH_SHEET");
    if (!path) state.SkipWithError("QUADREL_BENCH_SHEET names no worksheet");
    return path;
}

bool load_given(benchmark::State &state) {
    start();
    const char *path = given_sheet(state);
    if (!path) return false;
    if (load_document(view_document(0), path) != 0) {
        state.SkipWithError("cannot load");
        return false;
    }
    return true;
}

// The worksheet just loaded, calculated once in worksheet order: what F9 in
// its last equation calculates in manual mode, and Ctrl-End in automatic
// mode. Each iteration loads it afresh (not timed), so every equation is
// calculated for the first time, as in the program.
void BM_CalculateLoadedSheet(benchmark::State &state) {
    if (!load_given(state)) return;
    for (auto _ : state) {
        calculate_all();
        state.PauseTiming();
        clear_document(view_document(0));
        if (load_document(view_document(0), getenv("QUADREL_BENCH_SHEET")) != 0)
            state.SkipWithError("cannot load");
        state.ResumeTiming();
    }
    clear_document(view_document(0));
}

// The first equation changed and every other one marked to be brought up to
// date, then all of them calculated: an edit of x1 and the Ctrl-End after it.
void BM_EditFirstOfSheet(benchmark::State &state) {
    if (!load_given(state)) return;
    calculate_all();
    for (auto _ : state) {
        Region *first = view_document(0).first;
        reset_changed_equation(static_cast<EquationControlBlock *>(first->body));
        for (Region *r = first->next; r; r = r->next)
            if (r->kind == KIND_EQN)
                static_cast<EquationControlBlock *>(r->body)->status |= ECB_DIRTY;
        calculate_all();
    }
    clear_document(view_document(0));
}

// Ctrl-End then Ctrl-Home in manual mode on the uncalculated worksheet: the
// walks and the two screens drawn, nothing calculated.
void BM_CtrlEndAndHomeManual(benchmark::State &state) {
    if (!load_given(state)) return;
    set_manual(1);
    for (auto _ : state) {
        goto_last_region();
        goto_first_region();
    }
    set_manual(0);
    clear_document(view_document(0));
}

} // namespace

BENCHMARK(BM_Load100000Equations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clear100000Equations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CtrlEndIn100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Recalculate100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculateLoadedSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditFirstOfSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CtrlEndAndHomeManual)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
