// Plot layout, sample storage and drawing on small hand-built plots. Samples
// are fed through plot_add_sample from a value stack laid out the way the
// evaluator leaves it, so the drawing tests see exactly the buffer a
// calculation would build.
#include "tests/equation/draw_fixture.h"
#include "tests/equation/editor_fixture.h"

#include <algorithm>
#include <initializer_list>

#include "eval/evaluate.h"
#include "eval/value.h"
#include "plot/plot.h"

namespace {

ExprNode *axis(ExprNode *first, ExprNode *second, ExprNode *expr) {
    return op(NK_PLOT_PAIR, op(NK_PLOT_PAIR, first, second), expr);
}
// A plot with one-character labels everywhere: limits 1 and 0, trace y, x.
ExprNode *small_plot() {
    return op(NK_PLOT, axis(leaf("1"), leaf("0"), leaf("y")),
              axis(leaf("1"), leaf("0"), leaf("x")));
}

class PlotTest : public DrawTest {
  protected:
    void SetUp() override {
        DrawTest::SetUp();
        value_state_reset();
        eval_reset();
        plot_install();
    }
    ExprNode *plot_of(EquationControlBlock *b) { return b->root->right_kid; }
    // One sample: the stack from entry 0 holds top, bottom, the traces, right
    // end, left end and the horizontal value.
    void sample(ExprNode *plot, std::initializer_list<double> entries) {
        int i = 0;
        for (double d : entries)
            value_state.value_stack[i++] = StackEntry{1, d, 0, 0.0, nullptr};
        plot_add_sample(plot, i - 1);
    }
    // A laid-out, evaluated plot with samples (x, y) in the 0..1 limits.
    EquationControlBlock *evaluated(std::initializer_list<std::pair<double, double>> xy,
                                    const char *type = nullptr, uint16_t grid = 0) {
        EquationControlBlock *b = eq(small_plot());
        ExprNode *p = plot_of(b);
        for (auto [x, y] : xy)
            sample(p, {1, 0, y, 1, 0, x});
        if (type) {
            p->text_cap = uint16_t(std::strlen(type) + 1);
            p->text = static_cast<char *>(buy(p->text_cap));
            std::strcpy(p->text, type);
        }
        p->param1 = grid;
        b->status = 1;
        lay(b);
        build_display(b, b->root, EDIT_FORM);
        return b;
    }
};

// The one-character plot's graph area is columns 2..16, rows 0..4; on EGA
// (8 x 8 cells) that makes the frame x 20..135, y 0..35.
constexpr int XL = 20, XR = 135, YT = 0, YB = 35;

std::vector<ItemView> of_colour(const std::vector<ItemView> &items, int colour) {
    std::vector<ItemView> out;
    for (const ItemView &v : items)
        if (v.colour == colour) out.push_back(v);
    return out;
}
std::vector<ItemView> graphics_of(const EquationControlBlock *b) {
    std::vector<ItemView> out;
    for (const ItemView &v : items_of(b))
        if (v.shape != SHAPE_TEXT) out.push_back(v);
    std::reverse(out.begin(), out.end()); // in the order they were added
    return out;
}
ItemView line_item(int y0, int x0, int y1, int x1, int colour) {
    return {SHAPE_LINE, y0, x0, y1, x1, colour, ""};
}
ItemView dot_item(int y, int x, int colour) {
    return {SHAPE_DOT, y, x, 0, 0, colour, ""};
}

TEST_F(PlotTest, BarePlotGetsAxisStructureAndTheDefaultSize) {
    EquationControlBlock *b = eq(op(NK_PLOT, leaf("y"), leaf("x")));
    lay(b);
    ExprNode *p = plot_of(b);
    PlotParts parts;
    ASSERT_EQ(plot_parts(p, &parts), 1);
    EXPECT_STREQ(parts.traces->text, "y");
    EXPECT_STREQ(parts.horizontal->text, "x");
    for (ExprNode *limit : {parts.top, parts.bottom, parts.right_end, parts.left_end})
        EXPECT_EQ(kind_of(limit->kind), NK_EMPTY);
    EXPECT_EQ(p->param2, 5 * 256 + 15);
    EXPECT_EQ(box_of(p), Quad(0, 0, 5, 16));
    EXPECT_EQ(anchor_of(p), Quad(0, 2, 4, 16)); // the graph area
    // Labels: top and bottom right-aligned left of the area, the trace in
    // between, the horizontal labels on the row below it.
    EXPECT_EQ(box_of(parts.top), Quad(0, 0, 0, 0));
    EXPECT_EQ(box_of(parts.bottom), Quad(4, 0, 4, 0));
    EXPECT_EQ(box_of(parts.traces), Quad(2, 0, 2, 0));
    EXPECT_EQ(box_of(parts.left_end), Quad(5, 2, 5, 2));
    EXPECT_EQ(box_of(parts.horizontal), Quad(5, 9, 5, 9));
    EXPECT_EQ(box_of(parts.right_end), Quad(5, 16, 5, 16));
    EXPECT_EQ(b->rows, 6);
    EXPECT_EQ(b->cols, 17);

    // A second layout keeps the structure it built and the same places.
    ExprNode *vertical = parts.vertical_pair;
    lay(b);
    ASSERT_EQ(plot_parts(p, &parts), 1);
    EXPECT_EQ(parts.vertical_pair, vertical);
    EXPECT_EQ(box_of(parts.horizontal), Quad(5, 9, 5, 9));
    EXPECT_EQ(tree_check(b->root), nullptr);
}

// A label that binds no tighter than the axis pair would be read back, and
// rebuilt by the editor, with the pair's own tokens hung inside it; the layout
// puts such a label in a parenthesis group (two columns wider), once.
TEST_F(PlotTest, LabelsThatBindLooselyAreGrouped) {
    auto range = [] { return op(NK_RANGE, leaf("a"), leaf("b")); };
    struct Case {
        const char *what;
        ExprNode *top, *trace, *left_end;
        bool top_grouped, trace_grouped, left_end_grouped;
    } cases[] = {
        {"a range traced", leaf("1"), range(), leaf("0"), false, true, false},
        {"a list of traces", leaf("1"), op(NK_LIST, leaf("a"), leaf("b")), leaf("0"), false, false,
         false},
        {"a definition as the top limit", op(NK_DEFINE, leaf("t"), leaf("1")), leaf("y"), leaf("0"),
         true, false, false},
        {"a range below a sum", leaf("1"), op(NK_ADD, leaf("c"), range()), range(), false, true,
         true},
        {"a range in parentheses", leaf("1"), op(PAREN_CLOSED_WORD, nullptr, range()), leaf("0"),
         false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EquationControlBlock *b = eq(
            op(NK_PLOT, axis(c.top, leaf("0"), c.trace), axis(leaf("9"), c.left_end, leaf("x"))));
        lay(b);
        PlotParts parts;
        ASSERT_EQ(plot_parts(plot_of(b), &parts), 1);
        for (auto [label, grouped] : {std::pair{parts.top, c.top_grouped},
                                      {parts.traces, c.trace_grouped},
                                      {parts.left_end, c.left_end_grouped}}) {
            EXPECT_EQ(label->kind == PAREN_CLOSED_WORD, grouped);
            if (label->kind == PAREN_CLOSED_WORD) {
                EXPECT_NE(label->right_kid->kind, PAREN_CLOSED_WORD) << "grouped once";
                EXPECT_EQ(label->box[BOX_RIGHT] - label->box[BOX_LEFT],
                          label->right_kid->box[BOX_RIGHT] - label->right_kid->box[BOX_LEFT] + 2);
            }
        }
        std::string first = eqtest::shape(b->root);
        lay(b);
        EXPECT_EQ(eqtest::shape(b->root), first) << "a second layout changes nothing";
        EXPECT_EQ(tree_check(b->root), nullptr);
    }
}

TEST_F(PlotTest, SizeIsRaisedToWhatTheLabelsNeed) {
    struct Case {
        uint16_t param2;
        const char *trace, *horizontal;
        int rows, cols;
    } cases[] = {
        {0, "y", "x", 5, 15},                     // default
        {3 * 256 + 4, "y", "x", 5, 5},            // too small for the labels
        {10 * 256 + 20, "y", "x", 10, 20},        // as asked
        {0, "y", "abcdefghijklmnopqrst", 5, 24},  // a long horizontal label
        {0, "abcdefghijkl", "x", 5, 15},          // a wide trace widens the labels only
        {2 * 256 + 30, "y", "abcdefghij", 5, 30}, // rows raised, columns kept
    };
    for (const Case &c : cases) {
        EquationControlBlock *b = eq(op(NK_PLOT, axis(leaf("1"), leaf("0"), leaf(c.trace)),
                                        axis(leaf("9"), leaf("0"), leaf(c.horizontal))));
        ExprNode *p = plot_of(b);
        p->param2 = c.param2;
        lay(b);
        int label_w = int(std::max<size_t>(1, std::strlen(c.trace)));
        EXPECT_EQ(p->param2, c.rows * 256 + c.cols) << c.trace << " " << c.horizontal;
        EXPECT_EQ(anchor_of(p), Quad(0, label_w + 1, c.rows - 1, label_w + c.cols)) << c.trace;
        EXPECT_EQ(box_of(p), Quad(0, 0, c.rows, label_w + c.cols)) << c.trace;
    }
}

TEST_F(PlotTest, TallTraceRaisesTheRowsAndIsCentredBetweenTheLimits) {
    // A fraction three rows high: 1 + 1 + 3 + 2 = 7 rows at least.
    ExprNode *frac = op(NK_DIVIDE, leaf("a"), leaf("b"));
    EquationControlBlock *b =
        eq(op(NK_PLOT, axis(leaf("1"), leaf("0"), frac), axis(leaf("1"), leaf("0"), leaf("x"))));
    lay(b);
    ExprNode *p = plot_of(b);
    EXPECT_EQ(p->param2, 7 * 256 + 15);
    EXPECT_EQ(box_of(frac), Quad(2, 0, 4, 0));
    PlotParts parts;
    ASSERT_EQ(plot_parts(p, &parts), 1);
    EXPECT_EQ(box_of(parts.bottom), Quad(6, 0, 6, 0));
}

TEST_F(PlotTest, SamplesAreNormalisedAndTheBufferGrowsInBlocks) {
    EquationControlBlock *b = eq(small_plot());
    ExprNode *p = plot_of(b);
    // top 10, bottom 2, traces 6 and 14; right end 5, left end 1, x 2
    sample(p, {10, 2, 6, 14, 5, 1, 2});
    Value *s = p->value;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->rf, 2);
    EXPECT_EQ(s->function_number, 3);
    EXPECT_EQ(s->rows, PLOT_SAMPLE_BLOCK);
    EXPECT_EQ(s->rp_array[0], 0.25);
    EXPECT_EQ(s->rp_array[1], 0.5);
    EXPECT_EQ(s->rp_array[2], 1.5); // beyond the top: stored unclipped
    EXPECT_EQ(s->rp_array[3], 0.0); // unused slots are cleared

    // Coinciding limits put the sample at 0 instead of dividing by zero.
    sample(p, {3, 3, 7, 7, 4, 4, 9});
    EXPECT_EQ(s->rp_array[3], 0.0);
    EXPECT_EQ(s->rp_array[4], 0.0);
    EXPECT_EQ(s->rp_array[5], 0.0);

    // 16 rows of 3 fill 48; the 17th needs room for 3 + 1 and gets the next block.
    for (int i = 2; i < 16; i++)
        sample(p, {1, 0, 0.5, 0.5, 1, 0, 0.5});
    EXPECT_EQ(s->rows, PLOT_SAMPLE_BLOCK);
    sample(p, {1, 0, 0.5, 0.5, 1, 0, 0.5});
    EXPECT_EQ(s->rows, 2 * PLOT_SAMPLE_BLOCK);
    EXPECT_EQ(s->function_number, 17 * 3);
    EXPECT_EQ(s->rp_array[0], 0.25); // copied over
    EXPECT_EQ(s->rp_array[50], 0.5);
    EXPECT_EQ(s->rp_array[99], 0.0);
}

TEST_F(PlotTest, FreeingThePlotReturnsItsSamples) {
    uint32_t before = memory_in_use();
    EquationControlBlock *b = equation(small_plot());
    for (int i = 0; i < 40; i++)
        sample(b->root->right_kid, {1, 0, 0.5, 1, 0, 0.5});
    EXPECT_GT(memory_in_use(), before);
    ecb_free(b);
    EXPECT_EQ(memory_in_use(), before);
}

TEST_F(PlotTest, BarePlotCollectsNothing) {
    // An equation evaluated before its first layout has no axis structure:
    // what is on the stack is not limits and traces.
    EquationControlBlock *b = eq(op(NK_PLOT, leaf("y"), leaf("x")));
    sample(plot_of(b), {1, 0, 0.5, 1, 0, 0.5});
    EXPECT_EQ(plot_of(b)->value, nullptr);
}

TEST_F(PlotTest, UncalculatedPlotShowsTheFrameOnly) {
    EquationControlBlock *b = eq(small_plot());
    plot_of(b)->param1 = 4 * 256 + 2;
    sample(plot_of(b), {1, 0, 0.5, 1, 0, 0.5});
    lay(b);
    build_display(b, b->root, EDIT_FORM);
    EXPECT_EQ(graphics_of(b), (std::vector<ItemView>{
                                  line_item(YT, XL, YT, XR, 15),
                                  line_item(YT, XR, YB, XR, 15),
                                  line_item(YB, XR, YB, XL, 15),
                                  line_item(YB, XL, YT, XL, 15),
                              }));
    EXPECT_EQ(display_state.colour, 15);
}

TEST_F(PlotTest, FrameFollowsTheCellSize) {
    use_adapter(ADAPTER_HERCULES); // 9 wide, 14 high
    EquationControlBlock *b = eq(small_plot());
    lay(b);
    build_display(b, b->root, EDIT_FORM);
    std::vector<ItemView> g = graphics_of(b);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0], line_item(0, 2 * 9 + 4, 0, 17 * 9 - 1, 15));
    EXPECT_EQ(g[1], line_item(0, 152, 5 * 14 - 7 - 1, 152, 15));
}

