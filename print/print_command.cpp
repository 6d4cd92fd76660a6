// The print command. After the printer and device questions it installs the
// printer drawing device and the printer's cell size, then moves the current
// view over the worksheet one band at a time: every move is by a whole band or
// sideways, so the view code redraws everything the band shows, through the
// printer device, into the band buffer. Each full band goes to the driver row
// by row. Wide worksheets are printed in strips, each C - 10 columns right of
// the one before. The keyboard is polled once per band, after drawing and
// before sending, so Ctrl-A stops the job without sending the band just drawn.
//
// The view is borrowed for the job: its screen box becomes the band, its
// visible box the band's cells; both, and its cursor, are given back at the end
// so the screen returns to where it was.
#include <climits>
#include <cstring>

#include "graphics/graphics.h"
#include "platform/file_faults.h"
#include "platform/platform.h"
#include "print/driver.h"
#include "ui/edit_line.h"
#include "ui/message_line.h"
#include "ui/viewport.h"
#include "ui/window.h"
#include "worksheet/memory.h"

static const char *const printer_questions[PRINTER_KIND_COUNT] = {
    "IBM GRAPHICS (132 col)  (y/n/a)?:",
    "IBM Graphics (80 col)   (y/n/a)?:",
    "HP LaserJet  (80 col)   (y/n/a)?:",
};

// Offers the kinds in turn from the last one chosen. 0 chosen, 1 aborted.
static int choose_printer() {
    PrintState &ps = print_state;
    for (;;) {
        char answer[DEVICE_NAME_CAP] = "";
        ask_line(-1, printer_questions[ps.printer_kind], answer);
        if (answer[0] == 'a' || answer[0] == 'A') {
            show_message(-1, "print aborted");
            return 1;
        }
        if (answer[0] == 'y' || answer[0] == 'Y') return 0;
        ps.printer_kind = static_cast<int16_t>((ps.printer_kind + 1) % PRINTER_KIND_COUNT);
    }
}

// Asks until a name opens; Esc keeps the previous name. 1 when the name
// typed lost a character the prompt could not take: the job ends there
// rather than print to a device the user did not name.
static int choose_device() {
    PrintState &ps = print_state;
    for (;;) {
        char name[DEVICE_NAME_CAP];
        memcpy(name, ps.device_name, sizeof name);
        bool cancelled = ask_line(-1, "Device: ", name) != 0;
        EditRefusals refused = edit_line_refused();
        if (!cancelled && (refused.beyond_ascii > 0 || refused.past_the_end > 0)) {
            show_message(-1, refused.beyond_ascii > 0 ? "Character not allowed in a device name."
                                                      : "Device name too long.");
            return 1;
        }
        memcpy(ps.device_name, name, sizeof name);
        ps.device = open_printer_device(ps.device_name);
        if (ps.device) return 0;
    }
}

// The largest bottom row and right column over the regions of document D. A
// right column one past a strip's width needs no strip of its own.
static void measure_worksheet(const Document &D) {
    PrintState &ps = print_state;
    ps.largest_bottom = ps.largest_right = 0;
    if (!document_empty(D)) {
        RegionCursor c = first_region(D);
        do {
            if (c.box.bottom > ps.largest_bottom) ps.largest_bottom = c.box.bottom;
            if (c.box.right > ps.largest_right) ps.largest_right = c.box.right;
        } while (advance(c) == 0);
    }
    if (ps.largest_right % ps.params.columns == 1) ps.largest_right--;
}

void (*prn_row_observer)(int row);

// Sends the rows of the band just drawn that belong to the worksheet, from
// band row first (the rows above it were sent with the band before).
static void send_band(const PrinterDriver *driver, int first) {
    PrintState &ps = print_state;
    int i = first;
    while (i < ps.band_rows && ps.strip_rows_sent <= ps.largest_bottom && !ps.failed) {
        if (prn_row_observer) prn_row_observer(i);
        driver->send_graphics(i);
        int last = ps.strip_rows_sent == ps.largest_bottom;
        // A row sent again begins a new page; it is still the same worksheet
        // row, so the count of rows sent does not move on for it.
        if (driver->send_text(i, last)) continue;
        ps.strip_rows_sent++;
        i++;
    }
}

// Where a band (or strip) that should start at cell start is drawn: where it
// should, unless its far edge would pass the last row (column) a box can
// hold; then it is drawn that much nearer the start, so a worksheet at the
// last rows prints and the count of bands stays bounded.
static int draw_start(int start, int size) {
    return start + size - 1 <= SHRT_MAX ? start : SHRT_MAX - size + 1;
}

