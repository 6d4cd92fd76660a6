// The one raw key source: a push-back stack over the keystroke movie. The movie
// is the file "movie" in the current directory, records "[%d %d %c] " of delay
// (half clock ticks), raw key and one ignored character, replayed at their pace
// with a speaker click per key. Ctrl-A on the keyboard ends playback.
// Beyond the movie, the keyboard can be the source (keyboard mode), or take
// over where the movie ends, and every key delivered can be recorded as a
// movie that plays the session back.
#pragma once
#include <cstdint>
#include <cstdio>

// Keys pushed back ahead of the source at most; one more ends the run.
constexpr int PUSH_BACK_MAX = 9;

struct KeySourceState {
    int pushed[PUSH_BACK_MAX];
    int pushed_count;
    FILE *movie; // opened on the first key request
    bool movie_opened;
    long records_read;  // movie keys delivered so far
    bool started;       // the mode was read and the record opened
    int mode;           // InputMode
    bool from_keyboard; // the keyboard has taken over from the movie
    bool keyboard_gone; // no key can come any more: a close was asked once
    FILE *record;       // the record being written, or NULL
    const char *record_name;
    FILE *tested_record; // keys the Ctrl-A test took, as a scripted keyboard
};
extern KeySourceState key_source_state;
void key_source_reset(); // closes the movie, empties the stack (tests)

int get_raw_key();
void push_back_raw_key(int key);
int next_movie_key();
// next_movie_key with the screen's text cursor shown while it is awaited.
int key_source_read_key();
void speaker_click();

// Parses one movie record from the stream. Returns 1 and the delay and key on
// success, 0 at the end of the file, -1 for a record that does not match.
int read_movie_record(FILE *f, int *delay, int *key);

// The machine services the key source uses, as slots so that a test can watch
// the pacing, the click and the keyboard without a real clock. key_source_reset
// points every slot at the platform layer; end_program must not return.
struct KeySourceMachine {
    int (*source_key)(); // a key from the source when nothing is pushed back
    uint32_t (*ticks)();
    void (*wait_until)(uint32_t target);
    bool (*key_waiting)();
    int (*read_key)();
    void (*note_movie_key)();
    int (*port_in)(int port);
    void (*port_out)(int port, int value);
    void (*end_program)(int status);
    void (*end_of_movie)();
    int (*input_mode)();          // InputMode
    const char *(*record_path)(); // where to record, or NULL
    void (*become_key_source)();  // the keyboard gives the keys from now on
    int (*wait_keyboard_key)();   // a raw key, KBD_CLOSE or KBD_GONE
    double (*seconds)();          // real time, for the recorded delays
    void (*watch_tested_keys)(void (*watcher)(int key, long keys_delivered));
};
extern KeySourceMachine key_source_machine;

// The pacing rule: whether a key read at start (ticks) with this delay (half
// ticks) must wait when the counter reads now, and the target to wait for.
bool movie_wait_target(uint32_t start, int delay, uint32_t now, uint32_t *target);

// The delay written for a key in the record: a movie key keeps its own delay
// (0 for one delivered at once); a keyboard key gets the time it was waited
// for, in half ticks, within what a movie can wait (0..1000).
int record_delay_for_movie(int delay);
int record_delay_for_wait(double seconds);
// Writes one record "[delay key c]" and flushes it to the file.
void record_key(FILE *f, int delay, int key);
// A key the Ctrl-A test took in keyboard mode (the platform's watcher):
// written to the record's ".keyboard" file as a scripted-keyboard record,
// so that playback with QUADREL_KEYBOARD set to it interrupts as the session did.
void record_tested_key(int key, long keys_delivered);
