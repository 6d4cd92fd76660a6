// Complex arithmetic and the built-in functions on value-stack entries: the
// present-part cases of the arithmetic, every built-in against independently
// computed values, the error codes learnt from the floating-point environment,
// and the use of scratch entries above the operand.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

#include "eval/complex.h"
#include "eval/value.h"

namespace {

// One operand or expected result, written as flag and number for each part. The flags tell an
// absent part from one that is present and zero: real(0) is {1, 0, 0, 0} while imag(0) is {0, 0,
// 1, 0}, and several tables below depend on that difference.
struct Z {
    int rf;
    double re;
    int imf;
    double im;
};
constexpr Z real(double x) {
    return {1, x, 0, 0.0};
}
constexpr Z imag(double y) {
    return {0, 0.0, 1, y};
}
constexpr Z cplx(double x, double y) {
    return {1, x, 1, y};
}

// Returns a live reference into the shared stack, so a result written by an operation is seen by
// the next call with the same k.
StackEntry &at(int k) {
    return value_state.value_stack[k];
}

// Overwrites the whole entry, flags and numbers alike, so nothing from an earlier use of the entry
// remains in these four fields.
void put(int k, Z z) {
    StackEntry &e = at(k);
    e.rf = uint16_t(z.rf);
    e.re = z.re;
    e.imf = uint16_t(z.imf);
    e.im = z.im;
}

// An absent part reads as 0.0 whatever number its field still holds. Absent and present zero
// therefore look alike here, and tests that care about the difference compare the flags as well.
double re_of(int k) {
    return at(k).rf ? at(k).re : 0.0;
}
double im_of(int k) {
    return at(k).imf ? at(k).im : 0.0;
}

::testing::AssertionResult near(double got, double want, double rel = 1e-12) {
    // The tolerance is relative above 1 and absolute below it: with the default rel, want 1000
    // allows 1e-9, and want 0 allows 1e-12. A NaN result fails, because the comparison below is
    // then false.
    double tol = rel * std::fmax(1.0, std::fabs(want));
    if (std::fabs(got - want) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " vs " << want;
}

class ComplexTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both resets are needed: the first clears the shared evaluation state, the second
        // restarts the random sequence, which RndFollowsTheFixedSequence expects to find at its
        // beginning.
        value_state_reset();
        rnd_reset();
    }
};

// AGREE: the principal value. DOMAIN: the formulas take a real square root of
// a negative number (or a real inverse outside [-1, 1]) and report a domain
// error. BRANCH: the formulas pick another value of the inverse function.
enum Expect { AGREE, DOMAIN, BRANCH };
// One row of the reference table. fn indexes builtins, and re and im are read for AGREE rows only;
// the other two kinds are judged by error code or by inverting the result.
struct Reference {
    int fn;
    Z arg;
    Expect expect;
    double re, im;
};
const Reference references[] = {
#include "complex_reference.inc"
};

// Undoes the inverse function fn, so that a BRANCH result can be checked without knowing which
// branch was taken. A BRANCH row for a further function needs a case here, otherwise the default
// records a test failure.
std::complex<double> forward(int fn, std::complex<double> w) {
    switch (fn) {
    case FN_ACOS: return std::cos(w);
    case FN_ACOSH: return std::cosh(w);
    case FN_ATAN: return std::tan(w);
    default: ADD_FAILURE() << "no forward function for " << fn; return w;
    }
}

