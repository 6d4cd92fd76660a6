// The screen drawn in a terminal (QUADREL_DISPLAY=terminal): each character
// cell of the stand-in screen is one cell of the terminal's alternate screen,
// in the terminal's sixteen colours, so that a session can be had over ssh.
//
// A cell's look is read back from the frame buffer, never from the drawing
// calls, so whatever drew it (glyph, dot, scroll, cursor) is shown. A cell with
// a character shows that character (the one the screen text capture records)
// with the colours of its ink and its paper. A cell without one shows the
// marks that exist only as pixels: when they are lines through the cell
// (fraction bars, frames, the arms of brackets and pointers) the box-drawing
// character with those arms, which joins up with its neighbours into unbroken
// lines; anything else (radical signs, plot traces, the text cursor) as the
// braille pattern of its 2 x 4 dots, the finest shape a terminal cell can show.
//
// Only cells whose look changed since the last refresh are sent; the
// speaker's clicks are not (a movie clicks at every key, and a terminal's bell
// is no click). The terminal is given back (main screen, cursor, wrap,
// colours) on every way out: the normal shutdown, a "dos" command, a
// terminating or fatal signal, a stop (Ctrl-Z). Signal handlers here only
// write a fixed string and copy held bytes with write(2), which is safe in a
// handler. While the screen is up,
// standard output and standard error, when they are that terminal, go to a
// memory file instead; what was written there is shown when the screen is
// given back, so console lines are neither lost nor drawn over the picture.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/platform_state.h"
#include "platform/rom_font.h"

namespace {

struct Look {
    unsigned ch; // Unicode
    uint8_t fg, bg;
    bool underline;
    bool operator==(const Look &o) const {
        return ch == o.ch && fg == o.fg && bg == o.bg && underline == o.underline;
    }
};

// Held standard output or standard error while the screen is up.
struct HeldStream {
    int fd;    // 1 or 2
    int saved; // the terminal, duplicated
};

struct TerminalDisplay {
    volatile sig_atomic_t up; // the alternate screen is shown
    bool failed;              // could not open, or the terminal went away
    int fd;                   // the terminal written to
    int rows, cols;           // its size, 0 when unknown
    Look shown[CELL_ROWS][CELL_COLS];
    bool shown_valid; // false: the next refresh sends every cell
    int shown_rows;   // rows the screen has (24 or 25) at the last refresh
    double last_present;
    int memory_fd; // where held output goes, -1 none
    HeldStream held[2];
    int held_count;
    struct sigaction old_fatal[8];
};
TerminalDisplay td = {0, false, -1, 0, 0, {}, false, 0, 0, -1, {}, 0, {}};

volatile sig_atomic_t resized, resumed, left_for_stop;

// Leaves every mode the screen set: a byte that cancels a sequence cut off
// half-way, colours, wrap, cursor, main screen.
const char RESTORE[] = "\x18\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
const char ENTER[] = "\x1b[?1049h\x1b[?25l\x1b[?7l";

// Signals that end the program without its shutdown, and the stop and
// continue of job control.
const int fatal_signals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTSTP, SIGCONT};
constexpr int FATAL_COUNT = sizeof fatal_signals / sizeof fatal_signals[0];

// Writes all of it; false when the terminal cannot take it.
bool write_all(int fd, const char *s, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        s += w;
        n -= (size_t)w;
    }
    return true;
}

// ---- Reading a cell from the frame buffer ----

bool herc() {
    return platform_state.video.geometry == GEOM_HERC;
}
int cell_w() {
    return herc() ? 9 : 8;
}
int cell_h() {
    return herc() ? 14 : 8;
}

// Scan line r of a code's glyph, bit (cell_w - 1) the leftmost pixel.
unsigned glyph_row(int ch, int r) {
    if (herc()) return herc_font_9x14[ch & 0xFF][r];
    return video_glyph_8x8(ch)[r];
}

bool glyph_blank(int ch) {
    for (int r = 0; r < cell_h(); r++)
        if (glyph_row(ch, r)) return false;
    return true;
}

// The colour of a pixel as one of the sixteen (lit pixels of the
// black-and-white screens are white).
int colour_at(int y, int x) {
    int p = screen_pixel(y, x);
    if (platform_state.video.geometry == GEOM_EGA) return p & 15;
    return p ? 15 : 0;
}

