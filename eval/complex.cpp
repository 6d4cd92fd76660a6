// Complex arithmetic and the built-in functions on value-stack entries.
//
// Every operation splits on which parts of its operand are present: a real
// number takes the real formula (one library call), a purely imaginary one the
// conjugate formula, and only a full complex number pays for the complex one.
// The inverse functions are composed from the arithmetic on scratch entries
// above their operand, so nothing allocates.
//
// Error detection: the arithmetic checks that its result is finite (an
// infinity is an overflow, a NaN a domain error). Functions that call the
// math library clear errno and the exception flags first and read them after
// (math_clear / math_check; eval/float_checks.h says how they are read where
// there are no flags); each public function does this once around an
// internal "core" that composites call directly. Trigonometric arguments so
// large that the spacing of doubles near them is a sizeable part of a period
// give a loss-of-significance code, because the result no longer depends on
// the number the user wrote.
#include "eval/complex.h"

#include <cassert>
#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "eval/value.h"

using namespace complex_detail;

// --- Floating-point environment --------------------------------------------

FloatChecks float_checks;

void fp_set_portable(int on) {
    fp_hw_lower(0x3F);
    float_checks = FloatChecks{QUADREL_FLOAT_FLAGS ? on : 1, 0};
}

#if QUADREL_FLOAT_FLAGS && !(defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__)))
unsigned fp_hw_raised() {
    int r = std::fetestexcept(FE_ALL_EXCEPT);
    return ((r & FE_INVALID) ? FP_INVALID : 0) | ((r & FE_DIVBYZERO) ? FP_DIVBYZERO : 0) |
           ((r & FE_OVERFLOW) ? FP_OVERFLOW : 0) | ((r & FE_UNDERFLOW) ? FP_UNDERFLOW : 0);
}
void fp_hw_lower(unsigned) {
    std::feclearexcept(FE_ALL_EXCEPT);
}
#endif

// What the library raises, as its result shows it: NaN from numbers is a
// domain error; an infinity from finite operands is a pole (log 0, atanh 1,
// a negative power of 0) or else an overflow; zero from a finite operand
// that does not give zero exactly is a range error where the library reports
// one (exp, pow, atan2), while results that only became subnormal are not
// reported by any of them.
void fp_derive(LibFunction f, double x, double y, double r) {
    const bool two = f == LIB_ATAN2 || f == LIB_HYPOT || f == LIB_POW;
    if (std::isnan(r)) {
        if (!std::isnan(x) && !(two && std::isnan(y))) fp_soft_raise(FP_INVALID);
        return;
    }
    if (!std::isfinite(x) || (two && !std::isfinite(y))) return;
    if (std::isinf(r)) {
        bool pole = (f == LIB_LOG && x == 0.0) || (f == LIB_ATANH && std::fabs(x) == 1.0) ||
                    (f == LIB_POW && x == 0.0 && y < 0.0);
        fp_soft_raise(pole ? FP_DIVBYZERO : FP_OVERFLOW);
        return;
    }
    if ((f == LIB_EXP) || (f == LIB_POW && x != 0.0) || (f == LIB_ATAN2 && x != 0.0))
        fp_soft_raise(FP_RANGE);
}

// Only the three flags math_check reads need lowering.
static constexpr unsigned CHECKED_FLAGS = FP_INVALID | FP_DIVBYZERO | FP_OVERFLOW;

int math_deferred;

void math_clear() {
    if (math_deferred) return;
    fp_errno_reset();
    fp_lower(CHECKED_FLAGS);
}

int math_check() {
    if (math_deferred) return 0;
    unsigned raised = fp_raised();
    int err = fp_errno();
    int code = MATH_NONE;
    if ((raised & FP_INVALID) || err == EDOM)
        code = MATH_DOMAIN;
    else if (raised & FP_DIVBYZERO)
        code = MATH_SINGULARITY;
    else if (raised & FP_OVERFLOW)
        code = MATH_OVERFLOW;
    else if (err == ERANGE)
        code = MATH_UNDERFLOW; // the library's own underflow report
    if (code != MATH_NONE) note_error(code);
    return code;
}