TEST_F(PlotTest, SamplesOnTheLimitsAreInsideAndOthersAreSkipped) {
    // Width 115 - 2 and height 35 - 2 pixels of scale inside the frame.
    EquationControlBlock *b = evaluated({{0.0, 0.0}, {0.5, 1.5}, {0.5, -0.2}, {1.0, 1.0}}, "d");
    EXPECT_EQ(of_colour(graphics_of(b), 2), (std::vector<ItemView>{
                                                dot_item(YB - 1, XL + 1, 2),
                                                dot_item(YB - 1 - 33, XL + 1 + 113, 2),
                                            }));
}

TEST_F(PlotTest, LinesJoinTheVisibleSamplesAcrossAGap) {
    EquationControlBlock *b = evaluated({{0.0, 0.0}, {0.25, 2.0}, {0.5, 0.5}, {1.0, 0.0}});
    int y0 = YB - 1, x0 = XL + 1;
    int y1 = YB - 1 - 16, x1 = XL + 1 + 56; // 0.5 * 33 and 0.5 * 113, truncated
    int x2 = XL + 1 + 113;
    EXPECT_EQ(of_colour(graphics_of(b), 2), (std::vector<ItemView>{
                                                dot_item(y0, x0, 2),
                                                line_item(y0, x0, y1, x1, 2),
                                                line_item(y1, x1, y0, x2, 2),
                                            }));
    EXPECT_STREQ(plot_of(b)->text, "l"); // a plot without letters is given "l"
}

