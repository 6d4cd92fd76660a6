// The help viewer. Each change of page opens the help file afresh, finds the
// first header with the wanted number, clears the screen and draws the page's
// lines from the top of the text window until a line that begins with "." or
// the window is full; then one raw key decides where to go. The file is read
// with the worksheet line reader, so CR LF files and ".ERROR: " lines behave
// as they do in worksheets.
//
// The file is opened only for reading: asking for help never creates or
// changes a file in the current directory, even when there is no help file,
// which the message line then says.
#include "help/help.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "aids/key_source.h"
#include "graphics/graphics.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "ui/message_line.h"
#include "ui/window.h"
#include "worksheet/document.h"

HelpState help_state = {{}, {}, 0, redraw_screen};

enum { GRAVE = '`' };

void help_reset() {
    help_state = HelpState{};
    help_state.redraw = redraw_screen;
}

void set_help_file(const char *name) {
    snprintf(help_state.file_name, sizeof help_state.file_name, "%s", name ? name : "");
}

// One signed decimal number that fits an int, after optional white space.
static bool read_int(const char **p, int *out) {
    char *end;
    errno = 0;
    long v = strtol(*p, &end, 10);
    if (end == *p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *out = (int)v;
    *p = end;
    return true;
}

int parse_help_header(const char *line, int *page, int *link_base) {
    static const char tag[] = ".SCREEN";
    if (strncmp(line, tag, sizeof tag - 1) != 0) return 0;
    const char *p = line + sizeof tag - 1;
    int n, m;
    if (!read_int(&p, &n) || !read_int(&p, &m)) return 0;
    *page = n;
    *link_base = m;
    return 1;
}

// Draws one page line at a row, cut at the window's right edge. A tab that
// would run past the edge ends the line there too.
static void draw_help_line(int row, const char *text) {
    const TextWindow &w = graphics_state.text_window;
    bool inverse = text[0] == GRAVE;
    if (inverse) text++;
    gr_move_to(row, w.left);
    gr_set_inverse(inverse);
    for (const char *p = text; *p; p++) {
        int ch = (unsigned char)*p;
        int before = gr_cursor_col();
        gr_put_char(ch);
        if (before >= w.right || (ch == '\t' && gr_cursor_col() >= w.right)) break;
    }
    gr_set_inverse(0);
}

enum PageResult { PAGE_SHOWN, PAGE_MISSING, PAGE_RAN_OUT, NO_HELP_FILE };

// Reads up to the first header of the page; false when the file ends first.
static bool find_page(FILE *f, int page, int *link_base) {
    char line[LINE_MAX_CHARS + 1];
    int n, m;
    while (read_line(f, line) == 0)
        if (parse_help_header(line, &n, &m) && n == page) {
            *link_base = m;
            return true;
        }
    return false;
}

// Opens a file only when it is a regular file: a directory, a device such as
// /dev/zero (which never ends) or a pipe (whose open would wait for a writer)
// counts as no help file.
static FILE *open_regular(const char *path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    FILE *f = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) f = fdopen(fd, "r");
    if (!f) close(fd);
    return f;
}

// The help file: in the current directory, else beside the program, else
// where an installation puts it (share/quadrel beside the program's bin
// folder). A name with a folder in it is only looked for there.
static FILE *open_help_file() {
    const char *name = help_state.file_name;
    if (!*name) return nullptr;
    FILE *f = open_regular(name);
    if (f || strchr(name, '/')) return f;
    const char *dir = platform_program_dir();
    if (!*dir) return nullptr;
    static const char *const places[] = {"/", "/../share/quadrel/"};
    char path[4096];
    for (const char *place : places) {
        int n = snprintf(path, sizeof path, "%s%s%s", dir, place, name);
        if (n > 0 && n < (int)sizeof path && (f = open_regular(path))) return f;
    }
    return nullptr;
}

// Shows a page; PAGE_RAN_OUT when the file ended before the page did.
static PageResult show_page(int page, int *link_base) {
    FILE *f = open_help_file();
    if (!f) return NO_HELP_FILE;
    if (!find_page(f, page, link_base)) {
        fclose(f);
        return PAGE_MISSING;
    }
    gr_clear();
    const TextWindow &w = graphics_state.text_window;
    char line[LINE_MAX_CHARS + 1];
    PageResult result = PAGE_SHOWN;
    for (int row = w.top; row <= w.bottom; row++) {
        if (read_line(f, line) != 0) {
            result = PAGE_RAN_OUT;
            break;
        }
        if (line[0] == '.') break;
        draw_help_line(row, line);
    }
    fclose(f);
    return result;
}

// Appends a page to the pages seen. When the list is full the oldest page
// after the start page is dropped, so "back to the start" keeps working.
static void remember_page(int page) {
    HelpState &h = help_state;
    if (h.seen_count == HELP_HISTORY_MAX) {
        memmove(h.seen + 1, h.seen + 2, (HELP_HISTORY_MAX - 2) * sizeof h.seen[0]);
        h.seen_count--;
    }
    h.seen[h.seen_count++] = page;
}

// The page a letter leads to, or false when the page has no links or the
// number would not fit.
static bool link_target(int link_base, int letter, int *page) {
    if (link_base == 0) return false;
    long long target = (long long)link_base + (letter - 'a');
    if (target > INT_MAX) return false;
    *page = (int)target;
    return true;
}

void show_help(int page) {
    HelpState &h = help_state;
    h.seen_count = 0;
    remember_page(page);
    bool no_file = false;
    for (;;) {
        assert(h.seen_count >= 1 && h.seen_count <= HELP_HISTORY_MAX);
        int link_base = 0;
        PageResult shown = show_page(h.seen[h.seen_count - 1], &link_base);
        no_file = shown == NO_HELP_FILE;
        if (shown != PAGE_SHOWN) break;
        int key = get_raw_key();
        if (key == RAW_BACKSPACE && h.seen_count > 1) {
            h.seen_count--;
            continue;
        }
        if (key == RAW_ESC) break;
        if (key >= 'A' && key <= 'Z') key += 'a' - 'A';
        if (key >= 'a' && key <= 'z') {
            int next;
            if (!link_target(link_base, key, &next)) break;
            remember_page(next);
            continue;
        }
        h.seen_count = 1;
    }
    if (h.redraw) h.redraw();
    // F1 must not do nothing in silence (a missing page stays silent: the
    // file is there and says what it holds).
    if (no_file) {
        char text[HELP_NAME_MAX + 32];
        snprintf(text, sizeof text, "help file %.*s not found", HELP_NAME_MAX, h.file_name);
        show_message(-1, text);
    }
}
