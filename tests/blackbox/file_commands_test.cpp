// File commands and the command line from the outside: what the prompts offer
// and ask, the names files get, the bytes that land on disk, and that no
// command ever loses work or replaces a file without asking.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/blackbox/harness.h"

using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;

namespace {

// Status line of window 0: the name from column 3, messages from column 20.
std::string name_field(const RunResult &r) {
    return r.cells(0, 3, 12);
}
std::string message_field(const RunResult &r, int n) {
    return r.cells(0, 20, n);
}

bool printed(const RunResult &r, const std::string &line) {
    for (const std::string &l : r.out_lines())
        if (l == line) return true;
    return false;
}

// Worksheets of plot headers: regions that carry no body, so the bytes on
// disk are the container's alone.
const std::string ONE = ".PLT 2 7 3 3 \n";
const std::string TWO = ".PLT 30 12 2 2 \n.PLT 3 4 1 1 \n";

TEST(FileCommands, LoadLooksForTheNormalisedName) {
    struct Case {
        const char *typed, *file, *shown;
        bool exists;
    };
    const Case cases[] = {
        {"abc", "ABC.QDL", "ABC.QDL ", true},
        {"abc.d", "ABC.D", "ABC.D ", true},
        {"new", "NEW.QDL", "NEW.QDL ", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        Sandbox box;
        if (c.exists) box.write(c.file, ONE);
        // Load, then save the loaded worksheet under another name to see it.
        box.movie_script(std::string("{F5}") + c.typed + "{Enter}");
        RunResult r = box.run();
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(r.cells(0, 3, static_cast<int>(strlen(c.shown))), c.shown) << r.summary();
        EXPECT_EQ(message_field(r, 8) == "new file", !c.exists) << r.summary();
        box.movie_script(std::string("{F5}") + c.typed + "{Enter}{F6}{Backspace*12}out{Enter}");
        r = box.run();
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(box.read("OUT.QDL"), c.exists ? ONE : "") << r.summary();
        EXPECT_EQ(box.has(c.file), c.exists) << "loading never creates a file";
    }
}

TEST(FileCommands, SaveOffersTheWindowsNameAndAsksBeforeReplacing) {
    {
        SCOPED_TRACE("an untitled window offers an empty answer");
        Sandbox box;
        RunResult r = blackbox::run_script("{F6}x{Enter}");
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(name_field(r).substr(0, 5), "X.QDL") << r.summary();
    }
    struct Case {
        const char *what, *keys;
        std::string file_after;
        const char *screen;
    };
    const Case cases[] = {
        {"the offered name asks to overwrite", "{F6}{Enter}", ONE,
         "File already exists. OK to overwrite? "},
        {"no keeps the file", "{F6}{Enter}n{Enter}", ONE, nullptr},
        {"yes replaces it", "{F6}{Enter}Y{Enter}", ONE + ".PLT 3 -7 2 2 \n.PLT 3 4 1 1 \n",
         nullptr},
        {"Esc saves under the offered name", "{F6}{Esc}y{Enter}",
         ONE + ".PLT 3 -7 2 2 \n.PLT 3 4 1 1 \n", nullptr},
        {"an emptied answer saves nothing", "{F6}{Backspace*7}{Enter}", ONE, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.write("A.QDL", ONE);
        box.write("B.QDL", TWO);
        // Appending changes the worksheet without a key of an equation.
        box.movie_script(std::string("{F5}a{Enter}{Esc}append{Enter}b{Enter}") + c.keys);
        RunResult r = box.run();
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(box.read("A.QDL"), c.file_after) << r.summary();
        if (c.screen) {
            EXPECT_TRUE(r.screen_contains(c.screen)) << r.summary();
        }
        EXPECT_EQ(box.files(), (std::vector<std::string>{"A.QDL", "B.QDL", "movie"}));
    }
}

TEST(FileCommands, NamesLongerThanAWindowHoldsAreRefused) {
    struct Case {
        std::string typed;
        bool saved;
    };
    const Case cases[] = {
        {std::string(27, 'a'), true},         // 27 + ".QDL" is the longest name
        {std::string(28, 'a'), false},        // no room for the extension
        {std::string(29, 'a') + ".b", true},  // 31 characters with its own extension
        {std::string(30, 'a') + ".b", false}, // 32
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        Sandbox box;
        box.write("A.QDL", ONE);
        box.movie_script("{F5}a{Enter}{F6}{Backspace*5}" + c.typed + "{Enter}");
        RunResult r = box.run();
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(box.files().size(), c.saved ? 3u : 2u) << r.summary();
        if (!c.saved) {
            EXPECT_EQ(message_field(r, 19), "File name too long.") << r.summary();
        }
    }
}

// A character that a name prompt cannot take (one of the PC character set
// beyond ASCII, or one past the 40th) is never dropped in silence: the
// answer is refused with a message and nothing is saved, loaded, appended or
// printed under a name the user did not type.
TEST(FileCommands, NamesThatLostACharacterAreRefused) {
    const std::string sheet = ONE;
    struct Case {
        const char *what, *script, *message;
        std::vector<std::string> files; // besides A.QDL and movie
    } cases[] = {
        {"save as aαb", "{F6}{Backspace*5}aαb{Enter}", "Character not allowed in a file name.", {}},
        {"save as é alone",
         "{F6}{Backspace*5}é{Enter}",
         "Character not allowed in a file name.",
         {}},
        {"save as 41 characters", "{F6}{Backspace*5}{b*41}{Enter}", "File name too long.", {}},
        {"save as ab: the control", "{F6}{Backspace*5}ab{Enter}", nullptr, {"AB.QDL"}},
        {"load", "{F5}bα{Enter}", "Character not allowed in a file name.", {}},
        {"append", "{Esc}append{Enter}α{Enter}", "Character not allowed in a file name.", {}},
        {"print device",
         "{Esc}print{Enter}y{Enter}{Backspace*5}oαut{Enter}",
         "Character not allowed in a device name.",
         {}},
        {"print device of 41 characters",
         "{Esc}print{Enter}y{Enter}{Backspace*5}{d*41}{Enter}",
         "Device name too long.",
         {}},
        {"print device out: the control",
         "{Esc}print{Enter}y{Enter}{Backspace*5}out{Enter}",
         "printing complete",
         {"out"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.write("A.QDL", sheet);
        box.movie_script(c.script);
        RunResult r = box.run(RunOptions().with_args({"A.QDL"}));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        if (c.message) {
            EXPECT_EQ(message_field(r, static_cast<int>(strlen(c.message))), c.message)
                << r.summary();
        }
        std::vector<std::string> files = {"A.QDL", "movie"};
        files.insert(files.end(), c.files.begin(), c.files.end());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(box.files(), files) << r.summary();
        EXPECT_EQ(box.read("A.QDL"), sheet);
        // The window is still on its file, unless the control saved it anew.
        bool saved = c.files == std::vector<std::string>{"AB.QDL"};
        EXPECT_EQ(r.cells(0, 3, 6), saved ? "AB.QDL" : "A.QDL ") << r.summary();
    }
}

TEST(FileCommands, AppendPlacesTheFileBelowAndKeepsTheSavedMark) {
    Sandbox box;
    box.write("A.QDL", ONE);
    box.write("B.QDL", TWO);
    box.movie_script("{F5}a{Enter}{Esc}append{Enter}b{Enter}{F6}{Backspace*5}c{Enter}");
    RunResult r = box.run();
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    // B's first region goes to column 0 of the row below A's last region.
    EXPECT_EQ(box.read("C.QDL"), ONE + ".PLT 3 -7 2 2 \n.PLT 3 4 1 1 \n");

    // Appending does not mark the window changed: quitting asks nothing.
    box.movie_script("{F5}a{Enter}{Esc}append{Enter}b{Enter}{F2}");
    r = box.run();
    EXPECT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_FALSE(printed(r, "end of movie")) << "F2 should have ended the run\n" << r.summary();

    box.movie_script("{F5}a{Enter}{Esc}append{Enter}nothere{Enter}");
    r = box.run();
    EXPECT_EQ(message_field(r, 14), "file not found") << r.summary();
    EXPECT_FALSE(box.has("NOTHERE.QDL"));
}

TEST(FileCommands, ClearMakesTheWindowUntitled) {
    Sandbox box;
    box.write("A.QDL", ONE);
    box.movie_script("{F5}a{Enter}{Esc}clear{Enter}{F6}{Enter}");
    RunResult r = box.run();
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.cells(0, 0, 13), " ↓ no file ↓ ") << r.summary();
    EXPECT_EQ(box.read("A.QDL"), ONE);
}

TEST(FileCommands, ChangesAreNeverDiscardedWithoutAsking) {
    const std::string QUESTION = "Changes not saved. OK to discard ? ";
    const std::string SAVED = ".EQN 0 0 1 6 \nx:3\x11\n";
    struct Case {
        const char *what, *keys;
        bool asks_at_end; // the question is on the screen when the movie ends
        bool quits;       // the run ended by quitting, before the end of the movie
        std::string out;  // OUT.QDL afterwards
    };
    const Case cases[] = {
        {"load asks", "x:3{Enter}{F5}b{Enter}", true, false, ""},
        {"no to load keeps the work", "x:3{Enter}{F5}b{Enter}n{Enter}{F6}out{Enter}", false, false,
         SAVED},
        {"yes to load discards it", "x:3{Enter}{F5}b{Enter}y{Enter}{F6}out{Enter}", false, false,
         ""},
        {"clear asks", "x:3{Enter}{Esc}clear{Enter}", true, false, ""},
        {"no to clear keeps the work", "x:3{Enter}{Esc}clear{Enter}n{Enter}{F6}out{Enter}", false,
         false, SAVED},
        {"quit asks", "x:3{Enter}{F2}", true, false, ""},
        {"no to quit stays", "x:3{Enter}{F2}no{Enter}{F6}out{Enter}", false, false, SAVED},
        {"yes to quit quits", "x:3{Enter}{F2}y{Enter}", false, true, ""},
        {"a saved worksheet quits at once", "x:3{Enter}{F6}out{Enter}{F2}", false, true, SAVED},
        {"unsplit asks about the lower window", "{F7}x:3{Enter}{Ctrl-F7}", true, false, ""},
        {"an unchanged worksheet loads at once", "{F5}b{Enter}", false, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.movie_script(c.keys);
        RunResult r = box.run();
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(r.screen_contains(QUESTION), c.asks_at_end) << r.summary();
        EXPECT_EQ(printed(r, "end of movie"), !c.quits) << r.summary();
        EXPECT_EQ(box.read("OUT.QDL"), c.out) << r.summary();
    }
}

TEST(FileCommands, AFailedSaveKeepsTheOldFileAndSaysSo) {
    Sandbox box;
    std::string old; // larger than the write limit below
    for (int i = 0; i < 3000; i++)
        old += ".PLT 1 0 1 1 \n";
    box.write("A.QDL", old);
    box.movie_script("{F5}a{Enter}{F6}{Enter}y{Enter}");
    // A read-only directory stops an ordinary user; a privileged one is stopped
    // by a limit on the size of the files it writes.
    bool privileged = geteuid() == 0;
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    if (privileged) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = {16384, saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
    } else {
        chmod(box.dir().c_str(), 0555);
    }
    RunOptions o;
    o.screenshot = false;
    RunResult r = box.run(o);
    if (privileged) {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, SIG_DFL);
    } else {
        chmod(box.dir().c_str(), 0755);
    }
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(message_field(r, 19), "Error writing file.") << r.summary();
    std::string now = box.read("A.QDL");
    EXPECT_EQ(now.size(), old.size());
    EXPECT_TRUE(now == old) << "the old file was changed";
    EXPECT_EQ(box.files(), (std::vector<std::string>{"A.QDL", "movie"})) << "no file left behind";
    // The window still counts as changed only if it was: a loaded file is
    // saved, so quitting asks nothing; the name field shows the file.
    EXPECT_EQ(name_field(r).substr(0, 5), "A.QDL");
}

// With the file-size signal at its default, going past the limit is still
// only a failed write: the save says so and the program ends normally, with
// its screenshot.
TEST(FileCommands, TheFileSizeLimitIsAFailedWrite) {
    Sandbox box;
    std::string old;
    for (int i = 0; i < 3000; i++)
        old += ".PLT 1 0 1 1 \n";
    box.write("A.QDL", old);
    box.movie_script("{F5}a{Enter}{F6}{Enter}y{Enter}");
    signal(SIGXFSZ, SIG_DFL);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = {32768, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    RunResult r = box.run();
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(message_field(r, 19), "Error writing file.") << r.summary();
    EXPECT_FALSE(r.image.empty()) << "no screenshot";
    EXPECT_TRUE(box.read("A.QDL") == old) << "the old file was changed";
    EXPECT_EQ(box.files(), (std::vector<std::string>{"A.QDL", "movie"})) << "no file left behind";
}

// A worksheet larger than the memory budget: the load says what it lost, and
// saving the rest over the file it came from takes a second "y" to a question
// that names the loss; Enter keeps the file. Another name needs no second
// answer.
TEST(FileCommands, APartialLoadIsNeverSavedOverItsFileWithoutAskingTwice) {
    std::string big;
    for (int i = 0; i < 3000; i++)
        big += ".EQN 2 0 1 12 \nv" + std::to_string(i) + ":" + std::to_string(i) + "+" +
               std::to_string(i) + "\x11\n";
    struct Case {
        const char *what, *script;
        bool kept;
        const char *shown; // on the status line at the end
    } cases[] = {
        {"loaded", "", true, "Memory full: "},
        {"asked", "{F6}{Enter}y{Enter}", true, " regions not loaded! Overwrite file?"},
        {"enter keeps the file", "{F6}{Enter}y{Enter}{Enter}", true, nullptr},
        {"no keeps the file", "{F6}{Enter}y{Enter}n{Enter}", true, nullptr},
        {"y replaces it", "{F6}{Enter}y{Enter}y{Enter}", false, nullptr},
        {"another name", "{F6}{Backspace*5}other{Enter}", true, nullptr},
        {"appended", "{Esc}append{Enter}w{Enter}", true, "Memory full: 3000 of 3000 regions lost."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.write("W.QDL", big);
        box.movie_script(c.script);
        RunResult r = box.run(RunOptions().with_args({"W.QDL"}));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(box.read("W.QDL") == big, c.kept) << r.summary();
        if (c.shown) {
            EXPECT_NE(r.screen_row(0).find(c.shown), std::string::npos) << r.summary();
        }
        if (std::string(c.what) == "loaded") {
            std::smatch m;
            std::string row = r.screen_row(0);
            ASSERT_TRUE(std::regex_search(
                row, m, std::regex("Memory full: (\\d+) of 3000 regions lost\\.")))
                << row;
            EXPECT_GT(std::stoi(m[1]), 0);
        }
        if (std::string(c.what) == "another name") {
            EXPECT_TRUE(box.has("OTHER.QDL"));
            EXPECT_LT(box.read("OTHER.QDL").size(), big.size());
        }
    }
}

// Records whose header makes no box (numbers beyond 16 bits, a box past row
// 32767, a header of a million digits) are never dropped in silence: the load
// names the loss, and saving over the file takes a second "y".
TEST(FileCommands, RecordsTheReaderCannotKeepAreNamedAndProtected) {
    const std::string p3 = ".EQN 5 5 1 5 \nx:1\x11\n.EQN -40000 -40000 1 5 \ny:2\x11\n"
                           ".EQN 40000 40000 1 5 \nz:3\x11\n";
    const std::string p4 = ".EQN 32767 32767 1 1 \nx:1\x11\n.EQN 32767 32767 100 100 \ny:2\x11\n";
    const std::string longhdr = ".EQN " + std::string(1000000, '9') + " 0 1 5 \nx:1\x11\n";
    // Lines that are no record: a note typed into the file, the body of a
    // kind the program does not know.
    const std::string junk = ".EQN 5 5 1 5 \nx:1\x11\na note\n.XYZ 1 0 1 1 \nits body\n";
    struct Case {
        const char *what;
        const std::string &file;
        const char *script;
        bool kept;
        const char *shown;
    } cases[] = {
        {"out of 16 bits", p3, "", true, "Bad record header: 2 of 3 regions lost."},
        {"past the last row", p4, "", true, "Past row 32767: 1 of 2 regions lost."},
        {"a million digits", longhdr, "", true, "Bad record header: 1 of 1 regions lost."},
        {"saving over asks twice", p3, "{F6}{Enter}y{Enter}", true,
         "2 regions not loaded! Overwrite file?"},
        {"enter keeps the file", p3, "{F6}{Enter}y{Enter}{Enter}", true, nullptr},
        {"y replaces it", p3, "{F6}{Enter}y{Enter}y{Enter}", false, nullptr},
        {"appended", p3, "x:1{Enter}{Esc}append{Enter}w{Enter}", true,
         "Bad record header: 2 of 3 regions lost."},
        {"lines that are no record", junk, "", true, "Document file syntax error"},
        {"saving over them asks twice", junk, "{F6}{Enter}y{Enter}", true,
         "File was not read whole! Overwrite it?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.write("W.QDL", c.file);
        box.movie_script(c.script);
        std::vector<std::string> args;
        if (std::string(c.what) != "appended") args = {"W.QDL"};
        RunResult r = box.run(RunOptions().with_args(args));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(box.read("W.QDL") == c.file, c.kept) << r.summary();
        if (c.shown) {
            EXPECT_EQ(message_field(r, static_cast<int>(strlen(c.shown))), c.shown) << r.summary();
        }
        if (!c.kept) {
            EXPECT_EQ(box.read("W.QDL"), ".EQN 5 5 1 6 \nx:1\x11\n");
        }
    }
}

// A load cut short by the budget leaves its summary on the message line,
// not the refusal's message that entering the first region after it may
// show (its equations are calculated and laid out with the memory the load
// used up): from the command line, with F5 and with append.
TEST(FileCommands, ALoadCutShortByTheBudgetLeavesItsSummary) {
    std::string seed;
    for (int i = 0; i < 300; i++) {
        std::string n = std::to_string(i);
        seed += ".EQN " + std::string(i ? "3" : "0") + " 0 1 9 \nx" + n + ":" + n + "\x11\n" +
                ".EQN 2 20 2 12 \nx" + n + "^2=" + std::to_string(i * i) + "?\x11\n";
    }
    struct Case {
        const char *what, *script;
        std::vector<std::string> args;
    } cases[] = {
        {"command line", "", {"SEED.QDL"}},
        {"F5", "{F5}seed{Enter}", {}},
        {"append", "y:1{Enter}{Esc}append{Enter}seed{Enter}", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.write("SEED.QDL", seed);
        box.movie_script(c.script);
        RunResult r = box.run(RunOptions().with_args(c.args).with_env("QUADREL_MEMORY", "65536"));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        std::smatch m;
        std::string shown = message_field(r, 40);
        ASSERT_TRUE(
            std::regex_match(shown, m, std::regex("Memory full: (\\d+) of 600 regions lost\\. *")))
            << r.summary();
        EXPECT_GT(std::stoi(m[1]), 0);
        EXPECT_LT(std::stoi(m[1]), 600);
    }
}

// A worksheet file changed on disk since the window loaded or saved it (here
// by a command run with "dos") is not replaced without a second "y": another
// size, another modification time, another file put in its place. A file
// that is as it was, or is gone, or another name, asks nothing more.
TEST(FileCommands, AFileChangedOnDiskIsNotReplacedWithoutAskingTwice) {
    const std::string dos = "{Esc}dos{Enter}", back = "{Enter}k";
    const std::string save = "{F6}{Enter}y{Enter}",
                      question = "File changed on disk! Overwrite it? ";
    struct Case {
        const char *what;
        std::string script;
        bool asked;
        const char *on_disk; // W.QDL at the end: "" as loaded, else the change
    } cases[] = {
        {"grown", dos + "echo >> W.QDL" + back + save, true, "grown"},
        {"enter keeps it", dos + "echo >> W.QDL" + back + save + "{Enter}", false, "grown"},
        {"y replaces it", dos + "echo >> W.QDL" + back + save + "y{Enter}", false, ""},
        {"only touched", dos + "touch -d 2001-01-01 W.QDL" + back + save, true, "touched"},
        {"another file in its place", dos + "cp W.QDL N; mv N W.QDL" + back + save, true,
         "touched"},
        {"changed after a save", save + dos + "echo >> W.QDL" + back + save, true, "grown"},
        {"as it was", save, false, ""},
        {"gone", dos + "rm W.QDL" + back + "{F6}{Enter}", false, ""},
        {"another name",
         dos + "echo >> W.QDL; cp W.QDL B.QDL" + back + "{F6}{Backspace*5}b{Enter}y{Enter}", false,
         "grown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.write("W.QDL", ONE);
        box.movie_script(c.script);
        RunResult r = box.run(RunOptions().with_args({"W.QDL"}));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(message_field(r, static_cast<int>(question.size())) == question, c.asked)
            << r.summary();
        const std::string disk = box.read("W.QDL");
        if (std::string(c.on_disk) == "grown") {
            EXPECT_EQ(disk, ONE + "\n");
        } else {
            EXPECT_EQ(disk, ONE); // as loaded, or written again from the window
        }
    }
}

// Only regular files are read: a device that never ends, a directory and a
// pipe nobody writes to (its open does not wait) are read errors, reported
// at once, with nothing loaded.
TEST(FileCommands, OnlyRegularFilesAreLoaded) {
    for (const char *target : {"/dev/zero", "dir", "fifo"}) {
        SCOPED_TRACE(target);
        Sandbox box;
        if (std::string(target) == "dir")
            ASSERT_EQ(mkdir((box.dir() + "/W.QDL").c_str(), 0755), 0);
        else if (std::string(target) == "fifo")
            ASSERT_EQ(mkfifo((box.dir() + "/W.QDL").c_str(), 0600), 0);
        else
            ASSERT_EQ(symlink(target, (box.dir() + "/W.QDL").c_str()), 0);
        box.movie_script("");
        RunResult r = box.run(RunOptions().with_args({"W.QDL"}).with_timeout(10));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(message_field(r, 19), "Error reading file.") << r.summary();
        // What was not read is not saved over without a second answer.
        box.movie_script("{F6}{Enter}y{Enter}");
        r = box.run(RunOptions().with_args({"W.QDL"}).with_timeout(10));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(message_field(r, 39), "File was not read whole! Overwrite it? ") << r.summary();
    }
}

TEST(CommandLine, WordsMatchAnyUnambiguousPrefix) {
    struct Case {
        const char *typed;
        const char *shown; // at column 20 when the movie ends; NULL: the run quits
    };
    const Case cases[] = {
        {"q", nullptr},
        {"Quit", "Unknown Command"},
        {"quitter", "Unknown Command"},
        {"s", " Command: "},    // save, split, switch, separate: asked again
        {"m", " Command: "},    // move, memory, manual, mark
        {"ma", " Command: "},   // manual, mark
        {"text", " Command: "}, // textcut, textpaste
        {" x", " Command: "},   // a word of length 0 matches everything
        {"sa", "Save as: "},
        {"mo 1", "argument error"},
        {"mo 1 x", "argument error"},
        {"load", "Enter filename to load: "},
        {"appe", "Enter filename to load: "}, // an empty worksheet loads instead
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        RunResult r = blackbox::run_script(std::string("{Esc}") + c.typed + "{Enter}");
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        if (!c.shown) {
            EXPECT_FALSE(printed(r, "end of movie")) << r.summary();
        } else {
            EXPECT_EQ(message_field(r, static_cast<int>(strlen(c.shown))), c.shown) << r.summary();
        }
    }
}

TEST(CommandLine, CutIsNotTextcut) {
    // "cut" is a whole name, so it is not taken as the start of "textcut".
    struct Case {
        const char *word;
        std::string out;
    };
    const Case cases[] = {{"cut", ""}, {"textcut", ".EQN 0 0 1 6 \nx:3\x11\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        Sandbox box;
        box.movie_script(std::string("x:3{Enter}{Up*2}{Esc}") + c.word + "{Enter}{F6}out{Enter}");
        RunResult r = box.run();
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(box.read("OUT.QDL"), c.out) << r.summary();
    }
}

TEST(CommandLine, MemoryMoveAndGoto) {
    // Each region record is 22 bytes and counts 2 more.
    auto in_use = [](const std::string &file) {
        Sandbox box;
        box.write("A.QDL", file);
        box.movie_script("{F5}a{Enter}{Esc}me{Enter}");
        RunResult r = box.run();
        EXPECT_TRUE(r.ended_cleanly()) << r.summary();
        std::smatch m;
        std::string field = r.cells(0, 20, 40);
        EXPECT_TRUE(std::regex_search(field, m, std::regex("^(\\d+)/(\\d+) bytes/total")))
            << r.summary();
        if (m.size() < 3) return -1L;
        EXPECT_LT(std::stol(m[1]), std::stol(m[2]));
        return std::stol(m[1]);
    };
    EXPECT_EQ(in_use(ONE + TWO) - in_use(ONE), 48);

    RunResult r;
    // move carries the cursor with the view; goto 0 0 brings both back.
    r = blackbox::run_script("{Down*3}{Right*4}{Esc}move 10 20{Enter}");
    EXPECT_EQ(r.cells(0, 63, 7), " 13  24") << r.summary();
    r = blackbox::run_script("{Down*3}{Right*4}{Esc}move 10 20{Enter}{Esc}goto 0 0{Enter}");
    EXPECT_EQ(r.cells(0, 63, 7), "  3   4") << r.summary();
    r = blackbox::run_script("{Down*3}{Esc}move -10 0{Enter}");
    EXPECT_EQ(r.cells(0, 63, 7), "  3   0") << "never above row 0\n" << r.summary();
}

TEST(CommandLine, DosRunsOneCommandAndGivesTheScreenBack) {
    struct Case {
        const char *what, *comspec, *command;
        bool fails;
        const char *line;
    };
    const Case cases[] = {
        {"through /bin/sh", "", "echo hello from the shell", false, "hello from the shell"},
        {"through COMSPEC", "/bin/sh", "echo six sevens are $((6*7))", false, "six sevens are 42"},
        {"a failing command", "", "exit 3", true, nullptr},
        {"a processor that cannot start", "/nonexistent/shell", "echo x", true,
         "cannot run /nonexistent/shell: No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.write("A.QDL", ONE);
        box.movie_script(std::string("{F5}a{Enter}{Esc}dos{Enter}") + c.command +
                         "{Enter}k{F6}{Backspace*5}b{Enter}");
        RunOptions o;
        o.env = {{"COMSPEC", c.comspec}};
        RunResult r = box.run(o);
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        if (c.line) {
            EXPECT_TRUE(printed(r, c.line)) << r.summary();
        }
        EXPECT_EQ(printed(r, "not enough memory to run DOS"), c.fails) << r.summary();
        EXPECT_NE(r.out.find("Press any key to return to Quadrel: "), std::string::npos)
            << r.summary();
        // The screen is back (status line drawn) and the worksheet untouched.
        EXPECT_EQ(name_field(r).substr(0, 5), "B.QDL") << r.summary();
        EXPECT_EQ(box.read("B.QDL"), ONE) << r.summary();
    }
}

} // namespace
