// Evaluation speed: the sum of j^2 for j := 1..10^6 computed by the engine,
// against the same sum as a C loop and as a CPython loop measured in the same
// run, and the recalculation of a chain of 1,000 dependent definitions after
// the first one is edited. The closing lines print the ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/view.h"
#include "equation/tree.h"
#include "eval/calc_control.h"
#include "eval/evaluate.h"
#include "eval/numbers.h"
#include "eval/ranges.h"
#include "eval/value.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "tests/support/program_fixture.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace {

using qtest::leaf;
using qtest::op;

void start_program() {
    setenv("QUADREL_DISPLAY", "none", 1);
    qtest::start_program(qtest::WITH_CALCULATION);
}

int next_row;

EquationControlBlock *place(ExprNode *top) {
    EquationControlBlock *ecb = qtest::place_equation(top, next_row, 20);
    next_row += 2;
    return ecb;
}

void calc_in_order() {
    for (Region *r = region_state.docs[0].first; r; r = r->next)
        calculate_region(r);
}

// j := 1..10^6 and the sum of j^2 shown after "=".
EquationControlBlock *sum_sheet() {
    start_program();
    next_row = 0;
    place(op(NK_DEFINE, leaf("j"), op(NK_RANGE, leaf("1"), leaf("1000000"))));
    EquationControlBlock *sum = place(op(
        NK_EVALUATE, op(NK_SUM, leaf("j"), op(NK_POWER, leaf("j"), leaf("2"))), placeholder_new()));
    calc_in_order();
    return sum;
}

double quadrel_sum_once(EquationControlBlock *sum) {
    reset_changed_equation(sum);
    for (Region *r = region_state.docs[0].first; r; r = r->next)
        if (r->body == sum) calculate_region(r);
    ExprNode *q = sum->root->right_kid;
    return q->right_kid && q->right_kid->value ? q->right_kid->value->rp : -1;
}

double c_sum_once() {
    double s = 0;
    for (double j = 1; j <= 1e6; j += 1) {
        double t = j * j;
        benchmark::DoNotOptimize(t);
        s += t;
    }
    return s;
}

// Seconds the CPython loop takes, measured inside the interpreter so that its
// start-up is not counted; negative when no python3 is there.
double cpython_seconds() {
    const char *cmd = "python3 -c \"import time\nt=time.perf_counter()\ns=0\n"
                      "for j in range(1,1000001): s+=j**2\nprint(time.perf_counter()-t)\" "
                      "2>/dev/null";
    FILE *p = popen(cmd, "r");
    if (!p) return -1;
    double secs = -1;
    if (fscanf(p, "%lf", &secs) != 1) secs = -1;
    pclose(p);
    return secs;
}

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

// 1,000 definitions x1 := 1, x2 := x1 + 1, ...; the first is edited.
std::vector<EquationControlBlock *> chain_sheet() {
    start_program();
    next_row = 0;
    std::vector<EquationControlBlock *> eqs;
    eqs.push_back(place(op(NK_DEFINE, leaf("x1"), leaf("1"))));
    for (int k = 2; k <= 1000; k++) {
        std::string name = "x" + std::to_string(k), prev = "x" + std::to_string(k - 1);
        eqs.push_back(
            place(op(NK_DEFINE, leaf(name.c_str()), op(NK_ADD, leaf(prev.c_str()), leaf("1")))));
    }
    calc_in_order();
    return eqs;
}

void edit_first_and_recalculate(std::vector<EquationControlBlock *> &eqs) {
    reset_changed_equation(eqs[0]);
    for (size_t k = 1; k < eqs.size(); k++)
        eqs[k]->status |= ECB_DIRTY;
    calc_in_order();
}

void BM_QuadrelSumOfSquares(benchmark::State &state) {
    EquationControlBlock *sum = sum_sheet();
    for (auto _ : state)
        benchmark::DoNotOptimize(quadrel_sum_once(sum));
}
BENCHMARK(BM_QuadrelSumOfSquares)->Unit(benchmark::kMillisecond);

void BM_CSumOfSquares(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(c_sum_once());
}
BENCHMARK(BM_CSumOfSquares)->Unit(benchmark::kMillisecond);

void BM_RecalculateChainOf1000(benchmark::State &state) {
    auto eqs = chain_sheet();
    for (auto _ : state)
        edit_first_and_recalculate(eqs);
}
BENCHMARK(BM_RecalculateChainOf1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    EquationControlBlock *sum = sum_sheet();
    double value = quadrel_sum_once(sum);
    double q = best_seconds(5, [&] { quadrel_sum_once(sum); });
    double c = best_seconds(5, [] { c_sum_once(); });
    double py = 1e30;
    for (int k = 0; k < 3; k++) {
        double s = cpython_seconds();
        if (s > 0) py = std::min(py, s);
    }
    auto eqs = chain_sheet();
    double chain = best_seconds(5, [&] { edit_first_and_recalculate(eqs); });
    printf("\nsum of j^2, j = 1..10^6: Quadrel %.1f ms (value %.0f), C loop %.2f ms", q * 1e3,
           value, c * 1e3);
    if (py < 1e29)
        printf(", CPython %.1f ms\nCPython / Quadrel = %.2f (target >= 2), Quadrel / C = %.1f\n",
               py * 1e3, py / q, q / c);
    else
        printf("\nCPython not available; Quadrel / C = %.1f\n", q / c);
    printf("chain of 1,000 definitions recalculated after editing the first: %.2f ms\n",
           chain * 1e3);
    return 0;
}