int most_frequent(const int *count, int except) {
    int best = -1;
    for (int c = 0; c < 16; c++)
        if (c != except && count[c] > 0 && (best < 0 || count[c] > count[best])) best = c;
    return best;
}

enum { ARM_LEFT = 1, ARM_RIGHT = 2, ARM_UP = 4, ARM_DOWN = 8 };

// The box-drawing character for each set of arms (0 where there is none).
const char16_t box_chars[16] = {0,    u'╴', u'╶', u'─', u'╵', u'┘', u'└', u'┴',
                                u'╷', u'┐', u'┌', u'┬', u'│', u'┤', u'├', u'┼'};

struct Run {
    int from, to; // inclusive; from > to when there is none
    int length() const { return to - from + 1; }
};

// The longest run of set bits among the low n bits of a line.
Run longest_run(unsigned line, int n) {
    Run best = {0, -1};
    for (int i = 0; i < n;) {
        if (!((line >> i) & 1)) {
            i++;
            continue;
        }
        int j = i;
        while (j + 1 < n && ((line >> (j + 1)) & 1))
            j++;
        if (j - i > best.to - best.from) best = {i, j};
        i = j + 1;
    }
    return best;
}

unsigned run_bits(Run r) {
    return r.length() <= 0 ? 0 : ((1u << r.length()) - 1) << r.from;
}

// Which pixels beside a cell's edges, in its neighbours, are ink: left and
// right a bit a row, up and down a bit a column.
struct Beside {
    unsigned left, right, up, down;
};

// The arms of a cell's ink (mask[y] bit x) taken as a line across the cell,
// one or two pixels thick and at least half the cell long, with at most one
// line from it to an edge (or across it) at right angles; 0 when the ink is
// not that. A shorter line counts where it goes on into a neighbour and meets
// another there or in the cell: the corner of a frame drawn on the cell's
// edge. Rows are lines here: the caller turns the cell for columns.
int arms_across(const unsigned *mask, int w, int h, const Beside &b) {
    int row = 0;
    for (int y = 1; y < h; y++)
        if (__builtin_popcount(mask[y]) > __builtin_popcount(mask[row])) row = y;
    Run line = longest_run(mask[row], w);
    if (line.length() <= 0) return 0;
    bool joins_left = line.from == 0 && ((b.left >> row) & 1);
    bool joins_right = line.to == w - 1 && ((b.right >> row) & 1);
    bool long_line = line.length() >= (w + 1) / 2;
    if (!long_line && !joins_left && !joins_right) return 0;
    unsigned bits = run_bits(line);
    int r0 = row, r1 = row; // a second scan line with the same run thickens it
    if (row + 1 < h && (mask[row + 1] & bits) == bits) r1 = row + 1;
    // A line along the top or the bottom edge met there by a line in the
    // neighbour (not one running beside it).
    auto met = [&](unsigned beyond) {
        unsigned m = beyond & bits;
        return m && __builtin_popcount(m) <= 2;
    };
    int near_w = w / 4, near_h = h / 4, arms = 0;
    if (r0 == 0 && met(b.up)) arms |= ARM_UP;
    if (r1 == h - 1 && met(b.down)) arms |= ARM_DOWN;
    if (joins_left) arms |= ARM_LEFT;
    if (joins_right) arms |= ARM_RIGHT;
    int least_arms = long_line ? 1 : 2;
    // The rest of the ink: one column (or two side by side), unbroken, that
    // meets the line.
    unsigned rest[14], columns = 0;
    for (int y = 0; y < h; y++) {
        rest[y] = y >= r0 && y <= r1 ? mask[y] & ~bits : mask[y];
        columns |= rest[y];
    }
    if (!columns) {
        if (line.from <= near_w) arms |= ARM_LEFT;
        if (line.to >= w - 1 - near_w) arms |= ARM_RIGHT;
        return __builtin_popcount((unsigned)arms) >= least_arms ? arms : 0;
    }
    Run across = longest_run(columns, w);
    if (across.length() > 2 || run_bits(across) != columns) return 0;
    int top = h, bottom = -1;
    for (int y = 0; y < h; y++)
        if (rest[y]) {
            if (y < top) top = y;
            bottom = y;
        }
    for (int y = top; y <= bottom; y++)
        if (!(y >= r0 && y <= r1) && rest[y] != columns) return 0; // broken or ragged
    if (bottom < r0 - 1 || top > r1 + 1) return 0;                 // does not meet the line
    if (across.from < line.from - 1 || across.to > line.to + 1) return 0;
    if (line.from < across.from && line.from <= near_w) arms |= ARM_LEFT;
    if (line.to > across.to && line.to >= w - 1 - near_w) arms |= ARM_RIGHT;
    if (top < r0 && top <= near_h) arms |= ARM_UP;
    if (bottom > r1 && bottom >= h - 1 - near_h) arms |= ARM_DOWN;
    return __builtin_popcount((unsigned)arms) >= 2 ? arms : 0;
}

