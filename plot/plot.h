// Plots: the plot operator inside an equation, drawn as a framed graph with
// its axis limits and plotted expressions written round it and, once the
// equation has been calculated, the traces inside the frame.
//
// A plot node's left operand is the vertical side, its right operand the
// horizontal side; each is an axis pair (NK_PLOT_PAIR) whose left operand is a
// second pair holding the two limits (top, bottom / right end, left end) and
// whose right operand is the plotted expression(s) or the horizontal
// expression. The layout builds that structure the first time it meets a bare
// plot, so every later stage can rely on it.
//
// The equation, layout, display-list and evaluation code call into this
// subsystem only through slot tables; plot_install fills them, and must be
// called once at start-up (and by any test that wants plots to work).
#pragma once
#include <cstdint>

struct ExprNode;
struct EquationControlBlock;
struct Value;

// Fills the layout, drawing, evaluation and editor slots with the operations below.
void plot_install();

// Wraps a bare operand in axis structure, sizes the plot, places the labels,
// sets box and anchor (the graph area) and stores the final size in param2.
// The operands are already laid out, each with its box relative to its own
// top-left.
void plot_layout(ExprNode *plot);
// Adds the frame and, for an evaluated equation, the traces and grid lines
// to the equation's display list (pixels relative to the equation).
void plot_draw(EquationControlBlock *body, ExprNode *plot);
// The dimension check after the operands have dimensions: a new empty value
// for the plot node, or NULL after attaching " incompatible units ".
Value *plot_check_units(EquationControlBlock *ecb, ExprNode *plot);
// One sample from the value stack: entries 0..top hold the top and bottom
// limits, the trace values, the right-end and left-end limits and the
// horizontal value.
void plot_add_sample(ExprNode *plot, int top);
// The "Grid = .. Size = .. Type = .." line for the plot that is the
// equation's top expression.
void plot_format_prompt(EquationControlBlock *body);

// Settings as the prompt shows them and accepts them.
struct PlotSettings {
    int grid_rows, grid_cols; // intervals; 0 and 1 both mean no grid lines
    int rows, cols;           // graph area in cells; 0,0 means the default size
    char type[20];            // one letter per trace, from "+delsx"
};
// Reads a prompt answer; 0 when it is well formed and in range, 1 when refused.
int plot_parse_settings(const char *line, PlotSettings *out);

// The pieces of a laid-out plot (NULL when the axis structure is missing).
struct PlotParts {
    ExprNode *vertical_pair, *vertical_limits, *top, *bottom, *traces;
    ExprNode *horizontal_pair, *horizontal_limits, *right_end, *left_end, *horizontal;
};
// 1 when the plot has its full axis structure, and the pieces are filled in.
int plot_parts(ExprNode *plot, PlotParts *out);

// A plot node's two settings words: param1 holds the grid intervals, param2
// the graph size in cells (0: the default size). Each is a pair of bytes,
// rows high and columns low; the high byte reads back signed and the low byte
// unsigned, as the stored form writes them, so a count outside its byte keeps
// only its low eight bits.
struct PlotRowsCols {
    int rows, cols;
};
inline PlotRowsCols plot_unpack(uint16_t word) {
    return {int8_t(word >> 8), word & 0xFF};
}
inline uint16_t plot_pack(int rows, int cols) {
    return uint16_t((rows & 0xFF) << 8 | (cols & 0xFF));
}

// Default graph size when param2 is 0.
constexpr int PLOT_DEFAULT_ROWS = 5;
constexpr int PLOT_DEFAULT_COLS = 15;
// Samples are stored in blocks of this many doubles.
constexpr int PLOT_SAMPLE_BLOCK = 50;
// Display colours: the frame, the grid, and the traces in turn.
constexpr int PLOT_FRAME_COLOUR = 15;
constexpr int PLOT_GRID_COLOUR = 8;
int plot_trace_colour(int trace); // 0-based trace number
