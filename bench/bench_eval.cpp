// Evaluation speed: sums computed by the engine (j^2 over 10^6 and 10^7
// terms, |exp(i j/1000)|, a user function f(j)), each against the same sum as
// a C loop and as a CPython loop inside a function measured in the same run,
// and the recalculation of a chain of 1,000 dependent definitions after
// the first one is edited. The closing lines print the ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/view.h"
#include "bench/bench_timing.h"
#include "equation/tree.h"
#include "eval/calc_control.h"
#include "eval/evaluate.h"
#include "eval/name_index.h"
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
    qtest::start_program(0);
}

int next_row;

EquationControlBlock *place(ExprNode *top) {
    EquationControlBlock *ecb = qtest::place_equation(top, next_row, 20);
    next_row += 2;
    return ecb;
}

void calc_in_order() {
    for (Region *r = view_document(0).first; r; r = r->next)
        calculate_region(r);
}

ExprNode *closed(ExprNode *inside) {
    ExprNode *p = op(NK_PAREN, nullptr, inside);
    p->kind = PAREN_CLOSED_WORD;
    return p;
}
ExprNode *call(const char *fn, ExprNode *arg) {
    return op(NK_APPLY, leaf(fn), closed(arg));
}

// The summands measured, each against the same sum in C and in CPython.
enum Summand { SQUARES, EXP_ABS, USER_FUNCTION };

// j := 1..n and the sum shown after "="; f(x) := x^2 + 1 above it for
// USER_FUNCTION.
EquationControlBlock *sum_sheet(Summand which, long n) {
    start_program();
    next_row = 0;
    std::string last = std::to_string(n);
    place(op(NK_DEFINE, leaf("j"), op(NK_RANGE, leaf("1"), leaf(last.c_str()))));
    ExprNode *summand = nullptr;
    switch (which) {
    case SQUARES: summand = op(NK_POWER, leaf("j"), leaf("2")); break;
    case EXP_ABS:
        summand =
            op(NK_ABS, nullptr,
               call("exp", op(NK_DIVIDE, op(NK_MULTIPLY, leaf("1i"), leaf("j")), leaf("1000"))));
        break;
    case USER_FUNCTION:
        place(op(NK_DEFINE, call("f", leaf("x")),
                 op(NK_ADD, op(NK_POWER, leaf("x"), leaf("2")), leaf("1"))));
        summand = call("f", leaf("j"));
        break;
    }
    EquationControlBlock *sum =
        place(op(NK_EVALUATE, op(NK_SUM, leaf("j"), summand), placeholder_new()));
    calc_in_order();
    return sum;
}

double quadrel_sum_once(EquationControlBlock *sum) {
    reset_changed_equation(sum);
    for (Region *r = view_document(0).first; r; r = r->next)
        if (r->body == sum) calculate_region(r);
    ExprNode *q = sum->root->right_kid;
    return q->right_kid && q->right_kid->value ? q->right_kid->value->rp : -1;
}

double c_sum_once(Summand which, long n) {
    double s = 0;
    for (long k = 1; k <= n; k++) {
        double j = double(k), t;
        switch (which) {
        case SQUARES: t = j * j; break;
        case EXP_ABS: t = std::abs(std::exp(std::complex<double>(0, j / 1000))); break;
        default: t = j * j + 1; break;
        }
        benchmark::DoNotOptimize(t);
        s += t;
    }
    return s;
}

// Seconds the CPython loop takes inside a function, measured inside the
// interpreter so that its start-up is not counted; negative when no python3.
double cpython_seconds(Summand which, long n) {
    static const char *const bodies[] = {
        "def f(n):\n s=0\n for j in range(1,n+1): s+=j*j\n return s\n",
        "import cmath\ndef f(n):\n s=0\n for j in range(1,n+1): s+=abs(cmath.exp(1j*j/1000))\n "
        "return s\n",
        "def g(x): return x*x+1\ndef f(n):\n s=0\n for j in range(1,n+1): s+=g(j)\n return s\n"};
    std::string cmd = std::string("python3 -c \"import time\n") + bodies[which] +
                      "t=time.perf_counter()\nf(" + std::to_string(n) +
                      ")\nprint(time.perf_counter()-t)\" 2>/dev/null";
    return seconds_printed_by(cmd);
}

// n definitions after x1 := 1: a chain (x2 := x1 + 1, x3 := x2 + 1, ...) or
// a fan (y2 := x1 + 2, y3 := x1 + 3, ... each using x1). The first is edited.
std::vector<EquationControlBlock *> definitions_sheet(int n, bool fan) {
    setenv("QUADREL_MEMORY", "1000000000", 1); // room for 10,000 equations
    start_program();
    unsetenv("QUADREL_MEMORY");
    next_row = 0;
    std::vector<EquationControlBlock *> eqs;
    eqs.push_back(place(op(NK_DEFINE, leaf("x1"), leaf("1"))));
    for (int k = 2; k <= n; k++) {
        std::string name = (fan ? "y" : "x") + std::to_string(k);
        std::string used = fan ? "x1" : "x" + std::to_string(k - 1);
        std::string add = fan ? std::to_string(k) : "1";
        eqs.push_back(place(
            op(NK_DEFINE, leaf(name.c_str()), op(NK_ADD, leaf(used.c_str()), leaf(add.c_str())))));
    }
    calc_in_order();
    return eqs;
}
std::vector<EquationControlBlock *> chain_sheet() {
    return definitions_sheet(1000, false);
}