// The arms of the lines that make up a cell's ink: a line across it or a line
// down it, each perhaps with a line at right angles; 0 when it is neither.
int box_arms(const unsigned *mask, int w, int h, const Beside &b) {
    int arms = arms_across(mask, w, h, b);
    if (arms) return arms;
    unsigned turned[14] = {}; // row x of turned is column x of mask
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if ((mask[y] >> x) & 1) turned[x] |= 1u << y;
    Beside tb = {b.up, b.down, b.left, b.right};
    arms = arms_across(turned, h, w, tb);
    return (arms & ARM_LEFT ? ARM_UP : 0) | (arms & ARM_RIGHT ? ARM_DOWN : 0) |
           (arms & ARM_UP ? ARM_LEFT : 0) | (arms & ARM_DOWN ? ARM_RIGHT : 0);
}

// Whether the ink is one small spot (at most 2 x 2 pixels) in the middle of
// the cell: a dot, such as the one that multiplies.
bool small_dot(const unsigned *mask, int w, int h) {
    int top = h, bottom = -1, left = w, right = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if ((mask[y] >> x) & 1) {
                if (y < top) top = y;
                if (y > bottom) bottom = y;
                if (x < left) left = x;
                if (x > right) right = x;
            }
    return bottom - top <= 1 && right - left <= 1 && top >= h / 4 && bottom < h - h / 4 &&
           left >= w / 4 && right < w - w / 4;
}

// The braille pattern of the ink: dot rows are quarters of the cell's
// height, dot columns halves of its width; a dot shows any ink in its part.
unsigned braille(const unsigned *mask, int w, int h) {
    static const unsigned dot_bit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
    unsigned bits = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if ((mask[y] >> x) & 1) bits |= dot_bit[y * 4 / h][x * 2 / w];
    return 0x2800 + bits;
}

// The colours of a cell's pixels, row by row (at most 14 rows of 9).
void read_cell(int y0, int x0, int w, int h, uint8_t px[14][9]) {
    const VideoState &vs = platform_state.video;
    if (vs.geometry == GEOM_HERC) {
        // Interleaved scan lines, a bit a pixel; nine pixels lie in two bytes.
        for (int y = 0; y < h; y++) {
            int yy = y0 + y;
            if (yy >= HERC_HEIGHT) {
                memset(px[y], 0, (size_t)w);
                continue;
            }
            const uint8_t *b =
                &vs.herc_fb[(yy & 3) * 0x2000 + (yy >> 2) * HERC_LINE_BYTES + x0 / 8];
            unsigned bits = (unsigned)b[0] << 8 | b[1];
            for (int x = 0; x < w; x++)
                px[y][x] = (bits >> (15 - (x0 % 8) - x)) & 1 ? 15 : 0;
        }
        return;
    }
    bool ega = vs.geometry == GEOM_EGA;
    for (int y = 0; y < h; y++) {
        const uint8_t *p = &vs.pixels[(y0 + y) * BIOS_WIDTH + x0];
        for (int x = 0; x < w; x++)
            px[y][x] = ega ? p[x] & 15 : p[x] ? 15 : 0;
    }
}

