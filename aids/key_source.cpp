// The raw key source: a push-back stack of up to nine keys over the keystroke
// movie. The movie is read one record at a time, each record paced against the
// BIOS tick counter and announced with a speaker click; the keyboard is looked
// at only for Ctrl-A, which ends the run.
//
// In keyboard mode the keyboard gives the keys instead, unpaced and without a
// click, Ctrl-A among them; in movie-then-keyboard mode it takes over where the
// movie ends, as its last key is delivered (or at Ctrl-A). A request to close
// (the window, SIGINT, SIGTERM) arrives as F2, so the program asks about
// unsaved work as it does for F2. Every key delivered is appended to the
// record, when one is asked for, and flushed at once: a run that is killed
// leaves a record of all it received.
//
// The record reader takes the text exactly as the "[%d %d %c] " scan would, but
// by hand: every number is bounded (a value outside int is a bad record, not
// undefined behaviour) and nothing is buffered beyond one character, so a
// movie of binary garbage or endless lines costs no memory and cannot hang.
#include "aids/key_source.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "graphics/graphics.h"
#include "platform/keys.h"
#include "platform/platform.h"

KeySourceState key_source_state;

static void end_program_platform(int status) {
    platform_exit(status);
}
static void end_of_movie_platform() {
    platform_end_of_movie();
}

static const KeySourceMachine platform_machine = {
    key_source_read_key,
    clock_ticks,
    clock_wait_until,
    kbd_key_waiting,
    kbd_read_key,
    kbd_note_movie_key,
    port_in,
    port_out,
    end_program_platform,
    end_of_movie_platform,
    platform_input_mode,
    platform_record_path,
    kbd_become_key_source,
    kbd_wait_key,
    platform_seconds,
    platform_watch_tested_keys,
};
KeySourceMachine key_source_machine = platform_machine;

enum { SPEAKER_PORT = 0x61, MAX_LEAD = 500 };
// The run's status when the keys cannot be delivered (no movie, a movie that
// cannot be read or holds a bad record, a record file that cannot be written).
enum { STATUS_NO_KEYS = 1 };
static const int RECORD_DELAY_MAX = 1000;

void key_source_reset() {
    if (key_source_state.movie) fclose(key_source_state.movie);
    if (key_source_state.record) fclose(key_source_state.record);
    if (key_source_state.tested_record) fclose(key_source_state.tested_record);
    key_source_state = KeySourceState{};
    key_source_machine = platform_machine;
}

// Ends the run. The slot never returns on the platform; a test's stand-in
// leaves by other means, and abort guards against one that does return.
[[noreturn]] static void end_run(int status) {
    key_source_machine.end_program(status);
    abort();
}

int get_raw_key() {
    KeySourceState &s = key_source_state;
    if (s.pushed_count > 0) return s.pushed[--s.pushed_count];
    return key_source_machine.source_key();
}

void push_back_raw_key(int key) {
    KeySourceState &s = key_source_state;
    // A tenth waiting key means a runaway caller: stop before the stack overflows.
    if (s.pushed_count >= PUSH_BACK_MAX) end_run(STATUS_NO_KEYS);
    s.pushed[s.pushed_count++] = key;
}

// --- the record reader ---

static int skip_blanks(FILE *f) {
    int c;
    do
        c = getc(f);
    while (c != EOF && isspace(c));
    return c;
}

// A decimal as %d reads it: blanks, an optional sign, at least one digit.
// Returns false when there is no number or it does not fit an int.
static bool read_int(FILE *f, int *out) {
    int c = skip_blanks(f);
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        c = getc(f);
    }
    if (c == EOF || !isdigit(c)) return false;
    long long value = 0;
    const long long limit = negative ? -(long long)INT_MIN : INT_MAX;
    while (c != EOF && isdigit(c)) {
        value = value * 10 + (c - '0');
        if (value > limit) return false;
        c = getc(f);
    }
    if (c != EOF) ungetc(c, f);
    *out = (int)(negative ? -value : value);
    return true;
}

int read_movie_record(FILE *f, int *delay, int *key) {
    // Blanks before the first record are taken like those between records.
    int c = skip_blanks(f);
    if (c == EOF) return 0;
    if (c != '[') return -1;
    int d, k;
    if (!read_int(f, &d) || !read_int(f, &k)) return -1;
    c = skip_blanks(f); // the character field: first non-blank, ignored
    if (c == EOF) return -1;
    if (getc(f) != ']') return -1;
    c = skip_blanks(f);
    if (c != EOF) ungetc(c, f);
    *delay = d;
    *key = k;
    return 1;
}

