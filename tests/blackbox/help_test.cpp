// Help from the outside: which page F1 and the "help" command open, leaving
// help back to the worksheet, a missing help file, and the help file shipped
// for users as the program shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/blackbox/harness.h"

using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;
using blackbox::shipped_help;

namespace fs = std::filesystem;

namespace {

// Pages told apart by their first line; both link to page 5.
const std::string SMALL_HELP = ".SCREEN 0 5\n"
                               "index page\n"
                               ".SCREEN 1 5\n"
                               "welcome page\n"
                               ".SCREEN 5 0\n"
                               "topic page\n"
                               ".\n";

TEST(Help, F1OpensTheWelcomePageFirstAndTheIndexLater) {
    struct Case {
        const char *what, *script;
        std::vector<std::string> args;
        const char *top_row;
    };
    const Case cases[] = {
        {"F1 right after the title screen", "{F1}", {}, "welcome page"},
        {"the first F1 after other keys", "x{Enter}{F1}", {}, "welcome page"},
        {"the help command on a first visit", "{Esc}help{Enter}", {}, "welcome page"},
        {"a second F1", "{F1}{Esc}{F1}", {}, "index page"},
        {"F1 after the help command", "{Esc}he{Enter}{Esc}{F1}", {}, "index page"},
        {"F1 after leaving help through a link", "{F1}a{Esc}{F1}", {}, "index page"},
        {"with a file named there is no title screen", "{F1}", {"sheet"}, "index page"},
        {"a letter follows the link", "{F1}{Esc}{F1}a", {}, "topic page"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.write("qdrl.hlp", SMALL_HELP);
        box.movie_script(c.script);
        RunResult r = box.run(RunOptions().with_args(c.args));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(r.screen_row(0), c.top_row) << r.summary();
    }
}

TEST(Help, EscGivesTheWorksheetBack) {
    Sandbox box;
    box.write("qdrl.hlp", SMALL_HELP);
    box.movie_script("x:3{Enter}{F1}{Esc}");
    RunResult r = box.run();
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_FALSE(r.screen_contains("welcome page")) << r.summary();
    EXPECT_EQ(r.cells(0, 3, 7), "no file") << r.summary();
    EXPECT_TRUE(r.screen_contains("x := 3")) << r.summary();
}

// The help file is looked for in the current directory, then beside the
// program, then where an installation puts it (share/quadrel beside the
// program's bin folder); the program runs here as an installed copy in
// prog/bin. Without one F1 says so on the message line and leaves the
// worksheet as it was.
TEST(Help, F1FindsTheHelpFileHereBesideTheProgramOrInstalledElseSaysSo) {
    auto page = [](const char *text) { return ".SCREEN 1 0\n" + std::string(text) + "\n.\n"; };
    struct Case {
        const char *what;
        bool here, beside, installed, here_is_a_folder;
        const char *top_row; // nullptr: no help file
    } cases[] = {
        {"here first", true, true, true, false, "the copy here"},
        {"beside the program next", false, true, true, false, "the copy beside"},
        {"installed last", false, false, true, false, "the installed copy"},
        {"a folder here is no help file", false, false, true, true, "the installed copy"},
        {"none anywhere", false, false, false, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        const std::string bin = box.dir() + "/prog/bin", share = box.dir() + "/prog/share/quadrel";
        fs::create_directories(bin);
        fs::create_directories(share);
        // A hard link keeps the program's own path (a symbolic link would
        // lead it back to the build folder); a copy where links cannot go.
        std::error_code ec;
        fs::create_hard_link(blackbox::program_path(), bin + "/quadrel", ec);
        if (ec) fs::copy_file(blackbox::program_path(), bin + "/quadrel");
        if (c.here) box.write("qdrl.hlp", page("the copy here"));
        if (c.here_is_a_folder) fs::create_directory(box.dir() + "/qdrl.hlp");
        if (c.beside) box.write("prog/bin/qdrl.hlp", page("the copy beside"));
        if (c.installed) box.write("prog/share/quadrel/qdrl.hlp", page("the installed copy"));
        box.movie_script(c.top_row ? "{F1}" : "x:3{Enter}{F1}");
        RunResult r = box.run(RunOptions().with_program(bin + "/quadrel"));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        if (c.top_row) {
            EXPECT_EQ(r.screen_row(0), c.top_row) << r.summary();
            continue;
        }
        EXPECT_TRUE(r.screen_contains("help file qdrl.hlp not found")) << r.summary();
        EXPECT_TRUE(r.screen_contains("x := 3")) << r.summary();
        EXPECT_FALSE(box.has("qdrl.hlp"));
    }
}

// The shipped file: the title screen's F1 opens the welcome page, a later F1
// the index, and the letters lead to the topics.
TEST(Help, TheShippedHelpFile) {
    struct Case {
        const char *script, *title;
    };
    const Case cases[] = {
        {"{F1}", "Welcome to Quadrel"},
        {"{F1}{Esc}{F1}", "Quadrel help: index"},
        {"{F1}a", "Typing equations"},
        {"{F1}{Esc}{F1}e", "Functions"},
        {"{F1}{Esc}{F1}k", "Greek letters and symbols"},
        {"{F1}{Esc}{F1}l", "Plots"},
        {"{F1}{Esc}{F1}m", "Printing"},
        {"{F1}l", "Plots"},
        {"{F1}{Esc}{F1}lm", "Printing"}, // every page links to every topic
        {"{F1}f{Backspace}", "Welcome to Quadrel"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        Sandbox box;
        std::string help = shipped_help();
        ASSERT_FALSE(help.empty());
        box.write("qdrl.hlp", help);
        box.movie_script(c.script);
        RunResult r = box.run();
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(r.screen_row(0), std::string(" ") + c.title) << r.summary();
    }
}

// Every page of the shipped file fits the smallest text window (Hercules:
// 24 rows of 80 columns), or its last lines would never be seen, and the
// index names every topic page the links lead to.
TEST(Help, TheShippedPagesFitTheScreen) {
    std::istringstream in(shipped_help());
    std::string line, page;
    int rows = 0, pages = 0;
    auto check = [&] {
        if (page.empty()) return;
        pages++;
        EXPECT_LE(rows, 24) << page;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '.') {
            check();
            page = line;
            rows = 0;
            continue;
        }
        rows++;
        // A leading grave accent is not shown.
        size_t shown = line.size() - (line[0] == '`' ? 1 : 0);
        EXPECT_LE(shown, 80u) << page << ": " << line;
    }
    EXPECT_EQ(pages, 16) << "index, welcome and the topics a to n";
    std::string help = shipped_help();
    for (const char *topic : {" l) Plots", " m) Printing", " n) Named units", ".SCREEN 21 10",
                              ".SCREEN 22 10", ".SCREEN 23 10"})
        EXPECT_NE(help.find(topic), std::string::npos) << topic;
}

} // namespace
