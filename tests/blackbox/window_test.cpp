// One window from the outside: the first key after a worksheet is opened
// goes to the region under the cursor however the worksheet was opened, and
// what is drawn while a region grows past the window's bottom edge is what
// a full redraw shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/blackbox/harness.h"

using blackbox::pixels_below_status;
using blackbox::rows_below_status;
using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;

namespace {

TEST(OpenedWorksheet, FirstKeyGoesToTheRegionUnderTheCursorHoweverItWasOpened) {
    struct Case {
        const char *what, *file, *key, *saved;
    } cases[] = {
        {"a text region", ".TXT 0 0 1 5 \n1,5\nhello\n", "a", ".TXT 0 0 1 8 \n1,8\nahello\n"},
        {"an equation", ".EQN 0 0 1 5 \nx:3\x11\n", "5", ".EQN 0 0 1 7 \nx5:3\x11\n"},
    };
    for (const Case &c : cases) {
        for (bool command_line : {true, false}) {
            SCOPED_TRACE(std::string(c.what) +
                         (command_line ? ", named on the command line" : ", loaded with F5"));
            Sandbox box;
            box.write("W.QDL", c.file);
            std::string open = command_line ? "" : "{F5}W{Enter}";
            box.movie_script(open + c.key + "{Down*3}{F6}{Enter}y{Enter}");
            RunResult r = box.run(RunOptions().with_args(
                command_line ? std::vector<std::string>{"W"} : std::vector<std::string>{}));
            ASSERT_TRUE(r.ended_cleanly()) << r.summary();
            EXPECT_EQ(box.read("W.QDL"), c.saved) << r.summary();
        }
    }
}

// Typing a fraction on the last row of a window grows the equation past the
// window's bottom edge; the window scrolls, and every character typed after
// that must be drawn just as a full redraw (Ctrl-R) draws it. The same for a
// plot whose limits are typed after the window moved sideways under it. In
// manual mode a full redraw calculates nothing, so both show the same
// equations.
TEST(GrowthPastTheBottom, IncrementalDrawingMatchesAFullRedraw) {
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string keys;
        int last_row;          // a screen row the growth must reach
        const char *last_text; // what that row shows
    } cases[] = {
        {"EGA", {}, "{Down*23}1/2", 24, "2"},
        {"a tower of fractions", {}, "{Down*23}1/2/3/4/5/6", 24, "6"},
        {"Hercules", {"/H"}, "{Down*22}1/2", 23, "2"},
        {"the upper window of a split", {}, "{Down*10}{F7}{F8}1/2", 10, "2"},
        {"the lower window of a split", {}, "{Down*10}{F7}{Down*12}1/2", 24, "2"},
        {"plot limits after a sideways scroll",
         {"/M"},
         "{Right*70}x:0;3{Down*2}{Left*5}x@x{Left*7}0{Right*14}3{Up*5}{Left*16}3{Down*4}0",
         8,
         "                                                                 0      x      3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunResult typed = blackbox::run_script(c.keys, RunOptions().with_args(c.args));
        RunResult redrawn =
            blackbox::run_script(c.keys + "{Ctrl-R}", RunOptions().with_args(c.args));
        ASSERT_TRUE(typed.ended_cleanly()) << typed.summary();
        ASSERT_TRUE(redrawn.ended_cleanly()) << redrawn.summary();
        EXPECT_EQ(rows_below_status(typed), rows_below_status(redrawn))
            << typed.summary() << redrawn.summary();
        EXPECT_EQ(typed.screen_row(c.last_row), c.last_text) << typed.summary();
        ASSERT_FALSE(typed.image.empty());
        EXPECT_TRUE(pixels_below_status(typed) == pixels_below_status(redrawn))
            << "the pixels differ";
    }
}

} // namespace

// Typing draws only what changed: erased items must not take pixels from items
// that stay, and new items must not cover what a full redraw draws over them.
// Each sheet, typed key by key in manual mode, shows the same pixels as after
// a full redraw (Ctrl-R).
TEST(IncrementalDrawing, TypedEquationsShowWhatAFullRedrawShows) {
    struct Case {
        const char *what;
        std::string keys;
    } cases[] = {
        {"a fraction in brackets", "(1/2)"},
        {"brackets around a sum", "(a+b)"},
        {"a fraction inside brackets inside brackets", "((1/2)/3)"},
        {"a radical", "\\x+1"},
        {"a radical over a fraction", "\\1/2"},
        {"an exponent in brackets", "(x^2)"},
        {"a sum with an exponent", "i$i^2"},
        {"a sum in brackets over a fraction bar", "(i$i)/2"},
        {"a fraction under an exponent", "x^(1/2)"},
        {"a character deleted inside brackets", "(1/23){Left*2}{Backspace}"},
        {"a fraction deleted", "(1/2){Backspace*3}"},
        {"a numerator deleted", "(12/3){Left*4}{Del}"},
    };
    for (const Case &c : cases)
        for (const char *screen : {"/e", "/C", "/H"}) { // EGA, CGA, Hercules
            SCOPED_TRACE(std::string(c.what) + " " + screen);
            std::vector<std::string> args = {screen, "/M"};
            std::string keys = "{Down*3}{Right*5}" + c.keys;
            RunResult typed = blackbox::run_script(keys, RunOptions().with_args(args));
            RunResult redrawn =
                blackbox::run_script(keys + "{Ctrl-R}", RunOptions().with_args(args));
            ASSERT_TRUE(typed.ended_cleanly()) << typed.summary();
            ASSERT_TRUE(redrawn.ended_cleanly()) << redrawn.summary();
            EXPECT_EQ(rows_below_status(typed), rows_below_status(redrawn))
                << typed.summary() << redrawn.summary();
            std::vector<uint32_t> a = pixels_below_status(typed), b = pixels_below_status(redrawn);
            ASSERT_FALSE(a.empty());
            ASSERT_EQ(a.size(), b.size());
            int differ = 0, first = -1;
            for (size_t i = 0; i < a.size(); i++)
                if (a[i] != b[i] && differ++ == 0) first = int(i);
            EXPECT_EQ(differ, 0) << "first at x=" << first % typed.image.width
                                 << " y=" << first / typed.image.width
                                 << " (below the status line)";
        }
}
