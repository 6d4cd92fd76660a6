// Nothing typed vanishes without a sign: a key the equation editor cannot
// use is refused with a click and a message, Enter leaves the cursor below an
// equation's messages rather than on them, and after every key the screen and
// the saved worksheet are what a full redraw (Ctrl-R) gives.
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

// The message field of the status line, trailing blanks dropped.
std::string message(const RunResult &r) {
    std::string m = r.cells(0, 20, 40);
    return m.substr(0, m.find_last_not_of(' ') + 1);
}

// The worksheet the keys leave, saved with F6.
std::string saved_after(const std::string &keys) {
    Sandbox box;
    box.movie_script(keys + "{F6}out{Enter}");
    RunResult r = box.run();
    EXPECT_TRUE(r.ended_cleanly()) << r.summary();
    return box.read("OUT.QDL");
}

TEST(NothingTypedVanishes, KeysShowWhatAFullRedrawShowsAndRefusalsSaySo) {
    struct Case {
        const char *what;
        const char *keys;
        int row; // a screen row that must read `text`
        const char *text;
        const char *refusal; // the message the keys leave ("" none)
    } cases[] = {
        // Enter after an equation whose message grows it goes below the
        // message: the next line is an equation of its own.
        {"the next line after an undefined name", "u:kg{Enter}v:0,5;30{Enter}", 6, "v := 0,5 ..30",
         ""},
        {"the same key again after an undefined name", "u:kg{Enter}u{Enter}", 6, "u", ""},
        {"the message stays after the next line", "u:kg{Enter}u{Enter}", 3, " undefined", ""},
        // A key on the message itself changes nothing, the message included.
        {"a name typed on the message", "u:kg{Enter}{Up*3}v", 3, " undefined", "cursor on message"},
        {"Enter after a key on the message", "u:kg{Enter}{Up*3}v{Enter}", 3, " undefined", ""},
        {"a key on the blank row below the message", "u:kg{Enter}{Up*2}5", 3, " undefined",
         "cursor on message"},
        {"a key between two terms", "1+2{Left*3}q", 1, "1 + 2", "no term at cursor"},
        {"a character no equation uses", "x:3%", 1, "x := 3", "key not used in equations"},
        {"a character no equation uses, in free space", "{Down}%", 2, "",
         "key not used in equations"},
        {"Tab on an equation", "x:3{Tab}", 1, "x := 3", "key not used in equations"},
        {"= on a definition", "x:3=", 1, "x := 3", "already a definition"},
        {"= on an evaluation", "x:3{Enter}x==", 3, "x = 3 ■", "already evaluated"},
        {") with no ( before it", "x:3)", 1, "x := 3", "no ( to close"},
        {") in free space", "{Down})", 2, "", "no ( to close"},
        {") that closes a (", "x:(3)", 1, "x := (3)", ""},
        // F9 with nothing to calculate keeps the message it does not recompute.
        {"F9 on a failed equation with nothing pending", "u:kg{Enter}{Up*5}{F9}{Down*5}", 3,
         " undefined", ""},
        {"Ctrl-Y on a failed equation", "u:kg{Enter}{Up*5}{Ctrl-Y}{Down*5}", 3, " undefined", ""},
        {"a key refused on a failed equation", "u:kg{Enter}{Up*5}%{Down*5}", 3, " undefined", ""},
        {"a space on an equation is quiet", "x:3 ", 1, "x := 3", ""},
        {"an undefined name once it is left", "a+b{Enter}", 3, " undefined", ""},
        {"= as the first key of an equation", "={Enter}", 3, " missing operand", ""},
        {"an edit above a failed equation while it is typed",
         "x:1{Enter}y:x+q{Enter}{Ctrl-Home}{Right*5}2", 5, " undefined", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunResult typed = blackbox::run_script(c.keys);
        RunResult redrawn = blackbox::run_script(std::string(c.keys) + "{Ctrl-R}");
        ASSERT_TRUE(typed.ended_cleanly()) << typed.summary();
        ASSERT_TRUE(redrawn.ended_cleanly()) << redrawn.summary();
        EXPECT_EQ(typed.screen_row(c.row), c.text) << typed.summary();
        EXPECT_EQ(message(typed), c.refusal) << typed.summary();
        EXPECT_EQ(rows_below_status(typed), rows_below_status(redrawn))
            << typed.summary() << redrawn.summary();
        ASSERT_FALSE(typed.image.empty());
        EXPECT_TRUE(pixels_below_status(typed) == pixels_below_status(redrawn))
            << "the pixels differ";
        // The cursor stands where it stood: the position field agrees.
        EXPECT_EQ(typed.cells(0, 60, 10), redrawn.cells(0, 60, 10));
        EXPECT_EQ(saved_after(c.keys), saved_after(std::string(c.keys) + "{Ctrl-R}"));
    }
}

// The worksheet of the user's path holds both equations, each with the box it
// is drawn in: the message keeps its rows, and the second line typed is there.
TEST(NothingTypedVanishes, TheSavedWorksheetHoldsWhatWasTyped) {
    EXPECT_EQ(saved_after("u:kg{Enter}u{Enter}"),
              ".EQN 0 0 4 13 \nu:kg\x11\n.EQN 5 0 4 13 \nu\x11\n");
}

} // namespace
