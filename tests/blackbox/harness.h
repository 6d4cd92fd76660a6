// Black-box runs of the built program: each test gets a fresh directory, puts a
// movie (usually from a key script) and any files there, runs the program in
// it headless and unpaced under a time limit, and looks at what came out: the
// console, the exit status, the screen text, the screenshot and the files left
// behind. Captures are written outside the working directory, so the files a
// test sees there are only the program's own.
//
//   blackbox::Sandbox box;
//   box.movie_script("x:3{Enter}");
//   blackbox::RunResult r = box.run();
//   EXPECT_TRUE(r.ended_cleanly()) << r.summary();
//   EXPECT_EQ(r.screen_row(1), "x:=3");
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace blackbox {

// The decoded screenshot: one pixel per frame-buffer pixel.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb; // 0xRRGGBB, row by row

    bool empty() const { return rgb.empty(); }
    uint32_t at(int y, int x) const { return rgb[(size_t)y * width + x]; }
    // The 16-colour palette index of the pixel (black 0 … white 15; on the
    // black-and-white adapters lit pixels are 15), -1 for any other colour.
    int colour(int y, int x) const;
    // Pixels of the given palette colour inside the box (inclusive).
    int count(int colour, int top, int left, int bottom, int right) const;
};

// One step of what a test does while the program runs: once the program has
// received after_keys keys (counted in the record file of QUADREL_RECORD,
// which must be set), the action, if any, is run, the bytes are written to its
// standard input (a pipe), then the signal, if any, is sent. The pipe is
// closed after the last step.
struct InputStep {
    int after_keys = 0;
    std::string bytes;
    int signal = 0;
    std::function<void()> action;
    std::string after_output; // also wait until standard output holds this text
    // ... and, when set, until this holds of what the program wrote to the
    // terminal so far (options.terminal)
    std::function<bool(const std::string &)> until_terminal;
    int resize_rows = 0, resize_cols = 0; // the terminal gets this size (options.terminal)

    InputStep(int after, std::string b, int sig = 0)
        : after_keys(after), bytes(std::move(b)), signal(sig) {}
    InputStep(int after, std::function<void()> a, std::string b = "")
        : after_keys(after), bytes(std::move(b)), action(std::move(a)) {}
    // Once standard output (a file) holds the text, the bytes are written.
    static InputStep once_output(std::string text, std::string b) {
        InputStep s(0, std::move(b));
        s.after_output = std::move(text);
        return s;
    }
};

struct RunOptions {
    std::vector<std::string> args;                        // after the program name
    std::vector<std::pair<std::string, std::string>> env; // added, or replacing the defaults
    std::string keyboard;         // scripted-keyboard records; empty: no scripted keyboard
    std::string pace = "0";       // QUADREL_PACE
    int timeout_seconds = 20;     // then the program is killed and timed_out is set
    bool screenshot = true;       // ask for the PNG (QUADREL_SCREENSHOT)
    std::vector<InputStep> input; // standard input; none: /dev/null
    bool terminal = false;        // the input goes through a terminal (a pty) instead of a pipe
    int stack_kib = 0;            // the program's stack limit (ulimit -s); 0: the test's own
    // With terminal: its size (0: none set), and whether standard output and
    // error are that terminal too instead of files.
    int terminal_rows = 0, terminal_cols = 0;
    bool console_on_terminal = false;
    std::string program;   // the program to run; empty: the one built
    double signal_at = -1; // seconds after the start to send signal_to_send (-1 never)
    int signal_to_send = 0;

