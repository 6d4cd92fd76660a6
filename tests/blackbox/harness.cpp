// The black-box harness: sandboxes, one child process per run, and decoding of
// what the run left. Everything the child needs (arguments, environment) is
// built before fork, so the child only redirects, changes directory and execs.
#include "tests/blackbox/harness.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "tools/movie_script.h"

// Runs a program in a throwaway directory and turns what it leaves behind into values a test can
// check. A test fills a Sandbox, then calls run, which merges the environment, forks, feeds the
// input steps while polling for exit, and finally reads the captured files into a RunResult.
// Captures sit in root_ and the program works in root_/work, so its own files stay apart from the
// harness's. The helpers on RunResult and Image then answer questions in text cells and palette
// colours.
extern char **environ;

namespace blackbox {

namespace fs = std::filesystem;

// Indexed by colour number and packed as 0xRRGGBB, the same packing read_png produces, so colour
// can compare whole values.
static const uint32_t palette16[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Only an exact match counts; a pixel that is off by one in any channel gives -1.
int Image::colour(int y, int x) const {
    uint32_t c = at(y, x);
    for (int i = 0; i < 16; i++)
        if (palette16[i] == c) return i;
    return -1;
}

// Both corners are inclusive and are clipped to the image: left 0 to right 9 covers ten columns.
// Passing -1 as the colour counts the pixels outside the palette.
int Image::count(int colour_index, int top, int left, int bottom, int right) const {
    int n = 0;
    for (int y = std::max(top, 0); y <= bottom && y < height; y++)
        for (int x = std::max(left, 0); x <= right && x < width; x++)
            n += colour(y, x) == colour_index;
    return n;
}

// A file that cannot be opened reads the same as an empty one. The polling in run depends on this,
// since the files it looks at may not exist yet.
static std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A final newline ends the last line rather than starting another: "a\nb\n" gives two lines, while
// "a\n\n" gives "a" and an empty line.
static std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t nl = text.find('\n', from);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    return lines;
}

std::vector<std::string> RunResult::out_lines() const {
    return split_lines(out);
}

// A row outside the screen reads as empty text, so callers need no bounds check.
std::string RunResult::screen_row(int row) const {
    return row >= 0 && row < (int)screen.size() ? screen[row] : "";
}

// Columns count characters, not bytes, and the result is padded to count cells. With the row "ab",
// col 1 and count 3 give "b" and two spaces.
std::string RunResult::cells(int row, int col, int count) const {
    std::string text = screen_row(row), out;
    int cell = 0;
    for (size_t i = 0; i < text.size() && cell < col + count;) {
        size_t len = 1; // one UTF-8 character
        // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80. A
        // three-byte character therefore takes one cell.
        while (i + len < text.size() && ((unsigned char)text[i + len] & 0xC0) == 0x80)
            len++;
        if (cell >= col) out += text.substr(i, len);
        i += len;
        cell++;
    }
    // Starts from wherever the row ran out, which may be left of col; those cells are stepped over
    // without adding a space.
    for (; cell < col + count; cell++)
        if (cell >= col) out += ' ';
    return out;
}

// Rows are searched one at a time, so text that wraps onto the next row is not found.
bool RunResult::screen_contains(const std::string &text) const {
    for (const std::string &row : screen)
        if (row.find(text) != std::string::npos) return true;
    return false;
}

// The order of the tests matters: after a wait error or a timeout, run leaves the exit fields
// unfilled, so they must not be consulted first.
std::string RunResult::summary() const {
    std::ostringstream os;
    if (!wait_error.empty())
        os << "waiting for the program failed: " << wait_error;
    else if (timed_out)
        os << "timed out after " << seconds << " s";
    else if (exited)
        os << "exit status " << status;
    else
        os << "killed by signal " << signal;
    os << "\n--- stdout ---\n" << out;
    if (!err.empty()) os << "--- stderr ---\n" << err.substr(0, 4000);
    os << "--- screen ---\n";
    for (size_t i = 0; i < screen.size(); i++)
        os << (i < 10 ? " " : "") << i << "|" << screen[i] << "\n";
    return os.str();
}

// The image is filled only after decoding succeeds, so on failure the caller's image is unchanged.
static bool read_png(const std::string &path, Image *image) {
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from the format: here
    // three bytes a pixel.
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, buf.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    image->width = (int)png.width;
    image->height = (int)png.height;
    image->rgb.resize((size_t)png.width * png.height);
    // Bytes AA 55 00 become 0xAA5500, which colour reports as 6.
    for (size_t i = 0; i < image->rgb.size(); i++)
        image->rgb[i] = buf[3 * i] << 16 | buf[3 * i + 1] << 8 | buf[3 * i + 2];
    return true;
}

Sandbox::Sandbox() {
    fs::path base = fs::temp_directory_path() / "quadrel-bb-XXXXXX";
    std::string tmpl = base.string();
    // mkdtemp replaces the X's in place, so tmpl then holds the real path. On failure root_ stays
    // empty, which run and the destructor both test for.
    if (!mkdtemp(tmpl.data())) {
        ADD_FAILURE() << "cannot make a temporary directory: " << strerror(errno);
        return;
    }
    root_ = tmpl;
    work_ = root_ + "/work";
    fs::create_directory(work_);
}

Sandbox::~Sandbox() {
    if (root_.empty()) return;
    if (getenv("QUADREL_KEEP_SANDBOX")) {
        fprintf(stderr, "sandbox kept: %s\n", root_.c_str());
        return;
    }
    // The error_code form reports failure without throwing, which matters in a destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void Sandbox::write(const std::string &name, const std::string &contents) const {
    std::ofstream out(work_ + "/" + name, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) ADD_FAILURE() << "cannot write " << name << " in the sandbox";
}

// A script that does not compile records a test failure and writes nothing; the test itself
// carries on.
void Sandbox::movie_script(const std::string &script) const {
    std::string movie, error;
    if (!movie_compile(script, &movie, &error)) {
        ADD_FAILURE() << "bad key script: " << error << "\n" << script;
        return;
    }
    write("movie", movie);
}

// Removes a directory with its contents too, and a name that does not exist is no error.
void Sandbox::remove(const std::string &name) const {
    std::error_code ec;
    fs::remove_all(work_ + "/" + name, ec);
}

bool Sandbox::has(const std::string &name) const {
    return fs::exists(work_ + "/" + name);
}

std::string Sandbox::read(const std::string &name) const {
    return slurp(work_ + "/" + name);
}

std::vector<std::string> Sandbox::files() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(work_))
        names.push_back(entry.path().filename());
    // Directory iteration has no defined order, so sorting lets tests compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// The child's environment: the caller's, less every QUADREL_ setting, then