TEST_F(PlotTest, TypeLettersChooseTheMarkOfEachTrace) {
    struct Case {
        const char *type;
        std::vector<ItemView> trace1, trace2;
    };
    // Two traces; sample rows (0.5, 0.5, 0.0) and (1.0, 0.0, 0.5).
    int ya = YB - 1 - 16, xa = XL + 1 + 56; // (0.5, 0.5)
    int yb = YB - 1, xb = XL + 1 + 113;     // (1.0, 0.0)
    int yc = YB - 1;                        // trace 2 at 0.0, x = 0.5
    const Case cases[] = {
        {"l",
         {dot_item(ya, xa, 2), line_item(ya, xa, yb, xb, 2)},
         {dot_item(yc, xa, 4), line_item(yc, xa, ya, xb, 4)}},
        {"dx",
         {dot_item(ya, xa, 2), dot_item(yb, xb, 2)},
         {line_item(yc - 2, xa - 2, yc + 2, xa + 2, 4),
          line_item(yc + 2, xa - 2, yc - 2, xa + 2, 4),
          line_item(ya - 2, xb - 2, ya + 2, xb + 2, 4),
          line_item(ya + 2, xb - 2, ya - 2, xb + 2, 4)}},
        {"+s",
         {line_item(ya - 2, xa, ya + 2, xa, 2), line_item(ya, xa - 2, ya, xa + 2, 2),
          line_item(yb - 2, xb, yb + 2, xb, 2), line_item(yb, xb - 2, yb, xb + 2, 2)},
         {dot_item(yc, xa, 4), line_item(yc, xa, yc, xb, 4), line_item(yc, xb, ya, xb, 4)}},
        {"dq", {dot_item(ya, xa, 2), dot_item(yb, xb, 2)}, {}}, // an unknown letter draws nothing
    };
    for (const Case &c : cases) {
        EquationControlBlock *b = eq(small_plot());
        ExprNode *p = plot_of(b);
        sample(p, {1, 0, 0.5, 0.0, 1, 0, 0.5});
        sample(p, {1, 0, 0.0, 0.5, 1, 0, 1.0});
        p->text_cap = 4;
        p->text = static_cast<char *>(buy(4));
        std::strcpy(p->text, c.type);
        b->status = 1;
        lay(b);
        build_display(b, b->root, EDIT_FORM);
        EXPECT_EQ(of_colour(graphics_of(b), 2), c.trace1) << c.type;
        EXPECT_EQ(of_colour(graphics_of(b), 4), c.trace2) << c.type;
    }
}

