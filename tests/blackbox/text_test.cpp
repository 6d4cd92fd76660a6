// Text regions from the outside: prose typed by a movie, wrapped, marked, cut
// and pasted, given a width, saved to a worksheet file and loaded back.
#include <gtest/gtest.h>

#include <string>

#include "tests/blackbox/harness.h"

namespace {

using blackbox::RunResult;
using blackbox::Sandbox;

// Screen row 1 is page row 0 of the window.
TEST(TextRegions, TypedTextShowsBetweenQuotesOnlyWhileTheCursorIsInside) {
    RunResult r = blackbox::run_script("\"hello world");
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.screen_row(1), "\"hello world\"") << r.summary();
    r = blackbox::run_script("\"hello world{Down}");
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.screen_row(1), " hello world") << r.summary();
}

TEST(TextRegions, EnterFixesTheWidthAndTheRestWraps) {
    // "notes" makes the region five wide; the words after Enter wrap at it.
    RunResult r = blackbox::run_script("\"notes{Enter}one two three{Down*4}");
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.screen_row(1), " notes");
    EXPECT_EQ(r.screen_row(2), " one");
    EXPECT_EQ(r.screen_row(3), " two");
    EXPECT_EQ(r.screen_row(4), " three");
}

TEST(TextRegions, WidthCommandRewrapsAndTheWorksheetStoresIt) {
    Sandbox box;
    box.movie_script("\"alpha beta gamma delta{Esc}width{Enter}11{Enter}"
                     "{F6}t{Enter}");
    RunResult r = box.run();
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.screen_row(1), "\"alpha beta") << r.summary();
    EXPECT_EQ(r.screen_row(2), " gamma delta\"") << r.summary();
    EXPECT_EQ(box.read("T.QDL"), ".TXT 0 0 2 13 \n2,13\nalpha beta\ngamma delta\n");
    // Loaded again, the region looks the same.
    box.movie_script("{Down*5}");
    r = box.run(blackbox::RunOptions().with_args({"T.QDL"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.screen_row(1), " alpha beta") << r.summary();
    EXPECT_EQ(r.screen_row(2), " gamma delta") << r.summary();
}

TEST(TextRegions, CutTextIsPastedIntoAnotherRegion) {
    // Mark "two" in the first region, cut it, paste it after "x" in a second.
    RunResult r = blackbox::run_script(
        "\"one two{Ctrl-X}{Left*2}{Ctrl-X}{Ctrl-F3}{Down*3}\"x{Ctrl-F4}{Down}");
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.screen_row(1), " one") << r.summary();
    EXPECT_EQ(r.screen_row(4), "     xtwo") << r.summary();
}

} // namespace
