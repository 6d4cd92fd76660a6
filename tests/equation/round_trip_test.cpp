// Storing and reading back an equation changes nothing: the stored form of a
// tree, read back and stored again, is the same bytes, and for every tree the
// program can hold (one that it read, typed, laid out or calculated) the tree
// read back is the same tree. Checked on every equation the fuzz corpora
// yield, before and after calculation, and on many thousands of random trees
// of every node kind.
#include "editor_fixture.h"
#include "equation/layout.h"
#include "equation/storage.h"
#include "eval/calc_control.h"
#include "eval/numbers.h"
#include "eval/value.h"
#include "platform/platform.h"
#include "plot/plot.h"
#include "tests/support/round_trip.h"
#include "text/text_region.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace eqtest;

namespace {

std::string stored(EquationControlBlock *e) {
    return qtest::written([e](FILE *f) { equation_write(f, e); });
}

EquationControlBlock *read_back(const std::string &text) {
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    EquationControlBlock *e = equation_read(f);
    fclose(f);
    return e;
}

void lay_out(EquationControlBlock *e, int presentation) {
    layout(e, e->root, presentation ? FINISHED_FORM : EDIT_FORM);
    make_absolute(e->root);
}

class RoundTripTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        plot_install();
        txt_register_kind();
        qtest::use_scripted_keys();
    }
    void TearDown() override {
        EditorTest::TearDown();
        plot_hooks = PlotHooks{}; // the other equation tests run without plots
    }

  public:
    // Every equation region of document 0, laid out in either form.
    void check_document(const std::string &what) {
        for (Region *r = view_document(0).first; r; r = r->next) {
            if (r->kind != KIND_EQN || !r->body) continue;
            auto *e = static_cast<EquationControlBlock *>(r->body);
            for (int presentation : {0, 1}) {
                lay_out(e, presentation);
                std::string fault = qtest::round_trip_fault(e, true);
                ASSERT_EQ(fault, "") << what << ", presentation " << presentation;
            }
            equations++;
        }
    }
    int equations = 0;
};

// Calculation is interrupted after a while, as a user would (Ctrl-A, and 'y'
// to the question), so that a huge range stays quick.
int polls = 0;
int interrupt_after_a_while() {
    if (++polls <= 200) return 0;
    qtest::scripted.keys = {'y', '\r'};
    return 1;
}

struct CorpusRun {
    RoundTripTest *test;
    std::string bytes, name;
};
CorpusRun *corpus_run;

int check_corpus_file(int, char **) {
    CorpusRun &c = *corpus_run;
    if (c.bytes.empty() ||
        qtest::read_worksheet(view_document(0), c.bytes.data(), c.bytes.size()) != 0)
        return 0;
    c.test->check_document(c.name + " as read");
    polls = 0;
    calc_state.abort_requested = interrupt_after_a_while;
    recalculate_all();
    calc_state.abort_requested = nullptr;
    c.test->check_document(c.name + " calculated");
    clear_document(view_document(0));
    return 0;
}

// Every file of every fuzz corpus is read as a worksheet; the ones that hold
// equations (the worksheet and evaluation corpora, and whatever else reads as
// one) are checked as read and after calculation.
TEST_F(RoundTripTest, EveryCorpusEquationIsAFixedPoint) {
    namespace fs = std::filesystem;
    std::vector<std::string> with_equations;
    for (const auto &entry :
         fs::recursive_directory_iterator(fs::path(QUADREL_SOURCE_DIR) / "tests/fuzz/corpus")) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        CorpusRun run{this, bytes.str(), entry.path().string()};
        corpus_run = &run;
        int before = equations;
        ASSERT_EQ(check_corpus_file(0, nullptr), 0);
        if (HasFatalFailure()) return;
        if (equations > before) with_equations.push_back(entry.path().filename().string());
    }
    EXPECT_GE(with_equations.size(), 10u) << "the corpora hold fewer worksheets than expected";
    EXPECT_GE(equations, 40);
}

// Random trees ---------------------------------------------------------------

