// State shared by the files of the platform layer: the stand-in video
// hardware (frame buffers, character cells, BIOS cursor), the display back end,
// the keyboard sources, the clock and the speaker. One instance; platform_reset
// puts it back to power-on state. Not for use outside platform/.
#pragma once
#include <atomic>
#include <csignal>
#include <cstdint>

// Which frame buffer was last put into a graphics mode: the one the window
// shows and the screenshot writes (it stays after a return to text mode).
enum ScreenGeometry { GEOM_NONE = 0, GEOM_CGA = 1, GEOM_EGA = 2, GEOM_HERC = 3 };

enum { BIOS_WIDTH = 640, BIOS_HEIGHT = 200, HERC_WIDTH = 720, HERC_HEIGHT = 348 };
enum { HERC_FB_SIZE = 0x8000, HERC_LINE_BYTES = 90 };
enum { CELL_ROWS = 25, CELL_COLS = 80 };

struct VideoState {
    int bios_mode;      // 03h text, 06h CGA, 0Eh EGA
    bool herc_graphics; // the Hercules driver is in graphics mode
    int geometry;       // ScreenGeometry of the last graphics mode
    int cursor_row, cursor_col;
    const uint8_t *font_high;                 // interrupt 1Fh: glyphs for codes 128..255
    int herc_colour;                          // driver drawing colour (service 44h)
    uint8_t pixels[BIOS_HEIGHT * BIOS_WIDTH]; // CGA/EGA, one byte a pixel
    uint8_t herc_fb[HERC_FB_SIZE];            // Hercules, interleaved banks
    uint8_t cells[CELL_ROWS][CELL_COLS];      // code last drawn in each cell
    bool dirty;                               // changed since the last present
    unsigned touches;                         // writes since start, for presenting
    // What the stand-in machine has, so tests can try the other cases.
    bool ega_present;   // service 12h reports an EGA
    bool hercules_card; // port 3BAh toggles as a Hercules card's does
    int refused_mode;   // a mode that set-mode silently fails to enter (-1 none)
    int status_reads;   // port 3BAh readings so far
    int speaker_port;   // last value written to port 61h
};

enum { KEY_QUEUE_SIZE = 64 };

struct KeyboardState {
    int queue[KEY_QUEUE_SIZE]; // keys from the window or the terminal
    int head, count;
    bool use_terminal; // standard input is the keyboard
    bool terminal_raw; // the terminal is in character-at-a-time mode
    int *script_after; // scripted keyboard: movie keys delivered before each key
    int *script_key;   // ... and the key
    int script_count, script_next;
    long movie_keys;           // movie keys delivered so far
    bool ended;                // standard input reached its end
    unsigned char pending[32]; // terminal bytes not yet decoded into a key
    int pending_count;
    double pending_since; // when the last pending byte came (lone ESC)
    // Keys typed before a Ctrl-A the interrupt test took: held back while its
    // question is answered, then the next keys delivered, in the order typed.
    int set_aside[KEY_QUEUE_SIZE];
    int set_aside_count;
    bool holding; // the question is still open: the set-aside keys wait
};

struct ClockState {
    bool started;
    double origin;  // monotonic seconds at the first reading
    double pace;    // QUADREL_PACE
    double skipped; // ticks skipped by waits at pace 0
};

struct PlatformState {
    bool initialised;
    bool shut_down;
    bool want_window;       // QUADREL_DISPLAY chose the window
    bool want_terminal;     // QUADREL_DISPLAY chose the terminal
    const char *screenshot; // QUADREL_SCREENSHOT
    const char *screen_text;
    int input_mode;          // QUADREL_INPUT
    const char *record_path; // QUADREL_RECORD
    // The keyboard is the key source now: a close of the window, SIGINT and
    // SIGTERM only ask to close (F2); set by the key source.
    volatile sig_atomic_t keyboard_source;
    volatile sig_atomic_t close_requested;
    const char *(*title_source)(); // the worksheet name for the title bar
    void (*tested_key_watcher)(int key, long keys_delivered);
    VideoState video;
    KeyboardState keyboard;
    ClockState clock;
};
extern PlatformState platform_state;

// Window back end (display.cpp); all are no-ops when no window is open.
bool window_open();
void window_ensure_open(); // opens it on the first graphics mode when wanted
void window_present_if_due();
void window_pump_events();
void window_close();
void window_click();
// Headless end of movie in a window: the last screen stays until it is closed.
void window_hold();
// The colour of a frame-buffer pixel value on the current screen (R, G, B).
const uint8_t *palette_rgb(int colour);
// The raw key (character code, or minus the scan code) of a window key press
// given as an SDL key code and modifier state; 0 for keys the program lacks.
int window_raw_key(int sdl_key, int sdl_mod);
// Waits up to ms milliseconds for a window event (leaving it queued).
void window_wait_event(int ms);

// Terminal back end (terminal_display.cpp); all are no-ops unless its screen
// is up. It opens on the first graphics mode when QUADREL_DISPLAY asks for it.
bool terminal_display_open();
void terminal_display_ensure_open();
void terminal_display_present();        // sends the changed cells now
void terminal_display_present_if_due(); // ... at most about fifty times a second
void terminal_display_hold();           // the last screen stays until a key is typed
void terminal_display_release();        // gives the terminal to a command ...
void terminal_display_reclaim();        // ... and takes it back
void terminal_display_close();
// Gives the terminal back from a signal handler: only async-signal-safe calls.
void terminal_display_restore_on_signal();

// The 8 x 8 glyph the video BIOS draws for a code (video.cpp).
const uint8_t *video_glyph_8x8(int ch);

// Keyboard queue (input.cpp) that the window and the terminal feed.
void kbd_queue_push(int key);
void keyboard_reset();
void keyboard_init(const char *script_path);
void terminal_restore();
void terminal_raw();
// Takes the keyboard from standard input (also when it is not a terminal).
void keyboard_use_stdin();
double monotonic_seconds();

void clock_reset();

// Signals (signals.cpp): the handlers, the pipe a byte is written to when one
// arrives (the work thread's sleeps watch its read end, -1 none), and the
// thread that waits for the work thread.
void signals_install();
void signals_reset();
int signal_wake_fd();
void signal_drain_wake(); // the pipe read empty, once its wake-up was seen
void signals_prepare_waiter();
void signals_wake_waiter();
void signals_wait(const std::atomic<bool> &finished);
// The waiting thread's shutdown in the work thread's place: the captures
// written (true, and the caller ends the process), or false when the work
// thread is shutting down already.
bool shutdown_from_waiter();

// Called by every frame-buffer write: cheap when headless; in a window it
// presents now and then while drawing runs on without waiting for keys.
inline void video_touch() {
    platform_state.video.dirty = true;
    if ((++platform_state.video.touches & 1023) == 0 && window_open()) window_present_if_due();
}

void video_reset();
