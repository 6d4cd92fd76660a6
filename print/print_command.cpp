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
#include <cstring>

#include "app/view.h"
#include "app/viewport.h"
#include "graphics/graphics.h"
#include "print/driver.h"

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

// Asks until a name opens; Esc keeps the previous name.
static void choose_device() {
    PrintState &ps = print_state;
    for (;;) {
        ask_line(-1, "Device: ", ps.device_name);
        ps.device = open_printer_device(ps.device_name);
        if (ps.device) return;
    }
}

// The largest bottom row and right column over the regions of document d. A
// right column one past a strip's width needs no strip of its own.
static void measure_worksheet(int d) {
    PrintState &ps = print_state;
    ps.largest_bottom = ps.largest_right = 0;
    if (!document_empty(d)) {
        Document &doc = region_state.docs[d];
        Region *here = doc.current;
        Box here_box = doc.current_box;
        reset_walk(d);
        do {
            const Box *b = current_box_of(d);
            if (b->bottom > ps.largest_bottom) ps.largest_bottom = b->bottom;
            if (b->right > ps.largest_right) ps.largest_right = b->right;
        } while (advance(d) == 0);
        doc.current = here;
        doc.current_box = here_box;
    }
    if (ps.largest_right % ps.params.columns == 1) ps.largest_right--;
}

// Sends the rows of the band just drawn that belong to the worksheet.
static void send_band(const PrinterDriver *driver) {
    PrintState &ps = print_state;
    int i = 0;
    while (i < ps.band_rows && ps.strip_rows_sent <= ps.largest_bottom) {
        driver->send_graphics(i);
        int last = ps.strip_rows_sent == ps.largest_bottom;
        // A row sent again begins a new page; it is still the same worksheet
        // row, so the count of rows sent does not move on for it.
        if (driver->send_text(i, last)) continue;
        ps.strip_rows_sent++;
        i++;
    }
}

// Draws and sends every band of every strip. 0 done, 1 aborted by Ctrl-A.
static int print_bands(const PrinterDriver *driver) {
    PrintState &ps = print_state;
    Box &r = ps.print_rect;
    int columns = ps.params.columns;
    for (;;) {
        do {
            prn_clear_band();
            scroll_view(-1, r.top, r.left, MOVE_ABSOLUTE);
            if (gr_abort_requested()) return 1;
            send_band(driver);
            offset_box(ps.band_rows, 0, &r, &r);
        } while (ps.largest_bottom >= r.top);
        offset_box(-r.top, columns - 10, &r, &r);
        driver->end_strip();
        ps.strip_rows_sent = 0;
        if (ps.largest_right <= r.left + 10) return 0;
    }
}

void print_worksheet() {
    PrintState &ps = print_state;
    if (choose_printer() != 0) return;
    choose_device();
    show_message(-1, "Printing... type Ctrl-A to abort.");

    const PrinterDriver *driver = printer_driver(ps.printer_kind);
    prn_install_device();
    prn_begin_job();
    const PrinterParams &p = ps.params;
    gr_set_cell_size(p.cell_height, p.cell_width);
    ps.print_rect =
        Box{0, 0, static_cast<int16_t>(ps.band_rows - 1), static_cast<int16_t>(p.columns - 1)};
    ps.strip_rows_sent = 0;
    measure_worksheet(current_view());

    View *w = view_of(-1);
    const Box saved_visible = w->visible_box;
    const int16_t saved_row = w->cursor_row, saved_col = w->cursor_col;
    const int saved_mode = draw_mode;
    draw_mode = 0;
    // Start one column off, so that the move to the first band is sideways
    // and redraws everything.
    scroll_view(-1, 0, 1, MOVE_ABSOLUTE);
    replace_view_screen_box(&ps.print_rect);
    w->visible_box = Box{w->visible_box.top, w->visible_box.left,
                         static_cast<int16_t>(w->visible_box.top + ps.band_rows - 1),
                         static_cast<int16_t>(w->visible_box.left + p.columns - 1)};

    int aborted = print_bands(driver);

    driver->end_job();
    fclose(ps.device);
    ps.device = nullptr;
    restore_view_screen_box();
    w->visible_box = saved_visible;
    w->cursor_row = saved_row;
    w->cursor_col = saved_col;
    draw_mode = saved_mode;
    gr_install_screen_device();
    // The screen is the screen again: the redraw shows the position field too.
    view_state.printing = 0;
    redraw_screen();
    show_message(-1, aborted ? "Print ABORTED" : "printing complete");
}

void print_command() {
    view_state.printing = 1;
    print_worksheet();
    view_state.printing = 0;
}
