// Printing from the outside: a worksheet typed through a movie is printed
// with the "print" command, and the bytes the printer device received are
// compared with the printer's command sequences put together by hand. The
// characters of each printed row are the ones the screen shows for that
// worksheet row. Ctrl-A comes from the scripted keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/blackbox/harness.h"

using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;

namespace {

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}
std::string spacing(int n) {
    return bytes({0x1B, 'A', n, 0x1B, '2'});
}
const std::string IBM_START = spacing(4);
const std::string IBM_END = spacing(12) + "\x0c" + spacing(4) + spacing(12);
std::string ibm_row(const std::string &text) {
    return "\r\n\x8d" + text + "\r\n\r\n";
}

const std::string LJ_START = "\x1b&l0O\x1b(8U\x1b(s0p10h12v0s0b3T\x1b*t75R\x1b&k11.2H\x1b&a3L";
const std::string LJ_END = "\x0c\x1b"
                           "E";

// Two equations, rows 0 and 3 of the worksheet.
const std::string SHEET = "x:3{Enter}{Down*2}y:x+1{Enter}";
const std::string PRINT = "{Esc}print{Enter}";

// Keys in the movie the sandbox holds (one record a line).
int movie_keys(const Sandbox &box) {
    std::string m = box.read("movie");
    return static_cast<int>(std::count(m.begin(), m.end(), '\n'));
}

// The message field of the status line.
std::string message(const RunResult &r, int n) {
    return r.cells(0, 20, n);
}

// The printed rows of a worksheet: its screen rows from page row 0 down to the
// last one that shows anything.
std::string ibm_rows(const RunResult &r) {
    int last = 1;
    for (int row = 1; row < 25; row++)
        if (!r.screen_row(row).empty()) last = row;
    std::string rows;
    for (int row = 1; row <= last; row++)
        rows += ibm_row(r.screen_row(row));
    return rows;
}

TEST(PrintBlackBox, WorksheetOnTheDotMatrixPrinter) {
    RunResult unprinted = blackbox::run_script(SHEET);
    ASSERT_TRUE(unprinted.ended_cleanly()) << unprinted.summary();
    Sandbox box;
    box.movie_script(SHEET + PRINT + "n{Enter}y{Enter}{Enter}");
    RunResult r = box.run();
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    ASSERT_NE(r.screen_row(1), "");
    EXPECT_EQ(box.read("PRN"), IBM_START + ibm_rows(r) + IBM_END) << r.summary();
    EXPECT_EQ(message(r, 17), "printing complete") << r.summary();
    // The screen is back as it was, the position field included.
    for (int row = 1; row < 25; row++)
        EXPECT_EQ(r.screen_row(row), unprinted.screen_row(row));
    EXPECT_EQ(r.cells(0, 63, 7), unprinted.cells(0, 63, 7)) << r.summary();
}

// The page printer draws the Greek letters itself in dots over a blank cell.
TEST(PrintBlackBox, GreekLetterOnThePagePrinter) {
    Sandbox box;
    box.movie_script("{Alt-A}:2{Enter}" + PRINT + "n{Enter}n{Enter}y{Enter}{Enter}");
    RunResult r = box.run();
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    std::string text = r.screen_row(1);
    ASSERT_EQ(text.rfind("α", 0), 0u) << r.summary();
    text.replace(0, std::string("α").size(), " ");
    static const int alpha[13] = {0, 0, 0, 0, 0, 0x34, 0x48, 0x48, 0x48, 0x48, 0x34, 0, 0};
    std::string dots = "\x1b&a3c-1R\x1b&a+27V";
    for (int b : alpha)
        dots += b ? "\x1b*r1A\x1b*b1W" + bytes({b}) + "\x1b*rB\x1b&a3C" : "\x1b&a+9V\x1b&a3C";
    dots += "\x1b&a-27V\x1b&a3C";
    EXPECT_EQ(box.read("PRN"), LJ_START + dots + text + "\r\n" + LJ_END) << r.summary();
}

