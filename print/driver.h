// The printer driver table: one row of operations per printer kind. The print
// command calls them in a fixed order (setup, then per text row graphics and
// text, then end of strip and end of job); the printer device calls the dot
// mapping on every plot and the character hook, when a driver has one, on
// every character. Drivers write through the output helpers below.
#pragma once
#include <cstddef>
#include <cstdint>

#include "print/print.h"

// Where one printer dot lives in the band buffer.
struct DotPlace {
    int byte;  // offset in the band buffer
    int mask;  // the bit within it
    int slot;  // width-table entry of its dot band
    int width; // extent that entry must reach to cover the dot
};

struct PrinterDriver {
    // Writes the start sequence and fills the parameters.
    void (*setup)(int kind, PrinterParams *params);
    // 0 and the place of dot (y, x), or 1 when the dot lies outside the row.
    int (*locate_dot)(int y, int x, DotPlace *place);
    void (*send_graphics)(int row);
    // Sends a text row; 1 asks for the same row to be sent once more.
    int (*send_text)(int row, int last_of_strip);
    void (*end_strip)();
    void (*end_job)();
    // Optional: the code to store for a character put at (row, col), after
    // drawing it in dots where the printer's font lacks it.
    int (*translate_char)(int ch, int row, int col);
};

extern const PrinterDriver ibm_graphics_driver;
extern const PrinterDriver laserjet_driver;
// The driver of a printer kind.
const PrinterDriver *printer_driver(int kind);

// Output to the open device, byte for byte.
void prn_out_byte(int b);
void prn_out_bytes(const void *data, size_t n);
void prn_out_string(const char *s);
// printf-style, for the numeric fields of printer commands.
void prn_out_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Driver setup for the chosen printer kind (start sequence, parameters), then
// the band geometry that follows from it: text rows per band and the size of
// the text area.
void prn_begin_job();
// The dots of text row i of the band start here.
uint8_t *prn_row_dots(int row);
// Empties the band: characters, dots, row lengths and widths.
void prn_clear_band();
// Installs the printer drawing device.
void prn_install_device();
