// The two ways of reading floating-point conditions agree: every library call
// the evaluator makes, over operands around each threshold of its results,
// derives what the processor's flags and errno say; and every built-in
// function and operation on complex operands gives the same parts and the
// same error code either way.
//
// The test command runs this whole binary twice, the second time with
// QUADREL_FLOAT_CHECKS=derived in the environment, which the environment
// below turns into derived conditions for every test of the evaluator.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eval/complex.h"
#include "eval/float_checks.h"
#include "eval/value.h"

namespace {

class FloatChecksFromEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        const char *s = std::getenv("QUADREL_FLOAT_CHECKS");
        fp_set_portable(s && std::strcmp(s, "derived") == 0);
    }
};
const auto *const float_environment =
    ::testing::AddGlobalTestEnvironment(new FloatChecksFromEnvironment);

// A word's verdict as math_check reads it.
int verdict(unsigned flags, int err) {
    if ((flags & FP_INVALID) || err == EDOM) return MATH_DOMAIN;
    if (flags & FP_DIVBYZERO) return MATH_SINGULARITY;
    if (flags & FP_OVERFLOW) return MATH_OVERFLOW;
    if (err == ERANGE) return MATH_UNDERFLOW;
    return MATH_NONE;
}

const double operands[] = {0.0,
                           -0.0,
                           4.9e-324,
                           -1e-320,
                           1e-310,
                           DBL_MIN,
                           1e-300,
                           1e-200,
                           1e-160,
                           1e-20,
                           0.5,
                           1.0,
                           -1.0,
                           1.0000000000000002,
                           -0.9999999999999999,
                           2.0,
                           -2.0,
                           10.0,
                           -10.0,
                           709.78,
                           709.79,
                           710.47,
                           710.48,
                           -708.4,
                           -709.0,
                           -745.1,
                           -745.2,
                           -1000.0,
                           1e10,
                           1e160,
                           1e200,
                           1e300,
                           DBL_MAX,
                           -1e300,
                           INFINITY,
                           -INFINITY,
                           NAN};

#if QUADREL_FLOAT_FLAGS
template <LibFunction F> void compare_calls(const char *name, bool two) {
    const size_t n = sizeof operands / sizeof operands[0];
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < (two ? n : 1); j++) {
            double x = operands[i], y = two ? operands[j] : 0.0;
            // Read back through volatile so that no call is merged with another.
            volatile double vx = x, vy = y;
            fp_hw_lower(0x3F);
            errno = 0;
            volatile double r = lib_call<F>(vx, vy);
            int hardware = verdict(fp_hw_raised(), errno);
            float_checks.raised = 0;
            if (r == 0.0 || !std::isfinite(r)) fp_derive(F, x, y, r);
            int derived =
                verdict(float_checks.raised, (float_checks.raised & FP_RANGE) ? ERANGE : 0);
            EXPECT_EQ(derived, hardware)
                << name << "(" << x << (two ? ", " + std::to_string(y) : "") << ") = " << r;
        }
}

TEST(FloatChecks, EachLibraryCallDerivesWhatTheFlagsSay) {
    compare_calls<LIB_SIN>("sin", false);
    compare_calls<LIB_COS>("cos", false);
    compare_calls<LIB_TAN>("tan", false);
    compare_calls<LIB_SINH>("sinh", false);
    compare_calls<LIB_COSH>("cosh", false);
    compare_calls<LIB_TANH>("tanh", false);
    compare_calls<LIB_ASIN>("asin", false);
    compare_calls<LIB_ACOS>("acos", false);
    compare_calls<LIB_ATAN>("atan", false);
    compare_calls<LIB_LOG>("log", false);
    compare_calls<LIB_EXP>("exp", false);
    compare_calls<LIB_SQRT>("sqrt", false);
    compare_calls<LIB_ASINH>("asinh", false);
    compare_calls<LIB_ACOSH>("acosh", false);
    compare_calls<LIB_ATANH>("atanh", false);
    compare_calls<LIB_ATAN2>("atan2", true);
    compare_calls<LIB_HYPOT>("hypot", true);
    compare_calls<LIB_POW>("pow", true);
}
#endif