TEST_F(ComplexTest, BuiltinsAgreeWithIndependentValues) {
    for (const Reference &r : references) {
        SCOPED_TRACE(testing::Message()
                     << builtins[r.fn].name << "(" << r.arg.re << ", " << r.arg.im << "i)");
        // Every row starts from a reset state, so its verdict does not depend on the rows before
        // it.
        value_state_reset();
        put(3, r.arg);
        // The operand is replaced in place: the result is read back from the same entry 3.
        apply_builtin(r.fn, 3);
        switch (r.expect) {
        case AGREE:
            EXPECT_EQ(value_state.math_error, 0);
            EXPECT_TRUE(near(re_of(3), r.re));
            EXPECT_TRUE(near(im_of(3), r.im));
            break;
        case DOMAIN: EXPECT_EQ(value_state.math_error, MATH_DOMAIN); break;
        // Any inverse value passes if it maps back to the argument. For example cos(w) equals
        // cos(-w), so an arc cosine of either sign is accepted.
        case BRANCH: {
            EXPECT_EQ(value_state.math_error, 0);
            std::complex<double> back = forward(r.fn, {re_of(3), im_of(3)});
            EXPECT_TRUE(near(back.real(), r.arg.re));
            EXPECT_TRUE(near(back.imag(), r.arg.im));
            break;
        }
        }
    }
}

// The three cases of the table with the flags each leaves behind.
struct Case {
    const char *what;
    int fn;
    Z arg;
    Z want; // flags and parts expected
    int error;
};

