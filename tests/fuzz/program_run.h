// The whole program driven by fuzz bytes, for the key fuzz targets. Each byte
// becomes one key or a short run of keys (a command typed on the command line,
// a snippet of an equation); the keys are written out as a keystroke movie
// that the program's own key source replays, so the main loop, the prompts,
// the help viewer and every other reader of keys see them exactly as in a run
// of the program. The keys reach everything a user can: both windows (F7, F8,
// Ctrl-F7), redraws (Ctrl-R, "redraw"), printing to a file, help pages, text
// regions, plots, cut and paste, and loading, appending and saving files.
//
// Each input runs in a scratch folder of its own under /dev/shm, made for it
// with one small worksheet (LA.QDL) to load and append and removed after it,
// so a run depends on its input alone. File names typed at a prompt
// never hold a '/' (it becomes '\'), so no run writes outside that folder.
//
// After every cycle of the main loop each equation's tree must keep its
// invariants and no print job may be left running. When the input has been
// used up at a quiet point (between two cycles, nothing queued), every
// equation must read back from its stored form as itself, no save may have
// left its temporary file, both documents must walk the same way
// forwards and backwards, and clearing them and the cut buffer must give back
// every byte bought since the start.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define FUZZRUN_ASAN 1
#endif
#endif
#include <set>
#include <string>
#include <unistd.h>

#include "aids/key_source.h"
#include "app/main_loop.h"
#include "app/view.h"
#include "equation/tree.h"
#include "eval/calc_control.h"
#include "graphics/graphics.h"
#include "help/help.h"
#include "platform/file_faults.h"
#include "platform/platform.h"
#include "plot/plot.h"
#include "print/print.h"
#include "tests/support/program_fixture.h"
#include "tests/support/round_trip.h"
#include "text/text_region.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace fuzzrun {

// Keys by raw code (see the key source): named extended keys are negative.
enum : int {
    F1 = -59,
    F2 = -60,
    F3 = -61,
    F4 = -62,
    F5 = -63,
    F6 = -64,
    F7 = -65,
    F8 = -66,
    F9 = -67,
    F10 = -68,
    HOME = -71,
    UP = -72,
    PGUP = -73,
    LEFT = -75,
    RIGHT = -77,
    END = -79,
    DOWN = -80,
    PGDN = -81,
    INS = -82,
    DEL = -83,
    SHIFT_F1 = -84,
    CTRL_F3 = -96,
    CTRL_F4 = -97,
    CTRL_F7 = -100,
    CTRL_F10 = -103,
    ALT_F1 = -104,
    CTRL_LEFT = -115,
    CTRL_RIGHT = -116,
    CTRL_END = -117,
    CTRL_PGDN = -118,
    CTRL_HOME = -119,
    CTRL_PGUP = -132,
    SHIFT_TAB = -15,
    ALT_A = -30,
    ALT_B = -48,
    ALT_G = -34,
    ALT_P = -25,
    ALT_S = -31,
    ALT_D = -32,
    ALT_E = -18,
    CTRL_B = 2,
    BACKSPACE = 8,
    TAB = 9,
    ENTER = 13,
    CTRL_R = 18,
    CTRL_S = 19,
    ESC = 27,
    CTRL_BACKSPACE = 127,
    ALT_BACKSPACE = -14,        // undo
    SHIFT_ALT_BACKSPACE = -200, // redo
};