    // Copies with one setting changed, to be chained:
    //   box.run(RunOptions().with_args({"/M"}).with_pace("1"))
    RunOptions with_args(std::vector<std::string> a) const { return set(&RunOptions::args, a); }
    RunOptions with_env(const std::string &name, const std::string &value) const {
        RunOptions o = *this;
        o.env.push_back({name, value});
        return o;
    }
    RunOptions with_keyboard(std::string k) const { return set(&RunOptions::keyboard, k); }
    RunOptions with_pace(std::string p) const { return set(&RunOptions::pace, p); }
    RunOptions with_timeout(int s) const { return set(&RunOptions::timeout_seconds, s); }
    RunOptions with_input(std::vector<InputStep> steps) const {
        return set(&RunOptions::input, steps);
    }
    RunOptions with_terminal() const { return set(&RunOptions::terminal, true); }
    RunOptions with_stack_kib(int kib) const { return set(&RunOptions::stack_kib, kib); }
    RunOptions with_terminal_size(int rows, int cols) const {
        RunOptions o = with_terminal();
        o.terminal_rows = rows;
        o.terminal_cols = cols;
        return o;
    }
    RunOptions with_console_on_terminal() const {
        return with_terminal().set(&RunOptions::console_on_terminal, true);
    }
    RunOptions with_program(std::string path) const { return set(&RunOptions::program, path); }
    RunOptions with_signal_at(double seconds, int sig) const {
        RunOptions o = set(&RunOptions::signal_at, seconds);
        o.signal_to_send = sig;
        return o;
    }

  private:
    template <class T> RunOptions set(T RunOptions::*field, T value) const {
        RunOptions o = *this;
        o.*field = std::move(value);
        return o;
    }
};

struct RunResult {
    std::string out, err; // standard output and standard error
    bool exited = false;  // ended by exit (not a signal, not the time limit)
    int status = -1;      // its exit status
    int signal = 0;       // the signal that ended it, if one did
    bool timed_out = false;
    std::string wait_error; // waitpid failed: how the run ended is unknown
    double seconds = 0;
    double seconds_after_signal = -1; // from the signal_at signal to the end (-1 none sent)
    bool has_screen_text = false;
    std::vector<std::string> screen;                 // the screen text, one string per row
    Image image;                                     // empty when no screenshot was written
    unsigned terminal_iflag = 0, terminal_lflag = 0; // the terminal's modes after the run
    std::string terminal_output;                     // every byte the program wrote to the terminal

    bool ended_cleanly() const { return exited && status == 0 && !timed_out; }
    std::vector<std::string> out_lines() const;
    // A row of the screen text ("" for a row beyond the capture).
    std::string screen_row(int row) const;
    // The text of count cells of a row from a column, cells beyond the end of
    // the captured row as spaces (so columns count characters, not bytes).
    std::string cells(int row, int col, int count) const;
    // Whether any screen row contains the text.
    bool screen_contains(const std::string &text) const;
    // How the run ended, its console and its screen: for failure messages.
    std::string summary() const;
};

class Sandbox {
  public:
    Sandbox();  // a fresh directory under the system's temporary folder
    ~Sandbox(); // removes it, unless QUADREL_KEEP_SANDBOX is set
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    // The directory the program runs in.
    const std::string &dir() const { return work_; }
    // Writes a file of the working directory (binary-exact).
    void write(const std::string &name, const std::string &contents) const;
    // Compiles a key script into the movie file; a bad script fails the test.
    void movie_script(const std::string &script) const;
    // Writes the movie file as given, for movies no script can express.
    void movie(const std::string &raw) const { write("movie", raw); }
    void remove(const std::string &name) const;
    bool has(const std::string &name) const;
    std::string read(const std::string &name) const; // "" when missing
    std::vector<std::string> files() const;          // names in the directory, sorted

    // Runs the program in the directory. Runs may follow one another in the
    // same sandbox (a log that grows, a file saved and then loaded).
    RunResult run(const RunOptions &options = {}) const;

  private:
    std::string root_, work_;
};

// A fresh sandbox, the movie of a key script, one run.
RunResult run_script(const std::string &script, const RunOptions &options = {});
// A scripted-keyboard record: the key is waiting once `after` movie keys have
// been delivered.
std::string keyboard_record(int after, int key);
// The keys of a movie's records, their delays aside (in a record of typed
// keys the delays are the time the typing took).
std::vector<int> movie_keys(const std::string &movie);
// The program the tests run, as built.
std::string program_path();
// A path inside the source tree (examples, help file).
std::string source_path(const std::string &relative);
// The help file shipped with the program, byte for byte.
std::string shipped_help();
// Below the top status line: the screen rows and the screenshot's pixels of
// the worksheet (empty without a screenshot), to compare two runs.
std::vector<std::string> rows_below_status(const RunResult &r);
std::vector<uint32_t> pixels_below_status(const RunResult &r);

} // namespace blackbox