// --- playback ---

bool movie_wait_target(uint32_t start, int delay, uint32_t now, uint32_t *target) {
    long long t = (long long)start + delay / 2;
    long long ahead = t - (long long)now;
    if (ahead <= 0 || ahead > MAX_LEAD) return false;
    *target = (uint32_t)t;
    return true;
}

static bool is_raw_key(int key) {
    return key != 0 && key >= -255 && key <= 255;
}

static void open_movie() {
    KeySourceState &s = key_source_state;
    s.movie_opened = true;
    s.movie = fopen("movie", "r");
    if (!s.movie) {
        printf("no movie file present\n");
        fflush(stdout);
        end_run(STATUS_NO_KEYS);
    }
}

// --- the record ---

int record_delay_for_movie(int delay) {
    // Delays the player does not wait for are delivered at once.
    return delay < 0 || delay > 2 * MAX_LEAD + 1 ? 0 : delay;
}

int record_delay_for_wait(double seconds) {
    double half_ticks = seconds * 2 * 1193182.0 / 65536.0;
    if (!(half_ticks > 0)) return 0;
    if (half_ticks >= RECORD_DELAY_MAX) return RECORD_DELAY_MAX;
    return (int)(half_ticks + 0.5);
}

void record_key(FILE *f, int delay, int key) {
    char c = key > 32 && key < 127 ? (char)key : '.';
    fprintf(f, "[%d %d %c]\n", delay, key, c);
    fflush(f);
}