TEST(PrintBlackBox, CtrlAAbortsTheJob) {
    Sandbox box;
    box.movie_script(SHEET + PRINT + "n{Enter}y{Enter}{Enter}");
    RunResult r =
        box.run(RunOptions().with_keyboard(blackbox::keyboard_record(movie_keys(box), 1)));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(box.read("PRN"), IBM_START + spacing(12)) << r.summary();
    EXPECT_EQ(message(r, 13), "Print ABORTED") << r.summary();
    EXPECT_FALSE(r.screen_row(1).empty()) << r.summary(); // the worksheet is drawn again
}

// Where the output goes: the printer device is QUADREL_PRINTER or the file
// PRN, and successive jobs follow one another there; any other name is a
// file of the current directory, written anew; "a" sends nothing at all.
TEST(PrintBlackBox, DeviceNames) {
    const std::string job80 = "n{Enter}y{Enter}";
    {
        Sandbox box;
        box.movie_script("x:3{Enter}" + PRINT + job80 + "{Backspace*4}out.prn{Enter}" + PRINT +
                         "y{Enter}{Enter}");
        RunResult r = box.run();
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(box.files(), (std::vector<std::string>{"movie", "out.prn"})) << r.summary();
        EXPECT_EQ(box.read("out.prn"), IBM_START + ibm_row(r.screen_row(1)) + IBM_END);
    }
    {
        Sandbox box;
        box.movie_script("x:3{Enter}" + PRINT + job80 + "{Enter}" + PRINT + "y{Enter}{Enter}");
        RunResult r = box.run(RunOptions().with_env("QUADREL_PRINTER", box.dir() + "/lp"));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        std::string job = IBM_START + ibm_row(r.screen_row(1)) + IBM_END;
        EXPECT_EQ(box.read("lp"), job + job) << r.summary();
        EXPECT_FALSE(box.has("PRN"));
    }
    {
        Sandbox box;
        box.movie_script("x:3{Enter}" + PRINT + "a{Enter}");
        RunResult r = box.run();
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(box.files(), std::vector<std::string>{"movie"}) << r.summary();
        EXPECT_EQ(message(r, 13), "print aborted") << r.summary();
    }
}

// A printer device on a full file system takes nothing: the job says it failed.
TEST(PrintBlackBox, AFullDeviceIsAFailedPrint) {
    RunResult r = blackbox::run_script(SHEET + PRINT + "y{Enter}{Enter}",
                                       RunOptions().with_env("QUADREL_PRINTER", "/dev/full"));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(message(r, 25), "Error writing to printer.") << r.summary();
}

// A printer device that is a pipe nobody reads any more: a failed print, not
// a program killed by the broken pipe.
TEST(PrintBlackBox, ABrokenPipeIsAFailedPrint) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    RunResult r = blackbox::run_script(
        SHEET + PRINT + "y{Enter}{Enter}",
        RunOptions().with_env("QUADREL_PRINTER", "/proc/self/fd/" + std::to_string(fds[1])));
    close(fds[1]);
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(message(r, 25), "Error writing to printer.") << r.summary();
}

// A printer device that is a pipe nobody reads is a name that does not open:
// it is asked for again instead of the program waiting for a reader.
TEST(PrintBlackBox, APipeWithoutAReaderIsAskedAgain) {
    Sandbox box;
    ASSERT_EQ(mkfifo((box.dir() + "/PIPE").c_str(), 0644), 0);
    box.movie_script(SHEET + PRINT + "y{Enter}{Enter}{Backspace*4}out{Enter}");
    RunResult r =
        box.run(RunOptions().with_env("QUADREL_PRINTER", box.dir() + "/PIPE").with_timeout(10));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(message(r, 17), "printing complete") << r.summary();
    EXPECT_NE(box.read("out"), "");
}

} // namespace