Look cell_look(int row, int col) {
    int w = cell_w(), h = cell_h(), y0 = row * h, x0 = col * w;
    int ch = screen_cell(row, col);
    int ink_count[16] = {}, paper_count[16] = {};
    bool blank = glyph_blank(ch);
    uint8_t px[14][9];
    read_cell(y0, x0, w, h, px);
    for (int y = 0; y < h; y++) {
        unsigned g = blank ? 0 : glyph_row(ch, y);
        for (int x = 0; x < w; x++)
            ((g >> (w - 1 - x)) & 1 ? ink_count : paper_count)[px[y][x]]++;
    }
    if (!blank) {
        // The character, in the colours its ink and its paper mostly have;
        // other pixels on the bottom scan line (the text cursor) underline it.
        int fg = most_frequent(ink_count, -1), bg = most_frequent(paper_count, -1);
        if (bg < 0) bg = 0;
        if (fg < 0) fg = bg;
        bool underline = false;
        unsigned g = glyph_row(ch, h - 1);
        for (int x = 0; x < w; x++)
            if (px[h - 1][x] != ((g >> (w - 1 - x)) & 1 ? fg : bg)) underline = true;
        return {cp437_to_unicode(ch), (uint8_t)fg, (uint8_t)bg, underline};
    }
    int bg = most_frequent(paper_count, -1), fg = most_frequent(paper_count, bg);
    if (fg < 0) return {' ', (uint8_t)bg, (uint8_t)bg, false};
    unsigned mask[14] = {};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (px[y][x] != bg) mask[y] |= 1u << x;
    Beside beside = {};
    for (int y = 0; y < h; y++) {
        if (colour_at(y0 + y, x0 - 1) != bg) beside.left |= 1u << y;
        if (colour_at(y0 + y, x0 + w) != bg) beside.right |= 1u << y;
    }
    for (int x = 0; x < w; x++) {
        if (colour_at(y0 - 1, x0 + x) != bg) beside.up |= 1u << x;
        if (colour_at(y0 + h, x0 + x) != bg) beside.down |= 1u << x;
    }
    int arms = box_arms(mask, w, h, beside);
    unsigned c = arms                    ? (unsigned)box_chars[arms]
                 : small_dot(mask, w, h) ? 0xB7
                                         : braille(mask, w, h);
    if (arms == (ARM_LEFT | ARM_RIGHT)) {
        // A bar along the top or the bottom edge that goes on into neither
        // neighbour (the text cursor, an overline) stays at that edge: through
        // the middle it would be a minus sign.
        int top = 0, bottom = h - 1;
        while (!mask[top])
            top++;
        while (!mask[bottom])
            bottom--;
        auto ink_beside = [&](int y) { return ((beside.left | beside.right) >> y) & 1; };
        if (bottom >= h - 1 - h / 8 && top >= h - h / 4 && !ink_beside(bottom)) c = 0x2581;
        if (top <= h / 8 && bottom < h / 4 && !ink_beside(top)) c = 0x2594;
    }
    return {c, (uint8_t)fg, (uint8_t)bg, false};
}

// ---- Sending the screen ----

struct Out {
    char buf[1 << 16];
    size_t n;
    bool ok;
};
Out out;

void out_flush() {
    if (out.n && out.ok && !write_all(td.fd, out.buf, out.n)) out.ok = false;
    out.n = 0;
}

void out_put(const char *s, size_t n) {
    if (out.n + n > sizeof out.buf) out_flush();
    memcpy(out.buf + out.n, s, n);
    out.n += n;
}

void out_str(const char *s) {
    out_put(s, strlen(s));
}

void out_utf8(unsigned u) {
    char b[4];
    size_t n;
    if (u < 0x80) {
        b[0] = (char)u, n = 1;
    } else if (u < 0x800) {
        b[0] = (char)(0xC0 | (u >> 6)), b[1] = (char)(0x80 | (u & 0x3F)), n = 2;
    } else {
        b[0] = (char)(0xE0 | (u >> 12)), b[1] = (char)(0x80 | ((u >> 6) & 0x3F));
        b[2] = (char)(0x80 | (u & 0x3F)), n = 3;
    }
    out_put(b, n);
}

