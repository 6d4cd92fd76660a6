// The program from the outside: start-up order and switches, the title screen,
// the status line, movie playback and every way a run ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/blackbox/harness.h"

using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;

namespace {

// Rows 19 and 21 of the title screen, compared whole with screen_row(), so the four leading blanks
// count. A row showing nothing reads as "" there, whereas cells() gives its blanks back as spaces;
// the tests below use both forms.
const std::string logo_row = "    K o r v  a n t a";
const std::string symbols_row = "    Σ  +  √  =  ÷  σ";

// Makes owned strings of the literals, so the whole console can be compared with one ==: a
// missing, extra or reordered line fails the test.
std::vector<std::string> lines(std::initializer_list<const char *> l) {
    return std::vector<std::string>(l.begin(), l.end());
}

// The size test has to come first: both sizes are unsigned, so with a tail longer than s the
// subtraction would wrap to a huge position and compare() would throw.
bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A missing movie counts as a failure, status 1, yet the display has been started by then: the tag
// is printed, the title is drawn and the screen text is still captured.
TEST(Spine, WithoutAMovieTheTitleScreenIsShownAndTheRunEnds) {
    Sandbox box;
    RunResult r = box.run();
    ASSERT_TRUE(r.exited && r.status == 1) << r.summary();
    EXPECT_EQ(r.out_lines(), lines({"<EGA>", "no movie file present"})) << r.summary();
    ASSERT_TRUE(r.has_screen_text);
    EXPECT_EQ(r.screen.size(), 25u);
    EXPECT_EQ(r.screen_row(19), logo_row) << r.summary();
    EXPECT_EQ(r.screen_row(21), symbols_row) << r.summary();
    std::string banner = r.screen_row(24);
    EXPECT_NE(banner.find("Quadrel"), std::string::npos) << banner;
    EXPECT_NE(banner.find("1.0"), std::string::npos) << banner;
    EXPECT_TRUE(ends_with(banner, "Type F1 for help")) << banner;
    // size() counts bytes, which are cells only while the banner is plain ASCII. Leading blanks
    // are included, since the erased stretch starts at the left edge.
    EXPECT_LE(banner.size(), 71u) << "the banner must fit the 71 cells that are erased";
    EXPECT_EQ(box.files(), std::vector<std::string>{}) << "nothing is written to the directory";
}

// The four checks together cover all 80 columns of row 0: 13 for the name, 50 blank, 7 for the
// position and 10 for the mode. A field that grows or moves therefore shows up in its neighbour's
// check too.
TEST(Spine, StatusLineShowsNameFieldPositionAndCalculationMode) {
    struct Case {
        std::vector<std::string> args;
        const char *indicator;
    } cases[] = {
        {{}, " auto  "},
        {{"/M"}, "       "},
        {{"/m"}, "       "},
    };
    for (const Case &c : cases) {
        Sandbox box;
        box.movie("");
        RunResult r = box.run(RunOptions().with_args(c.args));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        std::string status = r.screen_row(0);
        EXPECT_EQ(r.cells(0, 0, 13), " ↓ no file ↓ ") << status;
        EXPECT_EQ(r.cells(0, 13, 50), std::string(50, ' ')) << status;
        EXPECT_EQ(r.cells(0, 63, 7), "  0   0") << status;
        // One blank, the seven-character indicator and two blanks make the ten cells 70 to 79.
        // With /M in either case the indicator is all blank, so a leftover "auto" would be caught.
        EXPECT_EQ(r.cells(0, 70, 10), std::string(" ") + c.indicator + "  ") << status;
    }
}

// An empty movie file is not a missing one: it plays to its end at once, with the closing line on
// the console. As no key ever came, the title is still on the screen.
TEST(Spine, EmptyMovieEndsAfterTheTitleScreen) {
    Sandbox box;
    box.movie("");
    RunResult r = box.run();
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.out_lines(), lines({"<EGA>", "end of movie"})) << r.summary();
    EXPECT_EQ(r.screen_row(19), logo_row);
}

