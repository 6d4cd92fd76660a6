// The keyboard (for the Ctrl-A tests, and as the key source in keyboard mode),
// the time-of-day tick counter, the DOS memory query and the console.
//
// The keyboard is one of three sources, chosen once: a scripted keyboard
// (QUADREL_KEYBOARD) whose keys become waiting after a given number of keys
// delivered, so tests can press a key at an exact point; the window's key
// presses; or standard input when it is a terminal (or, in keyboard mode,
// whatever it is), switched to character-at-a-time mode and decoded through
// the key table, escape sequences and all.
//
// The tick counter runs pace times faster than real time; at pace 0 it only
// moves when someone waits, so a wait returns at once and a caller that polls
// the counter still sees it reach its target.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "platform/keymap.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

static KeyboardState &ks = platform_state.keyboard;
static ClockState &cs = platform_state.clock;
static struct termios saved_termios;

// ---- Keyboard ----

unsigned kbd_attention, kbd_live_countdown = KBD_LIVE_POLLS;

static bool script_key_due() {
    return ks.script_next < ks.script_count && ks.movie_keys >= ks.script_after[ks.script_next];
}

static int source_waiting_count();
static int source_peek(int i);

// Whether a Ctrl-A is among the first keys waiting in the script or the queue.
static bool ctrl_a_waiting() {
    int n = source_waiting_count();
    for (int i = 0; i < n && i < KEY_QUEUE_SIZE; i++)
        if (source_peek(i) == RAW_CTRL_A) return true;
    return false;
}

// Called after every change of the queue, the script position or the source.
// While the keyboard gives the keys, the Ctrl-A test takes nothing but Ctrl-A,
// so other keys waiting do not make it due (a long calculation with keys
// typed ahead is not slowed by asking at every step).
static void update_attention() {
    unsigned a = 0;
    if (platform_state.keyboard_source ? ctrl_a_waiting()
        : ks.script_count              ? script_key_due()
                                       : ks.count > 0)
        a |= KBD_KEY_DUE;
    if (!ks.script_count && (ks.use_terminal || ks.pending_count || platform_state.want_window))
        a |= KBD_LIVE;
    kbd_attention = a;
}

void kbd_queue_push(int key) {
    if (ks.count == KEY_QUEUE_SIZE) return; // a full buffer drops keys, as the BIOS does
    ks.queue[(ks.head + ks.count) % KEY_QUEUE_SIZE] = key;
    ks.count++;
    update_attention();
}

static void script_free() {
    free(ks.script_after);
    free(ks.script_key);
    ks.script_after = ks.script_key = nullptr;
    ks.script_count = ks.script_next = 0;
}

void keyboard_reset() {
    script_free();
    ks.head = ks.count = 0;
    ks.use_terminal = false;
    ks.movie_keys = 0;
    ks.ended = false;
    ks.pending_count = 0;
    ks.set_aside_count = 0;
    ks.holding = false;
    update_attention();
}

// Reads records "[%d %d %c] " up to the first one that does not match.
static bool script_load(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) return false;
    int cap = 0, after, key;
    char ignored;
    while (fscanf(f, " [%d %d %c] ", &after, &key, &ignored) == 3) {
        if (ks.script_count == cap) {
            cap = cap ? cap * 2 : 16;
            int *a = (int *)realloc(ks.script_after, cap * sizeof(int));
            int *k = a ? (int *)realloc(ks.script_key, cap * sizeof(int)) : nullptr;
            if (a) ks.script_after = a;
            if (!k) break;
            ks.script_key = k;
        }
        ks.script_after[ks.script_count] = after;
        ks.script_key[ks.script_count] = key;
        ks.script_count++;
    }
    // Anything left that is not a record (a malformed one, a directory, a
    // device) is said once; the records before it are kept.
    int c = getc(f);
    if (c != EOF || ferror(f))
        fprintf(stderr,
                "quadrel: QUADREL_KEYBOARD=%s: record %d is not \"[n key c]\"; "
                "ignoring the rest\n",
                path, ks.script_count + 1);
    fclose(f);
    return true;
}

