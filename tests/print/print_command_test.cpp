// Whole print jobs run in-process: the printer and device questions, the bands
// and strips a worksheet is cut into, Ctrl-A, and what the command leaves
// behind. The expected streams are put together from the printers' command
// sequences by hand.
#include "print_fixture.h"

#include <sys/stat.h>

using namespace printtest;

namespace {

const char *const Q132 = "IBM GRAPHICS (132 col)  (y/n/a)?:";
const char *const Q80 = "IBM Graphics (80 col)   (y/n/a)?:";
const char *const QLJ = "HP LaserJet  (80 col)   (y/n/a)?:";

// Answers choosing the 80-column dot-matrix printer on the offered device.
const char *const IBM80 = "n\ry\r\r";

} // namespace

TEST_F(PrintJobTest, PrinterQuestionCyclesAndAbortSendsNothing) {
    struct Case {
        const char *keys;
        std::vector<std::string> questions; // asked in this order
        bool printed;
        const char *message;
    } cases[] = {
        {"a\r", {Q132}, false, "print aborted"},
        {"n\rN\r\rA\r", {Q132, Q80, QLJ, Q132}, false, "print aborted"},
        {"x\r\x1bY\r\r", {Q132, Q80, QLJ}, true, "printing complete"},
        {"n\rn\rn\ry\r\r", {Q132, Q80, QLJ, Q132}, true, "printing complete"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        TearDown();
        SetUp();
        add_region(0, 0, "abc");
        answer(c.keys);
        std::string out = print();
        std::vector<std::string> asked; // each question once, however many keys it read
        for (const std::string &p : prompts())
            if (p.find("(y/n/a)?:") != std::string::npos &&
                (asked.empty() || asked.back() != p.substr(0, 33)))
                asked.push_back(p.substr(0, 33));
        EXPECT_EQ(asked, c.questions);
        EXPECT_EQ(message(), c.message);
        struct stat st;
        EXPECT_EQ(stat(printer_file().c_str(), &st) == 0, c.printed);
        EXPECT_EQ(view_state.printing, 0);
    }
}

TEST_F(PrintJobTest, SmallWorksheetOnEachPrinter) {
    add_region(0, 0, "abc");
    add_region(2, 4, "x=1");
    struct Case {
        const char *keys;
        std::string expected;
    } cases[] = {
        {"y\r\r", ibm_start() + ibm_plain_row("abc") + ibm_plain_row("") +
                      ibm_plain_row("    x=1") + ibm_end_strip() + ibm_end_job()},
        {"n\ry\r\r", ibm_start() + ibm_plain_row("abc") + ibm_plain_row("") +
                         ibm_plain_row("    x=1") + ibm_end_strip() + ibm_end_job()},
        {"n\rn\ry\r\r",
         lj_start() + "abc\r\n" + "\r\n" + "    x=1\r\n" + lj_end_strip() + lj_end_job()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        print_reset();
        remove(printer_file().c_str());
        answer(c.keys);
        EXPECT_EQ(print(), c.expected);
    }
}

// The frame of a one-row region is drawn in dots: its outermost pixels in the
// printer's 6 x 12 cells, lines 0-7 in the first pass and 8-11 in the second.
TEST_F(PrintJobTest, FramesPrintAsDotsOverTheText) {
    view_of(0)->show_frames = 1;
    add_region(0, 0, "abc");
    answer(IBM80);
    std::string first = "\xff" + repeat("\x80", 16) + "\xff";
    std::string second = "\x0f" + repeat("\x01", 16) + "\x0f";
    std::string row = bytes({0x1B, 'K', 18, 0}) + first + "\r\n" + bytes({0x1B, 'K', 18, 0}) +
                      second + "\x8d" + "abc\r\n\r\n";
    EXPECT_EQ(print(), ibm_start() + row + ibm_end_strip() + ibm_end_job());
}

// Ten rows on an 80-column printer are a band of seven and a band of three;
// nothing is sent below the last region.
TEST_F(PrintJobTest, RowsSpanningTwoBands) {
    add_region(0, 0, "top");
    add_region(6, 1, "six");
    add_region(7, 2, "seven");
    add_region(9, 0, "end");
    answer(IBM80);
    std::string rows = ibm_plain_row("top");
    for (int r = 1; r < 6; r++)
        rows += ibm_plain_row("");
    rows +=
        ibm_plain_row(" six") + ibm_plain_row("  seven") + ibm_plain_row("") + ibm_plain_row("end");
    EXPECT_EQ(print(), ibm_start() + rows + ibm_end_strip() + ibm_end_job());
}

// Strips are C - 10 columns apart. A largest right column of 81 needs no
// second strip (what lies beyond column 79 is not printed); one of 100 does.
TEST_F(PrintJobTest, WideWorksheetsPrintInStrips) {
    struct Case {
        int col;
        const char *text;
        std::string expected;
    } cases[] = {
        {79, "hij",
         ibm_start() + ibm_plain_row("a" + std::string(78, ' ') + "h") + ibm_end_strip() +
             ibm_end_job()},
        {96, "hello",
         ibm_start() + ibm_plain_row("a") + ibm_end_strip() +
             ibm_plain_row(std::string(26, ' ') + "hello") + ibm_end_strip() + ibm_end_job()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.col);
        TearDown();
        SetUp();
        add_region(0, 0, "a");
        add_region(0, c.col, c.text);
        answer(IBM80);
        EXPECT_EQ(print(), c.expected);
    }
}

// The 132-column printer holds four rows a band and 122 columns a strip step.
TEST_F(PrintJobTest, WideCarriageBandsAndStrips) {
    add_region(0, 100, "far");
    add_region(5, 130, "xyzwv");
    answer("y\r\r");
    std::string strip1 = ibm_plain_row(std::string(100, ' ') + "far");
    for (int r = 1; r < 5; r++)
        strip1 += ibm_plain_row("");
    strip1 += ibm_plain_row(std::string(130, ' ') + "xy");
    std::string strip2;
    for (int r = 0; r < 5; r++)
        strip2 += ibm_plain_row("");
    strip2 += ibm_plain_row(std::string(8, ' ') + "xyzwv");
    EXPECT_EQ(print(),
              ibm_start() + strip1 + ibm_end_strip() + strip2 + ibm_end_strip() + ibm_end_job());
}

TEST_F(PrintJobTest, CtrlAStopsBeforeTheFirstBandIsSent) {
    add_region(0, 0, "abc");
    add_region(9, 0, "end");
    answer(IBM80);
    keyboard_after_answers(1);
    EXPECT_EQ(print(), ibm_start() + ibm_end_job());
    EXPECT_EQ(message(), "Print ABORTED");
}

TEST_F(PrintJobTest, OtherKeysDuringPrintingAreDiscarded) {
    add_region(0, 0, "abc");
    answer(IBM80);
    keyboard_after_answers('x');
    EXPECT_EQ(print(), ibm_start() + ibm_plain_row("abc") + ibm_end_strip() + ibm_end_job());
    EXPECT_FALSE(kbd_key_waiting());
}

TEST_F(PrintJobTest, DeviceIsAskedAgainUntilItOpens) {
    add_region(0, 0, "abc");
    std::string bad = dir() + "/none/out";
    std::string good = dir() + "/out";
    // Four Backspaces clear "PRN:"; Esc after a failed name keeps it and fails
    // again; then the name is edited into one that opens.
    answer("n\ry\r\b\b\b\b" + bad + "\r\x1b" + std::string(bad.size(), '\b') + good + "\r");
    print();
    // The failed name is offered again, and Esc keeps it.
    size_t esc = 4 + 4 + bad.size() + 1;
    ASSERT_GT(prompts().size(), esc + 1);
    EXPECT_EQ(prompts()[esc], "Device: " + bad);
    EXPECT_EQ(prompts()[esc + 1], "Device: " + bad);
    EXPECT_EQ(read_file(good),
              ibm_start() + ibm_plain_row("abc") + ibm_end_strip() + ibm_end_job());
    EXPECT_STREQ(print_state.device_name, good.c_str());
}

// The second job offers the printer and device of the first; the printer
// device collects both jobs, a named file only the last.
TEST_F(PrintJobTest, SecondJobOffersThePreviousChoices) {
    add_region(0, 0, "abc");
    std::string job = lj_start() + "abc\r\n" + lj_end_strip() + lj_end_job();
    answer("n\rn\ry\r\r");
    EXPECT_EQ(print(), job);
    answer("y\r\r");
    EXPECT_EQ(print(), job + job);
    EXPECT_EQ(prompts().end()[-2].substr(0, 33), QLJ);
    EXPECT_EQ(prompts().back(), "Device: PRN:");

    std::string named = dir() + "/named";
    answer("y\r\b\b\b\b" + named + "\r");
    print();
    answer("y\r\r");
    print();
    EXPECT_EQ(prompts().back(), "Device: " + named);
    EXPECT_EQ(read_file(named), job);
}

// The command gives the screen back as it found it: device, cell size, the
// window's rectangles and cursor, and the worksheet drawn again.
TEST_F(PrintJobTest, ScreenIsGivenBack) {
    add_region(3, 5, "abc");
    add_region(40, 0, "below");
    move_cursor(0, 3, 6, MOVE_ABSOLUTE);
    View before = *view_of(0);
    answer(IBM80);
    print();
    const View &after = *view_of(0);
    EXPECT_EQ(memcmp(&before.screen_box, &after.screen_box, sizeof(Box)), 0);
    EXPECT_EQ(memcmp(&before.visible_box, &after.visible_box, sizeof(Box)), 0);
    EXPECT_EQ(after.cursor_row, 3);
    EXPECT_EQ(after.cursor_col, 6);
    EXPECT_EQ(draw_device.plot, gr_plot);
    EXPECT_EQ(draw_device.put_char, gr_put_char);
    EXPECT_EQ(cell_to_y(1), 8);
    EXPECT_EQ(cell_to_x(1), 8);
    EXPECT_EQ(screen_row(4), "     abc");
    EXPECT_NE(screen_row(0).find("  3   6"), std::string::npos) << screen_row(0);
    EXPECT_EQ(message(), "printing complete");
}

// A full page of the page printer: the row that fills it is sent again as the
// new page's first line, with its dots placed from the top of that page, and
// the rows after it are all still printed.
TEST_F(PrintJobTest, PagePrinterPageBreak) {
    add_region(59, 0, "\xe0");
    add_region(61, 0, "z");
    answer("n\rn\ry\r\r");
    static const uint8_t alpha[13] = {0, 0, 0, 0, 0, 0x34, 0x48, 0x48, 0x48, 0x48, 0x34, 0, 0};
    auto alpha_row = [&](int line_above) {
        std::string g = "\x1b&a3c" + std::to_string(line_above) + "R\x1b&a+27V";
        for (uint8_t b : alpha) {
            if (b)
                g += std::string("\x1b*r1A\x1b*b1W") + static_cast<char>(b) + "\x1b*rB\x1b&a3C";
            else
                g += lj_blank_line();
        }
        return g + "\x1b&a-27V\x1b&a3C" + " \r\n";
    };
    std::string expected = lj_start() + repeat("\r\n", 59) + alpha_row(58) + alpha_row(-1) +
                           "\r\n" + "z\r\n" + lj_end_strip() + lj_end_job();
    EXPECT_EQ(print(), expected);
}

// A page filled by the strip's last row ends without a line end or a repeat.
TEST_F(PrintJobTest, PagePrinterLastRowFillsThePage) {
    add_region(59, 0, "z");
    answer("n\rn\ry\r\r");
    EXPECT_EQ(print(), lj_start() + repeat("\r\n", 59) + "z" + lj_end_strip() + lj_end_job());
}
