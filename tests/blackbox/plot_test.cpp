// Plots from the outside: a movie types a range variable and a plot below it,
// fills in the axis limits, and the screen text and screenshot show the
// labels, the frame, the traces in their colours and the grid lines. Below
// the status line (pixel rows 8 on) nothing but a plot uses the trace and
// grid colours, so counting them over the worksheet area is enough.
#include <gtest/gtest.h>

#include "tests/blackbox/harness.h"

using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;

namespace {

constexpr int GREEN = 2, RED = 4, GREY = 8, WHITE = 15;

int pixels(const RunResult &r, int colour) {
    if (r.image.empty()) return -1;
    return r.image.count(colour, 8, 0, r.image.height - 1, r.image.width - 1);
}

// x := 0 .. 10, then "x@x" below it with the limits 10 and 0 on both axes
// typed into the placeholders; the cursor ends below the plot.
const char LINE_PLOT[] = "x:0;10{Down*2}x@x{Left*7}0{Right*14}10{Up*5}{Left*16}10{Down*4}0";
// sin and cos over 0 .. 6.3 between the limits 1 and -1; the cursor stays
// below the bottom limit, from where {Up*6}{Right*8} reaches the graph area.
const char TWO_TRACES[] = "x:0,0.2;6.3{Down*2}{Left*20}sin(x),cos(x)@x{Left*7}0{Right*14}6.3"
                          "{Up*5}{Left*16}1{Down*4}-1{Down*4}";

TEST(PlotScreen, TypedPlotShowsItsLabelsAndItsTrace) {
    RunResult r = blackbox::run_script(std::string(LINE_PLOT) + "{Down*3}");
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.screen_row(3), "          10");
    EXPECT_EQ(r.screen_row(5), "          x");
    EXPECT_EQ(r.screen_row(7), "           0");
    EXPECT_EQ(r.screen_row(8), "             0     x      10");
    EXPECT_GT(pixels(r, WHITE), 0) << "the frame";
    EXPECT_GT(pixels(r, GREEN), 30) << "the line of trace 1";
    EXPECT_EQ(pixels(r, GREY), 0) << "no grid asked for";
    EXPECT_EQ(pixels(r, RED), 0) << "only one trace";
}

TEST(PlotScreen, ManualModeShowsTheFrameUntilCalculated) {
    Sandbox box;
    box.movie_script(std::string(LINE_PLOT) + "{Down*3}");
    RunResult before = box.run(RunOptions().with_args({"/M"}));
    ASSERT_TRUE(before.ended_cleanly()) << before.summary();
    EXPECT_TRUE(before.screen_contains("x      10")) << before.summary();
    EXPECT_GT(pixels(before, WHITE), 0);
    EXPECT_EQ(pixels(before, GREEN), 0) << "not calculated: no trace";

    box.movie_script(std::string(LINE_PLOT) + "{Down*3}{F9}");
    RunResult after = box.run(RunOptions().with_args({"/M"}));
    ASSERT_TRUE(after.ended_cleanly()) << after.summary();
    EXPECT_GT(pixels(after, GREEN), 30) << "calculated: the trace is drawn";
}

TEST(PlotScreen, SettingsPromptChangesGridSizeAndMarks) {
    RunResult plain = blackbox::run_script(TWO_TRACES);
    ASSERT_TRUE(plain.ended_cleanly()) << plain.summary();
    EXPECT_EQ(plain.screen_row(8), "              0     x     6.3");
    int red_lines = pixels(plain, RED);
    EXPECT_GT(pixels(plain, GREEN), 30);
    EXPECT_GT(red_lines, 30);
    EXPECT_EQ(pixels(plain, GREY), 0);

    RunResult r = blackbox::run_script(std::string(TWO_TRACES) +
                                       "{Up*6}{Right*8}f{Backspace*40}"
                                       "Grid = 4,2 Size = 8,30 Type = lx{Enter}{Down*10}");
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    // Eight rows of graph: the bottom limit moves down three rows, and the
    // horizontal labels spread over thirty columns.
    EXPECT_EQ(r.screen_row(10), "           -1");
    EXPECT_EQ(r.screen_row(11), "              0            x             6.3");
    EXPECT_GT(pixels(r, GREY), 100) << "three horizontal and one vertical grid line";
    EXPECT_GT(pixels(r, GREEN), 30);
    EXPECT_GT(pixels(r, RED), red_lines) << "crosses of trace 2 instead of its line";
}

TEST(PlotScreen, RefusedSettingsAreOfferedAgainUnchanged) {
    // 200 rows is refused; the movie ends while the old line is offered again.
    RunResult r =
        blackbox::run_script(std::string(TWO_TRACES) + "{Up*6}{Right*8}f{Backspace*40}"
                                                       "Grid = 1,1 Size = 200,15 Type = l{Enter}");
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.cells(0, 20, 31), "Grid = 1,1 Size = 5,15 Type = l") << r.summary();
}

