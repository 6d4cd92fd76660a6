// The thin layer over the machine: it stands in for the PC services the program
// was written against (video BIOS, Hercules driver and frame buffer, ports,
// keyboard, clock, speaker, DOS memory query, console) and makes the screen
// visible (SDL2 window, PNG screenshot, text capture of the character cells).
// It is configured only by environment variables:
//   QUADREL_DISPLAY     window | terminal | none
//   QUADREL_PACE        movie speed factor (0: no waiting)
//   QUADREL_SCREENSHOT  PNG of the last graphics screen, written at exit
//   QUADREL_SCREEN_TEXT text capture of the same screen, written at exit
//   QUADREL_KEYBOARD    scripted keyboard for the Ctrl-A tests
//   QUADREL_MEMORY      the memory budget in bytes (the DOS memory query)
//   QUADREL_INPUT       movie | keyboard | movie,keyboard: where keys come from
//   QUADREL_RECORD      movie file recording every key received
//   QUADREL_FLOAT_CHECKS flags | derived: how floating-point conditions are read
#pragma once
#include <cstddef>
#include <cstdint>

// Reads the environment and opens the display back end. Safe to call twice.
void platform_init();
// Writes the screenshot and screen text (when asked for) and closes the back
// end. Runs once however the program ends (exit, end of movie, fatal error).
void platform_shutdown();
// A signal that ends the program (SIGTERM, SIGINT, SIGHUP; in keyboard mode a
// second SIGINT or SIGTERM) only sets a note; the program ends at the next
// place that looks at it (key waits, pacing sleeps, the loops of loading,
// saving and printing), or, if the work is busy elsewhere for long, from the
// waiting thread of platform_run_work_thread. The number of the signal, 0
// while none has come.
int platform_ending_signal();
// Ends the program as platform_exit(128 + signal) does when such a signal has
// come, the save's temporary file removed first; returns otherwise.
void platform_end_if_signalled();
// mkstemp for a save's temporary file, which a signal that ends the program
// then removes (from the moment the file exists: nothing can end the program
// in between). platform_forget_temp_file once it is renamed or removed.
int platform_create_temp_file(char *templ);
void platform_forget_temp_file();
// Ends the program: platform_shutdown, then exit(status).
[[noreturn]] void platform_exit(int status);

// Calls fn(argc, argv) on a thread of work with the stack a process gets (the
// stack limit, ulimit -s; the tree walks keep stacks of their own, so the
// depth of an equation costs no call stack) and returns its result; the
// calling thread only waits (with signals blocked) and ends the program in
// its place when a signal goes unanswered. Falls back to a plain call, with a
// line on stderr, when no such thread can be made. The program stays
// single-threaded in everything it does.
int platform_run_work_thread(int (*fn)(int, char **), int argc, char **argv);

// Video BIOS stand-in (interrupt 10h services the program uses).
void bios_set_mode(int mode);             // 00h: 03h text, 06h CGA, 0Eh EGA
int bios_get_mode();                      // 0Fh
void bios_set_cursor(int row, int col);   // 02h, page 0
void bios_get_cursor(int *row, int *col); // 03h
void bios_scroll_up(int n, int top, int left, int bottom, int right);   // 06h, fill 0
void bios_scroll_down(int n, int top, int left, int bottom, int right); // 07h, fill 0
void bios_write_char(int ch, int attr);        // 09h, count 1; attr bit 7: exclusive-or
void bios_write_dot(int y, int x, int colour); // 0Ch; colour bit 7: exclusive-or
int bios_read_dot(int y, int x);               // 0Dh
int bios_ega_info();                           // 12h BL=10h: the CX it returns (non-zero: EGA)
void bios_set_font_vector(const uint8_t *glyphs_128_255); // interrupt 1Fh vector

// Hercules graphics driver stand-in (interrupt 10h, AH = 40h..4Bh).
void herc_graphics_mode();                 // 40h
void herc_text_mode();                     // 41h
void herc_clear_page();                    // 42h
void herc_select_page(int page);           // 43h
void herc_set_colour(int colour);          // 44h
void herc_select_page2(int page);          // 45h
void herc_set_pixel(int x, int y);         // 46h
int herc_read_pixel(int x, int y);         // 47h
void herc_draw_char(int ch, int x, int y); // 4Bh: y is row * 14 + 10
uint8_t *herc_frame_buffer();              // 32,768 bytes, interleaved in four banks
// Tells the screen capture which character rows a raw frame-buffer copy moved
// (Hercules scrolling writes the frame buffer directly).
void herc_cells_scrolled(int top, int bottom, int n);

// I/O ports: 3BAh (monochrome status; no Hercules card here), 61h (speaker).
int port_in(int port);
void port_out(int port, int value);

