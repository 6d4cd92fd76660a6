// Deep and long equations in the whole program: ten thousand levels of
// parentheses and a sum of eight thousand terms load, calculate and are saved
// back whole; one wider than a 16-bit box holds is not loaded, and a save
// over its file asks first; typing into an equation near the largest the
// program keeps is refused with a message instead of growing it further.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/blackbox/harness.h"

using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;

namespace {

const std::string END = "\x11";
// The two equations take far more than the program's own budget.
const RunOptions BIG = RunOptions().with_env("QUADREL_MEMORY", "268435456").with_timeout(240);

std::string nested(int levels, const std::string &inner = "1") {
    return "x:" + std::string(levels, '(') + inner + std::string(levels, ')');
}

std::string long_sum(int terms) {
    std::string s = "x";
    for (int i = 1; i < terms; i++)
        s += "+x";
    return s;
}

// A worksheet's bytes without the line breaks of the bodies and with each
// header's size left out: what a save writes again when nothing changed
// (the size is the laid-out one, and bodies are cut into lines of 132).
std::string stored_content(const std::string &file) {
    std::string out;
    size_t at = 0;
    while (at < file.size()) {
        size_t end = file.find('\n', at);
        if (end == std::string::npos) end = file.size();
        std::string line = file.substr(at, end - at);
        if (line.rfind(".EQN ", 0) == 0) {
            size_t row = line.find(' '), col = line.find(' ', row + 1);
            size_t size = line.find(' ', col + 1);
            out += "\n" + line.substr(0, size) + "\n";
        } else {
            out += line;
        }
        at = end + 1;
    }
    return out;
}

TEST(DeepEquations, LoadCalculateAndSaveBackWhole) {
    const std::string nest = ".EQN 0 0 1 5 \n" + nested(10000) + END + "\n.EQN 2 0 1 5 \nx=";
    const std::string sum = ".EQN 0 0 1 5 \n" + long_sum(8000) + END + "\n";
    struct Case {
        const char *what, *file;
        std::string stored, saved; // saved: with the calculated result
        const char *shown;         // on the screen after the calculation
    } cases[] = {
        {"10,000 levels of parentheses", "NEST.QDL", nest + END + "\n", nest + "1?" + END + "\n",
         "x = 1"},
        {"a sum of 8,000 terms", "LONG.QDL", sum, sum, "undefined"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.write(c.file, c.stored);
        // Calculate, then save over the file it came from.
        box.movie_script("{F9}{F6}{Enter}y{Enter}");
        RunResult r = box.run(BIG.with_args({c.file}));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_TRUE(r.screen_contains(c.shown)) << r.summary();
        EXPECT_FALSE(r.screen_contains("Nested too deep")) << r.summary();
        std::string saved = box.read(c.file);
        EXPECT_TRUE(stored_content(saved) == stored_content(c.saved));
        // Saved again after loading what was saved: the same bytes.
        box.movie_script("{F6}{Enter}y{Enter}");
        r = box.run(BIG.with_args({c.file}));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_TRUE(box.read(c.file) == saved) << r.summary();
    }
}

// A sum of 50,001 terms is 200,001 columns wide: it is not loaded, the load
// says so, and a save over the file asks before replacing it (Enter keeps it).
TEST(DeepEquations, AnEquationWiderThanABoxIsNotLoaded) {
    Sandbox box;
    const std::string stored =
        ".EQN 0 0 1 5 \n" + long_sum(50001) + END + "\n.EQN 2 0 1 5 \ny:1" + END + "\n";
    box.write("LONG.QDL", stored);
    box.movie_script("");
    RunResult r = box.run(BIG.with_args({"LONG.QDL"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_NE(r.screen_row(0).find("Equation too large: 1 of 2 regions lost."), std::string::npos)
        << r.summary();
    EXPECT_TRUE(r.screen_contains("y := 1")) << r.summary();
    box.movie_script("{F6}{Enter}y{Enter}{Enter}");
    r = box.run(BIG.with_args({"LONG.QDL"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_TRUE(box.read("LONG.QDL") == stored) << r.summary();
}

// "1/" n times before "1": a tower of fractions, two rows a level.
std::string fractions(int levels) {
    std::string t = "x:";
    for (int i = 0; i < levels; i++)
        t += "1/";
    return t + "1";
}

// Within 64 rows or columns of the 16-bit end of a box every key but Delete
// is refused, a name's letters too (each widens the equation); below it
// keys go in.
TEST(DeepEquations, TypingPastTheLargestKeptEquationIsRefused) {
    struct Case {
        const char *what;
        std::string body;
        const char *keys;
        bool refused;
        const char *saved_start; // the saved body's first characters (refused keys)
    } cases[] = {
        {"an operator near the widest", nested(16360), "+", true, "x:((("},
        {"a name near the widest", nested(16360), "y", true, "x:((("},
        {"an operator near the tallest", fractions(16370), "+", true, "x:1/"},
        {"an operator below the widest", nested(16300), "+", false, ""},
        {"an operator below the tallest", fractions(16300), "+", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        std::string stored = ".EQN 0 0 1 5 \n" + c.body + END + "\n";
        box.write("D.QDL", stored);
        box.movie_script(std::string(c.keys) + "{F6}{Enter}y{Enter}");
        RunResult r = box.run(BIG.with_args({"D.QDL"}));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        std::string saved = box.read("D.QDL");
        std::string body = saved.substr(saved.find('\n') + 1);
        EXPECT_EQ(body.substr(0, strlen(c.saved_start)), c.saved_start);
        // A key that goes in adds an operator to the saved body.
        EXPECT_EQ(stored_content(saved) == stored_content(stored), c.refused);
        EXPECT_EQ(std::count(saved.begin(), saved.end(), '+'), c.refused ? 0 : 1);
    }
    // The message itself, with nothing typed after the refused key.
    Sandbox box;
    box.write("D.QDL", ".EQN 0 0 1 5 \n" + nested(16360) + END + "\n");
    box.movie_script("+");
    RunResult r = box.run(BIG.with_args({"D.QDL"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    // Not the drawing's own "equation too large to show whole".
    std::string status = r.screen_row(0);
    size_t at = status.find("equation too large");
    ASSERT_NE(at, std::string::npos) << r.summary();
    EXPECT_EQ(status.find(" to show", at), std::string::npos) << r.summary();
}

// The deepest equations of each shape a box holds load, calculate and are
// saved back whole by the program on a stack of 256 KiB, a thirty-second of
// the 8 MiB a process usually gets (every walk of a tree keeps a stack of
// its own). Summations nested 500 deep, where each level takes a little call
// stack (a few hundred bytes; some KiB in the sanitizer build), work on the
// usual 8 MiB; deeper ones, and equations deeper than 100,000 levels, are
// refused with their messages instead.
TEST(DeepEquations, TheDeepestOfEachShapeWorkOnASmallStack) {
    auto repeat = [](const std::string &s, int n) {
        std::string r;
        for (int i = 0; i < n; i++)
            r += s;
        return r;
    };
    struct Case {
        const char *what;
        std::string above, body;
        const char *shown;
        int stack_kib = 256;
    } cases[] = {
        {"16,300 levels of parentheses", "", nested(16300), "x = 1"},
        {"a sum of 8,100 terms", "", "x:1" + repeat("+1", 8099), "x = 8100"},
        {"16,000 nested fractions", "", fractions(16000), "x = 1"},
        {"10,000 nested calls", "f(y):y", "x:" + repeat("f(", 10000) + "1" + repeat(")", 10000),
         "x = 1"},
        {"32,000 negations", "", "x:" + repeat("-", 32000) + "1", "x = 1"},
        {"32,000 square roots", "", "x:" + repeat("\\", 32000) + "4", "x = 1"},
        {"500 nested sums", "j:1;1", "x:" + repeat("j$", 500) + "1", "x = 1", 8192},
        {"501 nested sums", "j:1;1", "x:" + repeat("j$", 501) + "1", "expression too complex",
         8192},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        std::string stored = (c.above.empty() ? "" : ".EQN 0 0 1 5 \n" + c.above + END + "\n") +
                             ".EQN 2 0 1 5 \n" + c.body + END + "\n.EQN 4 0 1 5 \nx=" + END + "\n";
        box.write("D.QDL", stored);
        box.movie_script("{F9}{F6}{Enter}y{Enter}");
        RunResult r = box.run(BIG.with_args({"D.QDL"}).with_stack_kib(c.stack_kib));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_TRUE(r.screen_contains(c.shown)) << r.summary();
        EXPECT_FALSE(r.screen_contains("lost")) << r.summary();
        std::string saved = box.read("D.QDL");
        EXPECT_NE(stored_content(saved).find(c.body + END), std::string::npos);
        // Loaded and saved again on the small stack: the same bytes.
        box.movie_script("{F6}{Enter}y{Enter}");
        r = box.run(BIG.with_args({"D.QDL"}).with_stack_kib(c.stack_kib));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_TRUE(box.read("D.QDL") == saved) << r.summary();
    }
    Sandbox box;
    box.write("D.QDL", ".EQN 0 0 1 5 \nx:" + std::string(200000, '-') + "1" + END + "\n");
    box.movie_script("");
    RunResult r = box.run(BIG.with_args({"D.QDL"}).with_stack_kib(256));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_NE(r.screen_row(0).find("Nested too deep: 1 of 1 regions lost."), std::string::npos)
        << r.summary();
}

} // namespace
