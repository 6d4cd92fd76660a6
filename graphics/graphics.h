// Screen primitives in character cells and pixels over the three adapters
// (EGA, CGA through the video BIOS stand-in; Hercules through its driver
// stand-in and direct frame-buffer scrolling), the replaceable drawing device
// that printing swaps out, and the text cursor.
#pragma once
#include <cstdint>

enum Adapter { ADAPTER_AUTO = 0, ADAPTER_EGA = 1, ADAPTER_CGA = 2, ADAPTER_HERCULES = 3 };

struct TextWindow {
    int16_t top, left, bottom, right;
    int16_t rows, cols;
};

// The three operations through which worksheet content is drawn.
struct DrawDevice {
    void (*plot)(int y, int x, int colour);
    void (*move_to)(int row, int col);
    void (*put_char)(int ch);
};
extern DrawDevice draw_device;

struct GraphicsState {
    TextWindow text_window;
    int adapter;   // the adapter in use: ADAPTER_EGA, ADAPTER_CGA or ADAPTER_HERCULES
    bool hercules; // back-end flag
    bool ega;      // EGA mode set
    int16_t ink;   // ink colour (EGA only), default 15
    int16_t cursor_row, cursor_col;
    int16_t inverse;
    int16_t cursor_shape;
    int16_t cell_height, cell_width;
    uint8_t saved_pixels[23];
    bool cursor_visible; // the cursor is drawn and its pixels are saved
    int16_t position_stack[40];
    int16_t position_depth;
    int remembered_choice; // -1 until the first gr_init
    int herc_colour;       // normal Hercules driver colour (1)
    char herc_blank[85];
};
extern GraphicsState graphics_state;
void graphics_reset(); // back to the uninitialised state (tests)

void gr_init(int adapter);
void gr_text_mode();
void gr_clear();
void gr_move_to(int row, int col);
void gr_put_char(int ch);
void gr_put_string(const char *s);
void gr_plot(int y, int x, int colour);
int gr_read_pixel(int y, int x);
void gr_scroll(int top, int left, int bottom, int right, int n);
void gr_line(int y0, int x0, int y1, int x1, int colour);
void gr_set_inverse(int flag);
void gr_set_colour(int c);
void gr_set_cursor_shape(int s);
void gr_show_cursor();
void gr_hide_cursor();
void gr_push_position();
void gr_pop_position();
int gr_cursor_row();
int gr_cursor_col();
int cell_to_y(int row);
int cell_to_x(int col);
void gr_set_cell_size(int height, int width);
// Installs the screen drawing device and the screen cell size (gr_init, and
// printing when it gives the screen back).
void gr_install_screen_device();
// Whether Ctrl-A was typed: the test of a long calculation and of a print job.
int gr_abort_requested();
// Called once the Ctrl-A gr_abort_requested saw has been dealt with (its
// question answered): keys typed before it are delivered next.
void gr_abort_handled();
