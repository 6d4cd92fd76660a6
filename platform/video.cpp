// The stand-in video hardware: the video BIOS services of an EGA card (which
// also serve the CGA mode), the resident Hercules driver's services and its
// interleaved frame buffer, the monochrome status port, and the record of the
// character last drawn into each text cell that the screen capture writes.
//
// CGA and EGA pixels are kept one byte a pixel (0..15) so that writing a glyph
// is a plain loop; the Hercules frame buffer keeps its real layout because the
// graphics layer scrolls it by copying scan lines directly.
#include <cassert>
#include <cstring>

#include "platform/platform.h"
#include "platform/platform_state.h"
#include "platform/rom_font.h"

static VideoState &vs = platform_state.video;

static bool bios_graphics() {
    return vs.bios_mode == 0x06 || vs.bios_mode == 0x0E;
}

// ---- Video BIOS (interrupt 10h) ----

void bios_set_mode(int mode) {
    if (mode == vs.refused_mode) return;
    vs.bios_mode = mode;
    vs.cursor_row = vs.cursor_col = 0;
    if (!bios_graphics()) return;
    // Entering a graphics mode clears the screen, as the BIOS does.
    vs.herc_graphics = false;
    vs.geometry = mode == 0x0E ? GEOM_EGA : GEOM_CGA;
    memset(vs.pixels, 0, sizeof vs.pixels);
    memset(vs.cells, 0, sizeof vs.cells);
    video_touch();
    window_ensure_open();
    terminal_display_ensure_open();
}

int bios_get_mode() {
    return vs.bios_mode;
}

void bios_set_cursor(int row, int col) {
    vs.cursor_row = row;
    vs.cursor_col = col;
}

void bios_get_cursor(int *row, int *col) {
    *row = vs.cursor_row;
    *col = vs.cursor_col;
}

// The 8 x 8 glyph of a code: the ROM set below 128, the vector's table above.
const uint8_t *video_glyph_8x8(int ch) {
    static const uint8_t blank[8] = {0};
    ch &= 0xFF;
    if (ch < 128) return rom_font_8x8[ch];
    return vs.font_high ? vs.font_high + (ch - 128) * 8 : blank;
}

void bios_write_char(int ch, int attr) {
    if (!bios_graphics()) return;
    int row = vs.cursor_row, col = vs.cursor_col;
    if (row < 0 || row >= CELL_ROWS || col < 0 || col >= CELL_COLS) return;
    // In the two-colour mode the glyph bits are always ink; on EGA the
    // attribute's low four bits are the colour. Bit 7 exclusive-ors the glyph
    // into the cell instead of replacing it.
    uint8_t colour = vs.bios_mode == 0x06 ? 1 : (uint8_t)(attr & 0x0F);
    bool xor_mode = (attr & 0x80) != 0;
    const uint8_t *g = video_glyph_8x8(ch);
    for (int r = 0; r < 8; r++) {
        uint8_t *p = &vs.pixels[(row * 8 + r) * BIOS_WIDTH + col * 8];
        uint8_t bits = g[r];
        for (int b = 0; b < 8; b++, bits <<= 1) {
            bool on = (bits & 0x80) != 0;
            if (xor_mode) {
                if (on) p[b] ^= colour;
            } else {
                p[b] = on ? colour : 0;
            }
        }
    }
    vs.cells[row][col] = (uint8_t)ch;
    video_touch();
}

static uint8_t dot_value(int colour) {
    return vs.bios_mode == 0x06 ? (uint8_t)(colour & 1) : (uint8_t)(colour & 0x0F);
}

void bios_write_dot(int y, int x, int colour) {
    if (!bios_graphics() || y < 0 || y >= BIOS_HEIGHT || x < 0 || x >= BIOS_WIDTH) return;
    uint8_t &p = vs.pixels[y * BIOS_WIDTH + x];
    p = (colour & 0x80) ? (uint8_t)(p ^ dot_value(colour)) : dot_value(colour);
    video_touch();
}

int bios_read_dot(int y, int x) {
    if (!bios_graphics() || y < 0 || y >= BIOS_HEIGHT || x < 0 || x >= BIOS_WIDTH) return 0;
    return vs.pixels[y * BIOS_WIDTH + x];
}