// Derived conditions of a whole composite: a NaN part in its result that was
// not in its operands came from an invalid operation inside (infinity times
// zero in a product of parts), which no library call raised.
static inline bool has_nan(const StackEntry &e) {
    return (e.rf && std::isnan(e.re)) || (e.imf && std::isnan(e.im));
}
static inline void raise_new_nan(bool before, const StackEntry &e) {
    if (!before && has_nan(e)) fp_soft_raise(FP_INVALID);
}

// Above PARTIAL_LOSS_ARG the spacing of doubles exceeds 2^-26 of a period,
// so at most half the digits of sin/cos/tan are meaningful; above
// TOTAL_LOSS_ARG it exceeds a whole period and none are.
static constexpr double PARTIAL_LOSS_ARG = 3.14159265358979323846 * 67108864.0;       // pi 2^26
static constexpr double TOTAL_LOSS_ARG = 3.14159265358979323846 * 4503599627370496.0; // pi 2^52

static inline void check_trig_arg(double a) {
    double m = std::fabs(a);
    if (m < PARTIAL_LOSS_ARG) return;
    note_error(m >= TOTAL_LOSS_ARG ? MATH_TOTAL_LOSS : MATH_PARTIAL_LOSS);
}
static inline double t_sin(double a) {
    check_trig_arg(a);
    return lib<LIB_SIN>(a);
}
static inline double t_cos(double a) {
    check_trig_arg(a);
    return lib<LIB_COS>(a);
}

// --- Cores: the functions without the environment bracket ------------------

static void c_sin(StackEntry &e) {
    double x = re_of(e), y = im_of(e);
    if (!e.imf) {
        if (!e.rf) return set_real(e, 0.0);
        e.re = t_sin(x);
    } else if (!e.rf) {
        e.im = lib<LIB_SINH>(y);
    } else {
        e.re = t_sin(x) * lib<LIB_COSH>(y);
        e.im = t_cos(x) * lib<LIB_SINH>(y);
    }
}

static void c_cos(StackEntry &e) {
    double x = re_of(e), y = im_of(e);
    if (!e.imf) {
        if (!e.rf) return set_real(e, 0.0);
        e.re = t_cos(x);
    } else if (!e.rf) {
        set_real(e, lib<LIB_COSH>(y));
    } else {
        e.re = t_cos(x) * lib<LIB_COSH>(y);
        e.im = -t_sin(x) * lib<LIB_SINH>(y);
    }
}

static void c_sinh(StackEntry &e) {
    double x = re_of(e), y = im_of(e);
    if (!e.imf) {
        if (!e.rf) return set_real(e, 0.0);
        e.re = lib<LIB_SINH>(x);
    } else if (!e.rf) {
        e.im = t_sin(y);
    } else {
        e.re = lib<LIB_SINH>(x) * t_cos(y);
        e.im = lib<LIB_COSH>(x) * t_sin(y);
    }
}

static void c_cosh(StackEntry &e) {
    double x = re_of(e), y = im_of(e);
    if (!e.imf) {
        if (!e.rf) return set_real(e, 0.0);
        e.re = lib<LIB_COSH>(x);
    } else if (!e.rf) {
        set_real(e, t_cos(y));
    } else {
        e.re = lib<LIB_COSH>(x) * t_cos(y);
        e.im = lib<LIB_SINH>(x) * t_sin(y);
    }
}

static void c_ln(StackEntry &e) {
    double x = re_of(e), y = im_of(e);
    if (!e.imf) {
        if (!e.rf) return set_real(e, 0.0);
        if (x > 0.0) {
            e.re = lib<LIB_LOG>(x);
            return;
        }
    }
    e.re = lib<LIB_LOG>(lib<LIB_HYPOT>(x, y));
    e.im = lib<LIB_ATAN2>(y, x);
    normalise_entry(e);
}