// Builds random trees of every node kind with the program's invariants (every
// declared slot filled, applications and juxtapositions with a group on the
// right, annotations only below the root), in shapes typing alone never
// makes: anything may be the operand of anything.
struct TreeMaker {
    std::mt19937 random;
    explicit TreeMaker(unsigned seed) : random(seed) {}

    int pick(int n) { return int(random() % unsigned(n)); }

    ExprNode *leaf_of(const std::string &text) { return qtest::leaf(text.c_str()); }

    ExprNode *name() {
        static const char *const names[] = {
            "x",   "y",    "t",        "i",       "j",      "a1",
            "b_2", "sin",  "cos",      "max",     "kg",     "m",
            "s",   "\xE0", "\xE3\xE9", "x.y",     "1",      "0",
            "2.5", "10",   "1e3",      "0.00063", "6.3",    "123456789012345678901234567890",
            "1Fh", "17o",  "3i",       "mass",    "length",
        };
        return leaf_of(names[pick(int(sizeof names / sizeof names[0]))]);
    }
    // Leaves with characters a name cannot hold: the messages and exponents a
    // value display shows.
    ExprNode *text_leaf_like() {
        static const char *const texts[] = {
            " overflow ", " domain error ", "1e-05", "2.5e+20", "a b", "-3", " ", "x-", "+y",
            "1.5i"};
        return leaf_of(texts[pick(int(sizeof texts / sizeof texts[0]))]);
    }

    ExprNode *group(uint16_t word, ExprNode *content) { return qtest::op(word, nullptr, content); }

    // A value display as the evaluator builds it: complex, with units.
    ExprNode *value_display() {
        Value v{};
        v.rf = 1;
        double mantissas[] = {0, 1, -2.5, 1e-7, 6.02e23, 1e300 * 1e300, -0.5};
        v.rp = mantissas[pick(7)];
        if (pick(3) == 0) {
            v.imf = 1;
            v.ip = mantissas[pick(7)];
        }
        for (double &d : v.dims)
            d = pick(4) == 0 ? double(pick(5) - 2) / double(1 + pick(3)) : 0.0;
        ExprNode *shown = build_value_display(&v, uint16_t(pick(4) == 0 ? pick(0x3FFF) : 0));
        return shown ? shown : qtest::leaf("0");
    }

    ExprNode *plot(int depth) {
        ExprNode *p;
        if (pick(2)) { // bare, as typed: the layout builds the axis pairs
            p = qtest::op(NK_PLOT, tree(depth), tree(depth));
        } else {
            auto axis = [&] {
                return qtest::op(NK_PLOT_PAIR, qtest::op(NK_PLOT_PAIR, tree(depth), tree(depth)),
                                 tree(depth));
            };
            p = qtest::op(NK_PLOT, axis(), axis());
        }
        p->param1 = uint16_t(pick(3) ? 0 : random());
        p->param2 = uint16_t(pick(2) ? 0 : (pick(20) << 8) | pick(40));
        if (pick(2)) {
            static const char *const types[] = {"l", "d", "+x", "sle", "dddddddddddddddddd"};
            const char *t = types[pick(5)];
            p->text_cap = uint16_t(strlen(t) + 2);
            p->text = static_cast<char *>(buy(p->text_cap));
            strcpy(p->text, t);
        }
        return p;
    }

