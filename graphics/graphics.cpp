// Screen primitives over the three adapters. EGA and CGA are drawn through the
// video BIOS services (write character, write dot, scroll); Hercules through
// its resident driver, except scrolling, which copies scan lines inside the
// interleaved frame buffer because redrawing the text would be far slower.
// The back end is chosen once by gr_init and tested in each primitive.
//
// Worksheet content is drawn through draw_device, never directly, so printing
// can swap in its own plot, move_to and put_char and reuse all drawing code.
#include <cassert>
#include <cstring>

#include "graphics/glyph_table.h"
#include "graphics/graphics.h"
#include "platform/platform.h"

enum { HERC_CELL_W = 9, HERC_CELL_H = 14, BIOS_CELL = 8 };

// The uninitialised state: no gr_init yet, so no remembered choice.
static GraphicsState initial_state() {
    GraphicsState s;
    memset(&s, 0, sizeof s);
    s.ink = 15;
    s.remembered_choice = -1;
    s.herc_colour = 1;
    s.cell_height = s.cell_width = BIOS_CELL;
    return s;
}

DrawDevice draw_device;
GraphicsState graphics_state = initial_state();
static GraphicsState &gs = graphics_state;

void graphics_reset() {
    gs = initial_state();
    draw_device = DrawDevice{};
}

// ---- Start-up ----

// A Hercules card's status port toggles its retrace bit; nothing else does.
static bool hercules_present() {
    int first = port_in(0x3BA);
    if (first != 0xF4 && first != 0xF6) return false;
    for (int i = 0; i < 5000; i++)
        if ((port_in(0x3BA) ^ first) == 2) return true;
    return false;
}

static void set_text_window(int rows) {
    gs.text_window = {0, 0, (int16_t)(rows - 1), 79, (int16_t)rows, 80};
}

void gr_install_screen_device() {
    draw_device.plot = gr_plot;
    draw_device.move_to = gr_move_to;
    draw_device.put_char = gr_put_char;
    if (gs.hercules)
        gr_set_cell_size(HERC_CELL_H, HERC_CELL_W);
    else
        gr_set_cell_size(BIOS_CELL, BIOS_CELL);
}

static void init_bios(int choice) {
    gs.ink = 15;
    int mode = gs.ega ? 0x0E : 0x06;
    bios_set_mode(mode);
    if (choice == ADAPTER_AUTO && bios_get_mode() != mode) {
        console_write("Sorry! your computer lacks proper graphics device.\n");
        platform_exit(1);
    }
    set_text_window(25);
    bios_set_font_vector(glyph_table);
    gr_install_screen_device();
    gr_clear();
    gr_move_to(gs.text_window.top, gs.text_window.left);
}

static void init_hercules() {
    set_text_window(24);
    gr_install_screen_device();
    gs.inverse = 0;
    memset(gs.herc_blank, ' ', 84);
    gs.herc_blank[84] = 0;
    herc_graphics_mode();
    herc_select_page2(0);
    herc_select_page(0);
    herc_clear_page();
    herc_set_colour(gs.herc_colour);
    gr_move_to(gs.text_window.top, gs.text_window.left);
}

void gr_init(int adapter) {
    platform_init();
    if (gs.remembered_choice < 0)
        gs.remembered_choice = adapter;
    else
        adapter = gs.remembered_choice;
    bool herc = adapter == ADAPTER_HERCULES || hercules_present();
    if (herc)
        gs.adapter = ADAPTER_HERCULES;
    else if ((bios_ega_info() != 0 && adapter == ADAPTER_AUTO) || adapter == ADAPTER_EGA)
        gs.adapter = ADAPTER_EGA;
    else
        gs.adapter = ADAPTER_CGA;
    gs.hercules = herc;
    gs.ega = gs.adapter == ADAPTER_EGA;
    console_write(herc ? "<HERC>\n" : gs.ega ? "<EGA>\n" : "<CGA>\n");
    volatile int pause = 0; // the short pause after the tag line
    while (pause < 65536)
        pause = pause + 1;
    gs.cursor_visible = false;
    if (herc)
        init_hercules();
    else
        init_bios(adapter);
}

void gr_text_mode() {
    if (gs.hercules)
        herc_text_mode();
    else
        bios_set_mode(0x03);
}

// ---- Cells ----

void gr_clear() {
    const TextWindow &w = gs.text_window;
    gr_scroll(w.top, w.left, w.bottom, w.right, 0);
}

void gr_move_to(int row, int col) {
    gs.cursor_row = (int16_t)row;
    gs.cursor_col = (int16_t)col;
}

int gr_cursor_row() {
    return gs.cursor_row;
}
int gr_cursor_col() {
    return gs.cursor_col;
}

static int normal_attribute() {
    return gs.ega ? gs.ink : 1;
}

