// The arithmetic of value-stack entries, inline so that the flat form of a
// sum compiles it into its loops; complex.h describes the operations.
#pragma once
#include <cassert>
#include <cmath>

#include "eval/float_checks.h"
#include "eval/value.h"

namespace complex_detail {

inline StackEntry &entry(int k) {
    assert(k >= 0 && k < STACK_SIZE + STACK_SCRATCH);
    return value_state.value_stack[k];
}
inline double re_of(const StackEntry &e) {
    return e.rf ? e.re : 0.0;
}
inline double im_of(const StackEntry &e) {
    return e.imf ? e.im : 0.0;
}

inline void set_real(StackEntry &e, double x) {
    e.rf = 1;
    e.re = x;
    e.imf = 0;
}
inline void set_parts(StackEntry &e, double x, double y) {
    e.rf = 1;
    e.re = x;
    e.imf = 1;
    e.im = y;
}

inline void note_error(int code) {
    if (value_state.math_error == 0) value_state.math_error = uint16_t(code);
}
// Our own findings (division by zero, bad factorial) also count an error.
inline void raise_error(int code) {
    note_error(code);
    value_state.error_count++;
}

// An infinite part is an overflow, a NaN a domain error. The operation that
// made it raised the matching flag, which the derived conditions raise here.
inline void check_finite(const StackEntry &e) {
    double x = re_of(e), y = im_of(e);
    if (std::isfinite(x) && std::isfinite(y)) return;
    bool nan = std::isnan(x) || std::isnan(y);
    fp_soft_raise(nan ? FP_INVALID : FP_OVERFLOW);
    note_error(nan ? MATH_DOMAIN : MATH_OVERFLOW);
}

} // namespace complex_detail

// Flags from the parts: a part is present when it is not zero, and zero is a
// real zero.
inline void normalise_entry(StackEntry &e) {
    bool imaginary = e.im != 0.0;
    e.imf = imaginary;
    e.rf = (e.re != 0.0) | !imaginary;
}

// The operations on two entries (the left one replaced); the op_ functions
// below add the finiteness check, the flat form of a sum tests it itself.
inline void add_entries(StackEntry &l, const StackEntry &r) {
    if (l.rf) {
        if (r.rf) l.re += r.re;
    } else {
        l.rf = r.rf;
        l.re = r.re;
    }
    if (l.imf) {
        if (r.imf) l.im += r.im;
    } else {
        l.imf = r.imf;
        l.im = r.im;
    }
}

inline void subtract_entries(StackEntry &l, const StackEntry &r) {
    if (l.rf) {
        if (r.rf) l.re -= r.re;
    } else {
        l.rf = r.rf;
        l.re = -r.re;
    }
    if (l.imf) {
        if (r.imf) l.im -= r.im;
    } else {
        l.imf = r.imf;
        l.im = -r.im;
    }
}

inline void multiply_entries(StackEntry &l, const StackEntry &r) {
    double re = 0.0, im = 0.0;
    if (l.rf) {
        if (r.rf) re += l.re * r.re;
        if (r.imf) im += l.re * r.im;
    }
    if (l.imf) {
        if (r.rf) im += l.im * r.re;
        if (r.imf) re = re - l.im * r.im;
    }
    l.re = re;
    l.im = im;
    normalise_entry(l);
}

inline bool entry_finite(const StackEntry &e) {
    return std::isfinite(complex_detail::re_of(e)) && std::isfinite(complex_detail::im_of(e));
}

inline void op_add(int k) {
    using namespace complex_detail;
    add_entries(entry(k - 1), entry(k));
    check_finite(entry(k - 1));
}

inline void op_subtract(int k) {
    using namespace complex_detail;
    subtract_entries(entry(k - 1), entry(k));
    check_finite(entry(k - 1));
}

inline void op_multiply(int k) {
    using namespace complex_detail;
    multiply_entries(entry(k - 1), entry(k));
    check_finite(entry(k - 1));
}

// The reciprocal of x + iy is formed from the ratio of the smaller part to the
// larger, never from x^2 + y^2, so it neither overflows nor underflows in
// between where the result itself is representable.
// Replaces r by its reciprocal; false (r unchanged) when r is zero.
inline bool reciprocal_entry(StackEntry &r) {
    using namespace complex_detail;
    double x = re_of(r), y = im_of(r);
    if (x != 0.0 && y == 0.0) {
        r.re = 1.0 / x;
    } else if (y != 0.0 && x == 0.0) {
        r.im = -1.0 / y;
    } else if (x != 0.0 && y != 0.0) {
        double t, d;
        if (std::fabs(x) >= std::fabs(y)) {
            t = y / x, d = x + y * t;
            set_parts(r, 1.0 / d, -t / d);
        } else {
            t = x / y, d = y + x * t;
            set_parts(r, t / d, -1.0 / d);
        }
        // A denominator that overflowed leaves finite (zero) parts.
        if (fp_portable() && std::isinf(d) && std::isfinite(x) && std::isfinite(y))
            fp_soft_raise(FP_OVERFLOW);
    } else {
        return false;
    }
    return true;
}

inline void op_divide(int k) {
    using namespace complex_detail;
    if (!reciprocal_entry(entry(k))) return raise_error(MATH_SINGULARITY);
    op_multiply(k);
}

inline void negate_entry(StackEntry &e) {
    if (e.rf) e.re *= -1.0;
    if (e.imf) e.im *= -1.0;
}

// |e| as a real entry (the library's hypot for a full complex number).
inline void abs_entry(StackEntry &e) {
    using namespace complex_detail;
    if (!e.imf) return set_real(e, std::fabs(re_of(e)));
    if (!e.rf) return set_real(e, std::fabs(e.im));
    set_real(e, lib<LIB_HYPOT>(e.re, e.im));
}

// exp of e, without the check of a trigonometric argument.
inline void exp_entry(StackEntry &e) {
    using namespace complex_detail;
    double x = re_of(e), y = im_of(e);
    if (!e.imf) {
        if (!e.rf) return set_real(e, 0.0);
        e.re = lib<LIB_EXP>(x);
        return;
    }
    double m = e.rf ? lib<LIB_EXP>(x) : 1.0;
    double c, sn;
#if defined(__GLIBC__) && defined(__USE_GNU)
    // One call for both, with the results of the two: the compiler does not
    // always join them itself.
    ::sincos(y, &sn, &c);
#else
    c = lib_call<LIB_COS>(y);
    sn = lib_call<LIB_SIN>(y);
#endif
    if (fp_portable() && !std::isfinite(c)) { // both NaN exactly when y is infinite
        fp_derive(LIB_COS, y, 0.0, c);
        fp_derive(LIB_SIN, y, 0.0, sn);
    }
    e.re = m * c;
    e.im = m * sn;
    normalise_entry(e);
}

inline void op_negate(int k) {
    negate_entry(complex_detail::entry(k));
}