// Moves the cells and pixels of rows top..bottom, columns left..right by n
// rows (n > 0 up, n < 0 down), clearing the rows left behind; n = 0 or a
// distance of the whole height or more clears the rectangle.
static void bios_scroll(int n, int top, int left, int bottom, int right) {
    if (!bios_graphics()) return;
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (bottom >= CELL_ROWS) bottom = CELL_ROWS - 1;
    if (right >= CELL_COLS) right = CELL_COLS - 1;
    if (top > bottom || left > right) return;
    int height = bottom - top + 1, width = right - left + 1;
    if (n >= height || -n >= height) n = 0;
    int px = left * 8, pw = width * 8;
    auto pixel_row = [](int y) { return &vs.pixels[y * BIOS_WIDTH]; };
    if (n > 0) {
        for (int r = top; r + n <= bottom; r++) {
            memcpy(&vs.cells[r][left], &vs.cells[r + n][left], width);
            for (int y = 0; y < 8; y++)
                memcpy(pixel_row(r * 8 + y) + px, pixel_row((r + n) * 8 + y) + px, pw);
        }
    } else if (n < 0) {
        for (int r = bottom; r + n >= top; r--) {
            memcpy(&vs.cells[r][left], &vs.cells[r + n][left], width);
            for (int y = 0; y < 8; y++)
                memcpy(pixel_row(r * 8 + y) + px, pixel_row((r + n) * 8 + y) + px, pw);
        }
    }
    int clear_from = n > 0 ? bottom - n + 1 : top;
    int clear_to = n < 0 ? top - n - 1 : bottom;
    for (int r = clear_from; r <= clear_to; r++) {
        memset(&vs.cells[r][left], 0, width);
        for (int y = 0; y < 8; y++)
            memset(pixel_row(r * 8 + y) + px, 0, pw);
    }
    video_touch();
}

void bios_scroll_up(int n, int top, int left, int bottom, int right) {
    bios_scroll(n, top, left, bottom, right);
}

void bios_scroll_down(int n, int top, int left, int bottom, int right) {
    bios_scroll(n == 0 ? 0 : -n, top, left, bottom, right);
}

// An EGA answers with its feature bits and switch settings in CX.
int bios_ega_info() {
    return vs.ega_present ? 0x0009 : 0;
}

void bios_set_font_vector(const uint8_t *glyphs_128_255) {
    vs.font_high = glyphs_128_255;
}

// ---- Hercules driver (interrupt 10h, AH = 40h..4Bh) ----

void herc_graphics_mode() {
    vs.herc_graphics = true;
    vs.geometry = GEOM_HERC;
    vs.herc_colour = 1;
    memset(vs.herc_fb, 0, sizeof vs.herc_fb);
    memset(vs.cells, 0, sizeof vs.cells);
    video_touch();
    window_ensure_open();
    terminal_display_ensure_open();
}

void herc_text_mode() {
    vs.herc_graphics = false;
}

void herc_clear_page() {
    if (!vs.herc_graphics) return;
    memset(vs.herc_fb, 0, sizeof vs.herc_fb);
    memset(vs.cells, 0, sizeof vs.cells);
    video_touch();
}

// One display page is all this card has.
void herc_select_page(int) {}
void herc_select_page2(int) {}

void herc_set_colour(int colour) {
    vs.herc_colour = colour;
}

static int herc_offset(int x, int y) {
    return (y & 3) * 0x2000 + (y >> 2) * HERC_LINE_BYTES + (x >> 3);
}

static void herc_put(int x, int y, bool on) {
    uint8_t &b = vs.herc_fb[herc_offset(x, y)];
    uint8_t mask = (uint8_t)(0x80 >> (x & 7));
    b = on ? (uint8_t)(b | mask) : (uint8_t)(b & ~mask);
}

static bool herc_inside(int x, int y) {
    return x >= 0 && x < HERC_WIDTH && y >= 0 && y < HERC_HEIGHT;
}

void herc_set_pixel(int x, int y) {
    if (!vs.herc_graphics || !herc_inside(x, y)) return;
    herc_put(x, y, vs.herc_colour != 0);
    video_touch();
}

int herc_read_pixel(int x, int y) {
    if (!herc_inside(x, y)) return 0;
    return (vs.herc_fb[herc_offset(x, y)] >> (7 - (x & 7))) & 1;
}