static void c_exp(StackEntry &e) {
    if (e.imf) check_trig_arg(e.im);
    exp_entry(e);
}

// Square root for the inverse functions: the principal complex root when an
// imaginary part is present, else the real root (a negative real operand is
// a domain error).
static void c_sqrt(StackEntry &e) {
    if (e.imf) {
        double x = re_of(e), y = e.im;
        double r = lib<LIB_SQRT>(lib<LIB_HYPOT>(x, y)), h = lib<LIB_ATAN2>(y, x) / 2.0;
        set_parts(e, r * lib<LIB_COS>(h), r * lib<LIB_SIN>(h));
    } else {
        set_real(e, lib<LIB_SQRT>(re_of(e)));
    }
}

// Entries j - 1 and j become their squares (using j + 1 and j + 2 as room).
static void square_pair(int j) {
    copy_entry(j - 1, j + 1);
    copy_entry(j - 1, j + 2);
    op_multiply(j + 2);
    copy_entry(j + 1, j - 1);
    copy_entry(j, j + 1);
    op_multiply(j + 1);
}

void sq_diff(int j) {
    square_pair(j);
    op_subtract(j);
    c_sqrt(entry(j - 1));
}

void sq_sum(int j) {
    square_pair(j);
    op_add(j);
    c_sqrt(entry(j - 1));
}

void ratio_sum_diff(int j) {
    // j + 1 = a; j - 1 = a - b; j = a + b; then swap j - 1 and j and divide.
    copy_entry(j - 1, j + 1);
    op_subtract(j);
    op_add(j + 1);
    copy_entry(j - 1, j + 1);
    copy_entry(j, j - 1);
    copy_entry(j + 1, j);
    op_divide(j);
}

// Multiplying by i or -i exchanges the parts (and their flags).
static void times_i(StackEntry &e) {
    double x = e.re;
    uint16_t f = e.rf;
    e.rf = e.imf;
    e.re = -e.im;
    e.imf = f;
    e.im = x;
}
static void times_minus_i(StackEntry &e) {
    double x = e.re;
    uint16_t f = e.rf;
    e.rf = e.imf;
    e.re = e.im;
    e.imf = f;
    e.im = -x;
}

static void set_one(int k) {
    set_real(entry(k), 1.0);
}
static void set_i(int k) {
    StackEntry &e = entry(k);
    e.rf = 0;
    e.re = 0.0;
    e.imf = 1;
    e.im = 1.0;
}

static void c_tan(int k) {
    StackEntry &e = entry(k);
    if (!e.imf) {
        if (!e.rf) return set_real(e, 0.0);
        check_trig_arg(e.re);
        e.re = lib<LIB_TAN>(e.re);
    } else if (!e.rf) {
        e.im = lib<LIB_TANH>(e.im); // tan iy = i tanh y
    } else {
        copy_entry(k, k + 1);
        c_sin(entry(k));
        c_cos(entry(k + 1));
        op_divide(k + 1);
    }
}

static void c_asin(int k) {
    StackEntry &e = entry(k);
    if (!e.imf) {
        if (!e.rf) return set_real(e, 0.0);
        e.re = lib<LIB_ASIN>(e.re);
        return;
    }
    // -i ln(iz + sqrt(1 - z^2))
    copy_entry(k, k + 2);
    set_one(k + 1);
    sq_diff(k + 2);
    times_i(e);
    op_add(k + 1);
    c_ln(e);
    times_minus_i(e);
}

static void c_acos(int k) {
    StackEntry &e = entry(k);
    if (!e.imf) {
        if (!e.rf) return set_real(e, 0.0);
        e.re = lib<LIB_ACOS>(e.re);
        return;
    }
    // -i ln(z + sqrt(z^2 - 1))
    copy_entry(k, k + 1);
    set_one(k + 2);
    sq_diff(k + 2);
    op_add(k + 1);
    c_ln(e);
    times_minus_i(e);
}

