// Calculation seen from outside: worksheets typed through a movie, results
// read back from the screen text. Ranges, sums and arrays; the recalculation
// of dependent equations after an edit; manual mode with "process" and F9;
// Ctrl-A from the scripted keyboard during a long sum; the format dialogs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/blackbox/harness.h"

using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;

namespace {

// The calculation indicator cells of the status line.
std::string indicator(const RunResult &r) {
    return r.cells(0, 71, 7);
}

struct ScreenCase {
    const char *script;
    int row; // the row that must read `text` exactly; -1: anywhere
    const char *text;
};

TEST(CalcBlackBox, RangesSumsAndArraysOnTheScreen) {
    const ScreenCase cases[] = {
        // The last combination, and the variable back at its first value.
        {"i:1;3{Enter}i^2={Enter}i={Enter}", 4, "i  = 9"},
        {"i:1;3{Enter}i^2={Enter}i={Enter}", 6, "i = 1"},
        // Two ranges: the odometer ends on the last combination.
        {"i:0;2{Enter}j:0;1{Enter}i+j={Enter}", 5, "i + j = 3"},
        {"j:1;100{Enter}j$j={Enter}", 4, "     j = 5050"},
        {"i:0,0.5;2{Enter}i$i={Enter}", 4, "     i = 5"},
        {"i:0;4{Enter}A[i:i^2{Enter}A[2={Enter}", 7, "A  = 4"},
        {"i:0;4{Enter}A[i:i^2{Enter}A[5={Enter}", 10, " out of array bounds"},
        {"i:0,0;5{Enter}", 3, " range error"},
        {"i:1m;3l{Enter}", 3, " incompatible units"},
        {"n:4{Enter}n$n={Enter}", -1, " not a ranging variable"},
        {"1;3={Enter}", -1, " illegal context"},
    };
    for (const ScreenCase &c : cases) {
        SCOPED_TRACE(c.script);
        RunResult r = blackbox::run_script(c.script);
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        if (c.row < 0)
            EXPECT_TRUE(r.screen_contains(c.text)) << r.summary();
        else
            EXPECT_EQ(r.screen_row(c.row), c.text) << r.summary();
    }
}

const char *const chain = "x:3{Enter}y:x+1{Enter}y={Enter}";
// Puts the cursor on the 3 of x := 3 and makes it 30.
const char *const edit_x = "{Ctrl-Home}{Right*5}0{Enter}";

TEST(CalcBlackBox, EditingADefinitionRecomputesTheEquationsBelow) {
    RunResult before = blackbox::run_script(chain);
    ASSERT_TRUE(before.ended_cleanly()) << before.summary();
    EXPECT_EQ(before.screen_row(5), "y = 4") << before.summary();
    RunResult after = blackbox::run_script(std::string(chain) + edit_x);
    ASSERT_TRUE(after.ended_cleanly()) << after.summary();
    EXPECT_EQ(after.screen_row(1), "x := 30") << after.summary();
    EXPECT_EQ(after.screen_row(5), "y = 31") << after.summary();
    EXPECT_EQ(indicator(after), " auto  ");
}

TEST(CalcBlackBox, ManualModeWaitsForProcess) {
    std::string typed = std::string("{Esc}manual{Enter}") + chain + "{Esc}process{Enter}" + edit_x;
    RunResult stale = blackbox::run_script(typed);
    ASSERT_TRUE(stale.ended_cleanly()) << stale.summary();
    EXPECT_EQ(stale.screen_row(1), "x := 30");
    EXPECT_EQ(stale.screen_row(5), "y = 4") << stale.summary();
    EXPECT_EQ(indicator(stale), "calc F9");

    RunResult processed = blackbox::run_script(typed + "{Esc}pro{Enter}");
    ASSERT_TRUE(processed.ended_cleanly()) << processed.summary();
    EXPECT_EQ(processed.screen_row(5), "y = 31") << processed.summary();
    EXPECT_EQ(indicator(processed), "       ");

    RunResult automatic = blackbox::run_script(typed + "{Esc}au{Enter}");
    ASSERT_TRUE(automatic.ended_cleanly()) << automatic.summary();
    EXPECT_EQ(automatic.screen_row(5), "y = 31") << automatic.summary();
    EXPECT_EQ(indicator(automatic), " auto  ");
}

TEST(CalcBlackBox, ManualStartAndF9OnAnEquation) {
    RunResult idle = blackbox::run_script(chain, RunOptions().with_args({"/M"}));
    ASSERT_TRUE(idle.ended_cleanly()) << idle.summary();
    EXPECT_EQ(idle.screen_row(5), "y =") << idle.summary();
    EXPECT_EQ(indicator(idle), "calc F9");

    RunResult f9 = blackbox::run_script("x:3{Enter}y:x+1{Enter}y={Up}{Up}{F9}",
                                        RunOptions().with_args({"/M"}));
    ASSERT_TRUE(f9.ended_cleanly()) << f9.summary();
    EXPECT_EQ(f9.screen_row(5), "y = 4") << f9.summary();
    EXPECT_EQ(indicator(f9), "       ");
}

// The indicator of every window on the screen, top to bottom.
std::vector<std::string> indicators(const RunResult &r) {
    std::vector<std::string> found;
    for (int row = 0; row < (int)r.screen.size(); row++)
        if (r.cells(row, 1, 1) == "↓") found.push_back(r.cells(row, 71, 7));
    return found;
}

// The indicator says what is true of its window, and a full redraw (Ctrl-R)
// shows the same: "calc F9" while an equation typed or changed in a manual
// window waits for its calculation, blank once F9 or "process" computed
// everything shown (an equation that failed, or a function definition, is
// then as computed as any other), " auto  " in an automatic window.
TEST(CalcBlackBox, TheIndicatorShowsEachWindowsTrueState) {
    const std::string AUTO = " auto  ", PENDING = "calc F9", BLANK = "       ";
    const std::string MANUAL = "{Esc}manual{Enter}";
    struct Case {
        std::string keys;
        std::vector<std::string> shown; // upper window first
    } cases[] = {
        {"{F7}@", {AUTO, PENDING}},
        {"{F7}@{F9}", {AUTO, BLANK}},
        {MANUAL + "@{F9}", {BLANK}},
        {MANUAL + "y={Enter}", {PENDING}},
        {MANUAL + "y={Enter}{F9}", {BLANK}},
        {MANUAL + "f(x):x^2{Enter}{F9}", {BLANK}},
        {MANUAL + "x:3{Enter}y:x{Enter}{F9}", {BLANK}},
        {MANUAL + "x:3{Enter}y:x{Enter}{F9}{Ctrl-Home}{Right*5}4{Enter}", {PENDING}},
        {MANUAL + "x:3{Enter}y:x{Enter}{F9}{Ctrl-Home}{Right*5}4{Enter}{Esc}process{Enter}",
         {BLANK}},
        {"{F7}x[{Enter}^@{F9}{Esc}goto 0 0{Enter}", {AUTO, BLANK}},
        // Each window shows its own state, whichever has the keyboard.
        {"{F7}x:1{Enter}{F8}", {AUTO, PENDING}},
        {"{F7}x:1{Enter}{F9}{F8}", {AUTO, BLANK}},
        {"{F7}{F8}" + MANUAL + "x:1{Enter}{F8}y:2{Enter}{F9}", {PENDING, BLANK}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        RunResult typed = blackbox::run_script(c.keys);
        RunResult redrawn = blackbox::run_script(c.keys + "{Ctrl-R}");
        ASSERT_TRUE(typed.ended_cleanly()) << typed.summary();
        ASSERT_TRUE(redrawn.ended_cleanly()) << redrawn.summary();
        EXPECT_EQ(indicators(typed), c.shown) << typed.summary();
        EXPECT_EQ(indicators(redrawn), c.shown) << redrawn.summary();
    }
}

TEST(CalcBlackBox, ProcessEvaluatesAGlobalDefinitionBelowFirst) {
    RunResult r = blackbox::run_script("y:g+1{Enter}y={Enter}g~2{Enter}{Esc}process{Enter}",
                                       RunOptions().with_args({"/M"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.screen_row(3), "y = 3") << r.summary();
    EXPECT_EQ(r.screen_row(5), "g ≡ 2");
}

// A long sum, then "process" in manual mode; the scripted keyboard presses
// keys once the movie has delivered all 30 keys up to the command's Enter,
// and the movie answers the question.
const char *const long_sum = "j:1;100000{Enter}j$j={Enter}{Down*4}2+3={Enter}{Esc}process{Enter}";
constexpr int keys_before_process = 34;

TEST(CalcBlackBox, CtrlADuringASumAsksAndLowerCaseYInterrupts) {
    struct Case {
        std::string keyboard, answer;
        bool interrupted;
    };
    const Case cases[] = {
        {blackbox::keyboard_record(keys_before_process, 1), "y{Enter}", true},
        // A key other than Ctrl-A is read and dropped; the Ctrl-A after it counts.
        {blackbox::keyboard_record(keys_before_process, 'x') +
             blackbox::keyboard_record(keys_before_process, 1),
         "y{Enter}", true},
        {blackbox::keyboard_record(keys_before_process, 1), "Y{Enter}", false},
        {blackbox::keyboard_record(keys_before_process, 1), "n{Enter}", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keyboard + c.answer);
        RunResult r =
            blackbox::run_script(std::string(long_sum) + c.answer,
                                 RunOptions().with_args({"/M"}).with_keyboard(c.keyboard));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(r.screen_contains(" calculation interrupted"), c.interrupted) << r.summary();
        EXPECT_EQ(r.screen_row(4) == "     j = ■", c.interrupted) << r.summary();
        EXPECT_FALSE(r.screen_contains("x")) << r.summary();
        // The equation after the sum is evaluated either way.
        EXPECT_TRUE(r.screen_contains("2 + 3 = 5")) << r.summary();
    }
}

// F9 typed in free space below the sum, in manual mode; Ctrl-A waits once the
// movie has delivered the 17 keys up to F9. The message attached to the
// stopped sum covers the cell where F9 was typed, so the next equation is
// typed two rows lower. The sum is saved without a result, the equation after
// it is saved, and the new equation leaves the window waiting for F9.
TEST(CalcBlackBox, F9InManualModeInterruptedThenSaved) {
    struct Case {
        const char *answer;
        bool interrupted;
    };
    const Case cases[] = {{"y", true}, {"n", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        Sandbox box;
        box.movie_script(std::string("j:1;100000{Enter}j$j={Enter}{F9}") + c.answer +
                         "{Enter}{Down*2}x:3{Enter}{F6}{Enter}");
        RunResult r = box.run(RunOptions()
                                  .with_args({"/M", "W.QDL"})
                                  .with_keyboard(blackbox::keyboard_record(17, 1)));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(r.screen_contains(" calculation interrupted"), c.interrupted) << r.summary();
        EXPECT_TRUE(r.screen_contains("x := 3")) << r.summary();
        EXPECT_EQ(indicator(r), "calc F9") << r.summary();
        std::string saved = box.read("W.QDL");
        EXPECT_EQ(saved.find("j$j=\x11") != std::string::npos, c.interrupted) << saved;
        EXPECT_NE(saved.find("\nx:3\x11"), std::string::npos) << saved;
    }
}

TEST(CalcBlackBox, CtrlAInAutomaticModeStopsTheSumJustTyped) {
    // 15 keys up to the '=' that starts the calculation.
    RunResult r =
        blackbox::run_script("j:1;100000{Enter}j$j=y{Enter}",
                             RunOptions().with_keyboard(blackbox::keyboard_record(15, 1)));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_TRUE(r.screen_contains(" calculation interrupted")) << r.summary();
    EXPECT_EQ(indicator(r), " auto  ");
}

TEST(CalcBlackBox, FormatDialogAndLocalFormats) {
    const ScreenCase cases[] = {
        {"{Esc}format{Enter}{Backspace*40}rx=h cx=10 im=j exp=3 z=15 pre=4{Enter}255={Enter}", 1,
         "255 = ffh"},
        // A refused answer leaves the settings as they were.
        {"{Esc}f{Enter}{Backspace*40}rx=x{Enter}{Enter}255.5={Enter}", 1, "255.5 = 255.5"},
        {"255={Enter}{Ctrl-Home}{Right*6}f{Backspace*40}rx=o cx=10 exp=3 pre=3{Enter}", 1,
         "255 = 377o ■"},
        {"255={Enter}{Ctrl-Home}{Right*6}f{Backspace*40}rx=o cx=10 exp=3 pre=3{Enter}", 0,
         nullptr}, // status line, checked below
        {"255={Enter}{Ctrl-Home}{Right*6}f{Backspace*40}rx=o cx=10 exp=3 pre=3{Enter}d", 1,
         "255 = 255 ■"},
    };
    for (const ScreenCase &c : cases) {
        SCOPED_TRACE(c.script);
        RunResult r = blackbox::run_script(c.script);
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        if (c.text)
            EXPECT_EQ(r.screen_row(c.row), c.text) << r.summary();
        else
            EXPECT_EQ(r.cells(0, 20, 17), "locally formatted") << r.summary();
    }
    RunResult d = blackbox::run_script(std::string(cases[4].script));
    EXPECT_EQ(d.cells(0, 20, 20), "using default format") << d.summary();
}

} // namespace
