// A signal that ends the program, wherever it lands: during a long load,
// during saves, in a long calculation, in a pacing sleep. Every run ends
// soon after it with status 128 + the signal, writes its screenshot and
// screen text, and leaves no temporary file and no half-written worksheet.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <string>

#include "tests/blackbox/harness.h"

using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;

namespace {

// Seconds from the signal to the end of the run that count as prompt: the
// program takes a fraction of a second; the rest is room for a busy machine.
constexpr double PROMPT_SECONDS = 3.0;

// n equations, forty to a row, each defining a name of its own.
std::string many_equations(int n) {
    std::string w;
    int prev_top = 0, prev_left = 0;
    for (int i = 0; i < n; i++) {
        int top = i / 40, left = i % 40 * 12;
        std::string eq = "x" + std::to_string(i) + ":" + std::to_string(i);
        w += ".EQN " + std::to_string(top - prev_top) + " " + std::to_string(left - prev_left) +
             " 1 " + std::to_string(eq.size() + 2) + " \n" + eq + "\x11\n";
        prev_top = top;
        prev_left = left;
    }
    return w;
}

RunOptions large_budget() {
    return RunOptions().with_env("QUADREL_MEMORY", "1073741824").with_timeout(60);
}

// What a run ended by a signal must show: a prompt end with the signal's
// status, both captures, no temporary file, and every other file either as
// the unsignalled run left it or not there.
void expect_ended_by(const RunResult &r, int sig, const Sandbox &box,
                     const std::vector<std::pair<std::string, std::string>> &finished_files) {
    ASSERT_FALSE(r.timed_out) << r.summary();
    EXPECT_TRUE(r.exited && r.status == 128 + sig) << r.summary();
    EXPECT_GE(r.seconds_after_signal, 0);
    EXPECT_LT(r.seconds_after_signal, PROMPT_SECONDS) << r.summary();
    EXPECT_TRUE(r.has_screen_text) << r.summary();
    EXPECT_EQ(r.screen.size(), 25u) << r.summary();
    EXPECT_EQ(r.image.width, 640) << r.summary();
    for (const std::string &name : box.files())
        EXPECT_NE(name[0], '.') << "a temporary file is left: " << name;
    for (const auto &[name, contents] : finished_files)
        if (box.has(name)) {
            EXPECT_TRUE(box.read(name) == contents) << name << " is not whole";
        }
}

// A load of 40,000 equations and four saves of them under new names; the
// signal lands at a random moment of the run (the seed is in the trace: a
// fixed one, so that a failure can be played again, unless QUADREL_TEST_SEED
// names another).
TEST(Signals, ALongLoadOrSaveEndsPromptlyWithItsCapturesAndNoTemporaryFile) {
    const std::string sheet = many_equations(40000);
    const std::string saves =
        "{F6}{Backspace*12}A{Enter}{F6}{Backspace*12}B{Enter}{F6}{Backspace*12}C{Enter}"
        "{F6}{Backspace*12}D{Enter}";
    RunOptions options = large_budget().with_args({"W.QDL"});

    // The run without a signal: how long it takes and the files it makes.
    Sandbox reference;
    reference.write("W.QDL", sheet);
    reference.movie_script(saves);
    RunResult whole = reference.run(options);
    ASSERT_TRUE(whole.ended_cleanly()) << whole.summary();
    std::vector<std::pair<std::string, std::string>> finished = {{"W.QDL", sheet}};
    for (const char *name : {"A.QDL", "B.QDL", "C.QDL", "D.QDL"}) {
        ASSERT_TRUE(reference.has(name)) << name;
        finished.push_back({name, reference.read(name)});
    }

    const char *seed_text = getenv("QUADREL_TEST_SEED");
    const unsigned seed = seed_text ? unsigned(strtoul(seed_text, nullptr, 10)) : 20261231u;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", unsignalled run " +
                 std::to_string(whole.seconds) + " s");
    std::mt19937 random(seed);
    // From just after start-up (the handlers are in place) to near the end; a
    // run that ends before its signal takes effect (the machine is faster
    // now, or the signal came as it was ending anyway) is run again with the
    // signal sent earlier.
    std::uniform_real_distribution<double> moment(0.05, 0.75 * whole.seconds);
    const int signals[] = {SIGTERM, SIGTERM, SIGINT, SIGHUP};
    for (int run = 0; run < 16; run++) {
        double at = moment(random);
        int sig = signals[run % 4];
        SCOPED_TRACE("run " + std::to_string(run) + ": signal " + std::to_string(sig) + " at " +
                     std::to_string(at) + " s");
        for (;; at /= 2) {
            Sandbox box;
            box.write("W.QDL", sheet);
            box.movie_script(saves);
            RunResult r = box.run(options.with_signal_at(at, sig));
            if (r.ended_cleanly() && at > 0.05) continue;
            expect_ended_by(r, sig, box, finished);
            break;
        }
    }
}

// Where the program waits or computes instead of reading and writing files:
// a billion-term sum (no key can interrupt it: the movie gives the keys), a
// movie key delayed by half a minute at the recorded pace, and a wait for a
// typed key.
TEST(Signals, ACalculationOrAWaitEndsPromptlyWithItsCaptures) {
    struct Case {
        const char *what;
        std::string movie; // a key script, or a raw movie when it starts with '['
        RunOptions options;
        int sig;
    } cases[] = {
        {"a long sum", "j:1;1000000000{Enter}j$sin(j)=", RunOptions(), SIGTERM},
        {"a pacing sleep", "[0 120 x] [1000 121 y] [1000 122 z] ", RunOptions().with_pace("1"),
         SIGTERM},
        // Standard input stays open: no key comes and none is typed.
        {"a key wait", "",
         RunOptions().with_env("QUADREL_INPUT", "keyboard").with_input({{1000, ""}}), SIGHUP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        if (c.movie.starts_with("["))
            box.movie(c.movie);
        else
            box.movie_script(c.movie);
        RunResult r = box.run(c.options.with_signal_at(0.5, c.sig));
        expect_ended_by(r, c.sig, box, {});
    }
}

} // namespace