// The exclusive-or attribute that cuts the glyph out of a lit block.
static int inverse_attribute() {
    if (gs.ink == 15) return 0x8E;
    if (gs.ega) return (~gs.ink & 0x0F) | 0x80;
    return 0x81;
}

static void bios_draw_cell(int ch) {
    bios_set_cursor(gs.cursor_row, gs.cursor_col);
    if (!gs.inverse) {
        bios_write_char(ch, normal_attribute());
        return;
    }
    bios_write_char(219, 0x0F);
    if (ch != ' ')
        bios_write_char(ch, inverse_attribute());
    else
        screen_set_cell(gs.cursor_row, gs.cursor_col, ' ');
}

static void herc_draw_cell(int ch) {
    if (gs.inverse) herc_set_colour(0);
    herc_draw_char(ch, gs.cursor_col * HERC_CELL_W, gs.cursor_row * HERC_CELL_H + 10);
    if (gs.inverse) herc_set_colour(gs.herc_colour);
}

void gr_put_char(int ch) {
    ch &= 0xFF;
    const TextWindow &w = gs.text_window;
    // The bottom-right cell is drawn in place: advancing from it has nowhere
    // to go. A tab there is a space; inverse video applies as elsewhere.
    if (!gs.hercules && gs.cursor_row == w.bottom && gs.cursor_col == w.right) {
        bios_draw_cell(ch == 9 ? ' ' : ch);
        return;
    }
    if (ch == 9) {
        int spaces = 9 - gs.cursor_col % 9;
        for (int i = 0; i < spaces; i++)
            gr_put_char(' ');
        return;
    }
    if (gs.hercules)
        herc_draw_cell(ch);
    else
        bios_draw_cell(ch);
    if (ch != 7) gs.cursor_col++;
    if (gs.cursor_col > w.right) gs.cursor_col = w.right;
}

void gr_put_string(const char *s) {
    for (; *s; s++)
        gr_put_char((unsigned char)*s);
}

void gr_set_inverse(int flag) {
    gs.inverse = (int16_t)flag;
}

void gr_set_colour(int c) {
    if (gs.ega) gs.ink = (int16_t)(c & 0x0F);
}

// Hercules: scan-line offsets in the interleaved frame buffer.
static int herc_line_offset(int y) {
    return (y & 3) * 0x2000 + (y >> 2) * 90;
}
static int herc_line_below(int off) {
    off += 0x2000;
    return off >= 0x8000 ? off - 0x7FA6 : off;
}
static int herc_line_above(int off) {
    off -= 0x2000;
    return off < 0 ? off + 0x7FA6 : off;
}

// Clears cells by drawing spaces over them in the normal colour.
static void herc_clear_rows(int r1, int r2, int left, int right) {
    for (int r = r1; r <= r2; r++)
        for (int c = left; c <= right && c - left < 84; c++)
            herc_draw_char(' ', c * HERC_CELL_W, r * HERC_CELL_H + 10);
}

static void herc_copy_lines(int dst, int src, int lines, int start, bool downward) {
    uint8_t *fb = herc_frame_buffer();
    int len = 90 - start;
    for (int i = 0; i < lines; i++) {
        assert(dst >= 0 && dst + 90 <= 0x8000 && src >= 0 && src + 90 <= 0x8000);
        memmove(fb + dst + start, fb + src + start, len);
        dst = downward ? herc_line_below(dst) : herc_line_above(dst);
        src = downward ? herc_line_below(src) : herc_line_above(src);
    }
}

static void herc_scroll(int top, int left, int bottom, int right, int n) {
    int height = bottom - top + 1;
    if (height <= 0) return;
    // Whole scan lines from the even byte at or below the left column's first
    // pixel; views are full width, so this moves complete rows.
    int start = (left * HERC_CELL_W / 8) & ~1;
    if (n == 0) {
        herc_clear_rows(top, bottom, left, right);
    } else if (n > 0) {
        if (n < height)
            herc_copy_lines(herc_line_offset(top * 14), herc_line_offset((top + n) * 14),
                            (height - n) * 14, start, true);
        herc_cells_scrolled(top, bottom, n);
        herc_clear_rows(n < height ? bottom - n + 1 : top, bottom, left, right);
    } else {
        int k = -n;
        if (k < height)
            herc_copy_lines(herc_line_offset(bottom * 14 + 13),
                            herc_line_offset((bottom - k) * 14 + 13), (height - k) * 14 + 1, start,
                            false);
        herc_cells_scrolled(top, bottom, n);
        herc_clear_rows(top, k < height ? top + k - 1 : bottom, left, right);
    }
}

void gr_scroll(int top, int left, int bottom, int right, int n) {
    if (gs.hercules)
        herc_scroll(top, left, bottom, right, n);
    else if (n >= 0)
        bios_scroll_up(n, top, left, bottom, right);
    else
        bios_scroll_down(-n, top, left, bottom, right);
}

