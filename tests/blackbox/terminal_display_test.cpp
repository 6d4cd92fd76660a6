// The screen in a terminal (QUADREL_DISPLAY=terminal), seen through a pty and
// a terminal model: every cell with a character shows what the program's own
// screen text capture holds there, in the colours of its pixels; every other
// cell is blank exactly where its pixels are, and shows a line, braille or dot
// character where marks exist only as pixels. The terminal is given back
// (main screen, cursor, wrap, line mode) however the program ends.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <termios.h>
#include <vector>

#include "tests/blackbox/harness.h"
#include "tests/blackbox/terminal_model.h"

using blackbox::decode_utf8;
using blackbox::InputStep;
using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;
using blackbox::TerminalModel;
using blackbox::utf8;

namespace {

// The PC's colour of a terminal colour number: the terminal numbers red 1 and
// blue 4, the PC blue 1 and red 4.
int pc_colour(int terminal) {
    static const int pc_of[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return terminal < 0 ? -1 : pc_of[terminal & 7] + (terminal & 8);
}

bool is_mark(char32_t c) {
    return (c >= 0x2500 && c <= 0x259F) || (c >= 0x2800 && c <= 0x28FF) || c == 0xB7;
}

RunOptions on_terminal(int rows = 25, int cols = 80) {
    return RunOptions()
        .with_env("QUADREL_DISPLAY", "terminal")
        .with_terminal_size(rows, cols)
        .with_timeout(30);
}

// Plays a key script with the screen in a terminal; the last screen stays
// until a key is typed, which the run types once the movie has ended.
RunResult play(Sandbox &box, const std::string &script, RunOptions o = on_terminal()) {
    box.movie_script(script);
    o.input.push_back(InputStep::once_output("end of movie\n", "q"));
    return box.run(o);
}

TerminalModel model_of(const RunResult &r, int rows = 25, int cols = 80) {
    TerminalModel t(rows, cols);
    t.feed(r.terminal_output);
    return t;
}

// The terminal was given back: the main screen, the cursor, wrapping, and
// nothing sent that the model does not know.
void expect_given_back(const TerminalModel &t, const RunResult &r, const std::string &what) {
    EXPECT_GE(t.alt_entries, 1) << what;
    EXPECT_FALSE(t.alt_active) << what;
    EXPECT_TRUE(t.cursor_visible) << what;
    EXPECT_TRUE(t.autowrap) << what;
    EXPECT_TRUE(t.unknown.empty()) << what << ": " << t.unknown.front();
    const unsigned line_modes = ICANON | ECHO;
    EXPECT_EQ(r.terminal_lflag & line_modes, line_modes) << what;
}

// Every cell of the capture against the last screen the terminal showed.
void expect_shows_capture(const TerminalModel &t, const RunResult &r, const std::string &what) {
    ASSERT_TRUE(r.has_screen_text) << what;
    ASSERT_FALSE(r.image.empty()) << what;
    bool herc = r.image.width == 720;
    int cw = herc ? 9 : 8, ch = herc ? 14 : 8, rows = herc ? 24 : 25;
    ASSERT_EQ((int)r.screen.size(), rows) << what;
    for (int row = 0; row < rows; row++) {
        std::u32string line = decode_utf8(r.screen[row]);
        line.resize(80, U' ');
        for (int col = 0; col < 80; col++) {
            const blackbox::TermCell &cell = t.last_alt[row][col];
            std::set<int> colours;
            for (int y = row * ch; y < (row + 1) * ch; y++)
                for (int x = col * cw; x < (col + 1) * cw; x++)
                    colours.insert(r.image.colour(y, x));
            std::string where = what + " at row " + std::to_string(row) + ", column " +
                                std::to_string(col) + ": the terminal shows " + utf8(cell.ch) +
                                ", the capture " + utf8(line[col]);
            int fg = pc_colour(cell.fg), bg = pc_colour(cell.bg);
            EXPECT_TRUE(colours.count(bg)) << where << " (paper " << bg << ")";
            if (line[col] != U' ' && line[col] != U'\u00A0') {
                EXPECT_EQ(cell.ch, line[col]) << where;
                EXPECT_TRUE(colours.count(fg)) << where << " (ink " << fg << ")";
            } else if (colours.size() == 1) {
                EXPECT_EQ(cell.ch, U' ') << where << " (its pixels are all one colour)";
            } else {
                EXPECT_TRUE(is_mark(cell.ch)) << where << " (its pixels carry marks)";
                EXPECT_TRUE(colours.count(fg) && fg != bg) << where << " (mark " << fg << ")";
            }
        }
    }
}

std::string row_text(const TerminalModel &t, int row) {
    return TerminalModel::text(t.last_alt, row);
}

// A range variable and the sine and cosine plotted against it.
const char PLOT[] = "t:0,0.2;6.3{Down*2}{Left*20}sin(t),cos(t)@t{Left*7}0{Right*14}6.3"
                    "{Up*5}{Left*16}1{Down*4}-1{Down*4}";

TEST(TerminalScreen, EachCellShowsTheCaptureOrTheMarksOfItsPixels) {
    struct Case {
        const char *what;
        std::string script;
        std::vector<std::string> args;
    } cases[] = {
        {"equations",
         "x:3{Enter}y:x^2+1{Enter}{Down}y={Enter}{Down}1/(x+2)={Enter}{Down}\\(x+1)="
         "{Enter}{Down}a:1/(q+2){Enter}{Down*4}s:2;5{Enter}{Down}a*s={Enter}",
         {}},
        {"text", "\"Some prose in a text region{Enter}that wraps at its width when typed on", {}},
        {"a plot", PLOT, {}},
        {"help", "x:1{Enter}{F1}", {}},
        {"a help topic", "{F1}c", {}},
        {"split windows", "x:3{Enter}{Down*10}{F7}{Esc}automatic{Enter}r:5{Enter}{F8}", {}},
        {"the command line", "x:3{Enter}{Esc}form", {}},
        {"the load prompt", "x:3{Enter}{F5}SHEET", {}},
        {"the save prompt in a split", "x:1{Down*12}{F7}y:2{F6}", {}},
        {"CGA equations", "x:3{Enter}1/(x+2)={Enter}", {"/C"}},
        {"CGA plot", PLOT, {"/C"}},
        {"Hercules equations and plot",
         std::string("x:3{Enter}\\x={Enter}{Down*2}") + PLOT,
         {"/H"}},
        {"Hercules help", "{F1}", {"/H"}},
    };
    for (const Case &c : cases) {
        Sandbox box;
        box.write("qdrl.hlp", blackbox::shipped_help());
        RunResult r = play(box, c.script, on_terminal().with_args(c.args));
        ASSERT_TRUE(r.ended_cleanly()) << c.what << "\n" << r.summary();
        TerminalModel t = model_of(r);
        expect_given_back(t, r, c.what);
        expect_shows_capture(t, r, c.what);
        if (::testing::Test::HasFailure()) return; // one case's cells are enough to read
    }
}

// The marks that exist only as pixels, where the capture has blanks.
TEST(TerminalScreen, PixelMarksAreLinesBrailleAndDots) {
    Sandbox box;
    RunResult r = play(box, "x:3{Enter}a:x*2{Enter}{Down}1/(x+2)={Enter}{Down*2}\\x={Enter}");
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    TerminalModel t = model_of(r);
    // What the capture has around the marks.
    ASSERT_EQ(r.screen_row(3), "a := x 2") << r.summary();
    ASSERT_EQ(r.screen_row(6), "  1") << r.summary();
    ASSERT_EQ(r.screen_row(7), "      = 0.2") << r.summary();
    ASSERT_EQ(r.screen_row(8), "x + 2") << r.summary();
    ASSERT_EQ(r.screen_row(12), "") << r.summary();
    ASSERT_EQ(r.screen_row(13), " x = 1.732") << r.summary();
    // The dot that multiplies, the fraction bar as one line, the radical's
    // bar a corner and a line over the x, its hook in braille.
    EXPECT_EQ(row_text(t, 3), "a := x·2");
    EXPECT_EQ(row_text(t, 7), "───── = 0.2");
    EXPECT_EQ(row_text(t, 12), "┌─");
    std::u32string hook = decode_utf8(row_text(t, 13));
    ASSERT_EQ(hook.size(), 10u) << row_text(t, 13);
    EXPECT_TRUE(hook[0] > 0x2800 && hook[0] <= 0x28FF) << row_text(t, 13);

    // A plot: its frame in lines with corners where no trace passes, its
    // traces in braille, in their own colours.
    Sandbox plot_box;
    r = play(plot_box, PLOT);
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    t = model_of(r);
    ASSERT_EQ(r.screen_row(3), "            1") << r.summary();
    ASSERT_EQ(r.screen_row(7), "           -1") << r.summary();
    std::u32string bottom = decode_utf8(row_text(t, 7));
    ASSERT_EQ(bottom.size(), 29u) << row_text(t, 7);
    EXPECT_EQ(bottom[14], U'└') << row_text(t, 7);
    EXPECT_EQ(bottom[28], U'┘') << row_text(t, 7);
    EXPECT_EQ(decode_utf8(row_text(t, 4))[14], U'│') << row_text(t, 4);
    std::set<int> trace_colours;
    int braille = 0;
    for (int row = 3; row <= 7; row++)
        for (int col = 15; col < 28; col++) {
            const blackbox::TermCell &cell = t.last_alt[row][col];
            if (cell.ch <= 0x2800 || cell.ch > 0x28FF) continue;
            braille++;
            if (row > 3 && row < 7) trace_colours.insert(pc_colour(cell.fg)); // inside the frame
        }
    EXPECT_GT(braille, 20) << "the traces";
    EXPECT_EQ(trace_colours, (std::set<int>{2, 4})) << "green and red";
}

TEST(TerminalScreen, ColoursAreThePalettesOnEgaAndBlackAndWhiteElsewhere) {
    for (const char *adapter : {"/E", "/C", "/H"}) {
        Sandbox box;
        RunResult r = play(box, "x:3{Enter}", on_terminal().with_args({adapter}));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        TerminalModel t = model_of(r);
        std::set<int> colours;
        for (const auto &row : t.last_alt)
            for (const blackbox::TermCell &cell : row) {
                colours.insert(pc_colour(cell.fg));
                colours.insert(pc_colour(cell.bg));
            }
        colours.erase(-1); // cells beyond the screen
        std::string status = TerminalModel::text(t.last_alt, 0);
        if (std::string(adapter) == "/E") {
            // The status line: blue arrows and a red name on white.
            const blackbox::TermCell &arrow = t.last_alt[0][1], &name = t.last_alt[0][3];
            EXPECT_EQ(utf8(arrow.ch) + utf8(name.ch), "↓n") << status;
            EXPECT_EQ(pc_colour(arrow.fg), 1) << status;
            EXPECT_EQ(pc_colour(name.fg), 4) << status;
            EXPECT_EQ(pc_colour(name.bg), 15) << status;
            EXPECT_EQ(pc_colour(t.last_alt[1][0].fg), 15) << "x on black";
            EXPECT_EQ(pc_colour(t.last_alt[1][0].bg), 0) << "x on black";
        } else {
            EXPECT_EQ(colours, (std::set<int>{0, 15})) << adapter;
        }
    }
}

// A terminal smaller than the screen shows its top left part, nothing
// wrapped or scrolled.
TEST(TerminalScreen, SmallTerminalShowsThePartThatFits) {
    Sandbox box;
    RunResult r = play(box, "x:3{Enter}{Down*20}{Right*50}y:4{Enter}", on_terminal(12, 40));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    TerminalModel t = model_of(r, 12, 40);
    expect_given_back(t, r, "small");
    for (int row = 0; row < 12; row++) {
        std::u32string want = decode_utf8(r.screen_row(row));
        if (want.size() > 40) want.resize(40);
        std::string shown = row_text(t, row);
        std::string want_text;
        for (char32_t c : want)
            want_text += utf8(c);
        while (!want_text.empty() && want_text.back() == ' ')
            want_text.pop_back();
        EXPECT_EQ(shown, want_text) << "row " << row;
    }
}

// Made larger while it shows the screen, the terminal gets all of it.
TEST(TerminalScreen, ResizedTerminalIsDrawnAgainWhole) {
    Sandbox box;
    box.movie_script("x:3{Enter}{Down*20}{Right*50}y:4{Enter}");
    RunOptions o = on_terminal(12, 40);
    InputStep grow = InputStep::once_output("end of movie\n", "");
    grow.resize_rows = 25;
    grow.resize_cols = 80;
    o.input.push_back(grow);
    InputStep key(0, "q");
    key.until_terminal = [](const std::string &out) {
        TerminalModel t(25, 80);
        t.feed(out);
        return t.alt_active && TerminalModel::text(t.alt, 0).size() > 40;
    };
    o.input.push_back(key);
    RunResult r = box.run(o);
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    TerminalModel t = model_of(r);
    expect_given_back(t, r, "resized");
    expect_shows_capture(t, r, "resized");
}

// A whole session typed on the terminal, with the console on it too: the
// keys are decoded as in keyboard mode without a screen, only changed cells
// are sent after the first picture, and the console's lines come out on the
// main screen once the screen is given back.
TEST(TerminalScreen, KeyboardSessionOnTheTerminalSendsOnlyChangedCells) {
    Sandbox box;
    // After the first key the terminal is in character-at-a-time mode; the
    // rest is typed ahead: two equations, Down twice, an evaluation, then
    // F6 and Enter save it and F2 ends.
    const std::string rest = ":3\ry:x*2\r\x1b[B\x1b[By=\r\x1b[17~\r\x1bOQ";
    RunOptions o = on_terminal()
                       .with_args({"T"})
                       .with_console_on_terminal()
                       .with_env("QUADREL_INPUT", "keyboard")
                       .with_env("QUADREL_RECORD", box.dir() + "/REC")
                       .with_input({{0, "x"}, {1, rest}});
    RunResult r = box.run(o);
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.out, "") << "the console is the terminal";
    TerminalModel t = model_of(r);
    expect_given_back(t, r, "session");
    expect_shows_capture(t, r, "session");
    EXPECT_TRUE(r.screen_contains("y = 6")) << r.summary();
    // One full picture, then a few cells a key.
    EXPECT_LT(t.printed, 2000 + 18 * 120) << "cells sent";
    std::string main_text;
    for (int row = 0; row < 25; row++)
        main_text += TerminalModel::text(t.main, row) + "\n";
    EXPECT_NE(main_text.find("<EGA>\n"), std::string::npos) << main_text;
    EXPECT_TRUE(box.has("T.QDL"));
}

// Whether the terminal shows the screen of the movie "x:3{Enter}".
bool shows_x(const std::string &output) {
    TerminalModel t(25, 80);
    t.feed(output);
    return t.alt_active && TerminalModel::text(t.alt, 1) == "x := 3";
}

// Signals: ended by one, or stopped and continued, the terminal is given back
// each time; continued, the whole screen is drawn again.
TEST(TerminalScreen, SignalsGiveTheTerminalBack) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGABRT}) {
        Sandbox box;
        box.movie_script("x:3{Enter}");
        RunOptions o = on_terminal().with_env("QUADREL_RECORD", box.dir() + "/REC");
        InputStep s = InputStep::once_output("end of movie\n", "");
        s.until_terminal = shows_x;
        s.signal = sig;
        o.input.push_back(s);
        RunResult r = box.run(o);
        EXPECT_EQ(r.signal == sig || (r.exited && r.status == 128 + sig), true)
            << strsignal(sig) << "\n"
            << r.summary();
        TerminalModel t = model_of(r);
        expect_given_back(t, r, strsignal(sig));
        EXPECT_EQ(row_text(t, 1), "x := 3") << strsignal(sig);
    }
    Sandbox box;
    box.movie_script("x:3{Enter}");
    RunOptions o = on_terminal();
    InputStep stop = InputStep::once_output("end of movie\n", "");
    stop.until_terminal = shows_x;
    stop.signal = SIGTSTP;
    o.input.push_back(stop);
    o.input.push_back({0, [] { usleep(200 * 1000); }});
    InputStep cont(0, "");
    cont.signal = SIGCONT;
    o.input.push_back(cont);
    o.input.push_back({0, [] { usleep(200 * 1000); }, "q"});
    RunResult r = box.run(o);
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    TerminalModel t = model_of(r);
    EXPECT_EQ(t.alt_entries, 2) << "entered, left at the stop, entered again";
    expect_given_back(t, r, "stopped and continued");
    expect_shows_capture(t, r, "stopped and continued");
}

// The "dos" command runs on the main screen and the picture comes back.
TEST(TerminalScreen, CommandRunsOnTheMainScreen) {
    Sandbox box;
    RunResult r =
        play(box, "x:3{Enter}{Esc}dos{Enter}echo from the shell >/dev/tty{Enter}{Enter}y:4{Enter}");
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    TerminalModel t = model_of(r);
    EXPECT_EQ(t.alt_entries, 2);
    expect_given_back(t, r, "dos");
    expect_shows_capture(t, r, "dos");
    std::string main_text;
    for (int row = 0; row < 25; row++)
        main_text += TerminalModel::text(t.main, row) + "\n";
    EXPECT_NE(main_text.find("from the shell"), std::string::npos) << main_text;
    EXPECT_NE(r.out.find("Press any key to return to Quadrel:"), std::string::npos) << r.out;
}

} // namespace