static void c_atan(int k) {
    StackEntry &e = entry(k);
    if (!e.imf) {
        if (!e.rf) return set_real(e, 0.0);
        e.re = lib<LIB_ATAN>(e.re);
        return;
    }
    // (i/2) ln((i + z)/(i - z))
    copy_entry(k, k + 2);
    set_i(k + 1);
    ratio_sum_diff(k + 2);
    copy_entry(k + 1, k);
    c_ln(e);
    double x = e.re;
    uint16_t f = e.rf;
    e.rf = e.imf;
    e.re = -e.im / 2.0;
    e.imf = f;
    e.im = x / 2.0;
}

static void c_log(int k) {
    c_ln(entry(k));
    set_real(entry(k + 1), 2.302585092994046);
    op_divide(k + 1);
}

static void c_tanh(int k) {
    StackEntry &e = entry(k);
    if (!e.imf) {
        if (!e.rf) return set_real(e, 0.0);
        e.re = lib<LIB_TANH>(e.re); // sinh/cosh would overflow for |x| > 710
    } else if (!e.rf) {
        check_trig_arg(e.im);
        e.im = lib<LIB_TAN>(e.im); // tanh iy = i tan y
    } else {
        copy_entry(k, k + 1);
        c_sinh(entry(k));
        c_cosh(entry(k + 1));
        op_divide(k + 1);
    }
}

static void c_asinh(int k) {
    StackEntry &e = entry(k);
    if (!e.imf) {
        if (!e.rf) return set_real(e, 0.0);
        // Same value as ln(x + sqrt(x^2 + 1)) without its cancellation for
        // negative x or its overflow of x^2.
        e.re = lib<LIB_ASINH>(e.re);
        return;
    }
    copy_entry(k, k + 1);
    set_one(k + 2);
    sq_sum(k + 2);
    op_add(k + 1);
    c_ln(e);
}

static void c_acosh(int k) {
    StackEntry &e = entry(k);
    if (!e.imf) {
        if (!e.rf) return set_real(e, 0.0);
        if (e.re >= 1.0) {
            e.re = lib<LIB_ACOSH>(e.re);
            return;
        }
    }
    copy_entry(k, k + 1);
    set_one(k + 2);
    sq_diff(k + 2);
    op_add(k + 1);
    c_ln(e);
}

static void c_atanh(int k) {
    StackEntry &e = entry(k);
    if (!e.imf) {
        if (!e.rf) return set_real(e, 0.0);
        if (std::fabs(e.re) < 1.0) {
            e.re = lib<LIB_ATANH>(e.re); // exact for small x, unlike the ratio's log
            return;
        }
    }
    // (1/2) ln((1 + z)/(1 - z))
    copy_entry(k, k + 2);
    set_one(k + 1);
    ratio_sum_diff(k + 2);
    copy_entry(k + 1, k);
    c_ln(e);
    if (e.rf) e.re /= 2.0;
    if (e.imf) e.im /= 2.0;
}

static void c_re(StackEntry &e) {
    if (!e.rf) return set_real(e, 0.0);
    e.imf = 0;
}

static void c_im(StackEntry &e) {
    set_real(e, e.imf ? e.im : 0.0);
}

static void c_step(StackEntry &e) {
    if (e.imf && !e.rf) return set_real(e, 1.0);
    set_real(e, re_of(e) >= 0.0 ? 1.0 : 0.0);
}

// --- Public functions: the cores inside the environment bracket ------------

template <void (*core)(int)> static inline void bracket(int k) {
    math_clear();
    const bool nan_before = fp_portable() && has_nan(entry(k));
    core(k);
    if (fp_portable()) raise_new_nan(nan_before, entry(k));
    math_check();
    check_finite(entry(k));
}
template <void (*core)(StackEntry &)> static inline void bracket_e(int k) {
    math_clear();
    const bool nan_before = fp_portable() && has_nan(entry(k));
    core(entry(k));
    if (fp_portable()) raise_new_nan(nan_before, entry(k));
    math_check();
    check_finite(entry(k));
}