TEST_F(ComplexTest, FunctionCasesAndTheirFlags) {
    const double pi = 3.141592653589793;
    // The flags in the wanted values follow from the identities: sin(iy) = i sinh y has only an
    // imaginary part, and cos(iy) = cosh y only a real one. For exp(pi i) the imaginary part is
    // present as about 1.22e-16, since the double nearest pi is not pi itself.
    const Case cases[] = {
        {"sin 0", FN_SIN, real(0), real(0), 0},
        {"cos 0", FN_COS, real(0), real(1), 0},
        {"sin of nothing", FN_SIN, {0, 0, 0, 0}, real(0), 0},
        {"sin 1i", FN_SIN, imag(1), imag(1.1752011936438014), 0},
        {"cos 1i is real", FN_COS, imag(1), real(1.5430806348152437), 0},
        {"tan 1i", FN_TAN, imag(1), imag(0.7615941559557649), 0},
        {"sinh 1i", FN_SINH, imag(1), imag(0.8414709848078965), 0},
        {"cosh 1i is real", FN_COSH, imag(1), real(0.5403023058681398), 0},
        {"tanh 1i", FN_TANH, imag(1), imag(1.5574077246549023), 0},
        {"tanh of a large real", FN_TANH, real(800), real(1), 0},
        {"ln -1", FN_LN, real(-1), imag(pi), 0},
        {"ln 0", FN_LN, real(0), {1, 0, 1, 0}, MATH_SINGULARITY},
        {"log 100", FN_LOG, real(100), real(2), 0},
        {"exp pi i", FN_EXP, imag(pi), cplx(-1, 1.2246467991473532e-16), 0},
        {"exp 0i normalises", FN_EXP, imag(0), real(1), 0},
        {"asin 2", FN_ASIN, real(2), real(0), MATH_DOMAIN},
        {"asin 2+0.001i", FN_ASIN, cplx(2, 0.001), cplx(1.570218976621932, 1.3169580893748478), 0},
        {"acos 2i", FN_ACOS, imag(2), real(0), MATH_DOMAIN},
        {"asinh 2i", FN_ASINH, imag(2), real(0), MATH_DOMAIN},
        {"acosh 0.5", FN_ACOSH, real(0.5), real(0), MATH_DOMAIN},
        {"asinh of a large negative", FN_ASINH, real(-1e10), real(-23.718998110500402), 0},
        {"Re 3+4i", FN_RE, cplx(3, 4), real(3), 0},
        {"Re 4i", FN_RE, imag(4), real(0), 0},
        {"Im 3", FN_IM, real(3), real(0), 0},
        {"Im 4i", FN_IM, imag(4), real(4), 0},
        {"Im 3+4i", FN_IM, cplx(3, 4), real(4), 0},
        {"step 0", FN_STEP, real(0), real(1), 0},
        {"step -0.5", FN_STEP, real(-0.5), real(0), 0},
        {"step 2i", FN_STEP, imag(2), real(1), 0},
        {"step -1+5i", FN_STEP, cplx(-1, 5), real(0), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        value_state_reset();
        put(2, c.arg);
        apply_builtin(c.fn, 2);
        EXPECT_EQ(value_state.math_error, c.error);
        // Once an error is reported the entry's content is not examined, so the wanted value in
        // such a row is only filler.
        if (c.error) continue;
        // The flags need their own check because re_of and im_of turn an absent part into 0: "cos
        // 1i is real" would otherwise also pass with an imaginary zero present.
        EXPECT_EQ(at(2).rf, c.want.rf);
        EXPECT_EQ(at(2).imf, c.want.imf);
        EXPECT_TRUE(near(re_of(2), c.want.re, 1e-9));
        EXPECT_TRUE(near(im_of(2), c.want.im, 1e-9));
    }
}

// A two-operand case, shared by two tests that call op with different indexes: the arithmetic
// operators get the entry of the right operand, op_power that of the left.
struct BinaryCase {
    const char *what;
    void (*op)(int);
    Z left, right;
    Z want;
    int error;
};

TEST_F(ComplexTest, ArithmeticKeepsOrNormalisesThePresentParts) {
    // Worked example for the complex quotient: (3+4i)/(1+2i) = (3+4i)(1-2i)/5 = (11-2i)/5 =
    // 2.2-0.4i. In the row with 1e200 twice, squaring a part would give 1e400, beyond the range of
    // a double, although the true result 5e-201 is representable.
    const BinaryCase cases[] = {
        // Addition and subtraction keep the flags they meet.
        {"1 + -1 keeps a real zero", op_add, real(1), real(-1), real(0), 0},
        {"i - i keeps an imaginary zero", op_subtract, imag(1), imag(1), {0, 0, 1, 0}, 0},
        {"2 + 3i", op_add, real(2), imag(3), cplx(2, 3), 0},
        {"2 - 3i takes the negated part", op_subtract, real(2), imag(3), cplx(2, -3), 0},
        {"3i - 2", op_subtract, imag(3), real(2), cplx(-2, 3), 0},
        {"huge + huge", op_add, real(1e308), real(1e308), real(0), MATH_OVERFLOW},
        // Multiplication normalises.
        {"(1+i)(1-i) = 2", op_multiply, cplx(1, 1), cplx(1, -1), real(2), 0},
        {"i i = -1", op_multiply, imag(1), imag(1), real(-1), 0},
        {"0 times i is a real zero", op_multiply, real(0), imag(1), real(0), 0},
        {"2i times 3", op_multiply, imag(2), real(3), imag(6), 0},
        {"huge times huge", op_multiply, real(1e200), real(1e200), real(0), MATH_OVERFLOW},
        // Division by a real, an imaginary and a complex number.
        {"6 / 4", op_divide, real(6), real(4), real(1.5), 0},
        {"6 / 2i", op_divide, real(6), imag(2), imag(-3), 0},
        {"(1+i)/(1-i) = i", op_divide, cplx(1, 1), cplx(1, -1), imag(1), 0},
        {"(3+4i)/(1+2i)", op_divide, cplx(3, 4), cplx(1, 2), cplx(2.2, -0.4), 0},
        // The reciprocal is formed without squaring the parts.
        {"1/(1e-300+1e10i)", op_divide, real(1), cplx(1e-300, 1e10), cplx(1e-320, -1e-10), 0},
        {"1/(1e200+1e200i)", op_divide, real(1), cplx(1e200, 1e200), cplx(5e-201, -5e-201), 0},
        {"1/0", op_divide, real(1), real(0), real(0), MATH_SINGULARITY},
        {"1/0i", op_divide, real(1), imag(0), real(0), MATH_SINGULARITY},
        {"1/(0+0i)", op_divide, real(1), cplx(0, 0), real(0), MATH_SINGULARITY},
    };
    for (const BinaryCase &c : cases) {
        SCOPED_TRACE(c.what);
        value_state_reset();
        put(4, c.left);
        put(5, c.right);
        // The operator is given the right operand's entry, 5, and leaves its result in the left
        // operand's entry, 4.
        c.op(5);
        EXPECT_EQ(value_state.math_error, c.error);
        if (c.error) continue;
        EXPECT_EQ(at(4).rf, c.want.rf);
        EXPECT_EQ(at(4).imf, c.want.imf);
        EXPECT_TRUE(near(re_of(4), c.want.re));
        EXPECT_TRUE(near(im_of(4), c.want.im));
    }
}

TEST_F(ComplexTest, DivisionByZeroCountsTheError) {
    put(0, real(1));
    put(1, imag(0));
    op_divide(1);
    EXPECT_EQ(value_state.math_error, MATH_SINGULARITY);
    // A single failed division must raise the count by exactly one from the state SetUp leaves.
    EXPECT_EQ(value_state.error_count, 1);
}

TEST_F(ComplexTest, PowerTakesTheRealPathOrThePrincipalValue) {
    // A negative base with a fractional exponent gives the principal value, not the real root:
    // (-8)^(1/3) has modulus 2 and angle pi/3, hence 1+1.732i and not -2. The last four rows have
    // true results of 1e400 or 1e-400, outside what a double can hold.
    const BinaryCase cases[] = {
        {"4^0.5", op_power, real(4), real(0.5), real(2), 0},
        {"3^2", op_power, real(3), real(2), real(9), 0},
        {"2^10", op_power, real(2), real(10), real(1024), 0},
        {"2^-1", op_power, real(2), real(-1), real(0.5), 0},
        {"(-8)^(1/3)", op_power, real(-8), real(1.0 / 3), cplx(1, 1.7320508075688772), 0},
        {"(-4)^0.5", op_power, real(-4), real(0.5), cplx(0, 2), 0},
        {"(2i)^2", op_power, imag(2), real(2), cplx(-4, 0), 0},
        {"0^-1 stays 0", op_power, real(0), real(-1), real(0), 0},
        {"10^400", op_power, real(10), real(400), real(0), MATH_OVERFLOW},
        {"10^-400", op_power, real(10), real(-400), real(0), MATH_UNDERFLOW},
        {"(1e200)^2", op_power, real(1e200), real(2), real(0), MATH_OVERFLOW},
        {"(1e-200)^2", op_power, real(1e-200), real(2), real(0), MATH_UNDERFLOW},
    };
    for (const BinaryCase &c : cases) {
        SCOPED_TRACE(c.what);
        value_state_reset();
        put(0, c.left);
        put(1, c.right);
        c.op(0); // the base is entry 0, the exponent entry 1
        EXPECT_EQ(value_state.math_error, c.error);
        if (c.error) continue;
        // Only values are compared here, not flags, so a rounding residue passes: 2 cos(pi/2)
        // comes out near 1.2e-16 in doubles, well within the tolerance.
        EXPECT_TRUE(near(re_of(0), c.want.re, 1e-12));
        EXPECT_TRUE(near(im_of(0), c.want.im, 1e-12));
    }
}

// Each kind of floating-point trouble becomes its code and message.
TEST_F(ComplexTest, LibraryErrorsBecomeCodes) {
    struct ErrorCase {
        const char *what;
        int fn;
        Z arg;
        int code;
        const char *message;
    };
    // The loss rows depend on the spacing of doubles. Near 1e17 neighbours lie 16 apart, more than
    // a full turn, so the angle is meaningless; near 1e9 they lie about 1.2e-7 apart, so some
    // digits survive. sinh(1e17 i) equals i sin(1e17) and so meets the same limit.
    const ErrorCase cases[] = {
        {"asin 2", FN_ASIN, real(2), MATH_DOMAIN, " domain error "},
        {"ln 0", FN_LN, real(0), MATH_SINGULARITY, " singularity "},
        {"exp 1000", FN_EXP, real(1000), MATH_OVERFLOW, " overflow "},
        {"cosh 1000", FN_COSH, real(1000), MATH_OVERFLOW, " overflow "},
        {"exp(1000+i)", FN_EXP, cplx(1000, 1), MATH_OVERFLOW, " overflow "},
        {"exp -1000", FN_EXP, real(-1000), MATH_UNDERFLOW, " underflow "},
        {"sin 1e17", FN_SIN, real(1e17), MATH_TOTAL_LOSS, " significance lost "},
        {"cos 1e9", FN_COS, real(1e9), MATH_PARTIAL_LOSS, " significance reduced "},
        {"tan 1e9", FN_TAN, real(1e9), MATH_PARTIAL_LOSS, " significance reduced "},
        {"sinh(1e17 i)", FN_SINH, imag(1e17), MATH_TOTAL_LOSS, " significance lost "},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.what);
        value_state_reset();
        put(0, c.arg);
        apply_builtin(c.fn, 0);
        EXPECT_EQ(value_state.math_error, c.code);
        EXPECT_STREQ(math_error_message(value_state.math_error), c.message);
    }
    // Code 0 means no error and yields a null pointer, not an empty string.
    EXPECT_EQ(math_error_message(0), nullptr);
}