// Keys with no text of their own; bytes 0x60..0x9F pick one.
const int special_keys[] = {
    ENTER,
    ENTER,
    ALT_BACKSPACE,
    BACKSPACE,
    BACKSPACE,
    TAB,
    SHIFT_TAB,
    UP,
    DOWN,
    LEFT,
    RIGHT,
    UP,
    DOWN,
    LEFT,
    RIGHT,
    HOME,
    END,
    PGUP,
    PGDN,
    CTRL_HOME,
    CTRL_END,
    CTRL_LEFT,
    CTRL_RIGHT,
    INS,
    DEL,
    SHIFT_ALT_BACKSPACE,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    CTRL_F7,
    CTRL_F10,
    CTRL_F3,
    CTRL_F4,
    CTRL_B,
    CTRL_R,
    CTRL_S,
    ESC,
    ESC,
    CTRL_BACKSPACE,
    ALT_A,
    ALT_B,
    ALT_G,
    ALT_P,
    ALT_S,
    ALT_D,
    ALT_E,
    SHIFT_F1,
    ALT_F1,
    CTRL_PGDN,
    CTRL_PGUP,
    228,
    251,
    240,
    246,
    227,
    'y',
};
constexpr int SPECIAL_COUNT = int(sizeof special_keys / sizeof special_keys[0]);

// Runs of keys; bytes 0xA0..0xFF pick one. "\033" opens the command line.
const char *const macros[] = {
    "\033redraw\r",
    "\033print\r",
    "\033print\ry\r\r",
    "\033print\rn\ry\r\r",
    "\033print\rn\rn\ry\r\r",
    "\033process\r",
    "\033memory\r",
    "\033clear\r",
    "\033clear\ry\r",
    "\033append\rLA\r",
    "\033load\rLA\r",
    "\033load\rLA\ry\r",
    "\033save\rB\r",
    "\033save\rB\ry\r",
    "\033move 3 2\r",
    "\033move -2 -1\r",
    "\033goto 0 0\r",
    "\033goto 20 70\r",
    "\033automatic\r",
    "\033manual\r",
    "\033mark\r",
    "\033textcut\r",
    "\033textpaste\r",
    "\033width 12\r",
    "\033separate\r",
    "\033split\r",
    "\033unsplit\r",
    "\033switch\r",
    "\033help\r",
    "\033calculate\r",
    "\033insertline\r",
    "\033deleteline\r",
    "\033cut\r",
    "\033paste\r",
    "\033unerase\r",
    "\033erase\r",
    "\033format\r",
    "x:3\r",
    "y:x^2+1\r",
    "y=\r",
    "t:0,0.2;6.3\r",
    "j:1;5\r",
    "a[j:j^2\r",
    "a=\r",
    "f(x):x*2+1\r",
    "f(3)=\r",
    "sin(t),cos(t)@t",
    "\"text that wraps over a line or two\r",
    "j$a[j=\r",
    "\033width 40\r",
    "j$j^2=\r",
    "sin(1)+asinh(2)*exp(-1)/ln(3)=\r",
    "\\-4+Re(2)+Im(3)=\r",
    "2i*(1+3i)^0.5=\r",
    "m:3*mass/length^2\r",
    "m*time=\r",
    "rnd(1)+atan(1)*tanh(2)=\r",
    "A:a*2+1\r",
};
constexpr int MACRO_COUNT = int(sizeof macros / sizeof macros[0]);

// At most this many input bytes are read; longer inputs add nothing new.
constexpr size_t MAX_BYTES = 400;
// Escapes after the input's keys, to close any prompt left open.
constexpr int TAIL_KEYS = 8;

// Set by a target before its first input: the memory budget (bytes, 0 for
// the program's own), the buy to refuse (0 none) and the save or print write,
// flush, close or rename to fail (0 none) for the next input, and the screen
// adapter the program starts on, in manual calculation or not.
struct Budget {
    int adapter; // ADAPTER_EGA, ADAPTER_CGA or ADAPTER_HERCULES (0: EGA)
    bool manual; // started as with /M: calculation waits for F9
    uint32_t bytes;
    uint64_t fail_at;
    bool every_after;
    long file_fail_at;
    bool file_fail_after;
};

struct Run {
    Budget budget;         // for the next input
    bool no_split;         // QUADREL_FUZZ_NO_SPLIT: the screen is never split
    std::string movie;     // the movie text handed to the key source
    long input_keys;       // keys that came from the input (before the tail)
    bool ended;            // the key source reached the end of the movie
    uint32_t start_in_use; // memory in use right after the clean start
    int polls;             // calculation keyboard tests this input
    bool at_top;           // the cycle began with nothing queued
    long cycle_start;      // movie keys delivered before the current cycle
    std::string dir;       // the scratch folder (absolute)
    // Every name a window held in this input.
    std::set<std::string> window_names;
};
inline Run run;

