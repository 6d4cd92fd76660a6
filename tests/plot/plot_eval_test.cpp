// Plots calculated inside a worksheet: a range variable defined above the
// plot drives one sample per value, the dimension check puts its message on
// the part at fault, and a new calculation starts its samples afresh.
#include "tests/eval/sheet_builder.h"

#include "plot/plot.h"

namespace {

using namespace sheet;

ExprNode *axis(ExprNode *first, ExprNode *second, ExprNode *expr) {
    return op(NK_PLOT_PAIR, op(NK_PLOT_PAIR, first, second), expr);
}
ExprNode *plot(ExprNode *top, ExprNode *bottom, ExprNode *traces, ExprNode *right_end,
               ExprNode *left_end, ExprNode *horizontal) {
    return op(NK_PLOT, axis(top, bottom, traces), axis(right_end, left_end, horizontal));
}
ExprNode *times(ExprNode *a, ExprNode *b) {
    return op(NK_MULTIPLY, a, b);
}
ExprNode *list(ExprNode *a, ExprNode *b) {
    return op(NK_LIST, a, b);
}

// The node an annotation of the equation points at, for the message.
std::vector<ExprNode *> faulted_nodes(const EquationControlBlock *ecb) {
    std::vector<ExprNode *> out;
    for (ExprNode *n = ecb->root->right_kid; n; n = n->right_kid) {
        uint16_t k = kind_of(n->kind);
        if (k != NK_ERROR && k != NK_ERROR_DUP) break;
        out.push_back(n->left_kid);
    }
    return out;
}

class PlotSheet : public SheetTest {
  protected:
    void SetUp() override {
        SheetTest::SetUp();
        plot_install();
    }
    ExprNode *plot_node(EquationControlBlock *ecb) { return top(ecb); }
    std::vector<double> samples(EquationControlBlock *ecb) {
        Value *s = plot_node(ecb)->value;
        if (!s || !s->rp_array) return {};
        return std::vector<double>(s->rp_array, s->rp_array + s->function_number);
    }
};

TEST_F(PlotSheet, OneSamplePerRangeValue) {
    add(define("x", range(leaf("0"), leaf("4"))));
    EquationControlBlock *p = add(
        plot(leaf("16"), leaf("0"), times(leaf("x"), leaf("x")), leaf("4"), leaf("0"), leaf("x")));
    calc_all();
    EXPECT_TRUE(messages(p).empty()) << messages(p)[0];
    EXPECT_TRUE(equation_evaluated(p->status));
    EXPECT_EQ(plot_node(p)->value->rf, 1);
    EXPECT_EQ(samples(p),
              (std::vector<double>{0, 0, 0.25, 1.0 / 16, 0.5, 0.25, 0.75, 9.0 / 16, 1, 1}));

    // A new calculation starts from no samples rather than adding to them.
    edited(p);
    calc_all();
    EXPECT_EQ(samples(p).size(), 10u);

    clear_sheet();
    EXPECT_EQ(memory_in_use(), start_memory);
}

TEST_F(PlotSheet, TwoRangesGiveEveryCombination) {
    add(define("i", range(leaf("1"), leaf("2"))));
    add(define("j", range(leaf("1"), leaf("3"))));
    EquationControlBlock *p = add(
        plot(leaf("6"), leaf("0"), times(leaf("i"), leaf("j")), leaf("3"), leaf("0"), leaf("j")));
    calc_all();
    ASSERT_TRUE(messages(p).empty()) << messages(p)[0];
    EXPECT_EQ(samples(p).size(), 2u * 6u);
}

TEST_F(PlotSheet, ListOfTracesGivesOneValuePerTrace) {
    add(define("x", range(leaf("0"), leaf("2"))));
    EquationControlBlock *p =
        add(plot(leaf("4"), leaf("0"), list(leaf("x"), times(leaf("x"), leaf("x"))), leaf("2"),
                 leaf("0"), leaf("x")));
    calc_all();
    ASSERT_TRUE(messages(p).empty()) << messages(p)[0];
    EXPECT_EQ(plot_node(p)->value->rf, 2);
    EXPECT_EQ(samples(p), (std::vector<double>{0, 0, 0, 0.5, 0.25, 0.25, 1, 0.5, 1}));
}

TEST_F(PlotSheet, DimensionCheckNamesThePartAtFault) {
    enum Part { NONE, H_LIMITS, H_PAIR, V_LIMITS, SECOND_TRACE };
    struct Case {
        const char *name;
        const char *right_end, *left_end, *h_unit; // the horizontal expression is x * unit
        const char *top, *bottom;
        const char *trace2_unit; // the second trace is x * unit
        Part fault;
    } cases[] = {
        {"all dimensionless", "2", "0", "1", "4", "0", "1", NONE},
        {"length limits, time expression", "2l", "0l", "1t", "4", "0", "1", H_PAIR},
        {"dimensionless limits accept any units", "2", "0", "1t", "4", "0", "1", NONE},
        {"limits of two dimensions", "2l", "0t", "1l", "4", "0", "1", H_LIMITS},
        {"matching length axis", "2l", "0l", "1l", "4", "0", "1", NONE},
        {"vertical limits of two dimensions", "2", "0", "1", "4m", "0", "1m", V_LIMITS},
        {"one trace in other units", "2", "0", "1", "4m", "0m", "1t", SECOND_TRACE},
        {"traces in the limits' units", "2", "0", "1", "4m", "0m", "1m", NONE},
    };
    for (const Case &c : cases) {
        clear_sheet();
        add(define("x", range(leaf("0"), leaf("2"))));
        ExprNode *trace2 = times(leaf("x"), leaf(c.trace2_unit));
        EquationControlBlock *p =
            add(plot(leaf(c.top), leaf(c.bottom), list(times(leaf("x"), leaf("1m")), trace2),
                     leaf(c.right_end), leaf(c.left_end), times(leaf("x"), leaf(c.h_unit))));
        // The first trace is a mass: it fits only limits in mass or dimensionless ones.
        calc_all();
        PlotParts parts;
        ASSERT_EQ(plot_parts(plot_node(p), &parts), 1);
        ExprNode *expected = nullptr;
        switch (c.fault) {
        case NONE: break;
        case H_LIMITS: expected = parts.horizontal_limits; break;
        case H_PAIR: expected = parts.horizontal_pair; break;
        case V_LIMITS: expected = parts.vertical_limits; break;
        case SECOND_TRACE: expected = trace2; break;
        }
        if (!expected) {
            EXPECT_TRUE(messages(p).empty()) << c.name << ": " << messages(p)[0];
            EXPECT_FALSE(samples(p).empty()) << c.name;
            continue;
        }
        EXPECT_EQ(messages(p), std::vector<std::string>{" incompatible units "}) << c.name;
        EXPECT_EQ(faulted_nodes(p), std::vector<ExprNode *>{expected}) << c.name;
        EXPECT_EQ(p->status, ECB_FAILED) << c.name;
        EXPECT_TRUE(samples(p).empty()) << c.name;
    }
}

TEST_F(PlotSheet, UnfilledLimitIsAMissingOperand) {
    add(define("x", range(leaf("0"), leaf("2"))));
    EquationControlBlock *p =
        add(plot(leaf("4"), placeholder_new(), leaf("x"), leaf("2"), leaf("0"), leaf("x")));
    calc_all();
    EXPECT_EQ(messages(p).size(), 1u);
    EXPECT_TRUE(samples(p).empty());
}

TEST_F(PlotSheet, PlotAsTheValueOfADefinitionIsRefused) {
    // Plain, global and element definitions of a plot: each repetition would
    // hand the samples to the name; the equation is refused instead.
    for (int form = 0; form < 3; form++) {
        SCOPED_TRACE(form);
        clear_sheet();
        ExprNode *r = range(leaf("0"), leaf("3"));
        add(form == 1 ? global("x", r) : define("x", r)); // the global pass knows only globals
        ExprNode *pl = plot(leaf("3"), leaf("0"), leaf("x"), leaf("3"), leaf("0"), leaf("x"));
        ExprNode *eq = form == 0   ? define("y", pl)
                       : form == 1 ? global("y", pl)
                                   : element("y", leaf("x"), pl);
        EquationControlBlock *p = add(eq);
        EquationControlBlock *use = add(evaluate(leaf("y")));
        calc_all();
        EXPECT_EQ(messages(p), std::vector<std::string>{" a plot cannot be defined "});
        EXPECT_EQ(faulted_nodes(p), std::vector<ExprNode *>{pl});
        EXPECT_EQ(p->status, ECB_FAILED);
        EXPECT_EQ(pl->value, nullptr) << "no samples";
        // (An element definition sizes its array before its right side is
        // looked at, so there the name is known as an array.)
        if (form < 2) {
            EXPECT_TRUE(has_message(use, " undefined ")) << "the name got nothing";
        }
        clear_sheet();
        EXPECT_EQ(memory_in_use(), start_memory);
    }
}

TEST_F(PlotSheet, PlotInsideAnExpressionIsRefused) {
    // As an operand a plot would hand on one of its limits as its value.
    for (int form = 0; form < 4; form++) {
        SCOPED_TRACE(form);
        clear_sheet();
        add(define("x", range(leaf("0"), leaf("3"))));
        ExprNode *pl = plot(leaf("3"), leaf("0"), leaf("x"), leaf("3"), leaf("0"), leaf("x"));
        ExprNode *eq = form == 0   ? paren(pl)
                       : form == 1 ? op(NK_ADD, leaf("1"), paren(pl))
                       : form == 2 ? define("y", op(NK_ADD, leaf("1"), paren(pl)))
                                   : evaluate(paren(pl));
        EquationControlBlock *p = add(eq);
        EquationControlBlock *use = add(evaluate(leaf("y")));
        calc_all();
        EXPECT_EQ(messages(p), std::vector<std::string>{" a plot must stand alone "});
        EXPECT_EQ(faulted_nodes(p), std::vector<ExprNode *>{pl});
        EXPECT_EQ(p->status, ECB_FAILED);
        EXPECT_TRUE(has_message(use, " undefined "));
        clear_sheet();
        EXPECT_EQ(memory_in_use(), start_memory);
    }
}

// A plot keeps its samples in one block, which one request to the memory
// manager bounds (8,191 doubles: rows of the horizontal value and one per
// trace). Samples beyond it are not kept: the plot shows those it kept and
// says under the equation that it is incomplete, once. A budget that refuses
// the block says so with the memory message instead.
TEST_F(PlotSheet, SamplesBeyondOneBlockLeaveAMessage) {
    ASSERT_EQ(LARGEST_BUY / sizeof(double), 8191u);
    struct Case {
        const char *last; // x runs from 0 to this
        int traces;
        uint32_t room; // bytes left in the budget for the samples; 0: plenty
        size_t kept;   // doubles kept
        const char *message;
    } cases[] = {
        {"4094", 1, 0, 4095 * 2, nullptr}, // the last row that fits
        {"4095", 1, 0, 4095 * 2, " too many samples: plot incomplete "},
        {"9999", 1, 0, 4095 * 2, " too many samples: plot incomplete "},
        {"2729", 2, 0, 2730 * 3, nullptr},
        {"2730", 2, 0, 2730 * 3, " too many samples: plot incomplete "},
        // Growing the block needs the old one and the new one at once: the
        // block of 150 doubles is bought, the one of 200 is not.
        {"999", 1, 3000, 148, " Memory Allocation Error "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.last) + " with " + std::to_string(c.traces) + " traces");
        add(define("x", range(leaf("0"), leaf(c.last))));
        ExprNode *traces = c.traces == 1 ? leaf("x") : list(leaf("x"), leaf("x"));
        EquationControlBlock *p =
            add(plot(leaf("1"), leaf("0"), traces, leaf("1"), leaf("0"), leaf("x")));
        uint32_t saved_total = memory_state.memory_total;
        if (c.room) memory_state.memory_total = memory_state.heap_used + c.room;
        calc_all();
        memory_state.memory_total = saved_total;
        EXPECT_TRUE(equation_evaluated(p->status)) << "the samples kept are drawn";
        EXPECT_EQ(samples(p).size(), c.kept);
        std::vector<std::string> said = messages(p);
        if (c.message) {
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(said[0], c.message);
            EXPECT_EQ(faulted_nodes(p)[0], plot_node(p));
        } else {
            EXPECT_TRUE(said.empty()) << said[0];
        }
        clear_sheet();
        EXPECT_EQ(memory_in_use(), start_memory);
    }
}