// Flags raised before an operation do not leak into its verdict.
TEST_F(ComplexTest, EarlierFlagsDoNotCount) {
    // volatile makes the multiplication below happen at run time; folded by the compiler, it would
    // raise no flag and the test would prove nothing.
    volatile double big = 1e308;
    volatile double r = big * 10; // raises the overflow flag
    (void)r;
    put(0, real(0.5));
    fn_sin(0);
    EXPECT_EQ(value_state.math_error, 0);
}

TEST_F(ComplexTest, FactorialAbsRndAndUntil) {
    struct UnaryCase {
        const char *what;
        void (*op)(int);
        Z arg;
        Z want;
        int error;
    };
    // The factorial drops the fraction, so 5.9! is 5! = 120 and 0.5! is 0! = 1. 170! is the
    // largest that fits a double. For 1e300 the row also shows that the work stops early, as
    // multiplying up to the operand would never finish. (3+0i)! fails because an imaginary part is
    // present, even though it is zero.
    const UnaryCase cases[] = {
        {"5!", op_factorial, real(5), real(120), 0},
        {"5.9!", op_factorial, real(5.9), real(120), 0},
        {"3.7!", op_factorial, real(3.7), real(6), 0},
        {"0!", op_factorial, real(0), real(1), 0},
        {"0.5!", op_factorial, real(0.5), real(1), 0},
        {"170!", op_factorial, real(170), real(7.257415615307999e306), 0},
        {"171! overflows", op_factorial, real(171), real(0), MATH_OVERFLOW},
        {"1e300! ends", op_factorial, real(1e300), real(0), MATH_OVERFLOW},
        {"(-1)!", op_factorial, real(-1), real(0), MATH_DOMAIN},
        {"(2i)!", op_factorial, imag(2), real(0), MATH_DOMAIN},
        {"(3+0i)!", op_factorial, cplx(3, 0), real(0), MATH_DOMAIN},
        {"|3+4i|", op_abs, cplx(3, 4), real(5), 0},
        {"|-2i|", op_abs, imag(-2), real(2), 0},
        {"|-3|", op_abs, real(-3), real(3), 0},
        {"rnd 2i", fn_rnd, imag(2), real(0), MATH_DOMAIN},
        {"rnd of nothing", fn_rnd, {0, 0, 0, 0}, real(0), MATH_DOMAIN},
    };
    for (const UnaryCase &c : cases) {
        SCOPED_TRACE(c.what);
        value_state_reset();
        put(0, c.arg);
        c.op(0);
        EXPECT_EQ(value_state.math_error, c.error);
        if (c.error) continue;
        EXPECT_EQ(at(0).rf, c.want.rf);
        EXPECT_EQ(at(0).imf, c.want.imf);
        EXPECT_TRUE(near(re_of(0), c.want.re));
    }
    // The table ends with failing rows, so the state is reset before the count for one factorial
    // is checked.
    value_state_reset();
    put(0, real(-1));
    op_factorial(0);
    EXPECT_EQ(value_state.error_count, 1) << "our own domain errors count";
}

