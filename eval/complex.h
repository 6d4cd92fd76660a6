// Complex arithmetic and the built-in functions, working in place on entries
// of the value stack. Each operation looks at which parts of its operands are
// present and takes the cheapest formula for that case, so real calculations
// pay nothing for the complex machinery; nothing allocates.
//
// Binary operations take the index k of their right operand and leave the
// result in entry k - 1; unary ones replace entry k. Some functions work in
// entries k + 1 .. k + 4 (the stack keeps that much scratch room behind its
// last operand entry). Errors set value_state.math_error (codes in
// eval/value.h) and, for the ones found here rather than by the library,
// count one in value_state.error_count.
//
// Library errors are learnt from errno and the floating-point exception flags
// (or their derived stand-ins, eval/float_checks.h): math_clear() before an
// operation, math_check() after it maps what was raised to a code (domain,
// singularity, overflow, underflow, loss of significance).
#pragma once
#include <cstdint>

#include "eval/complex_arith.h"

struct StackEntry;

// Built-in function numbers (the order of the name table).
enum BuiltinNumber {
    FN_SIN = 1,
    FN_COS,
    FN_TAN,
    FN_ASIN,
    FN_ACOS,
    FN_ATAN,
    FN_LN,
    FN_LOG,
    FN_EXP,
    FN_RE,
    FN_IM,
    FN_STEP,
    FN_SINH,
    FN_COSH,
    FN_TANH,
    FN_ASINH,
    FN_ACOSH,
    FN_ATANH,
    FN_RND,
    FN_UNTIL
};
constexpr int BUILTIN_COUNT = 20;
// The built-in functions by number (row 0 unused): name, number and the
// operation on the stack entry k. FN_STEP's name is the single character 232;
// "until" has no operation here (the evaluator's own).
struct Builtin {
    const char *name;
    int number;
    void (*apply)(int k);
};
extern const Builtin builtins[BUILTIN_COUNT + 1];
// The number of a built-in name, or 0.
int builtin_number(const char *name);

// normalise_entry, op_add, op_subtract, op_multiply, op_divide and op_negate
// are inline, in complex_arith.h.

// Power: the base in entry b, the exponent in b + 1; the result replaces the
// base (a zero base stays zero). The caller lowers stack_count first, so b is
// the new top.
void op_power(int b);
void op_abs(int k);
void op_factorial(int k);

// Built-ins 1-18 and 19 (rnd) on entry k.
void fn_sin(int k);
void fn_cos(int k);
void fn_tan(int k);
void fn_asin(int k);
void fn_acos(int k);
void fn_atan(int k);
void fn_ln(int k);
void fn_log(int k);
void fn_exp(int k);
void fn_re(int k);
void fn_im(int k);
void fn_step(int k);
void fn_sinh(int k);
void fn_cosh(int k);
void fn_tanh(int k);
void fn_asinh(int k);
void fn_acosh(int k);
void fn_atanh(int k);
void fn_rnd(int k);
// until(a, b): a in entry k - 1, b in k; the result b replaces k - 1. Returns 1
// when a < 0 (the repetition over ranges ends after this pass); the caller
// lowers stack_count.
int fn_until(int k);
// Applies built-in `number` (1-19) to entry k.
void apply_builtin(int number, int k);

// The built-ins sin, cos, exp, sinh, cosh, Re, Im and step on the entry e
// (anywhere) without the flag bracket: 1 when done and the result is finite,
// 0 when the number is not one of these or the core noted an error (the
// error is taken back; the caller reads the flags itself).
int builtin_core(int number, StackEntry &e);
constexpr bool has_builtin_core(int number) {
    return number == FN_SIN || number == FN_COS || number == FN_EXP || number == FN_SINH ||
           number == FN_COSH || number == FN_RE || number == FN_IM || number == FN_STEP;
}

// Square-root helpers of the inverse functions, on entries j - 1 and j.
void sq_diff(int j);        // j-1 = sqrt(j-1^2 - j^2)
void sq_sum(int j);         // j-1 = sqrt(j-1^2 + j^2)
void ratio_sum_diff(int j); // j-1 = (j-1 + j) / (j-1 - j)

// The pseudo-random generator of rnd: the portable generator of the C
// standard (values 0-32767), seeded 1 at start and never reseeded by a run;
// rnd_reset restarts the sequence (tests).
int rnd_next();
void rnd_reset();

// While set, math_clear and math_check do nothing: a caller that lowers the
// flags and errno before a whole computation and reads them after it (the
// flat form of a sum) stands in for every bracket inside, and gives the
// computation back to the bracketed path when anything was raised.
extern int math_deferred;

// Floating-point error detection around library calls.
void math_clear();
// Maps errno and the raised exception flags to a code, stores it in
// value_state.math_error when none is stored yet, and returns it (0: none).
int math_check();