// The first key must both clear the title and move the cursor. Columns go 1, 2, then 5 after three
// more, then 4 after {Left}; rows go 1, 0, then 2. That gives "  2   4"; had the first {Right}
// been swallowed, the column would be 3.
TEST(Spine, FirstKeyClearsTheTitleAndIsHandledAsUsual) {
    Sandbox box;
    box.movie_script("{Right}{Right}{Down}{Right*3}{Left}{Up}{Down*2}");
    RunResult r = box.run();
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.out_lines(), lines({"<EGA>", "end of movie"})) << r.summary();
    EXPECT_EQ(r.screen_row(19), "");
    EXPECT_EQ(r.screen_row(21), "");
    EXPECT_EQ(r.screen_row(24), "");
    EXPECT_EQ(r.cells(0, 63, 7), "  2   4") << r.summary();
}

TEST(Spine, AdapterSwitchesChooseTheScreen) {
    struct Case {
        std::vector<std::string> args;
        const char *tag;
        int width, height, rows;
        bool colour;
    } cases[] = {
        {{}, "<EGA>", 640, 200, 25, true},        {{"/E"}, "<EGA>", 640, 200, 25, true},
        {{"/e"}, "<EGA>", 640, 200, 25, true},    {{"/C"}, "<CGA>", 640, 200, 25, false},
        {{"/c"}, "<CGA>", 640, 200, 25, false},   {{"/H"}, "<HERC>", 720, 348, 24, false},
        {{"/C/M"}, "<CGA>", 640, 200, 25, false}, {{"/M", "/h"}, "<HERC>", 720, 348, 24, false},
    };
    for (const Case &c : cases) {
        // The label is the first argument only, and a case without arguments needs the placeholder
        // because args[0] of an empty vector must not be read.
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        Sandbox box;
        box.movie("");
        RunResult r = box.run(RunOptions().with_args(c.args));
        ASSERT_TRUE(r.ended_cleanly()) << what << r.summary();
        ASSERT_FALSE(r.out_lines().empty()) << what;
        EXPECT_EQ(r.out_lines()[0], c.tag) << what;
        EXPECT_EQ(r.out_lines().back(), "end of movie") << what;
        EXPECT_EQ((int)r.screen.size(), c.rows) << what;
        ASSERT_FALSE(r.image.empty()) << what << ": no screenshot";
        EXPECT_EQ(r.image.width, c.width) << what;
        EXPECT_EQ(r.image.height, c.height) << what;
        // The symbols line of the title screen is drawn in green on EGA; the
        // black-and-white adapters have only black and white.
        int green = r.image.count(2, 0, 0, c.height - 1, c.width - 1);
        // Counts the pixels that are neither black (0) nor white (15). It is worked out for every
        // adapter but checked only for the black-and-white ones, where it must be 0.
        int other = 0;
        for (int y = 0; y < r.image.height; y++)
            for (int x = 0; x < r.image.width; x++)
                other += r.image.colour(y, x) != 0 && r.image.colour(y, x) != 15;
        if (c.colour) {
            EXPECT_GT(r.image.count(2, 21 * 8, 0, 21 * 8 + 7, 639), 0) << what;
            EXPECT_EQ(green, r.image.count(2, 21 * 8, 0, 21 * 8 + 7, 639)) << what;
        } else {
            EXPECT_EQ(other, 0) << what;
        }
    }
}

// One bad switch spoils the command line wherever it stands, even after good ones. "/CM" is
// refused although "/C/M" is accepted above: each switch needs its own slash.
TEST(Spine, UnknownSwitchEndsBeforeTheDisplay) {
    const std::vector<std::string> cases[] = {
        {"/X"}, {"/q"}, {"/CM"}, {"/C/Z"}, {"/D5M"}, {"/M", "/Y", "FILE"}, {"/C", "/W"},
    };
    for (const auto &args : cases) {
        Sandbox box;
        box.movie("");
        RunResult r = box.run(RunOptions().with_args(args));
        ASSERT_TRUE(r.exited && r.status == 2) << args[0] << r.summary();
        // The whole output is compared, not just its last line. For {"/C", "/W"} no "<CGA>" may
        // come first, which shows that the switches are all checked before the display is started.
        EXPECT_EQ(r.out, "Unknown Switch.\n") << args[0];
    }
}

