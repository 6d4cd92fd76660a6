// Array fill: x[i := i^2 for i := 0..n-1, every element defined in turn by
// one equation, recalculated in process (calculate_region, no drawing), for
// n from 1,024 to 8,191 (the most elements one block holds). The reference is
// CPython appending i*i to a list, measured in the same run both as a
// script's top level (the way bench/whole_program.py runs it) and inside a
// function. The closing lines print the time an element, the ratios and the
// fill exponent (log of the time ratio over log of the size ratio).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_timing.h"
#include "eval/calc_control.h"
#include "eval/value.h"
#include "tests/support/program_fixture.h"
#include "ui/window.h"
#include "worksheet/region.h"

namespace {

using qtest::leaf;
using qtest::op;

constexpr int MOST_ELEMENTS = 8191;

struct FillSheet {
    EquationControlBlock *fill;
    Region *region;
};

// i := 0..n-1 and x[i := i^2 below it, calculated once.
FillSheet fill_sheet(int n) {
    setenv("QUADREL_DISPLAY", "none", 1);
    setenv("QUADREL_MEMORY", "1000000000", 1);
    qtest::start_program(0);
    unsetenv("QUADREL_MEMORY");
    std::string last = std::to_string(n - 1);
    qtest::place_equation(op(NK_DEFINE, leaf("i"), op(NK_RANGE, leaf("0"), leaf(last.c_str()))), 0,
                          20);
    EquationControlBlock *fill = qtest::place_equation(
        op(NK_DEFINE, op(NK_SUBSCRIPT, leaf("x"), leaf("i")), op(NK_POWER, leaf("i"), leaf("2"))),
        2, 20);
    FillSheet s{fill, nullptr};
    for (Region *r = view_document(0).first; r; r = r->next) {
        calculate_region(r);
        if (r->body == fill) s.region = r;
    }
    return s;
}

// Fills the array again from nothing; returns its last element.
double fill_once(const FillSheet &s) {
    reset_changed_equation(s.fill);
    calculate_region(s.region);
    ExprNode *name = s.fill->def;
    const Value *a = name ? name->value : nullptr;
    return a && a->rp_array && a->rows > 0 ? a->rp_array[a->rows - 1] : -1;
}

// The best of 5 runs of CPython's append loop for n elements, timed inside
// the interpreter (its start-up not counted); negative without python3.
double cpython_seconds(int n, bool in_function) {
    std::string loop = in_function ? "def f(n):\n x=[]\n for i in range(n): x.append(i*i)\n"
                                     " return x\nc=compile('f(N)','s','exec')\n"
                                   : "c=compile('x=[]\\nfor i in range(N): x.append(i*i)\\n',"
                                     "'s','exec')\n";
    std::string cmd = "python3 -c \"import time\nN=" + std::to_string(n) + "\n" + loop +
                      "best=1e9\nfor _ in range(5):\n g=dict(globals())\n"
                      " t=time.perf_counter()\n exec(c,g)\n"
                      " best=min(best,time.perf_counter()-t)\nprint(best)\" 2>/dev/null";
    return seconds_printed_by(cmd);
}

void BM_FillArrayOf8191(benchmark::State &state) {
    FillSheet s = fill_sheet(MOST_ELEMENTS);
    for (auto _ : state)
        benchmark::DoNotOptimize(fill_once(s));
    state.SetItemsProcessed(state.iterations() * MOST_ELEMENTS);
}
BENCHMARK(BM_FillArrayOf8191)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    printf("\narray fill x[i := i^2, i := 0..n-1, in process; CPython appending i*i "
           "(top level / inside a function)\n");
    const int sizes[] = {1024, 2048, 4096, MOST_ELEMENTS};
    double first_q = 0;
    for (int n : sizes) {
        FillSheet s = fill_sheet(n);
        double last = fill_once(s);
        double q = best_seconds(20, [&] { benchmark::DoNotOptimize(fill_once(s)); });
        double top = cpython_seconds(n, false), fn = cpython_seconds(n, true);
        printf("  n=%-5d %.3f ms, %.0f ns an element (last element %g)", n, q * 1e3, q * 1e9 / n,
               last);
        if (top > 0 && fn > 0)
            printf("; CPython %.0f / %.0f ns: Quadrel / CPython %.2f / %.2f (target <= 3)",
                   top * 1e9 / n, fn * 1e9 / n, q / top, q / fn);
        if (n == sizes[0])
            first_q = q;
        else
            printf("; exponent from %d: %.2f", sizes[0],
                   std::log(q / first_q) / std::log(double(n) / sizes[0]));
        printf("\n");
    }
    return 0;
}
