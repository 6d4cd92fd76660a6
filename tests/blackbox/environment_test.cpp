// Settings from the environment that the program cannot use: each is refused
// with one line on standard error naming the variable and what is used
// instead, and the run goes on; a help file that is no regular file is no
// help file. None of them may hang, crash or pass in silence.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "tests/blackbox/harness.h"

using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;

namespace fs = std::filesystem;

namespace {

TEST(Environment, AnUnusableSettingIsSaidOnceAndTheRunGoesOn) {
    struct Case {
        const char *name;
        std::string value;   // "DIR/" is replaced by the sandbox directory
        const char *file;    // written in the sandbox first, or nullptr
        const char *message; // the line on standard error; "" none
    } cases[] = {
        {"QUADREL_PACE", "fast", nullptr,
         "quadrel: QUADREL_PACE is a number from 0 up, not fast; using 1\n"},
        {"QUADREL_PACE", "-1", nullptr,
         "quadrel: QUADREL_PACE is a number from 0 up, not -1; using 1\n"},
        {"QUADREL_PACE", "nan", nullptr,
         "quadrel: QUADREL_PACE is a number from 0 up, not nan; using 1\n"},
        {"QUADREL_PACE", "0", nullptr, ""},
        {"QUADREL_DISPLAY", "vga", nullptr,
         "quadrel: QUADREL_DISPLAY is window, terminal or none, not vga; using none\n"},
        {"QUADREL_KEYBOARD", "DIR/keys", "[0 120 x] [1 13 .] oops",
         "quadrel: QUADREL_KEYBOARD=DIR/keys: record 3 is not \"[n key c]\"; ignoring the "
         "rest\n"},
        {"QUADREL_KEYBOARD", "/dev/zero", nullptr,
         "quadrel: QUADREL_KEYBOARD=/dev/zero: record 1 is not \"[n key c]\"; ignoring the "
         "rest\n"},
        {"QUADREL_KEYBOARD", "DIR/", nullptr,
         "quadrel: QUADREL_KEYBOARD=DIR/: record 1 is not \"[n key c]\"; ignoring the rest\n"},
        {"QUADREL_KEYBOARD", "DIR/none", nullptr,
         "quadrel: cannot read the keyboard script DIR/none\n"},
        {"QUADREL_KEYBOARD", "DIR/keys", "[0 120 x]\n[1 13 .]\n", ""},
        {"QUADREL_SCREEN_TEXT", "DIR/", nullptr, "quadrel: cannot write DIR/\n"},
        {"QUADREL_SCREENSHOT", "DIR/no/such.png", nullptr,
         "quadrel: cannot write DIR/no/such.png\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        Sandbox box;
        auto place = [&](std::string s) {
            for (size_t at; (at = s.find("DIR/")) != std::string::npos;)
                s.replace(at, 4, box.dir() + "/");
            return s;
        };
        if (c.file) box.write("keys", c.file);
        box.movie_script("a:1{Enter}");
        RunResult r = box.run(RunOptions().with_env(c.name, place(c.value)));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(r.err, place(c.message)) << r.summary();
    }
}

TEST(Environment, AnUnwritableRecordingEndsTheRunSayingSo) {
    for (const char *path : {"DIR/", "DIR/no/such.movie"}) {
        Sandbox box;
        std::string p = std::string(path).replace(0, 4, box.dir() + "/");
        SCOPED_TRACE(p);
        box.movie_script("a:1{Enter}");
        RunResult r = box.run(RunOptions().with_env("QUADREL_RECORD", p));
        EXPECT_TRUE(r.exited && r.status == 1 && !r.timed_out) << r.summary();
        EXPECT_NE(r.out.find("the record file " + p + " cannot be written"), std::string::npos)
            << r.summary();
    }
}

// QUADREL_DISPLAY=window where no window can be shown (no display set, or
// one nobody serves, where SDL would fall back on a driver that shows
// nothing): said on standard error, and the run goes on headless to its end
// instead of waiting for a window close that can never come.
TEST(Environment, AWindowWithoutADisplayRunsHeadless) {
    struct Case {
        const char *what, *display;
    } cases[] = {{"no display set", ""}, {"a display nobody serves", ":4242"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.movie_script("a:1{Enter}");
        RunResult r = box.run(RunOptions()
                                  .with_env("QUADREL_DISPLAY", "window")
                                  .with_env("DISPLAY", c.display)
                                  .with_env("WAYLAND_DISPLAY", "")
                                  // SDL keeps what it allocates to the end.
                                  .with_env("ASAN_OPTIONS", "detect_leaks=0")
                                  .with_timeout(15));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_EQ(r.out_lines().back(), "end of movie") << r.summary();
        EXPECT_NE(r.err.find("quadrel: "), std::string::npos) << r.summary();
        EXPECT_NE(r.err.find("running headless\n"), std::string::npos) << r.summary();
        EXPECT_TRUE(r.screen_contains("a := 1")) << r.summary();
    }
}

// F1 with a help file that is a directory, an endless device or a pipe
// nobody writes to: help is left at once and the keys after it still count.
TEST(Environment, AHelpFileThatIsNoRegularFileIsNoHelpFile) {
    struct Case {
        const char *what;
        void (*make)(const std::string &path);
    } cases[] = {
        {"a directory", [](const std::string &p) { fs::create_directory(p); }},
        {"/dev/zero", [](const std::string &p) { fs::create_symlink("/dev/zero", p); }},
        {"a pipe", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        c.make(box.dir() + "/qdrl.hlp");
        box.movie_script("{F1}x:3{Enter}");
        RunResult r = box.run(RunOptions().with_timeout(10));
        ASSERT_TRUE(r.ended_cleanly()) << r.summary();
        EXPECT_TRUE(r.screen_contains("x := 3")) << r.summary();
    }
}

} // namespace
