// The page printer driver: text in the printer's fixed-pitch font at ten
// characters per inch (7 dots of 75 per inch a column), dots as 75-dpi raster
// graphics placed with cursor moves relative to the text line. A text row is
// 13 raster lines of 80 bytes; a row's raster block starts 27 decipoints below
// the previous text line. The driver counts the text lines of a page; when a
// page is full the printer moves to the next one by itself, and the row that
// filled it is sent again as the new page's first line so that its dots are
// positioned from the top of that page.
//
// The printer's symbol set lacks the Greek letters and the identity sign that
// equations use: those are drawn as dots over a blank text cell.
#include "print/driver.h"

static const int RESOLUTION = 75;          // dots per inch
static const int LEFT_MARGIN = 3;          // column of the left margin
static const int PAGE_LINES = 60;          // text lines per page
static const int ROW_LINES = 13;           // raster lines per text row
static const int LINE_BYTES = 80;          // bytes per raster line
static const int STEP = 720 / RESOLUTION;  // decipoints per raster line
static const int OFFSET = (13 / 4) * STEP; // from the text line to the first raster line

static int16_t &page_line() {
    return print_state.page_line;
}

static void setup(int, PrinterParams *p) {
    p->cell_height = ROW_LINES;
    p->cell_width = 7;
    p->columns = 80;
    p->bands_per_row = 0;
    p->graphics_bytes = ROW_LINES * LINE_BYTES;
    page_line() = 0;
    prn_out_string("\x1b&l0O");              // portrait
    prn_out_string("\x1b(8U");               // symbol set
    prn_out_string("\x1b(s0p10h12v0s0b3T");  // fixed pitch, 10 cpi, 12 point, upright, medium
    prn_out_format("\x1b*t%dR", RESOLUTION); // raster resolution
    prn_out_string("\x1b&k11.2H");           // 11.2/120 inch: 7 dots per column
    prn_out_format("\x1b&a%dL", LEFT_MARGIN);
}

static int locate_dot(int y, int x, DotPlace *place) {
    if (x / 8 >= LINE_BYTES) return 1;
    place->byte = print_state.text_size + LINE_BYTES * y + x / 8;
    place->mask = 0x80 >> (x % 8);
    place->slot = y;
    place->width = x / 8 + 1;
    return 0;
}

static void back_to_margin() {
    prn_out_format("\x1b&a%dC", LEFT_MARGIN);
}

static void send_graphics(int row) {
    const int16_t *widths = print_state.width_table + ROW_LINES * row;
    bool any = false;
    for (int k = 0; k < ROW_LINES; k++)
        any = any || widths[k] > 0;
    if (!any) return;
    prn_out_format("\x1b&a%dc%dR", LEFT_MARGIN, page_line() - 1);
    prn_out_format("\x1b&a+%dV", OFFSET);
    const uint8_t *dots = prn_row_dots(row);
    for (int k = 0; k < ROW_LINES; k++) {
        int w = widths[k];
        if (w > 0) {
            prn_out_string("\x1b*r1A");
            prn_out_format("\x1b*b%dW", w);
            prn_out_bytes(dots + k * LINE_BYTES, static_cast<size_t>(w));
            prn_out_string("\x1b*rB");
        } else {
            prn_out_format("\x1b&a+%dV", STEP);
        }
        back_to_margin();
    }
    prn_out_format("\x1b&a-%dV", OFFSET);
    back_to_margin();
}

static int send_text(int row, int last_of_strip) {
    const uint8_t *text = print_state.band + row * print_state.params.columns;
    for (int i = 0; i < print_state.row_length[row]; i++)
        prn_out_byte(text[i] ? text[i] : ' ');
    page_line()++;
    if (page_line() == PAGE_LINES) {
        page_line() = 0;
        if (last_of_strip) return 0;
        prn_out_string("\r\n");
        return 1;
    }
    prn_out_string("\r\n");
    return 0;
}

static void end_strip() {
    prn_out_byte(0x0C);
    page_line() = 0;
}

static void end_job() {
    prn_out_string("\x1b"
                   "E");
}

// Dot lines 0-12 of the characters drawn in dots, bit 7 leftmost.
struct DotGlyph {
    uint8_t code;
    uint8_t lines[ROW_LINES];
};
static const DotGlyph dot_glyphs[] = {
    {224, {0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x48, 0x48, 0x48, 0x48, 0x34, 0x00, 0x00}},
    {225, {0x00, 0x00, 0x00, 0x30, 0x48, 0x48, 0x70, 0x48, 0x48, 0x70, 0x40, 0xC0, 0x00}},
    {226, {0x00, 0x00, 0x00, 0x7C, 0x44, 0x40, 0x40, 0x40, 0x40, 0x40, 0xE0, 0x00, 0x00}},
    {227, {0x00, 0x00, 0x00, 0x00, 0x00, 0x7C, 0x28, 0x28, 0x28, 0x28, 0x28, 0x00, 0x00}},
    {229, {0x00, 0x00, 0x00, 0x00, 0x00, 0x3E, 0x48, 0x48, 0x48, 0x48, 0x30, 0x00, 0x00}},
    {230, {0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x48, 0x48, 0x48, 0x70, 0x40, 0xC0, 0x00}},
    {231, {0x00, 0x00, 0x00, 0x00, 0x34, 0x58, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00, 0x00}},
    {232, {0x00, 0x00, 0x38, 0x10, 0x38, 0x44, 0x44, 0x44, 0x38, 0x10, 0x38, 0x00, 0x00}},
    {233, {0x00, 0x00, 0x38, 0x28, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x28, 0x38, 0x00, 0x00}},
    {234, {0x00, 0x00, 0x00, 0x38, 0x44, 0x44, 0x44, 0x44, 0x28, 0x28, 0x6C, 0x00, 0x00}},
    {235, {0x00, 0x00, 0x0C, 0x10, 0x10, 0x10, 0x08, 0x38, 0x48, 0x48, 0x30, 0x00, 0x00}},
    {236, {0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x54, 0x54, 0x54, 0x54, 0x28, 0x00, 0x00}},
    {237, {0x00, 0x00, 0x00, 0x00, 0x02, 0x3C, 0x4C, 0x54, 0x64, 0x78, 0x80, 0x00, 0x00}},
    {238, {0x00, 0x00, 0x00, 0x00, 0x00, 0x3C, 0x40, 0x7C, 0x40, 0x3C, 0x00, 0x00, 0x00}},
    {240, {0x00, 0x00, 0x00, 0x00, 0x7C, 0x00, 0x7C, 0x00, 0x7C, 0x00, 0x00, 0x00, 0x00}},
};

static int translate_char(int ch, int row, int col) {
    if (ch == 254) return 252; // the black square's code in the printer's set
    for (const DotGlyph &g : dot_glyphs) {
        if (g.code != ch) continue;
        for (int dy = 0; dy < ROW_LINES; dy++)
            for (int dx = 0; dx < 8; dx++)
                if (g.lines[dy] & (0x80 >> dx)) prn_plot(row * ROW_LINES + dy, col * 7 + dx, 1);
        return 0;
    }
    return ch;
}

const PrinterDriver laserjet_driver = {
    setup, locate_dot, send_graphics, send_text, end_strip, end_job, translate_char,
};