TEST_F(ComplexTest, RndFollowsTheFixedSequence) {
    // The generator starts from the same seed in every run.
    const int first[] = {16838, 5758, 10113, 17515};
    // There is no reset between draws, so each call continues the sequence. The result is operand
    // * draw / 32768, so an operand of 32768 exposes the raw draw exactly.
    for (int r : first) {
        put(0, real(32768));
        fn_rnd(0);
        EXPECT_EQ(re_of(0), r);
    }
    // Restarting brings back the first draw, 16838, now scaled to 2 * 16838 / 32768, about 1.03.
    rnd_reset();
    put(0, real(2));
    fn_rnd(0);
    EXPECT_DOUBLE_EQ(re_of(0), 2.0 * 16838 / 32768);
}

TEST_F(ComplexTest, UntilYieldsItsSecondArgumentAndSignalsTheStop) {
    put(0, real(1));
    put(1, real(7));
    // The index passed is that of the second argument; the value lands in the first argument's
    // entry. The return value is the stop signal, 0 for a first argument of 1.
    EXPECT_EQ(fn_until(1), 0);
    EXPECT_EQ(re_of(0), 7);
    put(0, real(-1));
    put(1, cplx(7, 2));
    // A negative first argument signals the stop, yet the second argument is still delivered, with
    // both its parts.
    EXPECT_EQ(fn_until(1), 1);
    EXPECT_EQ(re_of(0), 7);
    EXPECT_EQ(im_of(0), 2);
}