// Whether path names the movie file itself (a link or another name for it).
static bool is_the_movie(const char *path) {
    struct stat a, b;
    return stat(path, &a) == 0 && stat("movie", &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

static void open_record() {
    KeySourceState &s = key_source_state;
    const char *path = key_source_machine.record_path();
    if (!path) return;
    // Writing the record over the movie would destroy the session it holds.
    if (s.mode != INPUT_KEYBOARD && is_the_movie(path)) {
        printf("the record file %s is the movie; record to another file\n", path);
        fflush(stdout);
        end_run(STATUS_NO_KEYS);
    }
    s.record = fopen(path, "w");
    if (!s.record) {
        printf("the record file %s cannot be written\n", path);
        fflush(stdout);
        end_run(STATUS_NO_KEYS);
    }
    s.record_name = path;
    key_source_machine.watch_tested_keys(record_tested_key);
}

void record_tested_key(int key, long keys_delivered) {
    KeySourceState &s = key_source_state;
    if (!s.record_name) return;
    if (!s.tested_record) {
        // Made only when there is something to put in it.
        char path[4096];
        snprintf(path, sizeof path, "%s.keyboard", s.record_name);
        s.tested_record = fopen(path, "w");
        if (!s.tested_record) {
            fprintf(stderr, "quadrel: %s cannot be written\n", path);
            s.record_name = nullptr; // say it once
            return;
        }
    }
    record_key(s.tested_record, (int)keys_delivered, key);
}

static void record(int delay, int key) {
    KeySourceState &s = key_source_state;
    if (!s.record) return;
    record_key(s.record, delay, key);
    if (ferror(s.record)) {
        // A full disk stops the record, not the work.
        fprintf(stderr, "quadrel: the record file %s cannot be written any more\n", s.record_name);
        fclose(s.record);
        s.record = nullptr;
    }
}

// --- playback ---

static void start() {
    KeySourceState &s = key_source_state;
    s.started = true;
    s.mode = key_source_machine.input_mode();
    open_record();
    if (s.mode == INPUT_KEYBOARD) {
        s.from_keyboard = true;
        key_source_machine.become_key_source();
    }
}

static void hand_over_to_keyboard() {
    KeySourceState &s = key_source_state;
    s.from_keyboard = true;
    key_source_machine.become_key_source();
}

// Returns false when Ctrl-A hands the keys over to the keyboard; Ctrl-A ends
// the run when the movie is the only source.
static bool check_keyboard() {
    if (!key_source_machine.key_waiting()) return true;
    if (key_source_machine.read_key() != RAW_CTRL_A) return true;
    if (key_source_state.mode != INPUT_MOVIE_THEN_KEYBOARD) end_run(0);
    hand_over_to_keyboard();
    return false;
}

// Whether nothing but the end is left of the movie (the reader has taken the
// blanks after the last record); a read error is left to the next read.
static bool movie_at_end(FILE *f) {
    int c = getc(f);
    if (c != EOF) {
        ungetc(c, f);
        return false;
    }
    return !ferror(f);
}

// Reads the next record. Returns 0 at the end of a movie the keyboard takes
// over from; ends the run at the end of the movie or at a record that cannot
// be delivered.
static int next_record(int *delay) {
    KeySourceState &s = key_source_state;
    int key = 0;
    int got = read_movie_record(s.movie, delay, &key);
    long number = s.records_read + 1;
    if (got == 0 && ferror(s.movie)) {
        printf("movie file cannot be read\n");
        fflush(stdout);
        end_run(STATUS_NO_KEYS);
    }
    if (got == 0 && s.mode == INPUT_MOVIE_THEN_KEYBOARD) return 0;
    if (got == 0) {
        key_source_machine.end_of_movie();
        end_run(0);
    }
    if (got < 0) {
        printf("movie record %ld is malformed (expected \"[delay key character]\")\n", number);
        fflush(stdout);
        end_run(STATUS_NO_KEYS);
    }
    if (!is_raw_key(key)) {
        printf("movie record %ld: %d is not a key code\n", number, key);
        fflush(stdout);
        end_run(STATUS_NO_KEYS);
    }
    return key;
}

// The next key typed. A close request is F2. When no key can come any more
// the first request is F2 too (a worksheet without changes then ends, one with
// changes asks); after that the run ends.
static int next_keyboard_key() {
    KeySourceState &s = key_source_state;
    int key = key_source_machine.wait_keyboard_key();
    if (key == KBD_CLOSE) return RAW_F2;
    if (key != KBD_GONE) return key;
    if (!s.keyboard_gone) {
        s.keyboard_gone = true;
        return RAW_F2;
    }
    printf("end of keyboard input\n");
    fflush(stdout);
    end_run(0);
}

// The key source's own source: the next movie key, with the screen's text
// cursor shown while it is awaited.
int key_source_read_key() {
    gr_show_cursor();
    int key = next_movie_key();
    gr_hide_cursor();
    return key;
}

int next_movie_key() {
    KeySourceState &s = key_source_state;
    if (!s.started) start();
    if (!s.from_keyboard) {
        if (!s.movie_opened) open_movie();
        uint32_t start_ticks = key_source_machine.ticks();
        int delay = 0, key = 0;
        bool read = false;
        if (s.mode == INPUT_MOVIE_THEN_KEYBOARD) {
            // The record first: at the movie's end a key already typed is the
            // keyboard's first key, not one typed during playback, and the
            // Ctrl-A test below must not take it.
            key = next_record(&delay);
            read = true;
            if (!key) hand_over_to_keyboard();
        }
        if (!s.from_keyboard && check_keyboard()) {
            if (!read) key = next_record(&delay);
            if (key) {
                uint32_t target;
                if (movie_wait_target(start_ticks, delay, key_source_machine.ticks(), &target))
                    key_source_machine.wait_until(target);
                speaker_click();
                s.records_read++;
                // After the movie's last key the keyboard takes over at once,
                // so that keys typed while the program deals with that key
                // are the user's and kept, not taken for the Ctrl-A test.
                if (s.mode == INPUT_MOVIE_THEN_KEYBOARD && movie_at_end(s.movie))
                    hand_over_to_keyboard();
                key_source_machine.note_movie_key();
                record(record_delay_for_movie(delay), key);
                return key;
            }
            hand_over_to_keyboard();
        }
    }
    double asked = key_source_machine.seconds();
    int key = next_keyboard_key();
    key_source_machine.note_movie_key();
    record(record_delay_for_wait(key_source_machine.seconds() - asked), key);
    return key;
}

static volatile int click_sink;

void speaker_click() {
    int saved = key_source_machine.port_in(SPEAKER_PORT);
    int low = saved & ~3; // timer gate off, speaker data low
    for (int pulse = 0; pulse < 4; pulse++) {
        key_source_machine.port_out(SPEAKER_PORT, low);
        key_source_machine.port_out(SPEAKER_PORT, low | 2);
        for (int count = 0; count < 256; count++)
            click_sink = count; // a short busy wait
    }
    key_source_machine.port_out(SPEAKER_PORT, saved);
}
