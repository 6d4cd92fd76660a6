// The band buffer and the printer drawing device. While a print job runs the
// worksheet is drawn into this buffer instead of the screen: characters as
// codes into the text area (one byte per cell, row-major), pixels as dots into
// the graphics area in the layout of the current driver. Anything that falls
// outside the band is dropped, so the view's clipping is the only limit a
// region's drawing code needs to respect. The used extent of every text row and
// dot band is kept so that the drivers send nothing for blank areas.
#include <cassert>
#include <cstdarg>
#include <cstring>

#include "graphics/graphics.h"
#include "platform/file_faults.h"
#include "print/driver.h"

PrintState print_state;

// A fresh program offers the first printer kind on the printer device.
static void set_initial_state() {
    memset(&print_state, 0, sizeof print_state);
    print_state.printer_kind = PRINTER_IBM_132;
    strcpy(print_state.device_name, "PRN:");
}
static const bool initial_state_set = (set_initial_state(), true);

void print_reset() {
    (void)initial_state_set;
    if (print_state.device) fclose(print_state.device);
    set_initial_state();
}

const PrinterDriver *printer_driver(int kind) {
    return kind == PRINTER_LASERJET ? &laserjet_driver : &ibm_graphics_driver;
}

// Output ------------------------------------------------------------------------------------

// Every write is checked: after the first one that fails (a full disk, a
// file-size limit, a broken pipe) nothing more is sent and the job says so.
void prn_out_bytes(const void *data, size_t n) {
    PrintState &ps = print_state;
    if (!ps.device || ps.failed || !n) return;
    if (file_fault() || fwrite(data, 1, n, ps.device) != n) ps.failed = true;
}

void prn_out_byte(int b) {
    unsigned char c = static_cast<unsigned char>(b & 0xFF);
    prn_out_bytes(&c, 1);
}

void prn_out_string(const char *s) {
    prn_out_bytes(s, strlen(s));
}

void prn_out_format(const char *format, ...) {
    char text[64];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    assert(n >= 0 && n < static_cast<int>(sizeof text));
    prn_out_bytes(text, static_cast<size_t>(n));
}

// The band -----------------------------------------------------------------------------------

void prn_begin_job() {
    PrintState &ps = print_state;
    ps.failed = false;
    printer_driver(ps.printer_kind)->setup(ps.printer_kind, &ps.params);
    const PrinterParams &p = ps.params;
    ps.band_rows = static_cast<int16_t>(BAND_GRAPHICS_END / (p.graphics_bytes + p.columns));
    assert(ps.band_rows > 0 && ps.band_rows <= MAX_BAND_ROWS);
    ps.text_size = static_cast<int16_t>(ps.band_rows * p.columns);
    ps.print_row = ps.print_col = 0;
}

uint8_t *prn_row_dots(int row) {
    const PrintState &ps = print_state;
    return print_state.band + ps.text_size + row * ps.params.graphics_bytes;
}

void prn_clear_band() {
    PrintState &ps = print_state;
    memset(ps.band, 0, sizeof ps.band);
    memset(ps.row_length, 0, sizeof ps.row_length);
    memset(ps.width_table, 0, sizeof ps.width_table);
}

void prn_install_device() {
    draw_device.plot = prn_plot;
    draw_device.move_to = prn_move_to;
    draw_device.put_char = prn_put_char;
}

// The device -----------------------------------------------------------------------------------

void prn_move_to(int row, int col) {
    print_state.print_row = static_cast<int16_t>(row);
    print_state.print_col = static_cast<int16_t>(col);
}

void prn_put_char(int ch) {
    PrintState &ps = print_state;
    int columns = ps.params.columns;
    int row = ps.print_row, col = ps.print_col;
    // A cell beyond the paper's last column would otherwise land at the start
    // of the next row; it is dropped like any cell outside the band.
    bool inside = row >= 0 && row < ps.band_rows && col >= 0 && col < columns;
    ps.print_col = static_cast<int16_t>(col + 1);
    if (!inside) return;
    const PrinterDriver *driver = printer_driver(ps.printer_kind);
    ch &= 0xFF;
    if (driver->translate_char) ch = driver->translate_char(ch, row, col);
    ps.band[row * columns + col] = static_cast<uint8_t>(ch);
    if (ps.row_length[row] < col + 1) ps.row_length[row] = static_cast<int16_t>(col + 1);
}

void prn_plot(int y, int x, int colour) {
    PrintState &ps = print_state;
    if (y < 0 || x < 0) return;
    DotPlace place;
    if (printer_driver(ps.printer_kind)->locate_dot(y, x, &place) != 0) return;
    if (place.byte < ps.text_size || place.byte >= BAND_GRAPHICS_END) return;
    assert(place.slot >= 0 && place.slot < WIDTH_TABLE_SIZE);
    if (ps.width_table[place.slot] < place.width)
        ps.width_table[place.slot] = static_cast<int16_t>(place.width);
    if (colour)
        ps.band[place.byte] = static_cast<uint8_t>(ps.band[place.byte] | place.mask);
    else
        ps.band[place.byte] = static_cast<uint8_t>(ps.band[place.byte] & ~place.mask);
}
