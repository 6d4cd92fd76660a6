// Printing: the print command redraws the current window's worksheet band by
// band through a printer drawing device that fills a band buffer in memory
// (character codes for text, printer dots for everything drawn in pixels), and
// a printer driver turns each band into the printer's own command stream. The
// band buffer has a fixed size whatever the printer, so the number of text rows
// a band holds follows from the printer's geometry. Worksheets wider than the
// paper are printed in vertical strips that overlap by ten columns.
//
// The printer is a file: the name given at the "Device: " prompt is a path in
// the current directory, except the printer device name "PRN:" (or "PRN", in
// any case), which is the path in the environment variable QUADREL_PRINTER, or
// the file "PRN" in the current directory without it. The printer device is
// appended to, so that successive jobs follow one another as on paper; a named
// file is written anew.
#pragma once
#include <cstdint>
#include <cstdio>

#include "worksheet/region.h"

enum PrinterKind { PRINTER_IBM_132 = 0, PRINTER_IBM_80 = 1, PRINTER_LASERJET = 2 };
constexpr int PRINTER_KIND_COUNT = 3;

// What a driver reports at setup.
struct PrinterParams {
    int16_t cell_height, cell_width; // printer dots per character cell
    int16_t columns;                 // characters per line
    int16_t bands_per_row;           // 8-dot passes per text row (dot-matrix only)
    int16_t graphics_bytes;          // dot bytes per text row in the band buffer
};

constexpr int BAND_BUFFER_SIZE = 8193;
constexpr int BAND_GRAPHICS_END = 8192; // dots map into bytes below this
constexpr int MAX_BAND_ROWS = 8;
constexpr int WIDTH_TABLE_SIZE = 128; // covers every dot band a byte below 8192 can fall in
constexpr int DEVICE_NAME_CAP = 41;

struct PrintState {
    int16_t printer_kind;              // kept between jobs, offered first
    char device_name[DEVICE_NAME_CAP]; // kept between jobs
    FILE *device;                      // open while a job runs
    PrinterParams params;
    int16_t band_rows; // text rows per band
    int16_t text_size; // bytes of the text area at the start of the band
    uint8_t band[BAND_BUFFER_SIZE];
    int16_t row_length[MAX_BAND_ROWS];     // one past the rightmost character of each row
    int16_t width_table[WIDTH_TABLE_SIZE]; // used extent of each dot band
    int16_t print_row, print_col;          // printer device position, band-relative
    Box print_rect;                        // worksheet cells the current band shows
    int16_t strip_rows_sent;               // worksheet rows of the current strip sent
    int16_t largest_bottom, largest_right;
    int16_t page_line; // page printer: text lines on the current page
    bool failed;       // a write to the device failed: the job stops at the next band
};
extern PrintState print_state;
// Back to the state of a fresh program: first printer kind, "PRN:", no job.
void print_reset();

// The "print" command for the current window. It raises view_state.printing
// for the duration and lowers it again.
void print_command();
// The print job itself: printer and device questions, the bands and strips.
void print_worksheet();

// When set, called with each text row of a band just before the driver sends
// it, so that a test can see what the band held.
extern void (*prn_row_observer)(int row);

// The printer drawing device, installed for the duration of a job.
void prn_move_to(int row, int col);
void prn_put_char(int ch);
void prn_plot(int y, int x, int colour);

// The file a device name stands for (see the top of this file); "" for a name
// that cannot be a file. Writes at most cap - 1 characters.
void printer_path(const char *name, char *path, int cap);
// Opens a device name for writing; NULL when it cannot be opened.
FILE *open_printer_device(const char *name);
