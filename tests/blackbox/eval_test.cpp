// Black-box runs of evaluation: a movie types a small worksheet into the
// program and the results and messages are read back from the screen text.
// Each equation is typed below the last one ({Down*2} after it), so the
// columns drift; the checks look for a row's text, not for its place.
#include <gtest/gtest.h>
#include <ostream>

#include "tests/blackbox/harness.h"

namespace {

struct SheetCase {
    const char *name;
    const char *script;
    const char *shows; // a text the screen must contain
};
// Tests are named by their case in the test list.
void PrintTo(const SheetCase &c, std::ostream *os) {
    *os << c.name;
}

class EvalScreen : public ::testing::TestWithParam<SheetCase> {};

TEST_P(EvalScreen, ShowsTheResult) {
    const SheetCase &c = GetParam();
    blackbox::RunResult r = blackbox::run_script(c.script);
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_TRUE(r.screen_contains(c.shows)) << r.summary();
}

INSTANTIATE_TEST_SUITE_P(
    Worksheets, EvalScreen,
    ::testing::Values(SheetCase{"definition", "x:3{Down*2}x+1={Down*2}", "x + 1 = 4"},
                      SheetCase{"chain", "a:2{Down*2}b:a*a{Down*2}b*10={Down*2}", "10 = 40"},
                      SheetCase{"function", "f(x):x^2{Down*2}f(3)={Down*2}", "f(3) = 9"},
                      SheetCase{"sum", "j:1;100{Down*2}j$j={Down*2}", "j = 5050"},
                      SheetCase{"range_definition", "i:1;3{Down*2}z:i^2{Down*2}z={Down*2}",
                                "z = 9"},
                      SheetCase{"units", "cm:0.01l{Down*2}2l=cm{Down*3}", "2l = 200 cm"},
                      SheetCase{"undefined", "q+1={Down*3}", "undefined"},
                      SheetCase{"incompatible", "1m+1l={Down*3}", "incompatible units"},
                      SheetCase{"overflow", "10^200*10^200={Down*3}", "overflow"},
                      SheetCase{"singularity", "1/0={Down*3}", "singularity"},
                      SheetCase{"dimension", "sin(1l)={Down*3}", "must be dimensionless"},
                      SheetCase{"array_without_index", "i:0;2{Down*2}A[i:i{Down*2}A+1={Down*3}",
                                "array needs an index"}),
    [](const ::testing::TestParamInfo<SheetCase> &info) { return std::string(info.param.name); });

TEST(EvalScreen, EditedDefinitionUpdatesTheResultBelow) {
    // x:=3, then x+1= below; back up onto the 3 and type a 5 behind it
    blackbox::RunResult r =
        blackbox::run_script("x:3{Down*2}x+1={Down*2}{Up*4}{Left*9}{Del}5{Down*4}");
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_TRUE(r.screen_contains("x := 35")) << r.summary();
    EXPECT_TRUE(r.screen_contains("x + 1 = 36")) << r.summary();
    EXPECT_FALSE(r.screen_contains("x + 1 = 4")) << r.summary();
}

// The floating-point conditions read from the flags or derived from operands
// and results (as in a build without exception flags) give the same screen:
// each message a library call or an operation can cause, in plain
// evaluations and in the terms of sums (whose flat form reads them too).
class DerivedChecks : public ::testing::TestWithParam<SheetCase> {};

TEST_P(DerivedChecks, ShowTheSameScreen) {
    const SheetCase &c = GetParam();
    blackbox::RunResult flags = blackbox::run_script(c.script);
    blackbox::RunResult derived = blackbox::run_script(
        c.script, blackbox::RunOptions().with_env("QUADREL_FLOAT_CHECKS", "derived"));
    ASSERT_TRUE(flags.ended_cleanly()) << flags.summary();
    ASSERT_TRUE(derived.ended_cleanly()) << derived.summary();
    EXPECT_TRUE(flags.screen_contains(c.shows)) << flags.summary();
    EXPECT_EQ(derived.screen, flags.screen) << derived.summary();
    EXPECT_FALSE(flags.image.empty());
    EXPECT_TRUE(derived.image.rgb == flags.image.rgb);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, DerivedChecks,
    ::testing::Values(
        SheetCase{"ln_0", "ln(0)={Down*3}", "singularity"},
        SheetCase{"power_underflow", "10^-400={Down*3}", "underflow"},
        SheetCase{"complex_power_underflow", "(-10)^-400={Down*3}", "underflow"},
        SheetCase{"asin_2", "asin(2)={Down*3}", "domain error"},
        SheetCase{"exp_overflow", "exp(1000)={Down*3}", "overflow"},
        SheetCase{"total_loss", "sin(10^17)={Down*3}", "significance lost"},
        SheetCase{"partial_loss", "cos(10^9)={Down*3}", "significance reduced"},
        SheetCase{"sum_underflow", "j:1;800{Down*2}j$exp(-j)={Down*3}", "underflow"},
        SheetCase{"sum_domain", "j:1;800{Down*2}j$asin(j/400)={Down*3}", "domain error"},
        SheetCase{"sum_overflow", "j:1;800{Down*2}j$10^(j/2)={Down*3}", "overflow"},
        SheetCase{"sum_pole", "j:1;800{Down*2}j$1/(j-400)={Down*3}", "singularity"},
        SheetCase{"complex_sum", "j:1;800{Down*2}j$exp(j*(1+1i))={Down*3}", "overflow"}),
    [](const ::testing::TestParamInfo<SheetCase> &info) { return std::string(info.param.name); });

} // namespace