// the harness's defaults, then the options' own.
static std::vector<std::string> child_environment(const RunOptions &o, const std::string &root) {
    std::vector<std::pair<std::string, std::string>> vars = {
        {"QUADREL_DISPLAY", "none"},
        {"QUADREL_PACE", o.pace},
        {"QUADREL_SCREEN_TEXT", root + "/screen.txt"},
    };
    if (o.screenshot) vars.push_back({"QUADREL_SCREENSHOT", root + "/screen.png"});
    if (!o.keyboard.empty()) vars.push_back({"QUADREL_KEYBOARD", root + "/keyboard"});
    // An option replaces a default of the same name instead of adding a second entry; if the
    // options repeat a name, the last one wins.
    for (const auto &kv : o.env) {
        auto same = [&](const auto &v) { return v.first == kv.first; };
        vars.erase(std::remove_if(vars.begin(), vars.end(), same), vars.end());
        vars.push_back(kv);
    }
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        if (strncmp(*e, "QUADREL_", 8) == 0) continue;
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        // Inherited variables that vars also sets are left out, so the child never sees two values
        // for one name.
        auto same = [&](const auto &v) { return v.first == name; };
        if (std::none_of(vars.begin(), vars.end(), same)) env.push_back(entry);
    }
    for (const auto &kv : vars)
        env.push_back(kv.first + "=" + kv.second);
    return env;
}