// Parts of a few sizes around the places where results stop being finite or
// normal; each is used as a real, an imaginary and both parts of a number.
const double parts[] = {0.0,   0.785398, 1e-310, 1e-200, 1e-160, 0.3,   -0.7,  1.0,
                        -1.0,  2.5,      -30.0,  354.0,  -400.0, 709.9, 710.6, -746.0,
                        1e154, -1e155,   1e200,  1e300,  -1e308, 3e8,   1e17,  DBL_MAX};

struct Outcome {
    int error;
    uint16_t rf, imf;
    double re, im;
    bool operator==(const Outcome &o) const {
        auto same = [](double a, double b) {
            return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
        };
        return error == o.error && rf == o.rf && imf == o.imf && (!rf || same(re, o.re)) &&
               (!imf || same(im, o.im));
    }
};

void put(int k, uint16_t rf, double re, uint16_t imf, double im) {
    StackEntry &e = value_state.value_stack[k];
    e.rf = rf;
    e.re = re;
    e.imf = imf;
    e.im = im;
}

std::vector<StackEntry> numbers() {
    std::vector<StackEntry> v;
    for (double a : parts) {
        v.push_back({1, a, 0, 0.0, nullptr});
        if (a != 0.0) v.push_back({0, 0.0, 1, a, nullptr});
        // An imaginary zero kept present, as a square root can leave it.
        for (double b : {0.0, 0.5, -1e-300, 3.0, 1e200, -709.9, 710.3, 1e308, -DBL_MAX})
            if (a != 0.0) v.push_back({1, a, 1, b, nullptr});
    }
    return v;
}

// op(k) on entry k (and k + 1 for the binary ones) one way.
Outcome run(bool derived, void (*op)(int), int k, const StackEntry &a, const StackEntry *b) {
    fp_set_portable(derived);
    value_state_reset();
    put(k, a.rf, a.re, a.imf, a.im);
    if (b) put(k + 1, b->rf, b->re, b->imf, b->im);
    op(k);
    const StackEntry &e = value_state.value_stack[k];
    return {value_state.math_error, e.rf, e.imf, e.re, e.im};
}

std::string describe(const StackEntry &e) {
    return "(" + std::to_string(e.rf) + ":" + std::to_string(e.re) + ", " + std::to_string(e.imf) +
           ":" + std::to_string(e.im) + ")";
}

void divide_at(int k) {
    op_divide(k + 1);
}

TEST(FloatChecks, EveryFunctionAndOperationGivesTheSameResultAndMessageEitherWay) {
    if (!QUADREL_FLOAT_FLAGS) GTEST_SKIP() << "no exception flags to compare with";
    const bool was = fp_portable();
    const std::vector<StackEntry> zs = numbers();
    int compared = 0;
    for (int fn = 1; fn <= FN_ATANH; fn++) {
        void (*op)(int) = builtins[fn].apply;
        for (const StackEntry &z : zs) {
            Outcome hw = run(false, op, 2, z, nullptr), sw = run(true, op, 2, z, nullptr);
            EXPECT_TRUE(hw == sw) << builtins[fn].name << describe(z) << ": flags give " << hw.error
                                  << ", derived " << sw.error;
            compared++;
        }
    }
    struct Binary {
        const char *name;
        void (*op)(int);
    };
    for (Binary b : {Binary{"^", op_power}, Binary{"/", divide_at}})
        for (const StackEntry &x : zs)
            for (const StackEntry &y : zs) {
                Outcome hw = run(false, b.op, 2, x, &y), sw = run(true, b.op, 2, x, &y);
                EXPECT_TRUE(hw == sw) << describe(x) << b.name << describe(y) << ": flags give "
                                      << hw.error << ", derived " << sw.error;
                compared++;
            }
    for (const StackEntry &z : zs) {
        Outcome hw = run(false, op_abs, 2, z, nullptr), sw = run(true, op_abs, 2, z, nullptr);
        EXPECT_TRUE(hw == sw) << "|" << describe(z) << "|";
    }
    EXPECT_GT(compared, 10000);
    fp_set_portable(was);
}

} // namespace
