// Equations from the outside: typed by a movie and read back from the screen
// text, edited in place, dumped with Ctrl-Y, and loaded from a worksheet
// named on the command line.
#include <gtest/gtest.h>
#include <ostream>

#include <cstring>
#include <string>

#include "tests/blackbox/harness.h"

namespace {

using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;

struct TypedCase {
    const char *name;
    const char *script;
    const char *shows;
};
// Tests are named by their case in the test list.
void PrintTo(const TypedCase &c, std::ostream *os) {
    *os << c.name;
}

class TypedEquation : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedEquation, ShowsOnTheScreen) {
    const TypedCase &c = GetParam();
    RunResult r = blackbox::run_script(c.script);
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_TRUE(r.screen_contains(c.shows)) << r.summary();
}

INSTANTIATE_TEST_SUITE_P(
    Movies, TypedEquation,
    ::testing::Values(
        // While the cursor is in an equation its placeholders show as small squares.
        TypedCase{"sum_in_edit_form", "a+", "a + ■"},
        TypedCase{"definition_finished", "x:3{Down*2}", "x := 3"},
        TypedCase{"precedence", "a-b-c{Down*2}", "a - b - c"},
        TypedCase{"function_application", "sin(x+y){Down*2}", "sin(x + y)"},
        TypedCase{"split_name", "abc{Left}+{Down*2}", "ab + c"},
        TypedCase{"insert_before", "abc{Left}{Ins}+{Down*2}", "a + bc"},
        TypedCase{"merge_names", "ab+cd{Left*3}{Backspace}{Down*2}", "abcd"},
        TypedCase{"apostrophe", "a+b{Left*2}'{Right*3}*c{Down*2}", "(a + b) c"},
        TypedCase{"evaluation", "2*(3+4)={Down*2}", "2 (3 + 4) = 14"}),
    [](const ::testing::TestParamInfo<TypedCase> &info) { return std::string(info.param.name); });

TEST(TypedEquation, EmptiedEquationLeavesNothing) {
    RunResult r = blackbox::run_script("ab{Backspace*2}{Down*2}q");
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_FALSE(r.screen_contains("ab")) << r.summary();
    EXPECT_FALSE(r.screen_contains("■ ")) << r.summary();
    EXPECT_TRUE(r.screen_contains("q")) << r.summary();
}

// A name or number holds 4000 characters; a key past that is refused on the
// message line, and the saved equation holds what was accepted.
TEST(TypedEquation, KeysPastTheLongestNameOrNumberAreRefusedOnScreen) {
    const std::string names(4000, 'a'), digits(4000, '1');
    struct Case {
        const char *what, *script, *message;
        std::string saved;
    } cases[] = {
        {"name", "{a*4000}b", "name too long", names},
        {"number", "{1*4000}2", "number too long", digits},
        {"name under the cap", "{a*3999}b", "", names.substr(1) + "b"},
        // Deleting the operator between two names, or typing a letter on it,
        // would join them past the longest name: refused, both kept.
        {"names joined", "{a*3999}+bc{Left*3}{Backspace}", "name too long",
         names.substr(1) + "+bc"},
        {"letter on the operator", "b+{a*4000}{Left*4001}x", "name too long", "b+" + names},
        {"letter on it, insert before", "{a*4000}+b{Left*2}{Ins}x", "name too long", names + "+b"},
        {"joined under the cap", "{a*3998}+bc{Left*3}{Backspace}", "", names.substr(2) + "bc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        // 4,000 keys into one name, each laid out again: slow under the
        // sanitizers on a busy machine, so the runs get time to spare.
        const blackbox::RunOptions slow = blackbox::RunOptions().with_timeout(120);
        box.movie_script(std::string(c.script) + "{Down*2}{F6}W.QDL{Enter}");
        RunResult r = box.run(slow);
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        box.movie_script(c.script);
        RunResult typed = box.run(slow);
        EXPECT_EQ(typed.cells(0, 20, 16),
                  std::string(c.message).append(16 - strlen(c.message), ' '));
        // The stored text, without the line breaks the writer puts in.
        std::string file = box.read("W.QDL"), text;
        for (char ch : file.substr(file.find('\n') + 1))
            if (ch != '\n' && ch != '\x11') text += ch;
        EXPECT_EQ(text.size(), c.saved.size());
        EXPECT_TRUE(text == c.saved) << "ends with " << text.substr(text.size() - 5);
    }
}

TEST(TypedEquation, CtrlYPrintsTheDump) {
    RunResult r = blackbox::run_script("x+1{Ctrl-Y}");
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_NE(r.out.find("Equation Control Block:\n Size = 1,5\nno def\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  [0xc3c9],(null),[0,0,0,4],[0,2,0,2]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<<< CURSOR NODE !! >>>"), std::string::npos) << r.out;
}

TEST(WorksheetOnCommandLine, EquationsAppearWhereTheFilePutsThem) {
    Sandbox box;
    box.write("SHEET.QDL", ".EQN 2 10 1 6 \nx:3\x11\n"
                           ".EQN 3 -4 1 9 \nx+1=\x11\n"
                           ".EQN 2 0 3 5 \n1/(2+3)\x11\n");
    box.movie("");
    RunResult r = box.run(RunOptions().with_args({"sheet.qdl"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    // Window row 0 is screen row 1 (below the status line).
    std::string row3 = r.screen_row(3), row6 = r.screen_row(6);
    EXPECT_NE(row3.find("x := 3"), std::string::npos) << r.summary();
    EXPECT_NE(row6.find("x + 1 = 4"), std::string::npos) << r.summary();
    EXPECT_GT(row3.find("x := 3"), row6.find("x + 1 = 4")) << "the second region is 4 columns left";
    // The fraction's denominator shows no parentheses in the finished form.
    EXPECT_NE(r.screen_row(10).find("2 + 3"), std::string::npos) << r.summary();
    EXPECT_EQ(r.screen_row(10).find("("), std::string::npos) << r.summary();
}

// A stored name longer than an equation holds is kept in part, and the load
// says so rather than passing the shortened worksheet off as the file.
TEST(WorksheetOnCommandLine, ANameLongerThanAnEquationHoldsIsReportedCut) {
    Sandbox box;
    box.write("LONG.QDL",
              ".EQN 0 0 1 6 \nx:3\x11\n.EQN 2 0 1 4003 \n" + std::string(4001, 'a') + "=\x11\n");
    box.movie("");
    RunResult r = box.run(RunOptions().with_args({"LONG"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_TRUE(r.screen_contains("Name too long: 1 of 2 regions lost.")) << r.summary();
    EXPECT_TRUE(r.screen_contains("x := 3")) << r.summary();
}

} // namespace