void edit_first_and_recalculate(std::vector<EquationControlBlock *> &eqs) {
    reset_changed_equation(eqs[0]);
    for (size_t k = 1; k < eqs.size(); k++)
        eqs[k]->status |= ECB_DIRTY;
    calc_in_order();
}

void BM_QuadrelSumOfSquares(benchmark::State &state) {
    EquationControlBlock *sum = sum_sheet(SQUARES, 1000000);
    for (auto _ : state)
        benchmark::DoNotOptimize(quadrel_sum_once(sum));
}
BENCHMARK(BM_QuadrelSumOfSquares)->Unit(benchmark::kMillisecond);

void BM_QuadrelSumOfExpAbs(benchmark::State &state) {
    EquationControlBlock *sum = sum_sheet(EXP_ABS, 1000000);
    for (auto _ : state)
        benchmark::DoNotOptimize(quadrel_sum_once(sum));
}
BENCHMARK(BM_QuadrelSumOfExpAbs)->Unit(benchmark::kMillisecond);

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

    struct Row {
        const char *name;
        Summand which;
        long n;
        double target; // CPython / Quadrel at least
    } rows[] = {{"sum of j^2, j = 1..10^6", SQUARES, 1000000, 10},
                {"sum of j^2, j = 1..10^7", SQUARES, 10000000, 10},
                {"sum of |exp(i j/1000)|, 10^6 terms", EXP_ABS, 1000000, 3},
                {"sum of f(j), f(x) := x^2 + 1, 10^6 terms", USER_FUNCTION, 1000000, 5}};
    for (const Row &row : rows) {
        EquationControlBlock *sum = sum_sheet(row.which, row.n);
        double value = quadrel_sum_once(sum);
        int runs = row.n > 1000000 ? 3 : 5;
        double q = best_seconds(runs, [&] { quadrel_sum_once(sum); });
        // The sum is used, so that the loop must add as well as square.
        double c =
            best_seconds(runs, [&] { benchmark::DoNotOptimize(c_sum_once(row.which, row.n)); });
        double py = 1e30;
        for (int k = 0; k < 3; k++) {
            double s = cpython_seconds(row.which, row.n);
            if (s > 0) py = std::min(py, s);
        }
        printf("\n%s: Quadrel %.1f ms (value %.17g), C loop %.2f ms", row.name, q * 1e3, value,
               c * 1e3);
        if (py < 1e29)
            printf(
                ", CPython %.1f ms\n  CPython / Quadrel = %.1f (target >= %g), Quadrel / C = %.1f",
                py * 1e3, py / q, row.target, q / c);
        else
            printf("\n  CPython not available; Quadrel / C = %.1f", q / c);
        if (row.which == SQUARES) printf(" (target <= 2)");
        printf("\n");
    }
    auto eqs = chain_sheet();
    double chain = best_seconds(5, [&] { edit_first_and_recalculate(eqs); });
    printf("\nchain of 1,000 definitions recalculated after editing the first: %.2f ms\n",
           chain * 1e3);

    // Growth of the recalculation with the number of definitions, with the
    // name index and with the plain walk: the exponent of a least-squares fit
    // of log time against log N.
    const int sizes[] = {100, 300, 1000, 3000, 10000};
    for (int fan = 0; fan < 2; fan++) {
        for (int use_index = 1; use_index >= 0; use_index--) {
            double sx = 0, sy = 0, sxx = 0, sxy = 0;
            std::string line = std::string(fan ? "fan (each uses x1)" : "chain") +
                               " of N definitions, " + (use_index ? "name index:" : "plain walk:");
            for (int n : sizes) {
                auto sheet = definitions_sheet(n, fan);
                name_index_state.enabled = use_index;
                double t =
                    best_seconds(n > 3000 ? 4 : 5, [&] { edit_first_and_recalculate(sheet); });
                char figure[64];
                snprintf(figure, sizeof figure, " N=%d %.2f ms", n, t * 1e3);
                line += figure;
                double x = std::log(double(n)), y = std::log(t);
                sx += x;
                sy += y;
                sxx += x * x;
                sxy += x * y;
            }
            int m = int(sizeof sizes / sizeof sizes[0]);
            double slope = (m * sxy - sx * sy) / (m * sxx - sx * sx);
            printf("%s; exponent %.2f%s\n", line.c_str(), slope,
                   use_index ? " (target <= 1.1)" : "");
        }
    }
    return 0;
}