// Keyboard: the Ctrl-A test, and the key source in keyboard mode.
// kbd_key_waiting never blocks.
bool kbd_key_waiting();
int kbd_read_key();
// The scripted keyboard counts movie keys delivered so far.
void kbd_note_movie_key();
// The Ctrl-A test of a long calculation or a print job: whether Ctrl-A was
// typed. While the movie gives the keys, the waiting key is read and dropped,
// whatever it is. While the keyboard gives them, nothing typed is lost: a
// Ctrl-A is taken from among the waiting keys, and the keys typed before it
// are set aside until kbd_resume_type_ahead, so that the question Ctrl-A
// raises is answered by the keys typed after it; every other key stays
// waiting for the program, in the order typed.
int kbd_test_abort();
// The Ctrl-A has been dealt with: the keys set aside come next.
void kbd_resume_type_ahead();
// The cheap test of a long calculation's Ctrl-A poll: false when no key can be
// waiting, so each step reads a word instead of asking the keyboard. The
// keyboard keeps kbd_attention up to date as keys are queued, become due
// (scripted keyboard) or are read. A live source (window, terminal) only
// learns of keys when asked, so it is asked every KBD_LIVE_POLLS tests.
constexpr unsigned KBD_KEY_DUE = 1, KBD_LIVE = 2;
// In a page, asking costs a call out to the page: it is asked less often.
#ifdef __EMSCRIPTEN__
constexpr unsigned KBD_LIVE_POLLS = 4096;
#else
constexpr unsigned KBD_LIVE_POLLS = 4096;
#endif
extern unsigned kbd_attention, kbd_live_countdown;
inline bool kbd_may_have_key() {
    if (kbd_attention & KBD_KEY_DUE) return true;
    if (!(kbd_attention & KBD_LIVE) || --kbd_live_countdown != 0) return false;
    kbd_live_countdown = KBD_LIVE_POLLS;
    return true;
}
// How many kbd_may_have_key tests in a row from now on come out false: 0 when
// a key is due, every one when no live source is asked, otherwise the tests
// before the live source's turn. Nothing else changes the word while a
// calculation runs, so a loop may make that many tests at once: it then says
// how many it made through kbd_tests_passed, which counts them down.
inline unsigned kbd_quiet_tests() {
    if (kbd_attention & KBD_KEY_DUE) return 0;
    if (!(kbd_attention & KBD_LIVE)) return ~0u;
    return kbd_live_countdown - 1;
}
inline void kbd_tests_passed(unsigned n) {
    if (kbd_attention & KBD_LIVE) kbd_live_countdown -= n;
}

// Where the keys come from (QUADREL_INPUT).
enum InputMode { INPUT_MOVIE = 0, INPUT_KEYBOARD = 1, INPUT_MOVIE_THEN_KEYBOARD = 2 };
int platform_input_mode();
// The path of QUADREL_RECORD, or nullptr.
const char *platform_record_path();
// The keyboard as the key source: from now on closing the window, SIGINT and
// SIGTERM ask to close instead of ending the program.
void kbd_become_key_source();
// Sleeps until a key is typed (returning it), the user asks to close the
// window (KBD_CLOSE), or no key can come any more (KBD_GONE).
enum { KBD_GONE = 0, KBD_CLOSE = 1000 };
int kbd_wait_key();
// Seconds on a monotonic clock, not scaled by the pace.
double platform_seconds();
// While the keyboard is the key source, the watcher hears of every key the
// Ctrl-A test takes (kbd_test_abort, kbd_read_key), with the number of keys
// delivered so far.
void platform_watch_tested_keys(void (*watcher)(int key, long keys_delivered));
// The window's title names the worksheet this function returns.
void platform_set_title_source(const char *(*name)());

// BIOS time-of-day counter, 18.2 ticks a second, from a monotonic clock.
uint32_t clock_ticks();
// Sleeps (never spins) until the counter reaches target, scaled by the pace.
void clock_wait_until(uint32_t target);

// Largest block DOS could still give, in 16-byte paragraphs (a fixed figure:
// FFFFh, or QUADREL_MEMORY / 16).
uint32_t dos_largest_block_paragraphs();

// QUADREL_FLOAT_CHECKS=derived: floating-point conditions are derived from
// operands and results, as where the machine has no exception flags, instead
// of read from the flags (the default, "flags"). Other values are refused
// on stderr.
bool platform_float_checks_derived();

// The folder that holds the running program ("" when it cannot be told).
const char *platform_program_dir();

// Gives the display back to a command run in the foreground and takes it back.
void platform_release_display();
void platform_reclaim_display();
// Headless end of movie: "end of movie" and status 0; in a window, the last
// screen stays until the window is closed.
[[noreturn]] void platform_end_of_movie();

// Screen capture for tests: the code last written into each character cell.
int screen_text_rows();
int screen_cell(int row, int col);
// Writes the screen text (code page 437 mapped to UTF-8) / PNG to a path.
bool write_screen_text(const char *path);
bool write_screenshot(const char *path);
// Pixel of the frame buffer (0..15) in screen coordinates (tests).
int screen_pixel(int y, int x);
int screen_width();
int screen_height();
// Code page 437 code to its Unicode character (the capture's mapping).
unsigned cp437_to_unicode(int code);
// Records the character a cell shows when drawing it left no glyph write to
// go by (a space in inverse video is only a lit block).
void screen_set_cell(int row, int col, int ch);

// What the terminal screen shows in a cell (QUADREL_DISPLAY=terminal): a
// Unicode character and the two colours (0..15) of the sixteen.
struct TerminalCell {
    unsigned ch;
    uint8_t fg, bg;
    bool underline; // pixels beyond the character on its bottom line (the cursor)
};
TerminalCell terminal_cell(int row, int col);
// A worksheet or a printer file was written: the page keeps its folder
// (nothing to do on a real disk).
void platform_files_changed();
// Whether commands can be run (the "dos" command); a page has no processes.
bool platform_has_command_processor();

// Text console (standard output), flushed at once.
void console_write(const char *s);

// Resets the stand-ins to power-on state, headless, pace 1 (tests).
void platform_reset();
// Tests: what the stand-in machine has (service 12h answers EGA; port 3BAh
// toggles like a Hercules card; a video mode that cannot be entered, -1 none).
void platform_set_machine(bool ega_present, bool hercules_card, int refused_mode);
// Tests: the pace factor without the environment.
void platform_set_pace(double pace);