// Character at a time, no echo; Ctrl-S, Ctrl-Q, Ctrl-V and Enter arrive as
// keys. Ctrl-C still raises SIGINT, which asks to close in keyboard mode.
void terminal_raw() {
    if (!ks.use_terminal || ks.terminal_raw || !isatty(0)) return;
    struct termios t;
    if (tcgetattr(0, &saved_termios) != 0) return;
    t = saved_termios;
    t.c_lflag &= ~(ICANON | ECHO | IEXTEN);
    t.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &t) == 0) ks.terminal_raw = true;
}

void terminal_restore() {
    if (!ks.terminal_raw) return;
    tcsetattr(0, TCSANOW, &saved_termios);
    ks.terminal_raw = false;
}

void keyboard_use_stdin() {
    if (ks.script_count || ks.ended) return;
    ks.use_terminal = true;
    terminal_raw();
    update_attention();
}

void keyboard_init(const char *script_path) {
    keyboard_reset();
    if (script_path && *script_path) {
        if (!script_load(script_path))
            fprintf(stderr, "quadrel: cannot read the keyboard script %s\n", script_path);
        update_attention();
        return;
    }
    // Headless, a terminal is the keyboard; when the keyboard is the key
    // source, standard input is read whatever it is (a pipe, a file). In a
    // window the window's keys feed the queue.
    if (!platform_state.want_window && (isatty(0) || platform_state.input_mode != INPUT_MOVIE))
        keyboard_use_stdin();
    update_attention();
}

static void stdin_ended() {
    ks.use_terminal = false; // no keyboard from here on
    ks.ended = true;
    update_attention();
}

// Decodes the bytes read so far into keys while the queue has room. A lone
// ESC is the Esc key only once the input has been idle (idle: nothing more to
// read now) for a moment since the last byte came; while bytes are still
// readable an escape sequence is never cut, however long the program took
// between reading them.
static void decode_pending(bool idle) {
    while (ks.pending_count > 0 && ks.count < KEY_QUEUE_SIZE) {
        bool full = ks.pending_count == (int)sizeof ks.pending; // no sequence is that long
        bool complete =
            !ks.use_terminal || full || (idle && monotonic_seconds() - ks.pending_since > 0.05);
        int used = 0;
        int key = term_decode(ks.pending, ks.pending_count, complete, &used);
        if (key == TERM_INCOMPLETE) return;
        if (used <= 0) used = 1;
        memmove(ks.pending, ks.pending + used, ks.pending_count - used);
        ks.pending_count -= used;
        if (key) kbd_queue_push(key);
    }
}

static void terminal_read_waiting() {
    struct pollfd p = {0, POLLIN, 0};
    bool idle = false;
    while (ks.use_terminal && ks.count < KEY_QUEUE_SIZE &&
           ks.pending_count < (int)sizeof ks.pending) {
        if (poll(&p, 1, 0) != 1) {
            idle = true;
            break;
        }
        if (!(p.revents & (POLLIN | POLLHUP))) {
            stdin_ended(); // not readable at all (closed)
            break;
        }
        unsigned char c;
        ssize_t got = read(0, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1) {
            stdin_ended();
            break;
        }
        ks.pending_since = monotonic_seconds();
        ks.pending[ks.pending_count++] = c;
        decode_pending(false);
    }
    decode_pending(idle);
}

// The keys set aside at a Ctrl-A come before any other once its question
// has been answered.
static bool set_aside_due() {
    return ks.set_aside_count > 0 && !ks.holding;
}

bool kbd_key_waiting() {
    platform_end_if_signalled();
    window_pump_events();
    window_present_if_due();
    terminal_display_present_if_due();
    if (ks.script_count) return set_aside_due() || script_key_due();
    if (ks.use_terminal || ks.pending_count) terminal_read_waiting();
    return set_aside_due() || ks.count > 0;
}

// The keys waiting in the scripted keyboard (those due, in order) or in the
// queue, without the set-aside ones.
static int source_waiting_count() {
    if (!ks.script_count) return ks.count;
    int n = 0;
    while (ks.script_next + n < ks.script_count &&
           ks.movie_keys >= ks.script_after[ks.script_next + n])
        n++;
    return n;
}

static int source_peek(int i) {
    return ks.script_count ? ks.script_key[ks.script_next + i]
                           : ks.queue[(ks.head + i) % KEY_QUEUE_SIZE];
}

