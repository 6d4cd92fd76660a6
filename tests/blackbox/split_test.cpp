// Two windows from the outside: each window shows and saves its own
// worksheet whatever redraws the screen (Ctrl-R, the "redraw" command,
// leaving help, the end of a print job) and whichever window the keyboard
// is in (F8); the lower window starts in manual mode with a blank indicator.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/blackbox/harness.h"

using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;
using blackbox::shipped_help;

namespace {

// Saves the lower window as LOW.QDL, then the upper one as UP.QDL; the
// keyboard ends in the upper window.
const std::string SAVE_BOTH = "{F6}{Backspace*12}LOW{Enter}{F8}{F6}{Backspace*12}UP{Enter}";

// A range variable 0 .. top and a plot of it against itself below it, with
// its four limits 0 and top; the cursor ends on row 9 of the window.
std::string plot(const std::string &name, const std::string &top) {
    return name + ":0;" + top + "{Down*2}{Left*5}" + name + "@" + name + "{Left*7}0{Right*14}" +
           top + "{Up*5}{Left*16}" + top + "{Down*4}0";
}

// What each window holds, typed with the cursor left outside every region,
// the split made with the cursor on screen row 12.
struct Sheets {
    const char *what;
    std::string upper, lower;
    std::string up_file, low_file; // lines each saved file must hold
};

const Sheets SHEETS[] = {
    {"equations", "x:1{Down*11}{Left*3}", "y:2{Down*2}", "x:1", "y:2"},
    {"text", "\"upper text{Down*11}{Left*11}", "\"abc{Down*2}", "upper text", "abc"},
    {"plots", plot("t", "3") + "{Down*5}{Left*4}", plot("s", "2") + "{Down*3}", "@3&0&t", "@2&0&s"},
    {"a mixture", "a:5{Down*2}{Left*3}\"note{Down*9}{Left*5}",
     "\"lower{Down*2}{Left*6}b:a+1{Down*2}", "note", "b:a+1"},
};

struct Action {
    const char *what, *keys;
};

const Action ACTIONS[] = {
    {"Ctrl-R", "{Ctrl-R}"},
    {"the redraw command", "{Esc}redraw{Enter}"},
    {"leaving help", "{F1}{Esc}"},
    {"the end of a print job", "{Esc}print{Enter}y{Enter}{Enter}"},
    {"F8 twice", "{F8}{F8}"},
    {"Ctrl-R in the upper window", "{F8}{Ctrl-R}{F8}"},
    {"printing the upper window", "{F8}{Esc}print{Enter}y{Enter}{Enter}{F8}"},
    {"help from the upper window", "{F8}{F1}{Esc}{F8}"},
};

RunResult run_in(const Sandbox &box, const std::string &script,
                 std::vector<std::string> args = {}) {
    box.write("qdrl.hlp", shipped_help());
    box.movie_script(script);
    return box.run(
        RunOptions().with_env("QUADREL_PRINTER", box.dir() + "/printer").with_args(args));
}

// The rows below the upper status line, and the lower status line without
// its message field (a print job leaves "printing complete" there).
std::vector<std::string> worksheet_rows(const RunResult &r) {
    std::vector<std::string> rows;
    for (int row = 1; row < 25; row++)
        rows.push_back(row == 12 ? r.cells(row, 0, 20) + r.cells(row, 60, 20) : r.screen_row(row));
    return rows;
}

TEST(SplitScreen, EachWindowKeepsItsOwnWorksheetThroughEveryRedraw) {
    for (const Sheets &s : SHEETS) {
        std::string typed = s.upper + "{F7}" + s.lower;
        Sandbox plain_box;
        RunResult plain = run_in(plain_box, typed + SAVE_BOTH);
        ASSERT_TRUE(plain.ended_cleanly()) << s.what << "\n" << plain.summary();
        ASSERT_NE(plain_box.read("UP.QDL").find(s.up_file), std::string::npos) << s.what << "\n"
                                                                               << plain.summary();
        ASSERT_NE(plain_box.read("LOW.QDL").find(s.low_file), std::string::npos) << s.what << "\n"
                                                                                 << plain.summary();
        for (const Action &a : ACTIONS) {
            SCOPED_TRACE(std::string(s.what) + ", " + a.what);
            Sandbox box;
            RunResult r = run_in(box, typed + a.keys + SAVE_BOTH);
            ASSERT_TRUE(r.ended_cleanly()) << r.summary();
            EXPECT_EQ(worksheet_rows(r), worksheet_rows(plain)) << r.summary() << plain.summary();
            EXPECT_EQ(box.read("UP.QDL"), plain_box.read("UP.QDL"));
            EXPECT_EQ(box.read("LOW.QDL"), plain_box.read("LOW.QDL"));
        }
    }
}

// A text region's body survives the redraw and a later clear of the window
// under the block-checking diagnostics.
TEST(SplitScreen, TextBodyOfTheLowerWindowSurvivesARedrawAndAClear) {
    Sandbox box;
    RunResult r = run_in(box,
                         "x:1{F7}\"abc{Down*2}{Ctrl-R}{F6}{Backspace*12}LOW{Enter}"
                         "{Esc}clear{Enter}{F8}{Esc}clear{Enter}y{Enter}",
                         {"/D1"});
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(box.read("LOW.QDL"), ".TXT 0 0 1 5 \n1,5\nabc\n") << r.summary();
    EXPECT_EQ(r.out.find("<sys>"), std::string::npos) << r.summary();
}

// The equation being edited when the keyboard goes to the other window is
// left as if the cursor had moved out: it is calculated, and so are the
// equations below it, in its own window; the region entered in the other
// window is edited there.
TEST(SplitScreen, SwitchingWindowsLeavesTheEquationBeingEdited) {
    Sandbox box;
    RunResult r = run_in(box, "a:1{Down*2}{Left*3}a={Down*2}{F7}b:2{Down*2}{F8}{Ctrl-Home}{End}0"
                              "{F8}{Ctrl-Home}{End}7{F6}{Backspace*12}LOW{Enter}{F8}"
                              "{F6}{Backspace*12}UP{Enter}");
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.screen_row(1), "a := 10") << r.summary();
    EXPECT_EQ(r.screen_row(3), "  a = 10") << r.summary();
    EXPECT_NE(box.read("UP.QDL").find("a:10"), std::string::npos) << box.read("UP.QDL");
    EXPECT_NE(box.read("LOW.QDL").find("b:27"), std::string::npos) << box.read("LOW.QDL");
    EXPECT_EQ(box.read("LOW.QDL").find("a:"), std::string::npos) << box.read("LOW.QDL");
}