// Draws the 9 x 14 cell whose left edge is x on the text row whose reference
// line is y (row * 14 + 10). Colour 0 draws it inverted.
void herc_draw_char(int ch, int x, int y) {
    if (!vs.herc_graphics) return;
    ch &= 0xFF;
    int top = y - 10;
    bool inverted = vs.herc_colour == 0;
    for (int r = 0; r < 14; r++) {
        int yy = top + r;
        if (yy < 0 || yy >= HERC_HEIGHT) continue;
        unsigned bits = herc_font_9x14[ch][r];
        if (inverted) bits = ~bits & 0x1FF;
        for (int b = 0; b < 9; b++) {
            int xx = x + b;
            if (xx >= 0 && xx < HERC_WIDTH) herc_put(xx, yy, (bits >> (8 - b)) & 1);
        }
    }
    if (top >= 0 && top % 14 == 0 && top / 14 < CELL_ROWS && x >= 0 && x % 9 == 0 &&
        x / 9 < CELL_COLS)
        vs.cells[top / 14][x / 9] = (uint8_t)ch;
    video_touch();
}

uint8_t *herc_frame_buffer() {
    video_touch(); // the caller is about to write it directly
    return vs.herc_fb;
}

void herc_cells_scrolled(int top, int bottom, int n) {
    if (top < 0) top = 0;
    if (bottom >= CELL_ROWS) bottom = CELL_ROWS - 1;
    if (top > bottom || n == 0) return;
    int height = bottom - top + 1;
    if (n >= height || -n >= height) {
        memset(vs.cells[top], 0, (size_t)height * CELL_COLS);
        return;
    }
    if (n > 0) {
        memmove(vs.cells[top], vs.cells[top + n], (size_t)(height - n) * CELL_COLS);
        memset(vs.cells[bottom - n + 1], 0, (size_t)n * CELL_COLS);
    } else {
        memmove(vs.cells[top - n], vs.cells[top], (size_t)(height + n) * CELL_COLS);
        memset(vs.cells[top], 0, (size_t)(-n) * CELL_COLS);
    }
}

// ---- Ports ----

int port_in(int port) {
    if (port == 0x3BA) {
        // Without a card the bus reads all ones; a Hercules card's retrace bit
        // toggles between readings.
        if (!vs.hercules_card) return 0xFF;
        return (vs.status_reads++ & 1) ? 0xF6 : 0xF4;
    }
    if (port == 0x61) return vs.speaker_port;
    return 0xFF;
}

void port_out(int port, int value) {
    if (port != 0x61) return;
    // A rising speaker-data bit is one pulse of the click.
    if ((value & 2) && !(vs.speaker_port & 2)) window_click();
    vs.speaker_port = value & 0xFF;
}

// ---- Capture for tests and the exit files ----

void screen_set_cell(int row, int col, int ch) {
    if (row >= 0 && row < CELL_ROWS && col >= 0 && col < CELL_COLS)
        vs.cells[row][col] = (uint8_t)ch;
}

int screen_text_rows() {
    return vs.geometry == GEOM_HERC ? 24 : 25;
}

int screen_cell(int row, int col) {
    if (row < 0 || row >= CELL_ROWS || col < 0 || col >= CELL_COLS) return 0;
    return vs.cells[row][col];
}

int screen_width() {
    return vs.geometry == GEOM_HERC ? HERC_WIDTH : BIOS_WIDTH;
}
int screen_height() {
    return vs.geometry == GEOM_HERC ? HERC_HEIGHT : BIOS_HEIGHT;
}

int screen_pixel(int y, int x) {
    if (vs.geometry == GEOM_HERC) return herc_read_pixel(x, y);
    if (y < 0 || y >= BIOS_HEIGHT || x < 0 || x >= BIOS_WIDTH) return 0;
    return vs.pixels[y * BIOS_WIDTH + x];
}

void video_reset() {
    memset(&vs, 0, sizeof vs);
    vs.bios_mode = 0x03;
    vs.herc_colour = 1;
    vs.ega_present = true;
    vs.refused_mode = -1;
    vs.speaker_port = 0x30;
}

void platform_set_machine(bool ega_present, bool hercules_card, int refused_mode) {
    vs.ega_present = ega_present;
    vs.hercules_card = hercules_card;
    vs.refused_mode = refused_mode;
    vs.status_reads = 0;
}