// Takes the oldest waiting key of the script or the queue (one must wait).
static int source_take() {
    int key;
    if (ks.script_count) {
        key = ks.script_key[ks.script_next++];
    } else {
        key = ks.queue[ks.head];
        ks.head = (ks.head + 1) % KEY_QUEUE_SIZE;
        ks.count--;
    }
    update_attention();
    return key;
}

static int take_key() {
    if (!kbd_key_waiting()) return 0;
    if (set_aside_due()) {
        int key = ks.set_aside[0];
        ks.set_aside_count--;
        memmove(ks.set_aside, ks.set_aside + 1, ks.set_aside_count * sizeof(int));
        return key;
    }
    return source_take();
}

// Returns the waiting key, or 0 when none is waiting (callers test first).
// While the keyboard is the key source, a key read here is one the Ctrl-A
// test took, not one delivered: the watcher hears of it.
int kbd_read_key() {
    int key = take_key();
    if (key && platform_state.keyboard_source && platform_state.tested_key_watcher)
        platform_state.tested_key_watcher(key, ks.movie_keys);
    return key;
}

int kbd_test_abort() {
    if (!platform_state.keyboard_source) return kbd_key_waiting() && kbd_read_key() == RAW_CTRL_A;
    kbd_key_waiting(); // takes in what the window or the terminal has
    // Look no farther than the keys before the Ctrl-A can be set aside; a
    // Ctrl-A beyond that stays waiting, an ordinary key.
    int n = source_waiting_count(), room = KEY_QUEUE_SIZE - ks.set_aside_count;
    for (int i = 0; i < n && i <= room; i++) {
        if (source_peek(i) != RAW_CTRL_A) continue;
        for (int j = 0; j < i; j++)
            ks.set_aside[ks.set_aside_count++] = source_take();
        ks.holding = true;
        source_take();
        if (platform_state.tested_key_watcher)
            platform_state.tested_key_watcher(RAW_CTRL_A, ks.movie_keys);
        return 1;
    }
    return 0;
}

void kbd_resume_type_ahead() {
    ks.holding = false;
}

void platform_watch_tested_keys(void (*watcher)(int key, long keys_delivered)) {
    platform_state.tested_key_watcher = watcher;
}

void kbd_note_movie_key() {
    ks.movie_keys++;
    if (ks.script_count) update_attention();
}

int platform_input_mode() {
    return platform_state.input_mode;
}

const char *platform_record_path() {
    const char *p = platform_state.record_path;
    return p && *p ? p : nullptr;
}

void kbd_become_key_source() {
    platform_state.keyboard_source = 1;
    update_attention();
}

// Whether a key can still arrive: a window or standard input is open, or the
// scripted keyboard has one that is due.
static bool keyboard_may_come() {
    if (set_aside_due()) return true;
    if (ks.script_count) return script_key_due();
    return window_open() || ks.use_terminal || ks.pending_count > 0;
}

int kbd_wait_key() {
    for (;;) {
        platform_end_if_signalled();
        if (kbd_key_waiting()) return take_key();
        if (platform_state.close_requested) {
            platform_state.close_requested = 0;
            return KBD_CLOSE;
        }
        if (!keyboard_may_come()) return KBD_GONE;
        // Sleep until something may have happened; a signal cuts it short.
        terminal_display_present();
        if (window_open()) {
            window_wait_event(20);
        } else {
            struct pollfd p[2] = {{signal_wake_fd(), POLLIN, 0}, {0, POLLIN, 0}};
            poll(p, ks.use_terminal ? 2 : 1, !ks.use_terminal ? 20 : ks.pending_count ? 10 : 50);
        }
        platform_end_if_signalled();
        signal_drain_wake();
    }
}

double platform_seconds() {
    return monotonic_seconds();
}

void platform_set_title_source(const char *(*name)()) {
    platform_state.title_source = name;
}

// ---- Clock ----

static const double TICKS_PER_SECOND = 1193182.0 / 65536.0; // 18.2065

double monotonic_seconds() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

static double pace_from_env() {
    const char *s = getenv("QUADREL_PACE");
    if (!s || !*s) return 1.0;
    char *end;
    double p = strtod(s, &end);
    if (*end || !(p >= 0) || std::isinf(p)) {
        fprintf(stderr, "quadrel: QUADREL_PACE is a number from 0 up, not %s; using 1\n", s);
        return 1.0;
    }
    return p;
}

