// The plot settings prompt: the whole settings line "Grid = g1,g2 Size =
// rows,cols Type = letters" is offered for editing on the message line, read
// back, and stored in the plot node when it is acceptable and different. A
// refused answer brings the line with the old values back, so a typing slip
// never leaves a plot with settings it cannot draw or store.
#include "plot/plot.h"

#include <cstdio>
#include <cstring>

#include "expr/tree.h"
#include "ui/message_line.h"
#include "ui/window.h"
#include "worksheet/memory.h"

namespace {

constexpr char TYPE_LETTERS[] = "+delsx";
constexpr int TYPE_MAX = int(sizeof PlotSettings{}.type) - 1;

ExprNode *find_plot(const EquationControlBlock *body) {
    ExprNode *n = expression_top(body);
    return (n && kind_of(n->kind) == NK_PLOT) ? n : nullptr;
}

// The settings as shown: default size for 0, grid 1 for 0, type "l" when none.
PlotSettings current_settings(const ExprNode *plot) {
    PlotSettings s{};
    PlotRowsCols grid = plot_unpack(plot->param1);
    s.grid_rows = grid.rows;
    s.grid_cols = grid.cols;
    if (s.grid_rows == 0) s.grid_rows = 1;
    if (s.grid_cols == 0) s.grid_cols = 1;
    s.rows = PLOT_DEFAULT_ROWS;
    s.cols = PLOT_DEFAULT_COLS;
    if (plot->param2 != 0) {
        PlotRowsCols size = plot_unpack(plot->param2);
        s.rows = size.rows;
        s.cols = size.cols;
    }
    const char *type = (plot->text && plot->text[0]) ? plot->text : "l";
    std::snprintf(s.type, sizeof s.type, "%s", type);
    return s;
}

bool in_range(int v, int low, int high) {
    return v >= low && v <= high;
}

void store_type(ExprNode *plot, const char *type) {
    size_t len = std::strlen(type);
    if (!plot->text || plot->text_cap < len + 1) {
        char *grown = static_cast<char *>(buy(uint32_t(len + 2)));
        if (!grown) return; // the old letters stay
        if (plot->text) sell(plot->text, plot->text_cap);
        plot->text = grown;
        plot->text_cap = uint16_t(len + 2);
    }
    std::memcpy(plot->text, type, len + 1);
}

} // namespace

int plot_parse_settings(const char *line, PlotSettings *out) {
    PlotSettings s{};
    char letters[TYPE_MAX + 2] = "";
    // One letter more than may be kept is read, so a longer word is refused
    // instead of being cut short without a word.
    int fields = std::sscanf(line, "Grid = %d,%d Size = %d,%d Type = %20s ", &s.grid_rows,
                             &s.grid_cols, &s.rows, &s.cols, letters);
    if (fields < 5 || int(std::strlen(letters)) > TYPE_MAX) return 1;
    for (const char *c = letters; *c; c++)
        if (!std::strchr(TYPE_LETTERS, *c)) return 1;
    // The grid numbers are kept in a byte each, as the stored form writes
    // them: the high byte signed, the low byte unsigned. A count below 2
    // draws no lines in its direction.
    if (!in_range(s.grid_rows, -128, 127) || !in_range(s.grid_cols, 0, 255)) return 1;
    if (!in_range(s.rows, 0, 127) || !in_range(s.cols, 0, 127)) return 1;
    std::memcpy(s.type, letters, sizeof s.type);
    *out = s;
    return 0;
}

void plot_format_prompt(EquationControlBlock *body) {
    ExprNode *plot = find_plot(body);
    if (!plot) {
        show_message(-1, "cursor not in plot");
        return;
    }
    PlotSettings old = current_settings(plot), now{};
    char line[128];
    for (;;) {
        std::snprintf(line, sizeof line, "Grid = %d,%d Size = %d,%d Type = %s", old.grid_rows,
                      old.grid_cols, old.rows, old.cols, old.type);
        if (ask_line(-1, "", line)) return; // Escape: the plot stays as it was
        if (plot_parse_settings(line, &now) == 0) break;
    }
    if (now.grid_rows == old.grid_rows && now.grid_cols == old.grid_cols && now.rows == old.rows &&
        now.cols == old.cols && !std::strcmp(now.type, old.type))
        return;
    plot->param1 = plot_pack(now.grid_rows, now.grid_cols);
    plot->param2 = plot_pack(now.rows, now.cols);
    store_type(plot, now.type);
    // The settings are stored with the equation: a changed plot is a change
    // to the worksheet that must not be lost on quitting.
    mark_modified();
    redraw_screen();
}
