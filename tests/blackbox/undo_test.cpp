// Undo and redo from the outside: random sessions saved after every step,
// then undone to the start and redone to the end, each state saved again and
// compared byte for byte; the keys' messages; and the memory figure, which
// the history does not touch.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/blackbox/harness.h"

using blackbox::RunResult;
using blackbox::Sandbox;

namespace {

const std::string UNDO = "{Alt-Backspace}", REDO = "{Shift-Alt-Backspace}";
constexpr int UNDO_STEPS = 200; // the steps a window's history holds

// The message field of window 0's status line.
std::string message_field(const RunResult &r, int n) {
    return r.cells(0, 20, n);
}

// Saves under a fresh name (an empty worksheet writes no file).
std::string save_as(const std::string &name) {
    return "{F6}{End}{Backspace*15}" + name + "{Enter}";
}
// The same after a full redraw: every region on the screen calculated and
// laid out, so the sizes in the headers are those of the settled worksheet.
std::string settled_save_as(const std::string &name) {
    return "{Ctrl-R}" + save_as(name);
}
std::string numbered(char prefix, int i) {
    char name[16];
    snprintf(name, sizeof name, "%c%03d", prefix, i);
    return name;
}

// Back to the top-left cell, which no step puts a region on, so the region a
// step typed into has been left (and has settled) before the save.
const std::string HOME = "{PgUp*8}{Left*80}";

// One step of a random session: the cursor goes to a cell of the screen's
// upper part, then one change is made there (no key of it leaves the region
// it typed into, so it is one step of the history).
std::string random_step(std::mt19937 &rng) {
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    static const char *snippets[] = {
        "a:3",   "b:a*2",     "a+b=",     "c:b^2-a",       "c=",         "f(x):x^2+1",
        "f(a)=", "(a+1)/b=",  "i:1;4",    "$i{Right}i^2=", "3*",         "+2",
        "x",     "1",         "\"a note", "\"two words!",  "{Alt-A}:1",  "q=",
        "'",     "u:2*m/s^2", "u*a=",     "{Backspace}",   "{Del}{Del}", "=",
        "-",     "5",
    };
    std::string keys = HOME + "{Down*" + std::to_string(2 + pick(16)) + "}";
    int col = pick(40);
    if (col) keys += "{Right*" + std::to_string(col) + "}";
    switch (pick(10)) {
    case 0: keys += "{F3}"; break;       // cut (or drop the cut in free space)
    case 1: keys += "{F4}"; break;       // paste
    case 2: keys += "{F10}"; break;      // insert a line
    case 3: keys += "{Ctrl-F10}"; break; // delete a line
    case 4: keys += "{Ctrl-S}"; break;   // separate
    default:
        keys += snippets[pick(int(sizeof snippets / sizeof snippets[0]))];
        if (pick(2)) keys += snippets[pick(int(sizeof snippets / sizeof snippets[0]))];
        break;
    }
    return keys + HOME;
}

// The worksheets a list of saves left, in order ("" where an empty worksheet
// wrote none).
std::vector<std::string> saved(const Sandbox &box, char prefix, int count) {
    std::vector<std::string> files;
    for (int i = 0; i < count; i++)
        files.push_back(box.read(numbered(prefix, i) + ".QDL"));
    return files;
}

// Consecutive equal states as one: a step may change a worksheet back into
// what it was (a key typed and rubbed out again in one run).
std::vector<std::string> distinct(const std::vector<std::string> &states) {
    std::vector<std::string> out;
    for (const std::string &s : states)
        if (out.empty() || out.back() != s) out.push_back(s);
    return out;
}

// Random sessions, saved after every step. What undo gives back is what a
// load of the file saved before the step gives: the same records, laid out
// and calculated afresh (a size in a header follows from the body and its
// messages, which a save taken in the middle of a calculation may not show
// yet). So each saved state is loaded and saved again in the same run, and
// the states undo and redo pass through are compared with those, byte for
// byte.
TEST(UndoBlackBox, RandomSessionsUndoToTheStartAndRedoToTheEndByteForByte) {
    const int STEPS = 40, BACK = STEPS + 3;
    for (unsigned seed = 1; seed <= 8; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::string script = settled_save_as(numbered('S', 0));
        for (int i = 1; i <= STEPS; i++)
            script += random_step(rng) + settled_save_as(numbered('S', i));
        for (int i = 0; i < BACK; i++)
            script += UNDO + settled_save_as(numbered('U', i));
        for (int i = 0; i < BACK; i++)
            script += REDO + settled_save_as(numbered('R', i));
        // Each state as a load gives it (every window was saved just before;
        // a file that an empty worksheet never wrote opens empty).
        for (int i = 0; i <= STEPS; i++)
            script += "{F5}" + numbered('S', i) + "{Enter}" + settled_save_as(numbered('L', i));
        Sandbox box;
        box.movie_script(script);
        RunResult r = box.run(blackbox::RunOptions().with_timeout(60));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();

        std::vector<std::string> forward = distinct(saved(box, 'L', STEPS + 1));
        ASSERT_GT(forward.size(), 5u) << "the session changed too little to show anything";
        // Undo walks the states back to the first, and stays there.
        std::vector<std::string> undone = saved(box, 'U', BACK);
        undone.insert(undone.begin(), forward.back());
        std::vector<std::string> back(forward.rbegin(), forward.rend());
        EXPECT_EQ(distinct(undone), back);
        EXPECT_EQ(undone.back(), forward.front());
        // Redo walks them forward again to the last.
        std::vector<std::string> redone = saved(box, 'R', BACK);
        redone.insert(redone.begin(), undone.back());
        EXPECT_EQ(distinct(redone), forward);
        EXPECT_EQ(redone.back(), forward.back());
    }
}

TEST(UndoBlackBox, KeysAndMessages) {
    struct Case {
        const char *name, *keys;
        const char *row1; // the first worksheet row afterwards
        const char *message;
    };
    const Case cases[] = {
        {"nothing to undo at the start", "{Alt-Backspace}", "", "nothing to undo"},
        {"nothing to redo before an undo", "x:3{Enter}{Shift-Alt-Backspace}", "x := 3",
         "nothing to redo"},
        {"a typed equation goes", "x:3{Enter}{Alt-Backspace}", "", ""},
        {"and comes back", "x:3{Enter}{Alt-Backspace}{Shift-Alt-Backspace}", "x := 3", ""},
        {"a second visit to a region is a step of its own",
         "x:3{Enter}{Up*2}{Right*5}4{Down*2}{Alt-Backspace}", "x := 3", ""},
        {"a cut comes back", "x:3{Enter}{Up*2}{F3}{Alt-Backspace}", "x := 3", ""},
        {"a new edit drops the redo", "x:3{Enter}{Alt-Backspace}y:1{Enter}{Shift-Alt-Backspace}",
         "y := 1", "nothing to redo"},
        {"undo past the start clicks", "x:3{Enter}{Alt-Backspace}{Alt-Backspace}", "",
         "nothing to undo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = blackbox::run_script(c.keys);
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(r.screen_row(1), c.row1) << r.summary();
        EXPECT_EQ(message_field(r, int(strlen(c.message))), c.message) << r.summary();
    }
}

TEST(UndoBlackBox, UndoMarksTheWindowChangedAndKeepsTheSavedName) {
    Sandbox box;
    box.movie_script("x:3{Enter}y:x+1{Enter}" + save_as("KEEP") + UNDO + "{F2}");
    RunResult r = box.run();
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    // Quitting asks first: the window no longer holds what the file holds.
    EXPECT_TRUE(r.screen_contains("Changes not saved. OK to discard ?")) << r.summary();
    EXPECT_EQ(r.cells(0, 3, 8), "KEEP.QDL") << r.summary();
}

TEST(UndoBlackBox, UndoOfALoadGivesBackTheWorksheetAndItsName) {
    Sandbox box;
    box.write("OTHER.QDL", ".EQN 0 0 1 6 \nz:9\x11\n");
    box.movie_script("x:3{Enter}" + save_as("FIRST") + "{F5}OTHER{Enter}" + UNDO + save_as("BACK") +
                     REDO + save_as("AGAIN"));
    RunResult r = box.run();
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(box.read("BACK.QDL"), box.read("FIRST.QDL"));
    EXPECT_EQ(box.read("AGAIN.QDL"), box.read("OTHER.QDL"));
}

TEST(UndoBlackBox, TheHistoryIsOutsideTheMemoryFigure) {
    // A worksheet put back by undo holds what the same worksheet loaded from
    // its file holds, however long the history behind it.
    Sandbox box;
    box.movie_script("x:3{Enter}y:x+1{Enter}y={Enter}\"text{Down*2}" + save_as("SHEET") +
                     "z:1{Enter}" + UNDO + REDO + UNDO + "{Esc}memory{Enter}");
    RunResult undone = box.run();
    ASSERT_TRUE(undone.ended_cleanly()) << undone.summary();
    box.movie_script("{Esc}memory{Enter}");
    RunResult plain = box.run(blackbox::RunOptions().with_args({"SHEET"}));
    ASSERT_TRUE(plain.ended_cleanly()) << plain.summary();
    EXPECT_NE(message_field(plain, 40).find('/'), std::string::npos) << plain.summary();
    EXPECT_EQ(message_field(undone, 40), message_field(plain, 40)) << undone.summary();
}

TEST(UndoBlackBox, LinesInsertedAndRegionsSeparatedMarkTheWindowChanged) {
    // Moving regions changes the worksheet: quitting must ask first, and undo
    // puts them back.
    const std::string sheet = ".EQN 0 0 1 6 \nx:3\x11\n.EQN 0 2 1 6 \ny:1\x11\n"
                              ".EQN 3 -2 1 6 \nz:2\x11\n";
    for (const char *move : {"{Down}{F10}", "{Down*2}{Ctrl-F10}", "{Ctrl-S}"}) {
        SCOPED_TRACE(move);
        Sandbox box;
        box.write("MOVED.QDL", sheet);
        box.movie_script(std::string(move) + "{F2}");
        RunResult quit = box.run(blackbox::RunOptions().with_args({"MOVED"}));
        ASSERT_TRUE(quit.ended_cleanly()) << quit.summary();
        EXPECT_TRUE(quit.screen_contains("Changes not saved. OK to discard ?")) << quit.summary();
        box.movie_script(std::string(move) + save_as("AFTER") + UNDO + save_as("BEFORE"));
        RunResult r = box.run(blackbox::RunOptions().with_args({"MOVED"}));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_NE(box.read("AFTER.QDL"), box.read("BEFORE.QDL"));
        // As the file was, laid out as a load lays it out.
        box.movie_script(save_as("LOADED"));
        ASSERT_TRUE(box.run(blackbox::RunOptions().with_args({"MOVED"})).ended_cleanly());
        EXPECT_EQ(box.read("BEFORE.QDL"), box.read("LOADED.QDL"));
    }
}

} // namespace

TEST(UndoBlackBox, AFullHistoryKeepsItsOldestStepThroughKeysThatChangeNothing) {
    // As many steps as the history holds, each a new equation; then keys that
    // open a step and change nothing: F9 in an equation, and a visit to one
    // with a key that only moves. Undoing every step still empties the sheet.
    std::string keys;
    for (int i = 0; i < UNDO_STEPS; i++)
        keys += "x" + std::to_string(i) + ":1{Enter}";
    keys += "{Up*2}{F9}{Down*2}{Up*2}{Ins}{Down*2}";
    for (int i = 0; i < UNDO_STEPS; i++)
        keys += UNDO;
    RunResult r = blackbox::run_script(keys);
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.screen_row(1), "") << r.summary();
}