struct EndOfRun {};

// The key source ends the program at the end of the movie: leave the run.
inline void end_program(int) {
    run.ended = true;
    throw EndOfRun{};
}
inline void end_of_movie() {}

// Long calculations are interrupted the way a user would: after a couple of
// hundred keyboard tests in one input, every test finds Ctrl-A, and the
// question that follows is answered by the next keys of the movie.
inline int interrupt_after_a_while() {
    return ++run.polls > 200;
}

// Keys read by a prompt or a dialog never carry a '/', so a name typed at a
// file prompt stays in the scratch folder; the main loop's own keys do. Each
// key is awaited as in the program, with the screen's text cursor drawn.
inline int scoped_key() {
    bool top = run.at_top && key_source_state.records_read == run.cycle_start;
    int key = key_source_read_key();
    if (!top && key == '/') key = '\\';
    return key;
}

// The folder the fuzzer was started in: every input runs in the scratch
// folder and comes back here, so that the fuzzer's own paths keep working.
inline int home_folder = -1;
inline void go_home() {
    if (home_folder >= 0 && fchdir(home_folder) != 0) perror("fchdir");
}

inline void fail(const char *what) {
    fprintf(stderr, "program fuzz: %s\n", what);
    go_home();
    abort();
}

inline void add_key(int key) {
    char c = key > 32 && key < 127 && key != ']' ? char(key) : '.';
    run.movie += "[0 " + std::to_string(key) + " " + c + "]";
}

inline void movie_from(const uint8_t *data, size_t size) {
    run.movie.clear();
    long n = 0;
    for (size_t i = 0; i < size && i < MAX_BYTES; i++) {
        uint8_t b = data[i];
        if (b < 0x60) {
            add_key(b + 32 == 127 ? CTRL_BACKSPACE : b + 32), n++;
        } else if (b < 0xA0) {
            int key = special_keys[(b - 0x60) % SPECIAL_COUNT];
            if (run.no_split && key == F7) key = F8;
            add_key(key), n++;
        } else {
            const char *m = macros[(b - 0xA0) % MACRO_COUNT];
            if (run.no_split && strstr(m, "split")) m = "\x1bswitch\r";
            for (const char *p = m; *p; p++)
                add_key(static_cast<uint8_t>(*p)), n++;
        }
    }
    run.input_keys = n;
    for (int i = 0; i < TAIL_KEYS; i++)
        add_key(ESC);
}

inline void write_file(const char *name, const char *text) {
    FILE *f = fopen(name, "w");
    if (!f) fail("cannot write into the scratch folder");
    fputs(text, f);
    fclose(f);
}

// Makes the input's scratch folder, enters it, and puts the worksheet to
// load into it.
inline void enter_scratch_folder() {
    char dir[] = "/dev/shm/quadrel-fuzz-XXXXXX";
    if (!mkdtemp(dir)) {
        strcpy(dir, "/tmp/quadrel-fuzz-XXXXXX");
        if (!mkdtemp(dir)) fail("cannot make a scratch folder");
    }
    run.dir = dir;
    if (chdir(dir) != 0) fail("cannot enter the scratch folder");
    std::string printer = run.dir + "/PRINTER";
    setenv("QUADREL_PRINTER", printer.c_str(), 1);
    write_file("LA.QDL", ".EQN 0 0 1 10 \nx:3\x11\n"
                         ".EQN 2 0 1 30 \nf(a):=a^2+sin(a)*x\x11\n"
                         ".EQN 4 0 1 20 \ni:1;8\x11\n"
                         ".EQN 6 0 1 30 \nA[i:f(i)+(i-1)/2\x11\n"
                         ".EQN 8 0 1 30 \ni$A[i=\x11\n"
                         ".TXT 10 0 3 12 \n3,12\nsome notes\non the\nsheet\n"
                         ".EQN 14 0 6 20 \n10&0&A[i{0,0,0,0,l}@8&1&i\x11\n");
}

