// The worksheets shipped in examples/: the units sheet and the worksheets
// that start from it, loaded as a user loads them. Every result they show is
// checked against a figure computed here, every result on the screen is one
// of those checked, and no error message appears. Also the ways the help
// file tells a user to take the units: loaded first, or appended and then
// processed, and the surprises it warns of.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/blackbox/harness.h"

using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;

namespace {

std::string example(const std::string &name) {
    std::ifstream in(blackbox::source_path("examples/" + name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A number as a result shows it with the default formats: three decimals,
// trailing zeros removed, plain digits while the decimal exponent is within 3.
std::string shown(double x) {
    EXPECT_TRUE(x == 0 || std::fabs(std::trunc(std::log10(std::fabs(x)))) <= 3) << x;
    char buf[64];
    snprintf(buf, sizeof buf, "%.3f", x);
    std::string s = buf;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// Every message an equation can carry, as the screen shows it.
const char *const messages[] = {"a plot cannot be defined",
                                "a plot must stand alone",
                                "array needs an index",
                                "bad parameter list",
                                "calculation interrupted",
                                "cannot define",
                                "dimension to nonreal power",
                                "domain error",
                                "error in constant",
                                "error in function",
                                "error in list",
                                "expression too complex",
                                "function needs an argument",
                                "functions nested too deeply",
                                "illegal context",
                                "illegal factor",
                                "incompatible units",
                                "indeterminate dimension",
                                "list out of context",
                                "malformed range",
                                "missing operand",
                                "missing operator",
                                "must be dimensionless",
                                "must be real",
                                "name used too often",
                                "not a function",
                                "not a name",
                                "not a ranging variable",
                                "not an array",
                                "out of array bounds",
                                "overflow",
                                "range error",
                                "significance lost",
                                "significance reduced",
                                "singularity",
                                "syntax error",
                                "too many arguments",
                                "undefined",
                                "underflow"};

std::string first_message(const RunResult &r) {
    for (const char *m : messages)
        if (r.screen_contains(m)) return m;
    return "";
}

int results_shown(const RunResult &r) {
    int n = 0;
    for (const std::string &row : r.screen)
        for (size_t at = row.find(" = "); at != std::string::npos; at = row.find(" = ", at + 1))
            n++;
    return n;
}

const double km = 1000, h = 3600, cm = 0.01;

TEST(Examples, EachShowsItsResultsWithoutAnErrorAndSavesBackUnchanged) {
    const double v1 = 108 * km / h, v2 = 90 * km / h;
    const double E1 = 1200 * v1 * v1 / 2, E2 = 1500 * v2 * v2 / 2;
    const double days[] = {5.2, 0, 8.5, 6.1, 0, 12.3, 4.4};
    double total = 0;
    for (double d : days)
        total += d;
    struct Case {
        const char *file;
        std::vector<std::string> results;
    } cases[] = {
        {"KINETIC.QDL",
         {"E1 = " + shown(E1 / 1000) + " kJ", "E2 = " + shown(E2 / 1000) + " kJ",
          "E1 + E2 = " + shown((E1 + E2) / 1000) + " kJ"}},
        {"DAMPED.QDL",
         {"T = " + shown(1 / 0.5) + " s", " = " + shown(5 * cm * exp(-10.0 / 2) / 0.001) + " mm"}},
        {"ARRAY.QDL",
         {"total = " + shown(total) + " km", " = " + shown(total / 7) + " km",
          "d  = " + shown(days[5]) + " km"}},
    };
    const std::string units = example("UNITS.QDL");
    ASSERT_FALSE(units.empty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string sheet = example(c.file);
        // The example is the units sheet loaded first, the work typed below it.
        EXPECT_EQ(sheet.compare(0, units.size(), units), 0) << "does not start with UNITS.QDL";
        Sandbox box;
        box.write(c.file, sheet);
        box.movie_script("{Esc}save{Enter}{Enter}y{Enter}");
        RunResult r = box.run(RunOptions().with_args({c.file}));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        for (const std::string &result : c.results)
            EXPECT_TRUE(r.screen_contains(result)) << result << r.summary();
        EXPECT_EQ(results_shown(r), (int)c.results.size()) << r.summary();
        EXPECT_EQ(first_message(r), "") << r.summary();
        EXPECT_EQ(box.read(c.file), sheet) << "the program writes it otherwise";
        if (std::string(c.file) == "DAMPED.QDL") {
            // The curve inside the plot's frame, in a colour of its own.
            int curve = 0;
            for (int y = 17 * 8; y < 23 * 8; y++)
                for (int x = 24 * 8; x < 38 * 8; x++)
                    curve += r.image.colour(y, x) != 0 && r.image.colour(y, x) != 15;
            EXPECT_GT(curve, 100) << "no curve drawn";
        }
    }
}

TEST(Examples, TheUnitsSheetDefinesItsUnitsWithoutAnError) {
    Sandbox box;
    box.write("UNITS.QDL", example("UNITS.QDL"));
    box.movie("");
    RunResult r = box.run(RunOptions().with_args({"units"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(first_message(r), "") << r.summary();
    int definitions = 0;
    for (const std::string &row : r.screen)
        for (size_t at = row.find("≡"); at != std::string::npos; at = row.find("≡", at + 1))
            definitions++;
    EXPECT_EQ(definitions, 25) << r.summary();
    for (const char *unit : {"kg ≡ 1m", "m ≡ 1l", "s ≡ 1t", "C ≡ 1q", "km ≡ 1000 m", "h ≡ 60 min",
                             "kJ ≡ 1000 J", "Ω ≡ V A"})
        EXPECT_TRUE(r.screen_contains(unit)) << unit << r.summary();
}

// What the help's page on named units tells a user to do, and what it warns
// of, as the screen shows it.
TEST(Examples, TheUnitsAsTheHelpFileTellsThemToBeTaken) {
    const double v = 108 * km / h, E = 1200 * v * v / 2 / 1000;
    const std::string work = ".EQN 0 0 3 14 \nv:108*km/h\x11\n"
                             ".EQN 4 0 4 20 \nE:1200*kg*v^2/2\x11\n"
                             ".EQN 5 0 1 10 \nE=?kJ\x11\n";
    struct Case {
        const char *what, *script;
        std::vector<std::string> shown;
        const char *message;
    } cases[] = {
        {"loaded first, typed below",
         "{F5}units{Enter}{Down*11}v:108*km/h{Enter}{Down}E:1200*kg*v^2/2{Enter}{Down}E=kJ{Enter}"
         "{Esc}goto 9 0{Enter}",
         {"E = " + shown(E) + " kJ"},
         ""},
        {"appended, not yet processed", "{Esc}append{Enter}units{Enter}", {}, "undefined"},
        {"appended and processed",
         "{Esc}append{Enter}units{Enter}{Esc}process{Enter}",
         {"E = " + shown(E) + " kJ", "kg ≡ 1m"},
         ""},
        {"the surprises",
         "{F5}units{Enter}{Down*11}t:0;10{Enter}{Down}x:t^2{Enter}x={Enter}{Down}f(x):x^2{Enter}"
         "f(3*m)={Enter}{Esc}goto 9 0{Enter}",
         {"x = 100", "f(3 m) = 9 length"},
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.write("UNITS.QDL", example("UNITS.QDL"));
        box.write("WORK.QDL", work);
        box.movie_script(c.script);
        std::vector<std::string> args;
        if (std::string(c.script).find("append") != std::string::npos) args = {"work"};
        RunResult r = box.run(RunOptions().with_args(args));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        for (const std::string &s : c.shown)
            EXPECT_TRUE(r.screen_contains(s)) << s << r.summary();
        EXPECT_EQ(first_message(r), c.message) << r.summary();
    }
}

} // namespace