// "--help" and "--version" alone print their text and end before the screen
// or the movie is touched; beside other arguments they are a file name as before.
// How a run ends, as the exit status tells a script: 0 for the movie played
// to its end (or Ctrl-A), 1 when the keys cannot be delivered, 2 for a
// command line the program cannot follow; the console line stays.
TEST(Spine, EachWayOfEndingHasItsStatus) {
    struct Case {
        const char *what;
        std::vector<std::string> args;
        const char *movie; // nullptr: no movie file
        const char *last_line;
        int status;
    } cases[] = {
        {"the end of the movie", {}, "[2 120 x]", "end of movie", 0},
        {"Ctrl-A in the movie's keyboard", {"W"}, "[2 120 x] [2 121 y]", "<EGA>", 0},
        {"no movie file", {}, nullptr, "no movie file present", 1},
        {"a malformed record",
         {},
         "[2 120 x] [x",
         "movie record 2 is malformed (expected \"[delay key character]\")",
         1},
        {"a key code out of range", {}, "[2 999 x]", "movie record 1: 999 is not a key code", 1},
        {"an unknown switch", {"/Q"}, "", "Unknown Switch.", 2},
        {"a worksheet name too long",
         {std::string(26, 'A')},
         "",
         "File name too long: AAAAAAAAAAAAAAAAAAAAAAAAAA",
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        // nullptr leaves the sandbox without a movie file, while "" writes an empty one. The two
        // command-line cases use "" so that their status 2 cannot come from a missing movie.
        if (c.movie) box.movie(c.movie);
        RunOptions o = RunOptions().with_args(c.args);
        // The label in "what" does work here: it selects the case that gets a scripted keyboard,
        // so rewording it would drop the Ctrl-A. The key is waiting after the first of the two
        // movie records, so "end of movie" is not printed and the adapter tag stays the last line.
        if (std::string(c.what).find("Ctrl-A") != std::string::npos)
            o = o.with_keyboard(blackbox::keyboard_record(1, 1));
        RunResult r = box.run(o);
        ASSERT_FALSE(r.out_lines().empty()) << r.summary();
        EXPECT_EQ(r.out_lines().back(), c.last_line) << r.summary();
        EXPECT_TRUE(r.exited && r.status == c.status) << r.summary();
    }
}

TEST(Spine, HelpAndVersionAloneEndBeforeAnythingStarts) {
    struct Case {
        std::vector<std::string> args;
        std::string out;       // the whole console, or its first line when the run plays the movie
        std::string worksheet; // the run plays the movie on this worksheet; "": it does not
    } cases[] = {
        {{"--version"}, std::string("quadrel ") + QUADREL_VERSION + "\n", ""},
        {{"--help"}, "usage: quadrel [/E|/C|/H] [/M] [/Dn] [WORKSHEET]", ""},
        {{"--help", "x"}, "<EGA>", "--HELP.QDL"},
        {{"/C", "--version"}, "<CGA>", "--VERSION.QDL"},
        {{"-h"}, "<EGA>", "-H.QDL"},
    };
    for (const Case &c : cases) {
        Sandbox box;
        box.movie_script("{Right}");
        RunResult r = box.run(RunOptions().with_args(c.args));
        ASSERT_TRUE(r.ended_cleanly()) << c.args[0] << r.summary();
        // Holds for both kinds of case: neither printing the text nor opening a worksheet by an
        // odd name such as "--HELP.QDL" may create a file.
        EXPECT_EQ(box.files(), std::vector<std::string>{"movie"}) << c.args[0];
        // An empty worksheet name marks the cases that must end before the screen starts. For
        // --help only the first line and the mention of the help file are checked, so the rest of
        // its text can change freely; --version must match to the last byte.
        if (c.worksheet.empty()) {
            if (c.args[0] == "--help") {
                ASSERT_FALSE(r.out_lines().empty());
                EXPECT_EQ(r.out_lines()[0], c.out);
                EXPECT_NE(r.out.find("qdrl.hlp"), std::string::npos) << r.out;
            } else {
                EXPECT_EQ(r.out, c.out);
            }
            EXPECT_FALSE(r.has_screen_text) << c.args[0] << ": the screen was started";
            continue;
        }
        ASSERT_FALSE(r.out_lines().empty()) << c.args[0];
        EXPECT_EQ(r.out_lines()[0], c.out) << c.args[0];
        EXPECT_EQ(r.out_lines().back(), "end of movie") << c.args[0];
        // The five extra cells are " ↓ " before the name and " ↓" after it; "-H.QDL" gives 6 + 5 =
        // 11. An arrow is several bytes long but a single cell, so the width is not taken from the
        // expected string's size().
        EXPECT_EQ(r.cells(0, 0, (int)c.worksheet.size() + 5), " ↓ " + c.worksheet + " ↓")
            << r.summary();
    }
}

// A bare name is put in capitals and given .QDL, while a name with an extension keeps it. Both
// names come to nine characters, hence 14 cells with the arrows.
TEST(Spine, NamedFileThatDoesNotExistOpensEmptyAsANewFile) {
    Sandbox box;
    box.movie_script("{Right}");
    RunResult r = box.run(RunOptions().with_args({"sheet"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.out_lines(), lines({"<EGA>", "end of movie"})) << r.summary();
    EXPECT_EQ(r.cells(0, 0, 14), " ↓ SHEET.QDL ↓") << r.summary();
    EXPECT_EQ(r.cells(0, 20, 8), "        ") << "the key erases the message";
    EXPECT_EQ(r.screen_row(19), "") << "no title screen with a file";
    EXPECT_EQ(box.files(), std::vector<std::string>{"movie"}) << "nothing is created on disk";

    // This run has no key at all, because any key erases the "new file" message, as the first run
    // has just shown.
    box.movie("");
    r = box.run(RunOptions().with_args({"/m", "notes.txt"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.cells(0, 0, 14), " ↓ NOTES.TXT ↓") << r.summary();
    EXPECT_EQ(r.cells(0, 20, 9), "new file ") << r.summary();
    EXPECT_EQ(box.files(), std::vector<std::string>{"movie"});
}

// All four runs share one sandbox and their order matters: the runs without a level or with level
// 0 come first, while the absence of the log can still be checked.
TEST(Spine, DiagnosticLevelAppendsOneStartLinePerRun) {
    Sandbox box;
    box.movie("");
    for (const auto &args : {std::vector<std::string>{}, std::vector<std::string>{"/D0"}}) {
        RunResult r = box.run(RunOptions().with_args(args));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_FALSE(box.has("ESP.ERR"));
    }
    RunResult r = box.run(RunOptions().with_args({"/D1"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    r = box.run(RunOptions().with_args({"/c/d3"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.out_lines().front(), "<CGA>");
    // Both lines must be there in run order. A log opened afresh by each run would hold only the
    // level 3 line.
    EXPECT_EQ(box.read("ESP.ERR"), "---Begin Run, level = 1\n---Begin Run, level = 3\n");
}

// A directory with the log's name cannot be opened for writing by any user, root included, which
// file permissions would not guarantee.
TEST(Spine, ErrorLogThatCannotBeOpenedIsDoneWithout) {
    Sandbox box;
    box.movie_script("{Right}");
    std::filesystem::create_directory(box.dir() + "/ESP.ERR");
    RunResult r = box.run(RunOptions().with_args({"/D2"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.out_lines().back(), "end of movie");
}

// A number too big to read makes its record malformed, as with the key 4000000000, beyond a 32-bit
// int; one that reads well but lies out of range, such as 300, gets the "not a key code" line
// instead. The garbage case gives its length because the bytes contain NULs, at which a plain
// string conversion would stop.
TEST(Spine, BadMoviesEndWithALineNamingTheRecord) {
    struct Case {
        const char *what;
        std::string movie;
        const char *last_line;
    } cases[] = {
        {"malformed", "[2 -77 .] [2 x b]",
         "movie record 2 is malformed (expected \"[delay key character]\")"},
        {"truncated", "[2 -77 .][2 -77 .][2 -7",
         "movie record 3 is malformed (expected \"[delay key character]\")"},
        {"binary garbage",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\xff\xfe",
                     12),
         "movie record 1 is malformed (expected \"[delay key character]\")"},
        {"huge delay", "[2 -77 .][99999999999999999999 -77 .]",
         "movie record 2 is malformed (expected \"[delay key character]\")"},
        {"huge key", "[2 4000000000 .]",
         "movie record 1 is malformed (expected \"[delay key character]\")"},
        {"key out of range", "[2 -77 .][2 300 .]", "movie record 2: 300 is not a key code"},
        {"negative key out of range", "[2 -99999 .]", "movie record 1: -99999 is not a key code"},
        {"very long line", "[2 -77 .]" + std::string(3 << 20, ' ') + std::string(1 << 20, '7'),
         "movie record 2 is malformed (expected \"[delay key character]\")"},
    };
    for (const Case &c : cases) {
        Sandbox box;
        box.movie(c.movie);
        RunResult r = box.run();
        ASSERT_TRUE(r.exited && r.status == 1) << c.what << r.summary();
        ASSERT_FALSE(r.out_lines().empty()) << c.what;
        EXPECT_EQ(r.out_lines().back(), c.last_line) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_FALSE(r.image.empty()) << c.what << ": the screenshot is written however it ends";
        // The title screen waits for the first key; it goes once a key came.
        bool first_bad = std::string(c.last_line).rfind("movie record 1 ", 0) == 0 ||
                         std::string(c.last_line).rfind("movie record 1:", 0) == 0;
        // The message has "record 1" followed by a blank or a colon; matching that character too
        // keeps a record 10 from passing for record 1. With record 1 bad no key was delivered and
        // the title is still up; with a later one bad, the keys before it have cleared row 19.
        EXPECT_EQ(r.screen_row(19), first_bad ? logo_row : "") << c.what;
    }
}

TEST(Spine, KeysNotInAnyTableDoNoHarm) {
    // Unassigned extended codes and characters nothing uses, in free space.
    Sandbox box;
    // Unlike 300 above, these codes are accepted as keys even though nothing is bound to them.
    // Reaching "end of movie" shows that playback went on past each of them.
    box.movie("[2 -200 .][2 -1 .][2 -255 .][2 -140 .][2 255 .][2 -77 .]");
    RunResult r = box.run();
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.out_lines().back(), "end of movie") << r.summary();
    EXPECT_EQ(r.err, "");
}

TEST(Spine, CtrlAOnTheKeyboardEndsThePlayback) {
    Sandbox box;
    box.movie_script("{Right*5}");
    // Ctrl-A is waiting once two movie keys have been delivered.
    RunResult r = box.run(RunOptions().with_keyboard(blackbox::keyboard_record(2, 1)));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.out_lines(), lines({"<EGA>"})) << r.summary();
    // Two of the five {Right} keys were played before Ctrl-A was seen, so the column is 2. The
    // console lacks "end of movie" for the same reason.
    EXPECT_EQ(r.cells(0, 63, 7), "  0   2") << r.summary();
    EXPECT_FALSE(r.image.empty());

    // Any other key on the keyboard is read and dropped.
    r = box.run(RunOptions().with_keyboard(blackbox::keyboard_record(1, 'x') +
                                           blackbox::keyboard_record(3, 27)));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.out_lines(), lines({"<EGA>", "end of movie"})) << r.summary();
    EXPECT_EQ(r.cells(0, 63, 7), "  0   5") << r.summary();
}

TEST(Spine, MoviePlaysAtItsRecordedPace) {
    Sandbox box;
    // 36 half ticks: about one second before the key.
    box.movie_script("{wait 36}{Right}");
    RunResult r = box.run(RunOptions().with_pace("1"));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    // 36 half ticks are 18 ticks, at about 18.2 a second some 0.99 s. The bound is a little lower
    // to allow for rounding, and only a lower bound is meaningful on a busy machine.
    EXPECT_GE(r.seconds, 0.9);

    // Too far ahead (more than 500 ticks): delivered at once.
    box.movie_script("{wait 1002}{Right}{wait -40}{Right}");
    r = box.run(RunOptions().with_pace("1"));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_LT(r.seconds, 10);
    EXPECT_EQ(r.cells(0, 63, 7), "  0   2") << r.summary();

    // Exactly 500 ticks ahead is waited for; the time limit stops the run.
    box.movie_script("{wait 1000}{Right}");
    // 1000 half ticks are exactly 500 ticks, over 27 seconds, so a three-second limit is bound to
    // cut the run off. Here the timeout is the expected result.
    r = box.run(RunOptions().with_pace("1").with_timeout(3));
    EXPECT_TRUE(r.timed_out) << r.summary();

    // Pace 0 waits for nothing.
    r = box.run(RunOptions().with_pace("0").with_timeout(10));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_LT(r.seconds, 5);
}

} // namespace