    ExprNode *tree(int depth) {
        if (depth <= 0 || pick(5) == 0) {
            int r = pick(10);
            if (r == 0) return placeholder_new();
            if (r == 1) return text_leaf_like();
            return name();
        }
        int d = depth - 1;
        static const uint16_t binary[] = {
            NK_ADD,   NK_SUBTRACT, NK_MULTIPLY, NK_DIVIDE,    NK_POWER,  NK_SUBSCRIPT,
            NK_RANGE, NK_LIST,     NK_SUM,      NK_PLOT_PAIR, NK_DEFINE, NK_GLOBAL_DEFINE,
            NK_RANGE, NK_LIST,     NK_SUM,      NK_SUBSCRIPT,
        };
        switch (pick(16)) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5: return qtest::op(binary[pick(16)], tree(d), tree(d));
        case 6: return group(PAREN_CLOSED_WORD, tree(d));
        case 7: return group(pick(2) ? PAREN_HIDDEN_WORD : PAREN_OPEN_WORD, tree(d));
        case 8: {
            static const uint16_t prefix[] = {NK_NEGATE, NK_SQRT, NK_ABS, NK_OPEN_PAREN};
            return group(prefix[pick(4)], tree(d));
        }
        case 9: return qtest::op(NK_FACTORIAL, tree(d), nullptr);
        case 10: // a function application or a definition of one
        {
            ExprNode *args = group(PAREN_CLOSED_WORD, tree(d));
            ExprNode *apply = qtest::op(pick(4) ? NK_APPLY : NK_JUXTAPOSE, name(), args);
            return pick(3) ? apply : qtest::op(NK_DEFINE, apply, tree(d));
        }
        case 11: // an evaluation with its result: value display and units
        {
            ExprNode *result =
                qtest::op(pick(2) ? NK_RESULT | GROUP_CLOSED : NK_RESULT, value_display(),
                          pick(2) ? tree(d / 2) : placeholder_new());
            return qtest::op(NK_EVALUATE, tree(d), result);
        }
        case 12: return qtest::op(NK_EVALUATE, tree(d), placeholder_new());
        case 13:
        case 14: return plot(d);
        default: return qtest::op(NK_PLOT, tree(d), tree(d));
        }
    }

    // A body round the tree, sometimes with error annotations above it.
    EquationControlBlock *equation(int depth) {
        EquationControlBlock *e = ecb_new();
        node_free(e->root->right_kid);
        ExprNode *top = tree(depth);
        for (int n = pick(4) == 0 ? 1 + pick(2) : 0; n > 0; n--) {
            ExprNode *note = qtest::op(pick(2) ? NK_ERROR : NK_ERROR_DUP, nullptr, top);
            const char *message = pick(2) ? " undefined " : " incompatible units ";
            note->text_cap = uint16_t(strlen(message) + 1);
            note->text = static_cast<char *>(buy(note->text_cap));
            strcpy(note->text, message);
            note->left_kid = top;
            top = note;
        }
        e->root->right_kid = top;
        top->parent = e->root;
        return e;
    }
};

// Random trees of every kind are first made into trees the program holds:
// laid out (as every equation is before it is drawn or saved, in its edit
// form at least once), stored and read back; a quarter of them are then
// calculated as regions of the worksheet. Each is checked laid out in its
// edit form and, for half of them, in its finished form too.
TEST_F(RoundTripTest, RandomTreesAreFixedPoints) {
    TreeMaker make(20261231);
    int failures = 0;
    for (int i = 0; i < 10000 && failures < 5; i++) {
        EquationControlBlock *e = make.equation(1 + make.pick(7));
        ASSERT_EQ(tree_check(e->root), nullptr);
        lay_out(e, 0);
        EquationControlBlock *held = read_back(stored(e));
        ecb_free(e);
        ASSERT_NE(held, nullptr);
        if (make.pick(4) == 0) {
            ExprNode *top = held->root->right_kid;
            held->root->right_kid = nullptr;
            ecb_free(held);
            held = qtest::place_equation(top, 0, 10);
            polls = 0;
            calc_state.abort_requested = interrupt_after_a_while;
            recalculate_all();
            calc_state.abort_requested = nullptr;
        }
        lay_out(held, 0);
        if (make.pick(2)) lay_out(held, 1);
        std::string fault = qtest::round_trip_fault(held, true);
        if (!fault.empty()) {
            ADD_FAILURE() << "tree " << i << ": " << fault;
            failures++;
        }
        if (view_document(0).first)
            clear_document(view_document(0));
        else
            ecb_free(held);
    }
    EXPECT_EQ(memory_in_use(), start_memory);
}

} // namespace
