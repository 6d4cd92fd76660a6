// Deep and long equations in the whole program: ten thousand levels of
// parentheses and a sum of fifty thousand terms load, calculate and are saved
// back whole; typing into an equation at the deepest the program keeps is
// refused with a message instead of growing it further.
#include <gtest/gtest.h>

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
    const std::string sum = ".EQN 0 0 1 5 \n" + long_sum(50001) + END + "\n";
    struct Case {
        const char *what, *file;
        std::string stored, saved; // saved: with the calculated result
        const char *shown;         // on the screen after the calculation
    } cases[] = {
        {"10,000 levels of parentheses", "NEST.QDL", nest + END + "\n", nest + "1?" + END + "\n",
         "x = 1"},
        {"a sum of 50,001 terms", "LONG.QDL", sum, sum, "undefined"},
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

// The program keeps equations up to 100,000 nodes from the root to a leaf;
// "x:" with n parentheses around "1" is n + 2 deep. A key that may add a node
// is refused within two levels of that; a name is still typed, and a key
// that stays within the limit goes in.
TEST(DeepEquations, TypingPastTheDeepestKeptEquationIsRefused) {
    struct Case {
        const char *what;
        int levels;
        const char *keys;
        bool refused;
        const char *saved_start; // the saved body's first characters
    } cases[] = {
        {"an operator at the limit", 99997, "+", true, "x:((("},
        {"a parenthesis at the limit", 99997, "(", true, "x:((("},
        {"a name at the limit", 99997, "y", false, "xy:((("},
        {"an operator below it", 99996, "+", false, "x+"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        std::string stored = ".EQN 0 0 1 5 \n" + nested(c.levels) + END + "\n";
        box.write("D.QDL", stored);
        box.movie_script(std::string(c.keys) + "{F6}{Enter}y{Enter}");
        RunResult r = box.run(BIG.with_args({"D.QDL"}));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        // The save's prompt has taken the status line; the message was
        // shown before it.
        std::string saved = box.read("D.QDL");
        std::string body = saved.substr(saved.find('\n') + 1);
        EXPECT_EQ(body.substr(0, strlen(c.saved_start)), c.saved_start);
        if (c.refused) {
            EXPECT_TRUE(stored_content(saved) == stored_content(stored));
        }
    }
    // The message itself, with nothing typed after the refused key.
    Sandbox box;
    box.write("D.QDL", ".EQN 0 0 1 5 \n" + nested(99997) + END + "\n");
    box.movie_script("+");
    RunResult r = box.run(BIG.with_args({"D.QDL"}));
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_NE(r.screen_row(0).find("equation nested too deeply"), std::string::npos) << r.summary();
}

} // namespace