TEST_F(PlotSheet, EvaluatedPlotKeepsItsSamples) {
    add(define("x", range(leaf("0"), leaf("2"))));
    EquationControlBlock *p =
        add(evaluate(plot(leaf("2"), leaf("0"), leaf("x"), leaf("2"), leaf("0"), leaf("x"))));
    calc_all();
    EXPECT_TRUE(messages(p).empty()) << messages(p)[0];
    ExprNode *pl = top(p)->left_kid;
    ASSERT_NE(pl->value, nullptr);
    EXPECT_EQ(pl->value->function_number, 6);
}

TEST_F(PlotSheet, BufferBorrowingAnotherBlockGrowsIntoItsOwn) {
    // A value record copied from a sample buffer points at the other
    // buffer's block without owning it: adding to it must copy every stored
    // sample into a block of its own and leave the other block alone.
    add(define("x", range(leaf("0"), leaf("2"))));
    EquationControlBlock *p =
        add(plot(leaf("1"), leaf("0"), leaf("x"), leaf("1"), leaf("0"), leaf("x")));
    ExprNode *pl = plot_node(p);
    Value *owner = value_new();
    owner->rows = 60;
    owner->cols = 1;
    owner->rp_array = static_cast<double *>(buy(60 * sizeof(double)));
    for (int i = 0; i < 60; i++)
        owner->rp_array[i] = i;
    owner->function_number = 60;
    owner->rf = 1;
    Value *borrower = value_new();
    value_copy(borrower, owner);
    ASSERT_EQ(borrower->rows, 0);
    pl->value = borrower;
    value_state.value_stack[0].re = 1; // top, bottom, trace, right end, left end, x
    value_state.value_stack[1].re = 0;
    value_state.value_stack[2].re = 0.5;
    value_state.value_stack[3].re = 1;
    value_state.value_stack[4].re = 0;
    value_state.value_stack[5].re = 0.25;
    plot_add_sample(pl, 5);
    ASSERT_NE(borrower->rp_array, owner->rp_array);
    EXPECT_GE(borrower->rows, 62);
    EXPECT_EQ(borrower->function_number, 62);
    EXPECT_EQ(borrower->rp_array[59], 59.0);
    EXPECT_EQ(borrower->rp_array[60], 0.25);
    EXPECT_EQ(borrower->rp_array[61], 0.5);
    EXPECT_EQ(owner->rp_array[59], 59.0) << "the owner's block is untouched";
    value_release(owner);
    clear_sheet();
    EXPECT_EQ(memory_in_use(), start_memory);
}

} // namespace
