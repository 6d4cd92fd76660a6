// Live use from the outside, headless: keys typed on standard input in keyboard
// mode (a terminal's bytes and escape sequences), the record of a session and
// its playback, a record left by a run that was killed, and closing (SIGTERM,
// SIGINT) with and without unsaved work.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "tests/blackbox/harness.h"

using blackbox::InputStep;
using blackbox::movie_keys;
using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;

namespace {

const std::string F6 = "\x1b[17~";

// Keyboard mode with a record in the sandbox's directory.
RunOptions keyboard(const Sandbox &box, std::vector<InputStep> steps) {
    return RunOptions()
        .with_env("QUADREL_INPUT", "keyboard")
        .with_env("QUADREL_RECORD", box.dir() + "/REC")
        .with_input(std::move(steps))
        .with_timeout(30);
}

TEST(Live, TypedSessionPlaysBackFromItsRecordToTheSameScreenAndFile) {
    Sandbox box;
    // An Alt-letter (α), a Greek letter as UTF-8 text, Backspace (DEL), a
    // cursor key and a save with F6, then the end of input, which is F2.
    std::string typed = "x:3\r\x1b"
                        "a:2\rx+\xce\xb1=\x7f=\x1b[B" +
                        F6 + "\r";
    RunResult live = box.run(keyboard(box, {{0, typed}}).with_args({"T"}));
    ASSERT_TRUE(live.ended_cleanly()) << live.summary();
    EXPECT_EQ(live.out, "<EGA>\n");
    EXPECT_EQ(live.err, "");
    std::string saved = box.read("T.QDL");
    EXPECT_NE(saved.find("x:3"), std::string::npos) << saved;
    EXPECT_TRUE(live.screen_contains("x := 3")) << live.summary();
    EXPECT_TRUE(live.screen_contains("α := 2")) << live.summary();
    EXPECT_TRUE(live.screen_contains("x + α = 5")) << live.summary();

    std::string record = box.read("REC");
    // Alt-A, α, Backspace, Down, F6, and F2 when the input ended.
    EXPECT_EQ(movie_keys(record), (std::vector<int>{'x', ':', '3', 13, -30, ':', '2', 13, 'x', '+',
                                                    224, '=', 8, '=', -80, -64, 13, -60}))
        << record;

    // Played back as a movie in a fresh directory: the same screen and file.
    Sandbox again;
    again.movie(record);
    RunResult played = again.run(RunOptions().with_args({"T"}));
    ASSERT_TRUE(played.ended_cleanly()) << played.summary();
    EXPECT_EQ(played.screen, live.screen);
    EXPECT_EQ(played.image.rgb, live.image.rgb);
    EXPECT_EQ(again.read("T.QDL"), saved);
}

// Ctrl-A typed during a long sum is taken by the interrupt test, not
// delivered: it goes to the record's scripted keyboard, and playback with both
// interrupts the same sum. Keys typed ahead while the sum runs, before the
// Ctrl-A, are neither lost nor taken as the question's answer: they follow it,
// in order. The same when the sum is started by the last key of a movie the
// keyboard then continues.
TEST(Live, InterruptedCalculationPlaysBackWithTheRecordsKeyboard) {
    const std::string sum = "j:1;1000000000\rj$sin(j)="; // 24 keys; a billion terms
    const std::string down = "\x1b[B";
    // Out of the equation, two rows down, a text region, out of it.
    const std::string ahead = "\r" + down + down + "\"typed ahead" + down;
    const std::vector<int> ahead_keys = {13,  -80, -80, '"', 't', 'y', 'p', 'e',
                                         'd', ' ', 'a', 'h', 'e', 'a', 'd', -80};
    struct Case {
        const char *what;
        const char *mode;
        bool movie; // the sum is the movie's, then the keyboard goes on
        std::string typed_ahead;
    } cases[] = {
        {"keyboard", "keyboard", false, ""},
        {"keyboard, typed ahead", "keyboard", false, ahead},
        {"movie then keyboard, typed ahead", "movie,keyboard", true, ahead},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        auto ctrl_a_taken = [&] {
            for (int i = 0; i < 2000 && box.read("REC.keyboard").empty(); i++)
                usleep(10000);
        };
        std::vector<InputStep> steps;
        if (c.movie)
            box.movie_script("j:1;1000000000{Enter}j$sin(j)=");
        else
            steps.push_back({0, sum});
        steps.push_back({24, c.typed_ahead + "\x01"});
        steps.push_back({24, ctrl_a_taken, "y\r" + F6 + "\r"});
        RunResult live =
            box.run(keyboard(box, steps).with_env("QUADREL_INPUT", c.mode).with_args({"T"}));
        ASSERT_TRUE(live.ended_cleanly()) << live.summary();
        EXPECT_TRUE(live.screen_contains(" calculation interrupted")) << live.summary();
        EXPECT_EQ(box.read("REC.keyboard"), "[24 1 .]\n") << live.summary();
        std::string saved = box.read("T.QDL");
        EXPECT_NE(saved, "");
        // After the sum: the answer, what was typed ahead, the save, F2.
        std::vector<int> keys = movie_keys(box.read("REC")), after = {'y', 13};
        if (!c.typed_ahead.empty()) {
            after.insert(after.end(), ahead_keys.begin(), ahead_keys.end());
            EXPECT_TRUE(live.screen_contains(" typed ahead")) << live.summary();
            EXPECT_NE(saved.find("\ntyped ahead\n"), std::string::npos) << saved;
        }
        after.insert(after.end(), {-64, 13, -60});
        ASSERT_EQ(keys.size(), 24 + after.size()) << box.read("REC");
        EXPECT_EQ(std::vector<int>(keys.begin() + 24, keys.end()), after);

        Sandbox again;
        again.movie(box.read("REC"));
        RunResult played =
            again.run(RunOptions().with_args({"T"}).with_keyboard(box.read("REC.keyboard")));
        ASSERT_TRUE(played.ended_cleanly()) << played.summary();
        EXPECT_EQ(played.screen, live.screen);
        EXPECT_EQ(played.image.rgb, live.image.rgb);
        EXPECT_EQ(again.read("T.QDL"), saved);
    }
}

TEST(Live, RecordOfAKilledRunHoldsEveryKeyReceived) {
    Sandbox box;
    RunResult r = box.run(keyboard(box, {{0, "y:12\ry"}, {6, "", SIGKILL}}));
    EXPECT_EQ(r.signal, SIGKILL) << r.summary();
    // The title screen's key and the rest, each flushed as it came.
    EXPECT_EQ(movie_keys(box.read("REC")), (std::vector<int>{'y', ':', '1', '2', 13, 'y'}));
}

TEST(Live, CloseAsksAboutUnsavedWorkLikeF2) {
    struct Case {
        const char *what;
        int signal;
        std::vector<InputStep> steps;
        bool file_saved;
        std::vector<int> last_keys; // the record's last keys
    } cases[] = {
        // Nothing to lose: the program ends at once.
        {"no changes", SIGTERM, {{0, "\x1b[C"}, {1, "", SIGTERM}}, false, {-77, -60}},
        // Unsaved work: the question; "n" keeps it, and it can be saved.
        {"keep, then save",
         SIGTERM,
         {{0, "x:3\r"}, {4, "", SIGTERM}, {5, "n\r" + F6 + "\r"}, {9, "", SIGINT}},
         true,
         {-64, 13, -60}},
        {"discard", SIGINT, {{0, "x:3\r"}, {4, "", SIGINT}, {5, "y\r"}}, false, {-60, 'y', 13}},
    };
    for (const Case &c : cases) {
        Sandbox box;
        RunResult r = box.run(keyboard(box, c.steps).with_args({"T"}));
        EXPECT_TRUE(r.ended_cleanly()) << c.what << "\n" << r.summary();
        EXPECT_EQ(box.has("T.QDL"), c.file_saved) << c.what;
        if (c.file_saved) {
            EXPECT_EQ(box.read("T.QDL"), ".EQN 0 0 1 6 \nx:3\x11\n") << c.what;
        }
        std::string rec = box.read("REC");
        std::vector<int> keys = movie_keys(rec);
        size_t n = c.last_keys.size();
        ASSERT_GE(keys.size(), n) << c.what << "\n" << rec;
        EXPECT_EQ(std::vector<int>(keys.end() - n, keys.end()), c.last_keys) << c.what << "\n"
                                                                             << rec;
        EXPECT_EQ(r.out.find("end of keyboard input"), std::string::npos) << c.what;
    }
}

// Headless in a real terminal: character at a time without echo, Enter as 13
// and Ctrl-S as a key (no flow control), Ctrl-C as SIGINT, which asks like
// F2; the terminal's modes come back at the end.
TEST(Live, TerminalGivesEveryKeyAndGetsItsModesBack) {
    Sandbox box;
    RunResult r = box.run(
        keyboard(box, {{0, "x"}, {1, ":3\r\x13"}, {5, "\x03"}, {6, "y\r"}}).with_terminal());
    EXPECT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(movie_keys(box.read("REC")), (std::vector<int>{'x', ':', '3', 13, 19, -60, 'y', 13}))
        << r.summary();
    const unsigned input_modes = ICRNL | IXON, line_modes = ICANON | ECHO | ISIG | IEXTEN;
    EXPECT_EQ(r.terminal_iflag & input_modes, input_modes);
    EXPECT_EQ(r.terminal_lflag & line_modes, line_modes);
}

TEST(Live, MovieThenKeyboardContinuesARecordedSession) {
    Sandbox box;
    box.movie_script("x:3{Enter}");
    RunResult r = box.run(RunOptions()
                              .with_args({"T"})
                              .with_env("QUADREL_INPUT", "movie,keyboard")
                              .with_env("QUADREL_RECORD", box.dir() + "/REC")
                              .with_input({{4, "x=" + F6 + "\r"}}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.out.find("end of movie"), std::string::npos) << r.summary();
    EXPECT_TRUE(r.screen_contains("x = 3")) << r.summary();
    EXPECT_EQ(box.read("T.QDL"), ".EQN 0 0 1 6 \nx:3\x11\n.EQN 2 0 1 7 \nx=3?\x11\n");
    // The movie's keys with their own delays, then the typed ones.
    std::string rec = box.read("REC");
    EXPECT_EQ(rec.substr(0, 10), "[2 120 x]\n");
    EXPECT_EQ(movie_keys(rec), (std::vector<int>{'x', ':', '3', 13, 'x', '=', -64, 13, -60}));
}

TEST(Live, WithoutTheVariableTheMovieRulesAndStandardInputIsNoKeyboard) {
    Sandbox box;
    box.movie_script("x:3{Enter}");
    RunResult r = box.run(RunOptions().with_input({{0, "y:4\r"}}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.out_lines().back(), "end of movie");
    EXPECT_FALSE(r.screen_contains("y")) << r.summary();

    RunResult bad = box.run(RunOptions().with_env("QUADREL_INPUT", "keys"));
    EXPECT_TRUE(bad.ended_cleanly()) << bad.summary();
    EXPECT_EQ(bad.err, "quadrel: QUADREL_INPUT is movie, keyboard or movie,keyboard, not keys; "
                       "using movie\n");
    EXPECT_EQ(bad.out_lines().back(), "end of movie");
}

} // namespace