TEST(PlotScreen, StoredPlotLoadsWithItsSettings) {
    Sandbox box;
    box.write("P.QDL", ".EQN 0 0 1 10 \nx:0;10\x11\n"
                       ".EQN 2 0 9 32 \n10&0&x{4,2,8,30,d}@10&0&x\x11\n");
    box.movie_script("{Down*14}");
    RunResult r = box.run(RunOptions().with_args({"P"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.screen_row(3), "10");
    EXPECT_EQ(r.screen_row(10), " 0");
    EXPECT_EQ(r.screen_row(11), "   0             x             10");
    EXPECT_GT(pixels(r, GREY), 100);
    int dots = pixels(r, GREEN);
    EXPECT_GE(dots, 11) << "one dot per value of x";
    EXPECT_LT(dots, 30) << "dots, not lines";
}

// A typed plot is saved, loaded and saved again, twice: every save writes the
// same bytes, whatever its labels hold. A label that binds no tighter than
// the axis pair (a range, another plot, a definition) is kept in
// parentheses, which the stored form needs to read it back in its place.
TEST(PlotScreen, SaveLoadSaveKeepsTheBytesOfATypedPlot) {
    struct Case {
        const char *typed, *body; // what is typed at the top left, the body saved
    } cases[] = {
        {"a;b@i", "&&(a;b){0,0,5,15,l}@&&i"},
        {"x@x", "&&x{0,0,5,15,l}@&&x"},
        {"u@v@w", "&&(&&u{0,0,5,15,l}@&&v){0,0,10,15,l}@&&w"},
        {"sin(t),cos(t)@t", "&&sin(t),cos(t){0,0,5,15,l}@&&t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        Sandbox box;
        // Leaving the plot calculates it, so the first save already holds
        // the messages its undefined names get, as the later ones do.
        box.movie_script(std::string(c.typed) +
                         "{Down*20}{F6}K1{Enter}{F5}K1{Enter}{F6}{Backspace*40}K2{Enter}"
                         "{F5}K2{Enter}{F6}{Backspace*40}K3{Enter}");
        RunResult r = box.run();
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        std::string k1 = box.read("K1.QDL"), k2 = box.read("K2.QDL"), k3 = box.read("K3.QDL");
        ASSERT_NE(k1, "") << r.summary();
        EXPECT_NE(k1.find("\n" + std::string(c.body) + "\x11\n"), std::string::npos) << k1;
        EXPECT_EQ(k2, k1);
        EXPECT_EQ(k3, k1);
    }
}

// A plot keeps its samples in one block of the memory manager: 10,000
// samples of sin(t) are more than it holds, and the plot shows the 4,095 it
// kept (the curve up to t = 2.58) with a message under it that it is
// incomplete; 631 samples are all kept and nothing is said.
TEST(PlotScreen, APlotThatCannotKeepEverySampleSaysSo) {
    struct Case {
        const char *step;
        bool incomplete;
    } cases[] = {{"0.00063", true}, {"0.01", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        RunResult r = blackbox::run_script(std::string("t:0,") + c.step +
                                           ";6.3{Down*2}{Left*20}sin(t)@t{Left*7}0{Right*14}6.3"
                                           "{Up*5}{Left*16}1{Down*4}-1{Down*4}");
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(r.screen_row(8), "       0     t     6.3") << r.summary();
        EXPECT_EQ(r.screen_row(10), c.incomplete ? " too many samples: plot incomplete" : "")
            << r.summary();
        EXPECT_EQ(r.screen_contains("Memory Allocation Error"), false) << r.summary();
        // The trace is drawn whole or up to where the kept samples end: the
        // last green column of the graph area (x pixels 8*7+4 .. 8*22-1).
        int last = -1;
        for (int x = 60; x < 176; x++)
            if (r.image.count(GREEN, 8, x, 8 * 8 - 1, x) > 0) last = x;
        if (c.incomplete) {
            EXPECT_GT(last, 90);
            EXPECT_LT(last, 125) << "the curve stops at t = 2.58 of 6.3";
        } else {
            EXPECT_GT(last, 165) << "the curve runs to t = 6.3";
        }
    }
}

// A range typed into a limit stays that limit, in parentheses, and the plot
// keeps its structure: typing rebuilds only the label, not the whole plot
// (which would hang the plot's own pairs inside the range). A limit that
// binds tightly, such as -1, gets no parentheses.
TEST(PlotScreen, ARangeTypedAsALimitStaysInItsPlace) {
    const std::string to_right_end = "x@x{Left*7}0{Right*14}";
    struct Case {
        std::string keys, body, row1, row6;
    } cases[] = {
        {to_right_end + "10{Up*5}{Left*16}a;b", "(a;b)&&x{0,0,5,15,l}@10&0&x", "(a ..b)",
         "        0     x      10"},
        {to_right_end + "10{Up*5}{Left*16}10{Down*4}-1", "10&-1&x{0,0,5,15,l}@10&0&x", "10",
         "   0     x      10"},
        {to_right_end + "i;j", "&&x{0,0,5,15,l}@(i;j)&0&x", "\xE2\x96\xA0", "  0   x   (i ..j)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        Sandbox box;
        box.movie_script(c.keys + "{Down*10}{F6}E{Enter}");
        RunResult r = box.run();
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(r.screen_row(1), c.row1) << r.summary();
        EXPECT_EQ(r.screen_row(6), c.row6) << r.summary();
        std::string saved = box.read("E.QDL");
        EXPECT_NE(saved.find("\n" + c.body + "\x11\n"), std::string::npos) << saved;
    }
}

} // namespace
