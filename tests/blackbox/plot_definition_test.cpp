// A plot typed or stored as the right side of a definition ("x:t@t", where
// ':' binds looser than '@'). Such an equation is refused with a message on
// the plot: the frame and its labels stay on the screen, the name stays
// undefined, the worksheet saves back as it was typed or loaded, and the
// program goes on. Plots that are not defined keep their traces.
#include <gtest/gtest.h>

#include "tests/blackbox/harness.h"

using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;

namespace {

constexpr int GREEN = 2;
const char REFUSED[] = " a plot cannot be defined";

int trace_pixels(const RunResult &r) {
    if (r.image.empty()) return -1;
    return r.image.count(GREEN, 8, 0, r.image.height - 1, r.image.width - 1);
}

// t := 0 .. 9, then x:t@t below it with all four limits typed (top 1,
// bottom 0, horizontal 0 .. 9); the last keys leave the equation downwards.
const char TYPED[] = "t:0;9{Down*2}x:t@t{Left*7}0{Right*14}9{Up*5}{Left*16}1{Down*4}0{Down*4}";

TEST(PlotDefinition, TypedDefinitionOfAPlotIsRefusedWithAMessage) {
    Sandbox box;
    // After leaving the plot: save, then ask for x below everything.
    box.movie_script(std::string(TYPED) + "{F6}X.QDL{Enter}{Down*2}x={Down*3}");
    RunResult r = box.run();
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_TRUE(r.screen_contains(REFUSED)) << r.summary();
    EXPECT_TRUE(r.screen_contains("0      t      9")) << "the labels stay\n" << r.summary();
    // Nothing was defined: x below the plot has no value.
    EXPECT_EQ(r.screen_row(13), "              x = \u25A0") << r.summary();
    EXPECT_EQ(r.screen_row(15), "               undefined") << r.summary();
    EXPECT_EQ(trace_pixels(r), 0) << "a refused plot is not sampled";
    EXPECT_EQ(box.read("X.QDL"),
              ".EQN 0 0 1 10 \nt:0;9\x11\n.EQN 2 9 9 28 \nx:1&0&t{0,0,5,15,l}@9&0&t\x11\n");
}

TEST(PlotDefinition, StoredDefinitionOfAPlotLoadsAndSavesBack) {
    const std::string sheet = ".EQN 0 0 1 6 \nt:0;10\x11\n"
                              ".EQN 2 0 1 30 \nx:10&0&t{0,0,0,0,l}@10&0&t\x11\n";
    for (const char *define : {":", "~"}) { // plain and global definition
        SCOPED_TRACE(define[0] == ':' ? "plain" : "global");
        Sandbox box;
        std::string text = sheet;
        // The global one over a global range, which the global pass knows.
        text.replace(text.find("x:"), 2, std::string("x") + define);
        text.replace(text.find("t:"), 2, std::string("t") + define);
        box.write("P.QDL", text);
        box.movie_script("{F6}{Enter}y{Enter}");
        RunResult r = box.run(RunOptions().with_args({"P.QDL"}));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_TRUE(r.screen_contains(REFUSED)) << r.summary();
        EXPECT_EQ(trace_pixels(r), 0);
        std::string saved = box.read("P.QDL");
        EXPECT_NE(saved.find(std::string("x") + define + "10&0&t{0,0,5,15,l}@10&0&t\x11\n"),
                  std::string::npos)
            << saved;
    }
}

TEST(PlotDefinition, ElementDefinitionOfAPlotIsRefusedToo) {
    Sandbox box;
    box.write("P.QDL", ".EQN 0 0 1 6 \nt:0;10\x11\n"
                       ".EQN 2 0 1 30 \ny[t:10&0&t{0,0,0,0,l}@10&0&t\x11\n");
    box.movie_script("{Down*12}");
    RunResult r = box.run(RunOptions().with_args({"P.QDL"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_TRUE(r.screen_contains(REFUSED)) << r.summary();
}

TEST(PlotDefinition, PlotOfTheSameTreeWithoutTheNameKeepsItsTrace) {
    Sandbox box;
    box.write("P.QDL", ".EQN 0 0 1 6 \nt:0;10\x11\n"
                       ".EQN 2 0 1 30 \n10&0&t{0,0,0,0,l}@10&0&t\x11\n");
    box.movie_script("{Down*12}");
    RunResult r = box.run(RunOptions().with_args({"P.QDL"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_FALSE(r.screen_contains(REFUSED)) << r.summary();
    EXPECT_GT(trace_pixels(r), 30);
}

} // namespace
