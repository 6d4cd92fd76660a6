// Plot calculation: the dimension check of the limits against the plotted
// expressions, and the collection of one sample per combination of range
// values into the plot node's value.
//
// Samples are stored normalised (each limit pair mapped to 0..1), so a redraw
// needs one multiplication per coordinate whatever the limits were. The
// buffer is a Value record used as a plain block of doubles: function_number
// counts the doubles stored, rows is the capacity, rf the number of traces,
// and cols is 1 so that releasing the value through the evaluator frees the
// whole block with its size.
//
// While the value pass of an equation runs, the evaluator sets the top node's
// value aside; when the plot is that top node its buffer is the set-aside
// value, which is how the samples of one calculation accumulate across the
// repetitions over range variables.
//
// A plot cannot be the value of a definition ("x:t@t"): the name would take
// the sample buffer away from the plot after the first repetition and every
// later repetition would start from a copy of it. Nor can it be an operand
// ("1+(t@t)"), which would add one of its limits. The dimension check refuses
// such a plot with a message on it, so the equation shows its error and a
// name stays undefined.
#include "plot/plot.h"

#include <cstring>

#include "eval/evaluate.h"
#include "eval/messages.h"
#include "eval/units.h"
#include "eval/value.h"
#include "expr/tree.h"
#include "worksheet/memory.h"

namespace {

// The most doubles one block holds: one request to the memory manager is a
// 16-bit block (and rows, the capacity, a 16-bit field).
constexpr int CAPACITY_MAX = int(LARGEST_BUY / sizeof(double));

bool is_definition(const ExprNode *n) {
    uint16_t k = n ? kind_of(n->kind) : 0;
    return k == NK_DEFINE || k == NK_GLOBAL_DEFINE;
}

// The node whose value the value pass sets aside: the equation's expression,
// or an evaluation's left side. (A definition of a plot never gets this far.)
ExprNode *value_pass_top(const EquationControlBlock *ecb) {
    ExprNode *t = expression_top(ecb);
    if (t && kind_of(t->kind) == NK_EVALUATE) t = t->left_kid;
    return t;
}

// The plot's sample buffer for this calculation, created empty when missing.
Value *sample_buffer(ExprNode *plot) {
    if (plot->value) return plot->value;
    if (value_pass_top(eval_state.ecb) == plot && eval_state.saved_top_value)
        return eval_state.saved_top_value;
    plot->value = value_new();
    return plot->value;
}

enum Room { ROOM, NO_ROOM_IN_A_BLOCK, NO_MEMORY };

// Room for `needed` more doubles: the buffer grows by whole steps, and the
// last step that fits one block is cut to what fits.
Room make_room(Value *buf, int needed) {
    int count = buf->function_number;
    if (count + needed <= buf->rows) return ROOM;
    int capacity = buf->rows + PLOT_SAMPLE_BLOCK;
    while (capacity < count + needed)
        capacity += PLOT_SAMPLE_BLOCK;
    if (capacity > CAPACITY_MAX) capacity = CAPACITY_MAX;
    if (capacity < count + needed) return NO_ROOM_IN_A_BLOCK;
    auto *block = static_cast<double *>(buy(uint32_t(capacity) * sizeof(double)));
    if (!block) return NO_MEMORY;
    if (count > 0) std::memcpy(block, buf->rp_array, size_t(count) * sizeof(double));
    for (int i = count; i < capacity; i++)
        block[i] = 0.0;
    // Only a buffer that owns its block gives it back; a copy of a value
    // record (no capacity of its own) merely points at another one's block.
    if (buf->rp_array && buf->rows > 0 && buf->cols > 0)
        sell(buf->rp_array, uint32_t(buf->rows) * buf->cols * sizeof(double));
    buf->rp_array = block;
    buf->rows = uint16_t(capacity);
    buf->cols = 1;
    return ROOM;
}

// A sample that could not be kept leaves the plot incomplete: it says so once
// per calculation, with a message under the equation, and shows the samples
// it kept. (imf, unused by a sample buffer, marks that it has said so.)
void note_sample_lost(ExprNode *plot, Value *buf, Room why) {
    if (buf->imf) return;
    buf->imf = 1;
    attach_error(eval_state.ecb, plot,
                 why == NO_MEMORY ? MSG_NO_MEMORY : MSG_PLOT_TOO_MANY_SAMPLES);
}

double normalised(double x, double low, double high) {
    double d = high - low;
    return d == 0.0 ? 0.0 : (x - low) / d;
}

const Value *dims(const ExprNode *n) {
    return n->value;
}

} // namespace

void plot_add_sample(ExprNode *plot, int top) {
    PlotParts parts;
    int traces = top - 4;
    // A plot whose axis structure was never built pushes too few entries to
    // be read as limits and traces; it collects nothing.
    if (!plot_parts(plot, &parts) || traces < 1 || top >= STACK_SIZE) return;
    Value *buf = sample_buffer(plot);
    if (!buf) return;
    buf->rf = uint16_t(traces);
    if (Room room = make_room(buf, traces + 2); room != ROOM) {
        note_sample_lost(plot, buf, room);
        return;
    }
    const StackEntry *s = value_state.value_stack;
    double *out = buf->rp_array + buf->function_number;
    out[0] = normalised(s[top].re, s[top - 1].re, s[top - 2].re);
    for (int i = 1; i <= traces; i++)
        out[i] = normalised(s[1 + i].re, s[1].re, s[0].re);
    buf->function_number = uint16_t(buf->function_number + traces + 1);
}

Value *plot_check_units(EquationControlBlock *ecb, ExprNode *plot) {
    // A plot leaves its limits and traces on the stack and no value of its
    // own, so it must be the whole equation (or what an evaluation shows):
    // as the right side of a definition, plain or of an element, or as an
    // operand of anything else it would hand on numbers that mean nothing.
    ExprNode *eq = expression_top(ecb);
    if (is_definition(eq) && eq->right_kid == plot) {
        attach_error(ecb, plot, MSG_PLOT_NOT_DEFINABLE);
        return nullptr;
    }
    if (value_pass_top(ecb) != plot) {
        attach_error(ecb, plot, MSG_PLOT_NOT_ALONE);
        return nullptr;
    }
    PlotParts p;
    if (!plot_parts(plot, &p)) return value_new(); // nothing to compare yet
    const Value *t = dims(p.top), *b = dims(p.bottom);
    const Value *re = dims(p.right_end), *le = dims(p.left_end), *h = dims(p.horizontal);
    if (!t || !b || !re || !le || !h) return nullptr;
    if (!dims_equal(re, le)) {
        attach_error(ecb, p.horizontal_limits, MSG_INCOMPATIBLE_UNITS);
        return nullptr;
    }
    if (!is_dimensionless(re) && !dims_equal(h, le)) {
        attach_error(ecb, p.horizontal_pair, MSG_INCOMPATIBLE_UNITS);
        return nullptr;
    }
    if (!dims_equal(t, b)) {
        attach_error(ecb, p.vertical_limits, MSG_INCOMPATIBLE_UNITS);
        return nullptr;
    }
    if (!is_dimensionless(t) && check_list_dims(ecb, t, p.traces) > 0) return nullptr;
    return value_new();
}