void fn_sin(int k) {
    bracket_e<c_sin>(k);
}
void fn_cos(int k) {
    bracket_e<c_cos>(k);
}
void fn_tan(int k) {
    bracket<c_tan>(k);
}
void fn_asin(int k) {
    bracket<c_asin>(k);
}
void fn_acos(int k) {
    bracket<c_acos>(k);
}
void fn_atan(int k) {
    bracket<c_atan>(k);
}
void fn_ln(int k) {
    bracket_e<c_ln>(k);
}
void fn_log(int k) {
    bracket<c_log>(k);
}
void fn_exp(int k) {
    bracket_e<c_exp>(k);
}
void fn_re(int k) {
    c_re(entry(k));
}
void fn_im(int k) {
    c_im(entry(k));
}
void fn_step(int k) {
    c_step(entry(k));
}
void fn_sinh(int k) {
    bracket_e<c_sinh>(k);
}
void fn_cosh(int k) {
    bracket_e<c_cosh>(k);
}
void fn_tanh(int k) {
    bracket<c_tanh>(k);
}
void fn_asinh(int k) {
    bracket<c_asinh>(k);
}
void fn_acosh(int k) {
    bracket<c_acosh>(k);
}
void fn_atanh(int k) {
    bracket<c_atanh>(k);
}

// The portable generator the C standard gives as its example of rand.
static unsigned long rnd_state = 1;
int rnd_next() {
    rnd_state = rnd_state * 1103515245UL + 12345UL;
    return int((rnd_state / 65536UL) % 32768UL);
}
void rnd_reset() {
    rnd_state = 1;
}

void fn_rnd(int k) {
    StackEntry &e = entry(k);
    if (e.imf || !e.rf) return raise_error(MATH_DOMAIN);
    e.re = e.re * rnd_next() / 32768.0;
}

int fn_until(int k) {
    StackEntry &a = entry(k - 1);
    c_step(a);
    int stop = a.re == 0.0;
    copy_entry(k, k - 1);
    return stop;
}

void op_abs(int k) {
    StackEntry &e = entry(k);
    if (!(e.imf && e.rf)) return abs_entry(e);
    math_clear();
    abs_entry(e);
    math_check();
}

// n! by repeated multiplication; the loop ends once the product is infinite,
// which also reports the overflow instead of showing digits of infinity.
void op_factorial(int k) {
    StackEntry &e = entry(k);
    if (e.imf || !e.rf || e.re < 0.0) return raise_error(MATH_DOMAIN);
    double n = std::floor(e.re), p = 1.0;
    for (; n > 1.0 && std::isfinite(p); n -= 1.0)
        p *= n;
    set_real(e, p);
    check_finite(e);
}

void op_power(int base) {
    int k = base + 1; // the exponent
    StackEntry &b = entry(base), &x = entry(k);
    if (is_zero_entry(base)) return; // any power of zero is zero
    if (!b.imf && !x.imf && b.re >= 0.0) {
        double p = re_of(x);
        if (p == 2.0) {
            b.re = b.re * b.re;
            check_finite(b);
            if (b.re < DBL_MIN) note_error(MATH_UNDERFLOW); // as pow reports it
        } else if (p == 0.5) {
            b.re = lib<LIB_SQRT>(b.re);
        } else {
            math_clear();
            b.re = lib<LIB_POW>(b.re, p);
            math_check();
            check_finite(b);
        }
        return;
    }
    // exp(exponent ln base): the principal value.
    math_clear();
    const bool nan_before = fp_portable() && (has_nan(b) || has_nan(x));
    c_ln(b);
    op_multiply(k);
    c_exp(b);
    if (fp_portable()) raise_new_nan(nan_before, b);
    math_check();
    check_finite(b);
}

// --- The built-in function table ---------------------------------------------