TEST_F(PlotTest, GridDividesTheFrame) {
    struct Case {
        uint16_t grid;
        std::vector<ItemView> lines;
    } cases[] = {
        {0, {}},
        {1 * 256 + 1, {}},
        // 4 rows: steps of 35 / 4 from the top; 2 columns: one line at 20 + 57.5
        {4 * 256 + 2,
         {line_item(8, XL, 8, XR, 8), line_item(17, XL, 17, XR, 8), line_item(26, XL, 26, XR, 8),
          line_item(YT, 77, YB, 77, 8)}},
        {0 * 256 + 3, {line_item(YT, 58, YB, 58, 8), line_item(YT, 96, YB, 96, 8)}},
    };
    for (const Case &c : cases) {
        EquationControlBlock *b = evaluated({}, nullptr, c.grid);
        EXPECT_EQ(of_colour(graphics_of(b), 8), c.lines) << c.grid;
        EXPECT_EQ(of_colour(graphics_of(b), 15).size(), 4u) << c.grid;
        EXPECT_EQ(display_state.colour, 15);
    }
}

TEST_F(PlotTest, TracesBeyondTheFourthTakeFurtherColours) {
    std::vector<int> seen;
    for (int k = 0; k < 12; k++)
        seen.push_back(plot_trace_colour(k));
    EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 4), (std::vector<int>{2, 4, 9, 14}));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "twelve distinct colours";
    for (int c : seen) {
        EXPECT_NE(c, 0);  // never the background
        EXPECT_NE(c, 8);  // nor the grid's colour
        EXPECT_NE(c, 15); // nor the frame's
    }
}

} // namespace
