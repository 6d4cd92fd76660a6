// Text regions from the outside, where the user's path reaches the file:
// error lines among a stored body's lines, a typed line that begins like an
// error line, and a one-line region typed up to its widest.
#include <gtest/gtest.h>

#include <string>

#include "tests/blackbox/harness.h"

using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;

namespace {

TEST(TextStorage, ErrorLineInsideATextBodyLosesNoLine) {
    Sandbox box;
    box.write("T.QDL", ".TXT 0 0 2 12 \n2,12\n.ERROR: note\nabc\ndef\n.EQN 3 0 1 6 \nx:1\x11\n");
    box.movie_script("{Down*6}{F6}{Backspace*5}S.QDL{Enter}");
    RunResult r = box.run(RunOptions().with_args({"T.QDL"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.screen_row(1), " abc") << r.summary();
    EXPECT_EQ(r.screen_row(2), " def") << r.summary();
    EXPECT_EQ(r.screen_row(4), "x := 1") << r.summary();
    EXPECT_EQ(box.read("S.QDL"), ".TXT 0 0 2 12 \n2,12\nabc\ndef\n.EQN 3 0 1 6 \nx:1\x11\n");
}

TEST(TextStorage, TypedLineLikeAnErrorLineSurvivesSaveAndLoad) {
    Sandbox box;
    box.movie_script("\".ERROR: typed{Down*3}x:2{Enter}{F6}A.QDL{Enter}");
    RunResult first = box.run();
    ASSERT_TRUE(first.ended_cleanly()) << first.summary();
    std::string saved = box.read("A.QDL");
    EXPECT_NE(saved.find("\n\x11.ERROR: typed\n"), std::string::npos) << saved;
    // Loaded again, it is the same text and the equation below it is whole.
    box.movie_script("{Down*6}{F6}{Backspace*5}B.QDL{Enter}");
    RunResult second = box.run(RunOptions().with_args({"A.QDL"}));
    ASSERT_TRUE(second.ended_cleanly()) << second.summary();
    EXPECT_EQ(second.screen_row(1), " .ERROR: typed") << second.summary();
    EXPECT_TRUE(second.screen_contains("x := 2")) << second.summary();
    EXPECT_EQ(box.read("B.QDL"), saved);
}

TEST(TextStorage, KeysPastTheWidestOneLineRegionAreRefusedOnScreen) {
    Sandbox box;
    box.movie_script("\"{a*999}bc");
    RunResult r = box.run();
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.cells(0, 20, 16), "text region full") << r.summary();
    box.movie_script("\"{a*999}bc{F6}W.QDL{Enter}");
    r = box.run();
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    // The 999 characters that fit are kept, and nothing else.
    EXPECT_EQ(box.read("W.QDL"), ".TXT 0 0 1 1001 \n1,1001\n" + std::string(999, 'a') + "\n");
}

} // namespace