void clock_reset() {
    cs.started = false;
    cs.skipped = 0;
    cs.pace = platform_state.initialised ? pace_from_env() : 1.0;
}

void platform_set_pace(double pace) {
    cs.pace = pace;
}

static double virtual_ticks() {
    double now = monotonic_seconds();
    if (!cs.started) {
        cs.started = true;
        cs.origin = now;
    }
    return (now - cs.origin) * TICKS_PER_SECOND * cs.pace + cs.skipped;
}

uint32_t clock_ticks() {
    return (uint32_t)(uint64_t)virtual_ticks();
}

// A signal that ends the program cuts the sleep short and ends it.
static void sleep_seconds(double s) {
#ifdef __EMSCRIPTEN__
    // A page sleeps by giving the browser its turn.
    emscripten_sleep((unsigned)(s * 1000 + 0.5));
    return;
#endif
    double end = monotonic_seconds() + s;
    for (double rest; (rest = end - monotonic_seconds()) > 0;) {
        platform_end_if_signalled();
        struct pollfd p = {signal_wake_fd(), POLLIN, 0};
        if (poll(&p, 1, (int)std::ceil(rest * 1000)) > 0) signal_drain_wake();
    }
    platform_end_if_signalled();
}

void clock_wait_until(uint32_t target) {
    double now = virtual_ticks();
    // The counter is 32 bits; a target "behind" by more than half its range
    // lies ahead across the wrap.
    int32_t ahead = (int32_t)(target - (uint32_t)(uint64_t)now);
    if (ahead <= 0) return;
    double left = (double)ahead - (now - std::floor(now));
    if (cs.pace <= 0) {
        cs.skipped += left;
        return;
    }
    double seconds = left / (TICKS_PER_SECOND * cs.pace);
    if (!window_open()) {
        terminal_display_present();
        sleep_seconds(seconds);
        return;
    }
    // In a window, sleep in short slices so it stays responsive.
    double end = monotonic_seconds() + seconds;
    for (double rest; (rest = end - monotonic_seconds()) > 0;) {
        window_pump_events();
        window_present_if_due();
        sleep_seconds(rest < 0.01 ? rest : 0.01);
    }
}

// ---- Memory and console ----

// The program sees a DOS whose largest free block is FFFFh paragraphs of 16
// bytes (1,048,560 bytes), the most the memory query can report. The memory
// manager's budget is this figure: enough for a worksheet of a few thousand
// equations, and a fixed ceiling that no request can get past. QUADREL_MEMORY
// (bytes, rounded down to whole paragraphs) sets another figure for large
// worksheets or for tests that fill the budget; a value that is not a whole
// number in range is refused on stderr and the default is used.
static const uint32_t DEFAULT_PARAGRAPHS = 0xFFFF;
static const unsigned long long MEMORY_MIN = 16, MEMORY_MAX = 1ull << 30;

uint32_t dos_largest_block_paragraphs() {
    const char *s = getenv("QUADREL_MEMORY");
    if (!s || !*s) return DEFAULT_PARAGRAPHS;
    char *end;
    errno = 0;
    unsigned long long bytes = strtoull(s, &end, 10);
    bool digits = *s >= '0' && *s <= '9';
    if (digits && !*end && errno == 0 && bytes >= MEMORY_MIN && bytes <= MEMORY_MAX)
        return (uint32_t)(bytes / 16);
    fprintf(stderr, "quadrel: QUADREL_MEMORY=%s is not a byte count from %llu to %llu; using %u\n",
            s, MEMORY_MIN, MEMORY_MAX, DEFAULT_PARAGRAPHS * 16u);
    return DEFAULT_PARAGRAPHS;
}

bool platform_float_checks_derived() {
    const char *s = getenv("QUADREL_FLOAT_CHECKS");
    if (!s || !*s || strcmp(s, "flags") == 0) return false;
    if (strcmp(s, "derived") == 0) return true;
    fprintf(stderr, "quadrel: QUADREL_FLOAT_CHECKS is flags or derived, not %s; using flags\n", s);
    return false;
}

void console_write(const char *s) {
    fputs(s, stdout);
    fflush(stdout);
}
