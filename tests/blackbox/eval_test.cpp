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

} // namespace