// The terminal's colour numbers for the sixteen: its order puts red before
// blue, the PC's blue before red.
const int ansi_of[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void out_colours(const Look &l) {
    char s[32];
    int f = ansi_of[l.fg & 7] + (l.fg & 8 ? 90 : 30), b = ansi_of[l.bg & 7] + (l.bg & 8 ? 100 : 40);
    snprintf(s, sizeof s, "\x1b[0;%d;%d%sm", f, b, l.underline ? ";4" : "");
    out_str(s);
}

void query_size() {
    struct winsize ws;
    if (ioctl(td.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        td.rows = ws.ws_row;
        td.cols = ws.ws_col;
    } else {
        td.rows = td.cols = 0;
    }
}

void present_now() {
    if (!td.up) return;
    if (resized) {
        resized = 0;
        query_size();
        td.shown_valid = false;
    }
    int rows = screen_text_rows();
    if (rows != td.shown_rows) td.shown_valid = false;
    int show_rows = td.rows && td.rows < rows ? td.rows : rows;
    int show_cols = td.cols && td.cols < CELL_COLS ? td.cols : CELL_COLS;
    out.ok = true;
    if (!td.shown_valid) out_str("\x1b[0m\x1b[2J");
    bool colours_known = false;
    Look pen = {};
    int at_row = -1, at_col = -1; // where the terminal's cursor is, -1 unknown
    for (int r = 0; r < show_rows; r++)
        for (int c = 0; c < show_cols; c++) {
            Look l = cell_look(r, c);
            if (td.shown_valid && l == td.shown[r][c]) continue;
            td.shown[r][c] = l;
            if (r != at_row || c != at_col) {
                char s[24];
                snprintf(s, sizeof s, "\x1b[%d;%dH", r + 1, c + 1);
                out_str(s);
            }
            // A plain space needs only its paper colour.
            bool space = l.ch == ' ' && !l.underline;
            if (!colours_known || (l.fg != pen.fg && !space) || l.bg != pen.bg ||
                l.underline != pen.underline) {
                out_colours(l);
                pen = l;
                colours_known = true;
            }
            out_utf8(l.ch);
            at_row = r;
            at_col = c + 1 < show_cols - 1 ? c + 1 : -1; // no wrap: the last column stays
        }
    if (colours_known) out_str("\x1b[0m");
    out_flush();
    td.shown_valid = true;
    td.shown_rows = rows;
    platform_state.video.dirty = false;
    td.last_present = monotonic_seconds();
    if (!out.ok) {
        // The terminal went away: run on without a screen.
        td.up = 0;
        td.failed = true;
    }
}

// ---- Held output ----

// Sends standard output and standard error, where they are the terminal, to
// a memory file.
void hold_output() {
    struct stat tty;
    if (fstat(td.fd, &tty) != 0) return;
    fflush(stdout);
    fflush(stderr);
    td.held_count = 0;
    for (int fd = 1; fd <= 2; fd++) {
        struct stat s;
        if (!isatty(fd) || fstat(fd, &s) != 0 || s.st_rdev != tty.st_rdev) continue;
#ifdef __EMSCRIPTEN__
        return; // a page has no terminal (and no memory files)
#else
        if (td.memory_fd < 0) td.memory_fd = memfd_create("quadrel-console", MFD_CLOEXEC);
#endif
        if (td.memory_fd < 0) return;
        int saved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (saved < 0 || dup2(td.memory_fd, fd) < 0) {
            if (saved >= 0) close(saved);
            continue;
        }
        td.held[td.held_count++] = {fd, saved};
    }
}

// Puts the terminal back as standard output and error and shows what was
// written meanwhile. Safe in a signal handler (after the caller's flush).
void release_output() {
    int n = td.held_count;
    td.held_count = 0;
    for (int i = 0; i < n; i++) {
        dup2(td.held[i].saved, td.held[i].fd);
        close(td.held[i].saved);
    }
    if (td.memory_fd < 0 || n == 0) return;
    off_t end = lseek(td.memory_fd, 0, SEEK_CUR);
    char buf[4096];
    for (off_t at = 0; at < end;) {
        ssize_t got = pread(td.memory_fd, buf, sizeof buf, at);
        if (got <= 0) break;
        if (!write_all(td.fd, buf, (size_t)got)) break;
        at += got;
    }
    if (ftruncate(td.memory_fd, 0) == 0) lseek(td.memory_fd, 0, SEEK_SET);
}

// Gives the terminal back: safe in a signal handler.
void leave_screen() {
    if (!td.up) return;
    td.up = 0;
    write_all(td.fd, RESTORE, sizeof RESTORE - 1);
    release_output();
}

void enter_screen() {
    if (!write_all(td.fd, ENTER, sizeof ENTER - 1)) {
        td.failed = true;
        return;
    }
    td.up = 1;
    td.shown_valid = false;
    query_size();
    hold_output();
}

// ---- Signals ----

void on_resize(int) {
    resized = 1;
}

// Takes the screen and the keyboard's modes again after a stop; the next
// refresh draws every cell, whatever was drawn over them meanwhile.
void come_back() {
    if (left_for_stop) {
        left_for_stop = 0;
        terminal_raw();
        if (write_all(td.fd, ENTER, sizeof ENTER - 1)) td.up = 1;
    }
    if (td.up) resumed = 1;
}

void on_signal(int sig, siginfo_t *info, void *) {
    int saved_errno = errno;
    if (sig == SIGCONT) {
        come_back();
    } else if (sig == SIGTSTP) {
        // Stop as the terminal asked, with the terminal given back; once
        // continued (or at once, where a stop is not allowed), take it again.
        if (td.up) {
            leave_screen();
            terminal_restore();
            left_for_stop = 1;
        }
        signal(SIGTSTP, SIG_DFL);
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGTSTP);
        sigprocmask(SIG_UNBLOCK, &s, nullptr);
        raise(SIGTSTP);
        struct sigaction a = {};
        a.sa_sigaction = on_signal;
        a.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&a.sa_mask);
        sigaction(SIGTSTP, &a, nullptr);
        come_back();
    } else {
        // A fatal signal: the terminal back, then the handler there was
        // before (or the default); a fault that returns happens again and is
        // handled by it, a sent signal is sent again.
        leave_screen();
        terminal_restore();
        int i = 0;
        while (i < FATAL_COUNT && fatal_signals[i] != sig)
            i++;
        if (i < FATAL_COUNT) sigaction(sig, &td.old_fatal[i], nullptr);
        if (info->si_code <= 0) raise(sig);
    }
    errno = saved_errno;
}