// Removes the scratch folder and goes back to the fuzzer's folder. A failing
// input leaves its folder behind, with what the program wrote.
inline void remove_scratch_folder() {
    DIR *d = opendir(".");
    while (dirent *e = d ? readdir(d) : nullptr)
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) unlink(e->d_name);
    if (d) closedir(d);
    go_home();
    rmdir(run.dir.c_str());
}

// A sanitizer report leaves its crash input where the fuzzer was started.
inline void report_at_home(const char *) {
    go_home();
}

inline void install_kinds() {
    plot_install();
}

// A clean program as start-up leaves it, with the movie as its key source.
inline void start_clean(FILE *movie) {
    // The clean start empties every subsystem, which also closes a printer
    // device a run left open.
    qtest::start_program(qtest::WITH_EQUATIONS | qtest::WITH_TEXT, install_kinds,
                         run.budget.adapter ? run.budget.adapter : ADAPTER_EGA);
    platform_set_pace(0); // the reset set the pace of a recorded movie
    set_help_file(QUADREL_SOURCE_DIR "/examples/qdrl.hlp");
    for (int k = 0; k < kind_count(); k++)
        if (kind_row(k).on_start) kind_row(k).on_start();
    if (run.budget.manual) set_manual_start();
    key_source_machine.source_key = scoped_key;
    key_source_machine.end_program = end_program;
    key_source_machine.end_of_movie = end_of_movie;
    calc_state.abort_requested = interrupt_after_a_while;
    key_source_state.movie = movie;
    key_source_state.movie_opened = true;
}

// Every equation of both documents reads back from its stored form as the
// same tree, stored as the same bytes.
inline void check_round_trips() {
    for (int d = 0; d < 2; d++)
        for (Region *r = view_document(d).first; r; r = r->next) {
            if (r->kind != KIND_EQN || !r->body) continue;
            std::string fault =
                qtest::round_trip_fault(static_cast<EquationControlBlock *>(r->body));
            if (!fault.empty()) {
                fprintf(stderr, "%s\n", fault.c_str());
                fail("stored form changed by a round trip");
            }
        }
}

inline void check_trees() {
    for (int d = 0; d < 2; d++)
        for (Region *r = view_document(d).first; r; r = r->next) {
            if (r->kind != KIND_EQN || !r->body) continue;
            auto *ecb = static_cast<EquationControlBlock *>(r->body);
            if (const char *fault = tree_check(ecb->root)) fail(fault);
        }
}

// The walk forwards ends on the cached last box and the walk back on the first.
inline void check_document(int d) {
    const Document &D = view_document(d);
    if (!D.first) return;
    long n = 0;
    RegionCursor c = first_region(D);
    do
        n++;
    while (advance(c) == 0);
    if (memcmp(&c.box, &D.last_box, sizeof c.box) != 0) fail("forward walk misses the last box");
    c = last_region(D);
    while (step_back(c) == 0)
        n--;
    if (n != 1) fail("the walks forwards and back count different regions");
    if (memcmp(&c.box, &D.first_box, sizeof c.box) != 0) fail("backward walk misses the first box");
}

// A save writes ".NAME.XXXXXX" beside the file and never leaves it behind,
// whether it succeeded or not. A name typed at "Save as: " may itself begin
// with a dot (".X:3" is the file the user asked for): a save names its window
// first, so a file a window was named after is a saved worksheet.
inline void note_window_names() {
    run.window_names.insert(view_of(0)->name);
    run.window_names.insert(view_of(1)->name);
}
inline void check_no_temporary_files() {
    DIR *d = opendir(".");
    while (dirent *e = d ? readdir(d) : nullptr)
        if (e->d_name[0] == '.' && strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 &&
            !run.window_names.count(e->d_name)) {
            fprintf(stderr, "left behind: %s\n", e->d_name);
            fail("a save left its temporary file");
        }
    if (d) closedir(d);
}