// ---- Pixels ----

void gr_plot(int y, int x, int colour) {
    if (gs.hercules) {
        herc_set_colour(colour);
        herc_set_pixel(x, y);
        herc_set_colour(gs.herc_colour);
    } else {
        bios_write_dot(y, x, gs.ega && colour ? gs.ink : colour);
    }
}

int gr_read_pixel(int y, int x) {
    return gs.hercules ? herc_read_pixel(x, y) : bios_read_dot(y, x);
}

// Writes back a value exactly as it was read (no ink substitution).
static void put_raw_pixel(int y, int x, int value) {
    if (gs.hercules) {
        herc_set_colour(value);
        herc_set_pixel(x, y);
        herc_set_colour(gs.herc_colour);
    } else {
        bios_write_dot(y, x, gs.ega ? value : value != 0);
    }
}

void gr_line(int y0, int x0, int y1, int x1, int colour) {
    if (!draw_device.plot) return;
    int dx = x1 - x0, dy = y1 - y0;
    int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    int a = dx < 0 ? -dx : dx, b = dy < 0 ? -dy : dy;
    int x = x0, y = y0;
    if (a > b) {
        int e = a - 2 * b;
        while (x != x1) {
            draw_device.plot(y, x, colour);
            x += sx;
            if (e < 0) {
                y += sy;
                e += 2 * a - 2 * b;
            } else {
                e -= 2 * b;
            }
        }
    } else {
        int e = b - 2 * a;
        while (y != y1) {
            draw_device.plot(y, x, colour);
            y += sy;
            if (e < 0) {
                x += sx;
                e += 2 * b - 2 * a;
            } else {
                e -= 2 * a;
            }
        }
    }
    draw_device.plot(y, x, colour);
}

int cell_to_y(int row) {
    return row * gs.cell_height;
}
int cell_to_x(int col) {
    return col * gs.cell_width;
}

void gr_set_cell_size(int height, int width) {
    gs.cell_height = (int16_t)height;
    gs.cell_width = (int16_t)width;
}

// ---- Text cursor ----

void gr_set_cursor_shape(int s) {
    gs.cursor_shape = (int16_t)s;
}

struct CursorPixel {
    int y, x, value;
};

// The pixels of the cursor at the cursor cell: the bar (shapes 1 and 2), then
// the underline. Returns how many.
static int cursor_pixels(CursorPixel *out) {
    int cw = gs.hercules ? HERC_CELL_W : BIOS_CELL, ch = gs.hercules ? HERC_CELL_H : BIOS_CELL;
    int y0 = gs.cursor_row * ch, x0 = gs.cursor_col * cw, n = 0;
    if (gs.cursor_shape == 1 || gs.cursor_shape == 2) {
        int x = gs.cursor_shape == 1 ? x0 + cw - 1 : x0 - 1;
        if (x < 0) x = 0;
        for (int y = y0; y <= y0 + ch - 2; y++)
            out[n++] = {y, x, 1};
    }
    int under = gs.inverse ? 0 : 1;
    if (gs.hercules)
        for (int x = x0; x <= x0 + 8; x++)
            out[n++] = {y0 + 13, x, under};
    else
        for (int x = x0; x <= x0 + 6; x += 2)
            out[n++] = {y0 + 7, x, under};
    assert(n <= 23);
    return n;
}

void gr_show_cursor() {
    if (gs.cursor_visible) return;
    CursorPixel p[23];
    int n = cursor_pixels(p);
    for (int i = 0; i < n; i++)
        gs.saved_pixels[i] = (uint8_t)gr_read_pixel(p[i].y, p[i].x);
    for (int i = 0; i < n; i++)
        gr_plot(p[i].y, p[i].x, p[i].value);
    gs.cursor_visible = true;
}

void gr_hide_cursor() {
    if (!gs.cursor_visible) return;
    CursorPixel p[23];
    int n = cursor_pixels(p);
    for (int i = n - 1; i >= 0; i--)
        put_raw_pixel(p[i].y, p[i].x, gs.saved_pixels[i]);
    gs.cursor_visible = false;
}

// ---- Position stack ----

void gr_push_position() {
    if (gs.position_depth >= 39) return;
    gs.position_stack[gs.position_depth] = gs.cursor_row;
    gs.position_stack[gs.position_depth + 1] = gs.cursor_col;
    gs.position_depth += 2;
}

void gr_pop_position() {
    if (gs.position_depth == 0) return;
    gs.position_depth -= 2;
    gr_move_to(gs.position_stack[gs.position_depth], gs.position_stack[gs.position_depth + 1]);
}

// ---- Keys ----

int gr_abort_requested() {
    return kbd_test_abort();
}

void gr_abort_handled() {
    kbd_resume_type_ahead();
}