void catch_signals() {
    struct sigaction a = {};
    a.sa_handler = on_resize;
    a.sa_flags = SA_RESTART;
    sigemptyset(&a.sa_mask);
    sigaction(SIGWINCH, &a, nullptr);
    for (int i = 0; i < FATAL_COUNT; i++) {
        struct sigaction f = {};
        f.sa_sigaction = on_signal;
        f.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&f.sa_mask);
        sigaction(fatal_signals[i], &f, &td.old_fatal[i]);
    }
}

// The terminal to draw on: the first of standard output, error and input that
// is one, else the controlling terminal.
int open_terminal() {
    static const int std_fds[] = {1, 2, 0};
    for (int std_fd : std_fds) {
        if (!isatty(std_fd)) continue;
        const char *name = ttyname(std_fd);
        int fd = name ? open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
        if (fd >= 0) return fd;
    }
    return open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

} // namespace

bool terminal_display_open() {
    return td.up;
}

void terminal_display_ensure_open() {
    if (!platform_state.want_terminal || td.up || td.failed) return;
    if (td.fd < 0) td.fd = open_terminal();
    if (td.fd < 0) {
        fprintf(stderr, "quadrel: no terminal to draw the screen on; running headless\n");
        td.failed = true;
        return;
    }
    static bool signals_caught = false;
    if (!signals_caught) catch_signals();
    signals_caught = true;
    enter_screen();
}

void terminal_display_present() {
    if (resumed) {
        resumed = 0;
        td.shown_valid = false;
        hold_output();
    }
    if (td.up && (platform_state.video.dirty || !td.shown_valid || resized)) present_now();
}

void terminal_display_present_if_due() {
    if (!td.up) return;
    if (monotonic_seconds() - td.last_present < 0.02 && !resized && !resumed) return;
    terminal_display_present();
}

// The last screen stays until a key is typed on the terminal.
void terminal_display_hold() {
    if (!td.up || !platform_state.keyboard.use_terminal) return;
    terminal_display_present();
    kbd_wait_key();
}

void terminal_display_release() {
    if (!td.up) return;
    terminal_display_present();
    fflush(stdout);
    fflush(stderr);
    leave_screen();
}

void terminal_display_reclaim() {
    if (td.up || td.failed || td.fd < 0 || !platform_state.want_terminal) return;
    enter_screen();
}

void terminal_display_close() {
    if (td.up) {
        terminal_display_present(); // the screen as the capture records it
        fflush(stdout);
        fflush(stderr);
        leave_screen();
    }
    if (td.fd >= 0) close(td.fd);
    if (td.memory_fd >= 0) close(td.memory_fd);
    td.fd = td.memory_fd = -1;
    td.failed = false;
}

void terminal_display_restore_on_signal() {
    leave_screen();
}

TerminalCell terminal_cell(int row, int col) {
    if (row < 0 || row >= screen_text_rows() || col < 0 || col >= CELL_COLS)
        return {' ', 0, 0, false};
    Look l = cell_look(row, col);
    return {l.ch, l.fg, l.bg, l.underline};
}