constexpr Builtin builtins[BUILTIN_COUNT + 1] = {
    {nullptr, 0, nullptr},         {"sin", FN_SIN, fn_sin},
    {"cos", FN_COS, fn_cos},       {"tan", FN_TAN, fn_tan},
    {"asin", FN_ASIN, fn_asin},    {"acos", FN_ACOS, fn_acos},
    {"atan", FN_ATAN, fn_atan},    {"ln", FN_LN, fn_ln},
    {"log", FN_LOG, fn_log},       {"exp", FN_EXP, fn_exp},
    {"Re", FN_RE, fn_re},          {"Im", FN_IM, fn_im},
    {"\xE8", FN_STEP, fn_step},    {"sinh", FN_SINH, fn_sinh},
    {"cosh", FN_COSH, fn_cosh},    {"tanh", FN_TANH, fn_tanh},
    {"asinh", FN_ASINH, fn_asinh}, {"acosh", FN_ACOSH, fn_acosh},
    {"atanh", FN_ATANH, fn_atanh}, {"rnd", FN_RND, fn_rnd},
    {"until", FN_UNTIL, nullptr}, // the evaluator's own
};

// Each row sits at its own number.
static constexpr bool rows_in_order() {
    for (int n = 0; n <= BUILTIN_COUNT; n++)
        if (builtins[n].number != n) return false;
    return true;
}
static_assert(rows_in_order(), "a built-in function's row is not at its number");

// Built-in names are found through a perfect hash of a name's length and its
// first, second and last characters: one slot per name, so a lookup costs one
// comparison whatever the name (every name the worksheet does not define is
// looked up here).
constexpr int BUILTIN_SLOTS = 32;

static constexpr size_t builtin_length(const char *s) {
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

static constexpr unsigned builtin_hash(const char *s, size_t n) {
    auto at = [&](size_t i) { return unsigned(static_cast<unsigned char>(s[i])); };
    return (unsigned(n) * 4 + at(0) * 30 + at(n > 1 ? 1 : 0) * 7 + at(n - 1)) % BUILTIN_SLOTS;
}

struct BuiltinSlots {
    uint8_t number[BUILTIN_SLOTS]; // 0: no built-in has this hash
    size_t longest;
    bool perfect; // no two names share a slot
};

static constexpr BuiltinSlots make_builtin_slots() {
    BuiltinSlots t{};
    t.perfect = true;
    for (int n = 1; n <= BUILTIN_COUNT; n++) {
        size_t len = builtin_length(builtins[n].name);
        if (len > t.longest) t.longest = len;
        unsigned h = builtin_hash(builtins[n].name, len);
        if (t.number[h] != 0) t.perfect = false;
        t.number[h] = uint8_t(n);
    }
    return t;
}
constexpr BuiltinSlots builtin_slots = make_builtin_slots();
static_assert(builtin_slots.perfect, "two built-in names share a hash slot: change the hash");

int builtin_number(const char *name) {
    size_t n = 0;
    while (n <= builtin_slots.longest && name[n])
        n++;
    if (n == 0 || n > builtin_slots.longest) return 0;
    int k = builtin_slots.number[builtin_hash(name, n)];
    if (k == 0) return 0;
    const char *b = builtins[k].name;
    for (size_t i = 0; i <= n; i++) // the terminator too: no longer built-in matches
        if (name[i] != b[i]) return 0;
    return k;
}

int builtin_core(int number, StackEntry &e) {
    ValueState &s = value_state;
    const uint16_t noted = s.math_error;
    switch (number) {
    case FN_SIN: c_sin(e); break;
    case FN_COS: c_cos(e); break;
    case FN_EXP: c_exp(e); break;
    case FN_SINH: c_sinh(e); break;
    case FN_COSH: c_cosh(e); break;
    case FN_RE: c_re(e); return 1;
    case FN_IM: c_im(e); return 1;
    case FN_STEP: c_step(e); return 1;
    default: return 0;
    }
    // A loss of significance noted, or a part that is not finite.
    if (s.math_error != noted) {
        s.math_error = noted;
        return 0;
    }
    return entry_finite(e);
}

void apply_builtin(int number, int k) {
    assert(number >= 1 && number <= BUILTIN_COUNT && builtins[number].apply);
    builtins[number].apply(k);
}