TEST(SplitScreen, LowerWindowStartsManualWithABlankIndicator) {
    struct Case {
        const char *what;
        std::vector<std::string> args;
        const char *script;
        const char *upper, *lower;
    } cases[] = {
        {"just split", {}, "{F7}", " auto  ", "       "},
        {"split under /M", {"/M"}, "{F7}", "       ", "       "},
        {"an equation waits for F9", {}, "{F7}x:1{Down*2}", " auto  ", "calc F9"},
        {"F9 calculates it", {}, "{F7}x:1{Down*2}{Up*2}{F9}{Down*2}", " auto  ", "       "},
        {"redrawn from the upper window", {}, "{F7}x:1{Down*2}{F8}{Ctrl-R}", " auto  ", "calc F9"},
        {"automatic in the lower window", {}, "{F7}{Esc}automatic{Enter}", " auto  ", " auto  "},
        {"split again after unsplit", {}, "{F7}{Ctrl-F7}y{Enter}{F7}", " auto  ", "       "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.movie_script(c.script);
        RunResult r = box.run(RunOptions().with_args(c.args));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        // The cursor starts on screen row 1, so the lower status line is row 3.
        EXPECT_EQ(r.cells(0, 71, 7), c.upper) << r.summary();
        EXPECT_EQ(r.cells(3, 71, 7), c.lower) << r.summary();
    }
}

// Sessions that once handed one window's bodies to the other window's
// regions and then crashed or leaked; under the sanitizer build any such
// fault ends the run with an error. Each splits the screen with the command
// or the raw key of F7 and then redraws, prints, cuts, pastes or clears.
TEST(SplitScreen, SessionsThatOnceCorruptedTheOtherWindowEndCleanly) {
    const char *sessions[] = {
        "x:1{F7}y:2{Esc}redraw{Enter}{F6}T1{Enter}x:1{F7}y:2{Esc}redraw{Enter}{Esc}clear{Enter}"
        "y{Enter}{Ctrl-R}",
        "y{Esc}sp{Enter}\"{Esc}do{Enter}{Enter}{Space}|{Esc}r{Enter}",
        "-{Esc}sp{Enter}({Esc}pro{Enter}{Enter}\"{Esc}do{Enter}{Enter}4f{Esc}pro{Enter}",
        "n{Esc}sp{Enter}\"{Esc}pro{Enter}{Esc}cu{Enter}{Esc}pa{Enter}",
        "y{Esc}sp{Enter}y{Enter}{Esc}q{Enter}{Enter}x",
        "@{key -50}i{Enter}n{Esc}do{Enter}{Enter}{Enter}{key "
        "-119}{Esc}r{Enter}{Esc}cl{Enter}y{Enter}",
        "6{Esc}sp{Enter}b{Esc}pro{Enter}{Enter}{Esc}sw{Enter}{Esc}{Esc}{Esc}cu{Enter}{key -61}"
        "{key -66}{Esc}{Esc}Q{Enter}",
        "x\\{Enter}{Enter}{Esc}sp{Enter}\\{Enter}0{Enter}t{Enter}h{Enter}{Esc}{Esc}c{Esc}au{Enter}"
        "{key -61}{key -60}{Enter}{key -103}{Enter}{Esc}{Esc}{key -61}{key -73}",
        "t{Esc}sp{Enter}j{Esc}r{Enter}{Enter}\\{Esc}au{Enter}{key -63}x{Enter}y{Enter}",
        "3g{Esc}{Esc}{Esc}sp{Enter}{Space}j{key -60}{Enter}{Esc}cu{Enter}({Esc}do{Enter}{Enter}"
        "{key 123}{key -71}{key 8}{key -61}{key -64}1{Enter}",
        "{key -65}x{Enter}{Esc}sw{Enter}^{Esc}sw{Enter}\"j{key -119}{Esc}h{Enter}rk{Esc}h{Enter}z"
        "{Esc}l{Enter}k{Enter}y{Enter}",
        "{Esc}man{Enter}h{key -65}\"{Esc}r{Enter}|{Esc}do{Enter}{Enter}{Space}",
    };
    for (const char *script : sessions) {
        SCOPED_TRACE(script);
        Sandbox box;
        box.write("LA.QDL", ".EQN 0 0 1 5 \nx:3\x11\n");
        box.write("qdrl.hlp", shipped_help());
        box.movie_script(script);
        RunResult r = box.run(RunOptions()
                                  .with_env("COMSPEC", "/bin/true")
                                  .with_env("QUADREL_PRINTER", box.dir() + "/printer"));
        EXPECT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(r.err, "") << r.summary();
    }
}

} // namespace
