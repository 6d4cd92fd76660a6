// The dot-matrix printer driver (80 and 132 columns): 8-needle single-density
// bit images, 60 dots per inch across and 72 down. A text row is 12 dot lines:
// lines 0-7 go out in a first bit-image pass, lines 8-11 in a second pass on
// the lower four needles after a 4/72 inch line feed, and the row's text is
// then printed over them with the head where the second pass left it. Line
// spacing is 4/72 inch while rows are sent and 12/72 around form feeds and
// after the job, so the printer is left at its usual six lines per inch.
//
// Band layout: each text row holds two bytes per dot column, the first with
// dot lines 0-7 (bit 7 = line 0), the second with lines 8-11 in its high half.
#include "print/driver.h"

static const uint8_t ESC = 0x1B;

// ESC A n, ESC 2: line spacing of n/72 inch.
static void line_spacing(int n) {
    prn_out_byte(ESC);
    prn_out_byte('A');
    prn_out_byte(n);
    prn_out_byte(ESC);
    prn_out_byte('2');
}

static void line_end() {
    prn_out_string("\r\n");
}

static void setup(int kind, PrinterParams *p) {
    int columns = kind == PRINTER_IBM_132 ? 132 : 80;
    p->cell_height = 12;
    p->cell_width = 6;
    p->columns = static_cast<int16_t>(columns);
    p->bands_per_row = 2;
    p->graphics_bytes = static_cast<int16_t>(columns * 6 * 2);
    line_spacing(4);
}

static int locate_dot(int y, int x, DotPlace *place) {
    // Two bytes per dot column: a dot beyond the row's columns would fall into
    // the next row.
    if (2 * x + 1 >= print_state.params.graphics_bytes) return 1;
    int row = y / 12, line = y % 12;
    place->byte =
        print_state.text_size + row * print_state.params.graphics_bytes + 2 * x + line / 8;
    place->mask = 0x80 >> (line % 8);
    place->slot = row * 2 + line / 8;
    place->width = x + 1;
    return 0;
}

// ESC K with the count low byte first.
static void bit_image(int n) {
    prn_out_byte(ESC);
    prn_out_byte('K');
    prn_out_byte(n % 256);
    prn_out_byte(n / 256);
}

static void send_graphics(int row) {
    const uint8_t *dots = prn_row_dots(row);
    int n = print_state.width_table[2 * row];
    if (n > 0) {
        bit_image(n);
        for (int i = 0; i < n; i++)
            prn_out_byte(dots[2 * i]);
    }
    line_end();
    int m = print_state.width_table[2 * row + 1];
    if (m > 0) {
        bit_image(m);
        // Lines 8-11 sit in the high half; the lower four needles print them.
        for (int i = 0; i < m; i++)
            prn_out_byte((dots[2 * i + 1] >> 4) & 0x0F);
    }
    prn_out_byte(0x8D); // carriage return without line feed
}

static int send_text(int row, int last_of_strip) {
    (void)last_of_strip;
    const uint8_t *text = print_state.band + row * print_state.params.columns;
    for (int i = 0; i < print_state.row_length[row]; i++)
        prn_out_byte(text[i] ? text[i] : ' ');
    line_end();
    line_end();
    return 0;
}

static void end_strip() {
    line_spacing(12);
    prn_out_byte(0x0C);
    line_spacing(4);
}

static void end_job() {
    line_spacing(12);
}

const PrinterDriver ibm_graphics_driver = {
    setup, locate_dot, send_graphics, send_text, end_strip, end_job, nullptr,
};