// Draws the band whose top-left cell is (top, left) into the empty band
// buffer. A move by less than a band height straight down or up would only
// draw the rows it uncovers, so such a move goes by a sideways step first.
static void draw_band(int top, int left) {
    PrintState &ps = print_state;
    const Box &seen = view_of(-1)->visible_box;
    int drow = top - seen.top, dcol = left - seen.left;
    if (dcol == 0 && drow > -ps.band_rows && drow < ps.band_rows) {
        scroll_view(-1, top, left > 0 ? left - 1 : left + 1, MOVE_ABSOLUTE);
        prn_clear_band();
    }
    ps.print_rect = Box{static_cast<int16_t>(top), static_cast<int16_t>(left),
                        static_cast<int16_t>(top + ps.band_rows - 1),
                        static_cast<int16_t>(left + ps.params.columns - 1)};
    scroll_view(-1, top, left, MOVE_ABSOLUTE);
}

// Draws and sends every band of every strip. Positions are counted in int
// and every band lies inside the 16-bit rows and columns, so printing ends
// after the last row and the last column of the worksheet.
// 0 done, 1 aborted by Ctrl-A, 2 a write to the device failed.
static int print_bands(const PrinterDriver *driver) {
    PrintState &ps = print_state;
    int rows = ps.band_rows, columns = ps.params.columns;
    for (int left = 0;; left += columns - 10) {
        int band_left = draw_start(left, columns);
        for (int top = 0; top <= ps.largest_bottom; top += rows) {
            int band_top = draw_start(top, rows);
            prn_clear_band();
            draw_band(band_top, band_left);
            if (gr_abort_requested()) {
                gr_abort_handled();
                return 1;
            }
            send_band(driver, top - band_top);
            if (ps.failed) return 2;
        }
        driver->end_strip();
        ps.strip_rows_sent = 0;
        if (ps.largest_right <= left + columns || ps.failed) return ps.failed ? 2 : 0;
    }
}

void print_worksheet() {
    PrintState &ps = print_state;
    if (choose_printer() != 0) return;
    if (choose_device() != 0) return;
    show_message(-1, "Printing... type Ctrl-A to abort.");
    // While the bands are drawn the message line is not on the screen: a
    // refused buy is told when the screen is back.
    uint32_t refusals = memory_state.refusals;

    const PrinterDriver *driver = printer_driver(ps.printer_kind);
    prn_install_device();
    prn_begin_job();
    const PrinterParams &p = ps.params;
    gr_set_cell_size(p.cell_height, p.cell_width);
    ps.print_rect =
        Box{0, 0, static_cast<int16_t>(ps.band_rows - 1), static_cast<int16_t>(p.columns - 1)};
    ps.strip_rows_sent = 0;
    measure_worksheet(view_document(-1));

    View *w = view_of(-1);
    const Box saved_visible = w->visible_box;
    const int16_t saved_row = w->cursor_row, saved_col = w->cursor_col;
    // Start one column off, so that the move to the first band is sideways
    // and redraws everything.
    scroll_view(-1, 0, 1, MOVE_ABSOLUTE);
    const Box saved_screen = replace_view_screen_box(&ps.print_rect);
    w->visible_box = Box{w->visible_box.top, w->visible_box.left,
                         static_cast<int16_t>(w->visible_box.top + ps.band_rows - 1),
                         static_cast<int16_t>(w->visible_box.left + p.columns - 1)};

    int ended = print_bands(driver);

    driver->end_job();
    // The close writes what is still buffered: a full disk often shows here.
    int closed = fclose(ps.device);
    if (file_fault() || closed != 0) ps.failed = true;
    ps.device = nullptr;
    platform_files_changed();
    restore_view_screen_box(saved_screen);
    w->visible_box = saved_visible;
    w->cursor_row = saved_row;
    w->cursor_col = saved_col;
    gr_install_screen_device();
    // The screen is the screen again: the redraw shows the position field too.
    view_state.printing = 0;
    redraw_screen();
    if (ended == 1)
        show_message(-1, "Print ABORTED");
    else if (ps.failed)
        show_message(-1, "Error writing to printer.");
    else
        show_message(-1, memory_state.refusals != refusals ? "Memory Allocation Error"
                                                           : "printing complete");
}

void print_command() {
    view_state.printing = 1;
    print_worksheet();
    view_state.printing = 0;
}