// Every function applied to the last operand entry works in the scratch room
// behind it and never touches the entries below its operand.
TEST_F(ComplexTest, ScratchUseStaysAboveTheOperand) {
    const int k = STACK_SIZE - 1;
    for (int fn = 1; fn <= FN_RND; fn++) {
        // The three operands have both parts, only an imaginary one and only a real one, to reach
        // code that depends on which parts are present. Some combinations are domain errors, such
        // as acosh 0.5; that does not matter here, as only the entries below are checked.
        for (Z arg : {cplx(0.3, 0.4), imag(0.5), real(0.5)}) {
            SCOPED_TRACE(testing::Message() << builtins[fn].name << " " << arg.re << "," << arg.im);
            value_state_reset();
            // Each lower entry gets its own pair of numbers, i and -i, so an overwritten entry as
            // well as one copied from a neighbour is noticed.
            for (int i = 0; i < k; i++)
                put(i, cplx(i, -i));
            put(k, arg);
            apply_builtin(fn, k);
            for (int i = 0; i < k; i++) {
                // These small integers are exact in a double, so plain equality is right. ASSERT
                // ends the test at the first damaged entry instead of reporting each one after it.
                ASSERT_EQ(at(i).re, i);
                ASSERT_EQ(at(i).im, -i);
            }
        }
    }
}

// Every built-in name finds its own number; names that are not built-ins find
// none, among them names whose hash slot a built-in holds ("aa" shares rnd's,
// "ab" acos's, "ba" Re's), a built-in with a character more or less, and
// names longer than any built-in.
TEST(BuiltinNames, LookUpByNameAndNumber) {
    // Numbers start at 1 because builtin_number returns 0 for a name it does not know.
    for (int n = 1; n <= BUILTIN_COUNT; n++)
        EXPECT_EQ(builtin_number(builtins[n].name), n) << builtins[n].name;
    EXPECT_EQ(builtin_number("sin"), FN_SIN);
    EXPECT_EQ(builtin_number("\xE8"), FN_STEP);
    EXPECT_EQ(builtin_number("until"), FN_UNTIL);
    // The lookup is case-sensitive in both directions: "Sin" is not sin, and "re" is not Re.
    for (const char *other : {"Sin", "re", "aa", "ab", "ba", "bb", "", "s", "sinhh", "asinhx",
                              "untill", "unti", "\xE8\xE8", "x1", "atanhatanh"})
        EXPECT_EQ(builtin_number(other), 0) << other;
}

} // namespace
