// Plot drawing: the frame, then (only once the equation has been calculated)
// every trace by its type letter and the grid lines, all as dot and line
// items of the equation's display list. Going through the display list means
// a plot is redrawn incrementally like any other part of an equation and
// reaches paper through the same drawing device as the screen.
//
// Coordinates are pixels relative to the equation, derived from the graph
// area in cells with the current cell size, so the same plot fits the screen
// adapters and the printer alike.
#include "plot/plot.h"

#include <cmath>
#include <cstring>

#include "equation/display_list.h"
#include "equation/layout.h"
#include "eval/calc_control.h"
#include "eval/value.h"
#include "expr/tree.h"
#include "graphics/graphics.h"
#include "worksheet/memory.h"

namespace {

struct Frame {
    int left, top, right, bottom; // pixels
};

// Trace colours in turn; after the first four, further distinct colours, then
// the cycle starts again.
constexpr int TRACE_COLOURS[] = {2, 4, 9, 14, 5, 3, 12, 10, 13, 11, 6, 1};
constexpr int TRACE_COLOUR_COUNT = int(sizeof TRACE_COLOURS / sizeof TRACE_COLOURS[0]);

void line(EquationControlBlock *body, int y0, int x0, int y1, int x1) {
    add_graphic(body, y0, x0, y1, x1, SHAPE_LINE);
}
void dot(EquationControlBlock *body, int y, int x) {
    add_graphic(body, y, x, 0, 0, SHAPE_DOT);
}

Frame frame_of(const ExprNode *plot) {
    int cw = cell_to_x(1), ch = cell_to_y(1);
    const int16_t *a = plot->anchor; // graph area: top, left, bottom, right
    return Frame{cell_to_x(a[1]) + cw / 2, cell_to_y(a[0]), cell_to_x(a[3] + 1) - 1,
                 cell_to_y(a[2] + 1) - ch / 2 - 1};
}

void give_default_type(ExprNode *plot) {
    if (plot->text && plot->text[0]) return;
    if (plot->text) sell(plot->text, plot->text_cap);
    plot->text = static_cast<char *>(buy(3));
    plot->text_cap = plot->text ? 3 : 0;
    if (plot->text) std::strcpy(plot->text, "l");
}

// One trace: `letter` draws each visible sample; `prev` is the last visible one.
struct Trace {
    EquationControlBlock *body;
    char letter;
    int mw, mh; // marker half-sizes
    bool has_prev;
    int py, px;
};

void draw_sample(Trace &t, int y, int x) {
    EquationControlBlock *b = t.body;
    switch (t.letter) {
    case 'l':
        if (t.has_prev)
            line(b, t.py, t.px, y, x);
        else
            dot(b, y, x);
        break;
    case 'd': dot(b, y, x); break;
    case '+':
        line(b, y - t.mh, x, y + t.mh, x);
        line(b, y, x - t.mw, y, x + t.mw);
        break;
    case 'x':
        line(b, y - t.mh, x - t.mw, y + t.mh, x + t.mw);
        line(b, y + t.mh, x - t.mw, y - t.mh, x + t.mw);
        break;
    case 's':
    case 'e':
        if (t.has_prev) {
            line(b, t.py, t.px, t.py, x);
            line(b, t.py, x, y, x);
        } else {
            dot(b, y, x);
        }
        break;
    default: break;
    }
    t.has_prev = true;
    t.py = y;
    t.px = x;
}

void draw_traces(EquationControlBlock *body, const ExprNode *plot, const Frame &f) {
    const Value *s = plot->value;
    if (!s || s->function_number == 0 || !s->rp_array || s->rf == 0) return;
    int traces = s->rf;
    int stride = traces + 1;
    int samples = s->function_number / stride;
    double sx = double(f.right - f.left - 2), sy = double(f.bottom - f.top - 2);
    int letters = int(std::strlen(plot->text));
    for (int k = 0; k < traces; k++) {
        Trace t{body,
                plot->text[k < letters ? k : letters - 1],
                cell_to_x(1) / 4,
                cell_to_y(1) / 4,
                false,
                0,
                0};
        display_state.colour = plot_trace_colour(k);
        for (int r = 0; r < samples; r++) {
            const double *row = s->rp_array + r * stride;
            // Visibility is decided before converting, so huge or undefined
            // values are skipped rather than overflowing an int.
            double x = f.left + 1 + std::trunc(row[0] * sx);
            double y = f.bottom - 1 - std::trunc(row[k + 1] * sy);
            if (!(x > f.left && x < f.right && y > f.top && y < f.bottom)) continue;
            draw_sample(t, int(y), int(x));
        }
    }
}

// g - 1 evenly spaced lines between the two edges; stepping in single
// precision, as the positions have always been computed.
void draw_grid(EquationControlBlock *body, const ExprNode *plot, const Frame &f) {
    const auto [g1, g2] = plot_unpack(plot->param1);
    if (g1 > 0) {
        float step = float(f.bottom - f.top) / float(g1), pos = float(f.top) + step;
        for (int i = 0; i < g1 - 1; i++, pos += step)
            line(body, int(pos), f.left, int(pos), f.right);
    }
    if (g2 > 0) {
        float step = float(f.right - f.left) / float(g2), pos = float(f.left) + step;
        for (int i = 0; i < g2 - 1; i++, pos += step)
            line(body, f.top, int(pos), f.bottom, int(pos));
    }
}

} // namespace

int plot_trace_colour(int trace) {
    return TRACE_COLOURS[trace % TRACE_COLOUR_COUNT];
}

void plot_draw(EquationControlBlock *body, ExprNode *plot) {
    Frame f = frame_of(plot);
    display_state.colour = PLOT_FRAME_COLOUR;
    line(body, f.top, f.left, f.top, f.right);
    line(body, f.top, f.right, f.bottom, f.right);
    line(body, f.bottom, f.right, f.bottom, f.left);
    line(body, f.bottom, f.left, f.top, f.left);
    if (!equation_evaluated(body->status)) return;
    give_default_type(plot);
    if (plot->text) draw_traces(body, plot, f);
    display_state.colour = PLOT_GRID_COLOUR;
    draw_grid(body, plot, f);
    display_state.colour = PLOT_FRAME_COLOUR;
}