// Set-up once per process: headless, no pacing, the scratch folder, and the
// printer device as a file in it.
inline void prepare_process() {
    static bool ready = false;
    if (ready) return;
    setenv("QUADREL_DISPLAY", "none", 1);
    setenv("QUADREL_PACE", "0", 1);
    setenv("COMSPEC", "/bin/true", 1);
    const char *no_split = getenv("QUADREL_FUZZ_NO_SPLIT");
    run.no_split = no_split && *no_split && strcmp(no_split, "0") != 0;
    // The console lines ("<EGA>" at every start) would drown the fuzzer's own.
    if (!freopen("/dev/null", "w", stdout)) fail("cannot silence the console");
    home_folder = open(".", O_RDONLY | O_DIRECTORY);
#ifdef FUZZRUN_ASAN
    __asan_set_error_report_callback(report_at_home);
#endif
    platform_init();
    ready = true;
}

// Plays one input through the program. Returns true when the input ended at
// a quiet point, with every check passed.
inline bool play(const uint8_t *data, size_t size) {
    prepare_process();
    movie_from(data, size);
    // QUADREL_FUZZ_MOVIE names a file for the input's keys as a movie, to play
    // it in the program itself (cd to a folder holding LA.QDL first).
    if (const char *path = getenv("QUADREL_FUZZ_MOVIE")) {
        if (FILE *m = fopen(path, "w")) {
            fputs(run.movie.c_str(), m);
            fclose(m);
        }
    }
    enter_scratch_folder();
    FILE *f = fmemopen(run.movie.data(), run.movie.size(), "r");
    if (!f) return false;
    run.ended = false;
    run.polls = 0;
    run.window_names.clear();
    if (run.budget.bytes)
        setenv("QUADREL_MEMORY", std::to_string(run.budget.bytes).c_str(), 1);
    else
        unsetenv("QUADREL_MEMORY");
    start_clean(f);
    run.start_in_use = memory_in_use();
    if (run.budget.fail_at) buy_fault_arm(run.budget.fail_at, run.budget.every_after);
    file_fault_reset();
    file_fault_state.fail_at = run.budget.file_fail_at;
    file_fault_state.fail_after = run.budget.file_fail_after;
    bool quiet = false;
    try {
        for (;;) {
            KeySourceState &k = key_source_state;
            if (k.records_read >= run.input_keys && k.pushed_count == 0 &&
                command_keys.pending_count == 0) {
                quiet = true;
                break;
            }
            run.at_top = k.pushed_count == 0 && command_keys.pending_count == 0;
            run.cycle_start = k.records_read;
            bool done = main_loop_cycle();
            note_window_names();
            if (done) {
                quiet = k.pushed_count == 0 && command_keys.pending_count == 0;
                break;
            }
            // A split typed out on the command line.
            if (run.no_split && view_state.split_row) unsplit();
            check_trees();
            // A print job gives the screen back however it ends.
            if (view_state.printing || print_state.device) fail("a print job outlived its command");
        }
    } catch (const EndOfRun &) {
    }
    check_trees();
    buy_fault_disarm();
    file_fault_reset();
    if (quiet) {
        check_round_trips();
        check_no_temporary_files();
        check_document(0);
        check_document(1);
        clear_document(view_document(0));
        clear_document(view_document(1));
        discard_cut();
        text_reset();
        if (memory_in_use() != run.start_in_use) {
            fprintf(stderr, "in use %u, at the start %u\n", memory_in_use(), run.start_in_use);
            fail("clearing the documents did not give back every byte");
        }
    }
    fclose(key_source_state.movie);
    key_source_state.movie = nullptr;
    remove_scratch_folder();
    // QUADREL_FUZZ_SCREEN names a file for the last screen's text, to look at
    // what an input did (or, in the scratch folder, what it printed).
    if (const char *path = getenv("QUADREL_FUZZ_SCREEN")) write_screen_text(path);
    return quiet;
}

} // namespace fuzzrun