// Can be called repeatedly on one sandbox: the work directory carries over between runs, the
// captures do not. If setup fails, the result comes back with its defaults.
RunResult Sandbox::run(const RunOptions &options) const {
    RunResult r;
    if (root_.empty()) return r;
    // Without this, a program that wrote no screen would appear to have produced the previous
    // run's.
    for (const char *old : {"/screen.txt", "/screen.png", "/stdout", "/stderr", "/keyboard"})
        ::unlink((root_ + old).c_str());
    if (!options.keyboard.empty()) {
        std::ofstream(root_ + "/keyboard", std::ios::binary) << options.keyboard;
    }

    std::string binary = options.program.empty() ? program_path() : options.program;
    std::vector<std::string> args = {binary};
    args.insert(args.end(), options.args.begin(), options.args.end());
    // These point into the strings of args and env, so neither vector may change between here and
    // execve.
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = child_environment(options, root_);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string out_path = root_ + "/stdout", err_path = root_ + "/stderr";

    // Standard input: /dev/null, or a pipe the steps are written to.
    int pipe_fds[2] = {-1, -1};
    struct winsize size = {};
    size.ws_row = (unsigned short)options.terminal_rows;
    size.ws_col = (unsigned short)options.terminal_cols;
    // The terminal's two ends go in the same places as a pipe's: index 0 is the child's side,
    // index 1 the harness's. Zero rows leaves the size unset.
    if (options.terminal &&
        openpty(&pipe_fds[1], &pipe_fds[0], nullptr, nullptr, size.ws_row ? &size : nullptr) != 0) {
        ADD_FAILURE() << "openpty failed: " << strerror(errno);
        return r;
    }
    // With no input steps both descriptors stay -1, and the child opens /dev/null instead.
    if (!options.terminal && !options.input.empty() && pipe(pipe_fds) != 0) {
        ADD_FAILURE() << "pipe failed: " << strerror(errno);
        return r;
    }
    // The harness opens this path as given, not relative to the work directory. It is what
    // after_keys in the input steps counts from.
    std::string record_path;
    for (const auto &kv : options.env)
        if (kv.first == "QUADREL_RECORD") record_path = kv.second;

    auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed: " << strerror(errno);
        return r;
    }
    if (pid == 0) {
        if (options.terminal) {
            setsid(); // the terminal's session, so Ctrl-C there raises SIGINT
            // Only a session leader can take a controlling terminal, so this has to follow setsid.
            ioctl(pipe_fds[0], TIOCSCTTY, 0);
        } else {
            setpgid(0, 0); // its own group, so the time limit reaches any child it starts
        }
        int in = pipe_fds[0] >= 0 ? pipe_fds[0] : open("/dev/null", O_RDONLY);
        // If the child kept its own copy of the write end, its standard input would never reach
        // end of file.
        if (pipe_fds[1] >= 0) close(pipe_fds[1]);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A failed setup shows up as exit status 126, and a failed execve below as 127.
        if (in < 0 || out < 0 || err < 0 || chdir(work_.c_str()) != 0) _exit(126);
        if (options.stack_kib > 0) {
            // Limits survive execve, so this governs the program's own stack.
            struct rlimit stack = {rlim_t(options.stack_kib) * 1024,
                                   rlim_t(options.stack_kib) * 1024};
            if (setrlimit(RLIMIT_STACK, &stack) != 0) _exit(126);
        }
        dup2(in, 0);
        dup2(options.console_on_terminal ? in : out, 1);
        dup2(options.console_on_terminal ? in : err, 2);
        // There is no PATH search, and a relative program path is resolved from the work
        // directory, since chdir has already happened.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Parent and child both set the group, so it exists whichever runs first, and kill(-pid) below
    // can rely on it.
    if (!options.terminal) setpgid(pid, pid);
    // The terminal stays open to the end: closing it would hang up on the program.
    int terminal_fd = options.terminal ? pipe_fds[0] : -1;
    if (pipe_fds[0] >= 0 && !options.terminal) close(pipe_fds[0]);
    signal(SIGPIPE, SIG_IGN); // a program that ended early must not end the test
    // What the program writes to the terminal is read as it comes, so that it
    // never waits for room there.
    if (options.terminal) fcntl(pipe_fds[1], F_SETFL, fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
    auto read_terminal = [&] {
        char buf[4096];
        ssize_t got;
        // Ends when nothing is waiting, as the descriptor is non-blocking, or when the read fails.
        while (options.terminal && pipe_fds[1] >= 0 &&
               (got = ::read(pipe_fds[1], buf, sizeof buf)) > 0)
            r.terminal_output.append(buf, (size_t)got);
    };
    size_t step = 0;
    // One newline is taken as one key, so a record still being written is not counted, and a
    // missing file counts as zero.
    auto keys_received = [&] {
        std::string rec = slurp(record_path);
        return (int)std::count(rec.begin(), rec.end(), '\n');
    };

    auto deadline = started + std::chrono::seconds(options.timeout_seconds);
    auto signal_due = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(options.signal_at));
    std::chrono::steady_clock::time_point signalled;
    bool signal_sent = false;
    int wstatus = 0;
    bool waited = true;
    // Each pass checks for exit, sends a due signal, drains the terminal, releases input steps,
    // and then checks the deadline.
    for (;;) {
        pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        if (options.signal_at >= 0 && !signal_sent &&
            std::chrono::steady_clock::now() >= signal_due) {
            kill(pid, options.signal_to_send);
            signalled = std::chrono::steady_clock::now();
            signal_sent = true;
        }
        if (done < 0 && errno != EINTR) {
            // How the program ended is unknown: never report that as a clean exit.
            r.wait_error = strerror(errno);
            waited = false;
            kill(-pid, SIGKILL);
            break;
        }
        read_terminal();
        // Looks at the stdout file only. With console_on_terminal that file stays empty, so such
        // steps should wait with until_terminal.
        auto output_holds = [&](const std::string &text) {
            return text.empty() || slurp(out_path).find(text) != std::string::npos;
        };
        // Steps go strictly in order, but several may go in one pass if their conditions already
        // hold.
        while (pipe_fds[1] >= 0 && step < options.input.size() &&
               keys_received() >= options.input[step].after_keys &&
               output_holds(options.input[step].after_output) &&
               (!options.input[step].until_terminal ||
                options.input[step].until_terminal(r.terminal_output))) {
            const InputStep &s = options.input[step++];
            if (s.action) s.action();
            if (!s.bytes.empty() && ::write(pipe_fds[1], s.bytes.data(), s.bytes.size()) < 0)
                ADD_FAILURE() << "cannot write to the program's standard input";
            if (s.resize_rows && options.terminal) {
                struct winsize to = {};
                to.ws_row = (unsigned short)s.resize_rows;
                to.ws_col = (unsigned short)s.resize_cols;
                ioctl(pipe_fds[1], TIOCSWINSZ, &to); // the terminal then sends SIGWINCH
            }
            // Unlike signal_at, this does not start the clock for seconds_after_signal.
            if (s.signal) kill(pid, s.signal);
            // Closing the pipe after the last step is how the program sees end of file.
            if (step == options.input.size() && !options.terminal) {
                close(pipe_fds[1]);
                pipe_fds[1] = -1;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // The group kill reaches children the program started; the direct one covers the
            // program itself. The blocking waitpid then reaps it.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            r.timed_out = true;
            break;
        }
        // Finely while a signal is due or was just sent: the tests time both.
        std::this_thread::sleep_for(options.signal_at >= 0 ? std::chrono::microseconds(200)
                                                           : std::chrono::milliseconds(2));
    }
    // Collects what was written between the last pass and the exit.
    read_terminal();
    if (terminal_fd >= 0) {
        // Read after the program has ended, so these flags show the state in which it left the
        // terminal.
        struct termios t;
        if (tcgetattr(terminal_fd, &t) == 0) {
            r.terminal_iflag = (unsigned)t.c_iflag;
            r.terminal_lflag = (unsigned)t.c_lflag;
        }
        close(terminal_fd);
    }
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    auto ended = std::chrono::steady_clock::now();
    r.seconds = std::chrono::duration<double>(ended - started).count();
    if (signal_sent)
        r.seconds_after_signal = std::chrono::duration<double>(ended - signalled).count();
    // Only here does wstatus describe how the program ended by itself.
    if (!r.timed_out && waited) {
        r.exited = WIFEXITED(wstatus);
        if (r.exited) r.status = WEXITSTATUS(wstatus);
        if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    }
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    // Kept separately because a missing file and an empty one both give an empty screen.
    r.has_screen_text = fs::exists(root_ + "/screen.txt");
    r.screen = split_lines(slurp(root_ + "/screen.txt"));
    // A missing screenshot is not a failure here; the image just stays empty.
    if (options.screenshot && fs::exists(root_ + "/screen.png") &&
        !read_png(root_ + "/screen.png", &r.image))
        ADD_FAILURE() << "the screenshot is not a readable PNG";
    return r;
}

std::vector<int> movie_keys(const std::string &movie) {
    std::vector<int> keys;
    int delay, key, used;
    char c;
    // The %n value is how far to advance and is not part of the count of 3. "[5 65 A] [0 13 x]"
    // gives 65 and 13; parsing stops at the first text that does not match.
    for (const char *p = movie.c_str(); sscanf(p, " [%d %d %c]%n", &delay, &key, &c, &used) == 3;
         p += used)
        keys.push_back(key);
    return keys;
}

// The sandbox goes when this returns, so tests that need the files left behind must keep their own
// Sandbox.
RunResult run_script(const std::string &script, const RunOptions &options) {
    Sandbox box;
    box.movie_script(script);
    return box.run(options);
}

std::string keyboard_record(int after, int key) {
    return movie_record(after, key);
}

std::string program_path() {
    return QUADREL_BINARY;
}

std::string source_path(const std::string &relative) {
    return std::string(QUADREL_SOURCE_DIR) + "/" + relative;
}

std::string shipped_help() {
    return slurp(source_path("examples/qdrl.hlp"));
}

// The first row is the status line; an empty screen stays empty instead of stepping past its end.
std::vector<std::string> rows_below_status(const RunResult &r) {
    return std::vector<std::string>(r.screen.begin() + (r.screen.empty() ? 0 : 1), r.screen.end());
}

std::vector<uint32_t> pixels_below_status(const RunResult &r) {
    if (r.image.empty() || r.screen.empty()) return {};
    // Pixel height of one text row times the width: a 640 by 400 image with 25 rows skips 16 * 640
    // = 10240 pixels. The check above rules out dividing by zero.
    size_t first = (size_t)(r.image.height / (int)r.screen.size()) * r.image.width;
    return std::vector<uint32_t>(r.image.rgb.begin() + first, r.image.rgb.end());
}

} // namespace blackbox
