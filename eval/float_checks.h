// The floating-point conditions the evaluator turns into messages: an invalid
// operation, a division by zero, an overflow, and the library's range error
// for a result that underflowed to zero (its errno ERANGE).
//
// They are read one of two ways. Natively they are the processor's exception
// flags, read from the status registers directly, and errno. Where there are
// no exception flags (WebAssembly), or when float_checks.portable is set (the
// tests run the evaluator both ways), they are derived from operands and
// results instead: each library call goes through one of the lib_ wrappers
// below, which looks at its result the way the library decides what to
// raise; arithmetic whose result is not finite raises a condition where its
// result is tested; and the word float_checks.raised stands in for both the
// flags and errno. The two ways give the same messages.
//
// The wrappers test the mode at run time: one predictable branch beside a
// library call costs nothing measurable. The real-only loop of the flat sums
// has no library call in most operations, so it is compiled once for each
// mode instead (flat_sum.cpp), and the native copy is the loop as it was.
#pragma once
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdint>

// Flag bits: the hardware's, which the SSE status register and the x87
// status word share.
constexpr unsigned FP_INVALID = 0x01, FP_DIVBYZERO = 0x04, FP_OVERFLOW = 0x08, FP_UNDERFLOW = 0x10;
// In the derived word only: the library reported a result out of range
// (errno ERANGE) without an overflow or a pole, that is, an underflow to zero.
constexpr unsigned FP_RANGE = 0x100;

struct FloatChecks {
    int portable;    // 1: conditions derived (fixed at 1 without exception flags)
    unsigned raised; // the derived conditions since they were last lowered
};
extern FloatChecks float_checks;

#if defined(__wasm__) || defined(QUADREL_PORTABLE_FLOAT) || !defined(FE_INVALID)
#define QUADREL_FLOAT_FLAGS 0
inline bool fp_portable() {
    return true;
}
#else
#define QUADREL_FLOAT_FLAGS 1
inline bool fp_portable() {
    return float_checks.portable != 0;
}
#endif

// Selects the way (ignored where there are no flags); both words lowered.
void fp_set_portable(int on);

inline void fp_soft_raise(unsigned bits) {
    float_checks.raised |= bits;
}
// A part that is not finite where every operand was: NaN is an invalid
// operation, an infinity an overflow.
inline void fp_raise_for(double x) {
    fp_soft_raise(std::isnan(x) ? FP_INVALID : FP_OVERFLOW);
}

#if QUADREL_FLOAT_FLAGS && (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__)))
// Read from the SSE status register and the x87 status word directly (a few
// cycles each; the C library's calls save and reload the whole x87
// environment).
inline unsigned fp_hw_raised() {
    unsigned csr;
    uint16_t sw;
    __asm__ volatile("stmxcsr %0" : "=m"(csr) : : "memory");
    __asm__ volatile("fnstsw %0" : "=am"(sw) : : "memory");
    return (csr | sw) & 0x3F;
}
// The SSE flags alone: code that computes only with doubles (the compiler's
// arithmetic and the library's double functions) raises nothing else.
inline unsigned fp_hw_raised_sse() {
    unsigned csr;
    __asm__ volatile("stmxcsr %0" : "=m"(csr) : : "memory");
    return csr & 0x3F;
}
// Lowers the flags in mask (only when one of them is up: writing the register
// costs more than reading it).
inline void fp_hw_lower(unsigned mask) {
    unsigned csr;
    uint16_t sw;
    __asm__ volatile("stmxcsr %0" : "=m"(csr) : : "memory");
    if (csr & mask) {
        csr &= ~0x3Fu;
        __asm__ volatile("ldmxcsr %0" : : "m"(csr));
    }
    __asm__ volatile("fnstsw %0" : "=am"(sw) : : "memory");
    if (sw & mask) __asm__ volatile("fnclex");
}
#elif QUADREL_FLOAT_FLAGS
// Elsewhere the C library's calls stand in.
unsigned fp_hw_raised();
inline unsigned fp_hw_raised_sse() {
    return fp_hw_raised();
}
void fp_hw_lower(unsigned mask);
#else
inline unsigned fp_hw_raised() {
    return 0;
}
inline unsigned fp_hw_raised_sse() {
    return 0;
}
inline void fp_hw_lower(unsigned) {}
#endif

// The raised flags (FP_ bits) and their lowering, either way.
inline unsigned fp_raised() {
    return fp_portable() ? float_checks.raised & 0x3F : fp_hw_raised();
}
inline unsigned fp_raised_sse() {
    return fp_portable() ? float_checks.raised & 0x3F : fp_hw_raised_sse();
}
inline void fp_lower(unsigned mask) {
    if (fp_portable())
        float_checks.raised &= ~mask;
    else
        fp_hw_lower(mask);
}
// The library's error report: errno natively; derived, EDOM goes with an
// invalid operation (which the readers test first) and ERANGE is FP_RANGE.
inline void fp_errno_reset() {
    errno = 0;
    float_checks.raised &= ~FP_RANGE;
}
inline int fp_errno() {
    if (fp_portable()) return (float_checks.raised & FP_RANGE) ? ERANGE : 0;
    return errno;
}

// --- Library calls -----------------------------------------------------------

// What a call raises, from its operand and result (the cold part of a
// wrapper, called only for a result that is not finite or is zero).
enum LibFunction : uint8_t {
    LIB_SIN,
    LIB_COS,
    LIB_TAN,
    LIB_SINH,
    LIB_COSH,
    LIB_TANH,
    LIB_ASIN,
    LIB_ACOS,
    LIB_ATAN,
    LIB_LOG,
    LIB_EXP,
    LIB_SQRT,
    LIB_ASINH,
    LIB_ACOSH,
    LIB_ATANH,
    LIB_ATAN2,
    LIB_HYPOT,
    LIB_POW,
};
void fp_derive(LibFunction f, double x, double y, double r);

template <LibFunction F> inline double lib_call(double x, double y = 0.0) {
    switch (F) {
    case LIB_SIN: return std::sin(x);
    case LIB_COS: return std::cos(x);
    case LIB_TAN: return std::tan(x);
    case LIB_SINH: return std::sinh(x);
    case LIB_COSH: return std::cosh(x);
    case LIB_TANH: return std::tanh(x);
    case LIB_ASIN: return std::asin(x);
    case LIB_ACOS: return std::acos(x);
    case LIB_ATAN: return std::atan(x);
    case LIB_LOG: return std::log(x);
    case LIB_EXP: return std::exp(x);
    case LIB_SQRT: return std::sqrt(x);
    case LIB_ASINH: return std::asinh(x);
    case LIB_ACOSH: return std::acosh(x);
    case LIB_ATANH: return std::atanh(x);
    case LIB_ATAN2: return std::atan2(x, y);
    case LIB_HYPOT: return std::hypot(x, y);
    case LIB_POW: return std::pow(x, y);
    }
    return 0.0;
}

// The library function F, with its conditions derived when portable.
template <LibFunction F> inline double lib(double x, double y = 0.0) {
    double r = lib_call<F>(x, y);
    if (fp_portable() && (r == 0.0 || !std::isfinite(r))) fp_derive(F, x, y, r);
    return r;
}
