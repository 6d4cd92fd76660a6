// The live window on a real X server (Xvfb): keys typed with real X key
// events (xdotool) in keyboard mode, recorded, and the record played back
// headless to the same screen text, screenshot and saved file; the title bar,
// resizing at whole-number scales, and closing the window with and without
// unsaved work. Skips, saying why, only when no X server can be started here.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/blackbox/harness.h"

#if QUADREL_TEST_WINDOW
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

using blackbox::InputStep;
using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::Sandbox;

namespace {

#if QUADREL_TEST_WINDOW

// An X server of its own on a free display number, for the length of a test.
class XServer {
  public:
    // Starts Xvfb; on failure why() says what happened.
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) {
            why_ = "no pipe";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            std::string fd = std::to_string(fds[1]);
            // No auto-repeat (-r): xdotool lets go of Alt before the letter of
            // an Alt-letter, so a stall of xdotool on a busy machine between
            // the letter's press and release would have the server repeat the
            // bare letter, a key nobody meant to type.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24",
                   "-nolisten", "tcp", "-noreset", "-r", (char *)nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        struct pollfd p = {fds[0], POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char c;
        while (std::chrono::steady_clock::now() < deadline && poll(&p, 1, 200) >= 0) {
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            why_ = "Xvfb did not start (is it installed? tools/setup.sh installs it)";
            return;
        }
        display_ = ":" + number;
        x_ = XOpenDisplay(display_.c_str());
        if (!x_) why_ = "cannot connect to Xvfb on " + display_;
    }
    ~XServer() {
        if (x_) XCloseDisplay(x_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool up() const { return x_ != nullptr; }
    const std::string &why() const { return why_; }
    const std::string &display() const { return display_; }
    Display *x() const { return x_; }

  private:
    pid_t pid_ = -1;
    std::string display_, why_;
    Display *x_ = nullptr;
};

// Runs a command with DISPLAY set; returns its standard output, or sets *ok.
std::string run_with_display(const XServer &xs, const std::string &command, bool *ok = nullptr) {
    std::string full = "DISPLAY=" + xs.display() + " " + command + " 2>/dev/null";
    FILE *p = popen(full.c_str(), "r");
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    int status = p ? pclose(p) : -1;
    if (ok) *ok = status == 0;
    return out;
}

void xdotool(const XServer &xs, const std::string &args) {
    bool ok = false;
    run_with_display(xs, "xdotool " + args, &ok);
    EXPECT_TRUE(ok) << "xdotool " << args;
}

// The program's window, waited for until it is shown with the worksheet's
// name in its title (then the program is reading its events); 0 when none
// appears.
Window find_window(const XServer &xs, const std::string &title) {
    for (int i = 0; i < 400; i++) {
        std::string out =
            run_with_display(xs, "xdotool search --onlyvisible --name '^" + title + "$'");
        if (!out.empty()) return (Window)strtoul(out.c_str(), nullptr, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// What the window's close button sends: WM_DELETE_WINDOW.
void close_window(const XServer &xs, Window w) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(xs.x(), "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(xs.x(), "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(xs.x(), w, False, NoEventMask, &e);
    XFlush(xs.x());
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[(size_t)y * width + x]; }
    // The box around every pixel that is not black: {left, top, right, bottom}.
    std::vector<int> lit_box() const {
        std::vector<int> b = {width, height, -1, -1};
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                if (at(x, y)) {
                    b[0] = std::min(b[0], x), b[1] = std::min(b[1], y);
                    b[2] = std::max(b[2], x), b[3] = std::max(b[3], y);
                }
        return b;
    }
    int count(uint32_t colour, int top, int bottom) const {
        int n = 0;
        for (int y = top; y <= bottom && y < height; y++)
            for (int x = 0; x < width; x++)
                n += at(x, y) == colour;
        return n;
    }
};

// What the window shows now, as the X server has it.
Picture grab(const XServer &xs, Window w) {
    Picture p;
    XWindowAttributes a;
    if (!XGetWindowAttributes(xs.x(), w, &a)) return p;
    XImage *img = XGetImage(xs.x(), w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return p;
    p.width = a.width;
    p.height = a.height;
    p.rgb.resize((size_t)p.width * p.height);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            p.rgb[(size_t)y * p.width + x] = (uint32_t)XGetPixel(img, x, y) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
}

// Waits until the window's picture passes the test (it is presented soon
// after each change, not at once).
template <class Test> Picture wait_for_picture(const XServer &xs, Window w, Test test) {
    Picture p;
    for (int i = 0; i < 100; i++) {
        p = grab(xs, w);
        if (!p.rgb.empty() && test(p)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return p;
}

RunOptions live_window(const XServer &xs, const Sandbox &box, std::vector<InputStep> steps) {
    return RunOptions()
        .with_env("QUADREL_DISPLAY", "window")
        .with_env("QUADREL_INPUT", "keyboard")
        .with_env("QUADREL_RECORD", box.dir() + "/REC")
        .with_env("DISPLAY", xs.display())
        // SDL and the X libraries keep what they allocate to the end.
        .with_env("ASAN_OPTIONS", "detect_leaks=0")
        .with_input(std::move(steps))
        .with_timeout(60);
}

void need_tools(const XServer &xs) {
    bool ok = false;
    run_with_display(xs, "xdotool version", &ok);
    ASSERT_TRUE(ok) << "xdotool is missing (tools/setup.sh installs it)";
}

const uint32_t WHITE = 0xFFFFFF, RED = 0xAA0000;

TEST(LiveWindow, TypedSessionPlaysBackHeadlessToTheSameScreenAndFile) {
    XServer xs;
    if (!xs.up()) GTEST_SKIP() << "no X server for the window test: " << xs.why();
    need_tools(xs);
    Sandbox box;
    Window w = 0;
    std::string title;
    Picture first, resized;
    auto type = [&] {
        w = find_window(xs, "T.QDL - Quadrel");
        ASSERT_NE(w, 0u) << "no window appeared";
        std::string id = std::to_string(w);
        xdotool(xs, "mousemove --window " + id + " 20 20");
        xdotool(xs, "type --delay 20 'x:3'");
        xdotool(xs, "key --delay 20 Return alt+a");
        xdotool(xs, "type --delay 20 ':2'");
        xdotool(xs, "key --delay 20 Return");
        // Alt + keypad 2 2 5: the code of ß, typed as on the PC.
        xdotool(xs, "keydown alt key --delay 20 KP_2 KP_2 KP_5 keyup alt");
        xdotool(xs, "type --delay 20 ':16'");
        xdotool(xs, "key --delay 20 Return");
        xdotool(xs, "type --delay 20 'x+'");
        xdotool(xs, "key --delay 20 alt+a");
        xdotool(xs, "type --delay 20 '+'");
        xdotool(xs, "keydown alt key --delay 20 KP_2 KP_2 KP_5 keyup alt");
        xdotool(xs, "type --delay 20 '='");
        xdotool(xs, "key --delay 20 F9 ctrl+b F6");
    };
    auto save = [&] { xdotool(xs, "key Return"); };
    auto look_and_close = [&] {
        title = run_with_display(xs, "xdotool getwindowname " + std::to_string(w));
        // 1600 x 1200 takes the picture at twice its size, 1280 x 960.
        first = wait_for_picture(xs, w, [](const Picture &p) { return p.width == 1280; });
        xdotool(xs, "windowsize " + std::to_string(w) + " 1000 800");
        resized = wait_for_picture(
            xs, w, [](const Picture &p) { return p.width == 1000 && p.lit_box()[0] == 180; });
        close_window(xs, w);
    };
    // The save is asked for by the 22nd key (F6), the name taken by the 23rd.
    RunResult live = box.run(
        live_window(xs, box, {{0, type}, {22, save}, {23, look_and_close}}).with_args({"T"}));
    ASSERT_TRUE(live.ended_cleanly()) << live.summary() << "--- record ---\n" << box.read("REC");
    EXPECT_EQ(live.err, ""); // no sound device, and not a word about it
    EXPECT_EQ(title, "T.QDL - Quadrel\n");
    EXPECT_EQ(live.screen_row(1), "x := 3") << live.summary();
    EXPECT_EQ(live.screen_row(3), "α := 2") << live.summary();
    EXPECT_EQ(live.screen_row(5), "ß := 16") << live.summary();
    EXPECT_EQ(live.screen_row(7), "x + α + ß = 21 ■") << live.summary();
    std::string saved = box.read("T.QDL");
    // Each equation two rows below the one before, in the program's own codes.
    EXPECT_EQ(saved,
              ".EQN 0 0 1 6 \nx:3\x11\n.EQN 2 0 1 6 \n\xe0:2\x11\n.EQN 2 0 1 7 \n\xe1:16\x11\n"
              ".EQN 2 0 1 16 \nx+\xe0+\xe1=21?\x11\n");
    std::string record = box.read("REC");
    EXPECT_EQ(blackbox::movie_keys(record),
              (std::vector<int>{'x', ':', '3', 13,  -30, ':', '2', 13,  225, ':', '1', '6',
                                13,  'x', '+', -30, '+', 225, '=', -67, 2,   -64, 13,  -60}))
        << record;

    // The window: whole-number scales of the 4:3 picture, black around it.
    ASSERT_FALSE(first.rgb.empty());
    EXPECT_EQ(first.height, 960);
    EXPECT_EQ(first.lit_box()[0], 0);
    EXPECT_EQ(first.lit_box()[2], 1279);
    EXPECT_EQ(first.at(0, 0), WHITE); // the status line, to the corner
    EXPECT_EQ(first.at(0, 15), WHITE);
    ASSERT_FALSE(resized.rgb.empty());
    std::vector<int> box_after = resized.lit_box();
    EXPECT_EQ(box_after[0], 180); // (1000 - 640) / 2
    EXPECT_EQ(box_after[1], 160); // (800 - 480) / 2
    EXPECT_EQ(box_after[2], 180 + 639);

    // Played back headless from the record, in a fresh directory.
    Sandbox again;
    again.movie(record);
    RunResult played = again.run(RunOptions().with_args({"T"}));
    ASSERT_TRUE(played.ended_cleanly()) << played.summary();
    EXPECT_EQ(played.screen, live.screen);
    ASSERT_FALSE(live.image.empty());
    EXPECT_EQ(played.image.width, live.image.width);
    EXPECT_EQ(played.image.rgb, live.image.rgb);
    EXPECT_EQ(again.read("T.QDL"), saved);
}

TEST(LiveWindow, ClosingAsksAboutUnsavedWorkInTheWindow) {
    XServer xs;
    if (!xs.up()) GTEST_SKIP() << "no X server for the window test: " << xs.why();
    need_tools(xs);
    Sandbox box;
    Window w = 0;
    bool asked_first = false, asked_again = false, alive_after_no = false;
    auto question_shown = [&] {
        // The question is red on the status line (the top 16 rows at twice the size).
        Picture p =
            wait_for_picture(xs, w, [](const Picture &q) { return q.count(RED, 0, 15) > 50; });
        return p.count(RED, 0, 15) > 50;
    };
    auto type = [&] {
        w = find_window(xs, "U.QDL - Quadrel");
        ASSERT_NE(w, 0u) << "no window appeared";
        xdotool(xs, "mousemove --window " + std::to_string(w) + " 20 20");
        xdotool(xs, "type --delay 20 'z:1'");
        close_window(xs, w);
    };
    auto answer_no = [&] {
        asked_first = question_shown();
        xdotool(xs, "type --delay 20 'n'");
        xdotool(xs, "key Return");
    };
    auto close_again = [&] {
        alive_after_no = !run_with_display(xs, "xdotool search --name 'Quadrel$'").empty();
        close_window(xs, w);
    };
    auto answer_yes = [&] {
        asked_again = question_shown();
        xdotool(xs, "type --delay 20 'y'");
        xdotool(xs, "key Return");
    };
    RunResult r =
        box.run(live_window(xs, box, {{0, type}, {4, answer_no}, {6, close_again}, {7, answer_yes}})
                    .with_args({"U"}));
    EXPECT_TRUE(r.ended_cleanly()) << r.summary() << "--- record ---\n" << box.read("REC");
    EXPECT_TRUE(asked_first);
    EXPECT_TRUE(alive_after_no);
    EXPECT_TRUE(asked_again);
    EXPECT_FALSE(box.has("U.QDL"));
    std::string rec = box.read("REC");
    EXPECT_EQ(blackbox::movie_keys(rec),
              (std::vector<int>{'z', ':', '1', -60, 'n', 13, -60, 'y', 13}))
        << rec;
}

#else

TEST(LiveWindow, NeedsTheWindowBackEnd) {
    GTEST_SKIP() << "built without SDL2 or Xlib: no live window to test";
}

#endif

} // namespace
