// Worksheets that once broke the evaluator: each is read from its stored form
// or typed, evaluated and drawn the way the program does it, and must leave
// a sound tree behind and give back every record when cleared.
#include <set>
#include <string>

#include "equation/display_list.h"
#include "equation/storage.h"
#include "sheet_builder.h"
#include "worksheet/document.h"

using namespace sheet;

namespace {

void collect(const ExprNode *n, std::set<const ExprNode *> &seen) {
    if (!n) return;
    seen.insert(n);
    if (n->kind & HAS_LEFT) collect(n->left_kid, seen);
    if (n->kind & HAS_RIGHT) collect(n->right_kid, seen);
}

// Every error annotation points at a node that is still in the tree below
// the annotations (or at nothing).
bool annotations_point_into_tree(const EquationControlBlock *ecb) {
    std::set<const ExprNode *> nodes;
    collect(top(ecb), nodes);
    for (const ExprNode *a = ecb->root->right_kid; a; a = a->right_kid) {
        uint16_t k = kind_of(a->kind);
        if (k != NK_ERROR && k != NK_ERROR_DUP) break;
        if (a->left_kid && !nodes.count(a->left_kid)) return false;
    }
    return true;
}

class FaultTest : public SheetTest {
  protected:
    // Reads one equation from its stored form (end character appended) and
    // places it on the next row.
    EquationControlBlock *stored(const std::string &form) {
        std::string text = form + char(EQUATION_END) + "\n";
        FILE *f = tmpfile();
        fwrite(text.data(), 1, text.size(), f);
        rewind(f);
        EquationControlBlock *ecb = equation_read(f);
        fclose(f);
        EXPECT_NE(ecb, nullptr);
        Box box{int16_t(next_row), 0, int16_t(next_row), 10};
        next_row += 2;
        create_region(view_document(0), &box, KIND_EQN, ecb);
        eqs.push_back(ecb);
        return ecb;
    }
    // Reads a whole worksheet file into document 0.
    void load(const std::string &file) {
        ASSERT_EQ(qtest::read_worksheet(view_document(0), file.data(), file.size()), 0);
        for (Region *r = view_document(0).first; r; r = r->next)
            eqs.push_back(static_cast<EquationControlBlock *>(r->body));
    }
    // Draws every region in order, which brings each equation up to date.
    void draw_sheet() {
        for (Region *r = view_document(0).first; r; r = r->next) {
            seek_region(view_document(0), r);
            eqn_draw_body(r->body, 0, nullptr);
        }
    }
};

// Old result displays are thrown away when an equation fails and rebuilt when
// it is drawn; an error annotation pointing into one must follow it, not be
// left dangling for the drawing. The last form is an evaluation whose units
// slot holds another result display.
TEST_F(FaultTest, FailedEquationWithStaleResultDrawsItsMessages) {
    const char *forms[] = {"[:1=;,=?", "a[1:2=?", "a[1:2=5?", "x:1=;,=?", "0=?(?"};
    for (const char *form : forms) {
        SCOPED_TRACE(form);
        EquationControlBlock *ecb = stored(form);
        calc_all();
        EXPECT_FALSE(messages(ecb).empty());
        EXPECT_TRUE(annotations_point_into_tree(ecb));
        draw_sheet();
        EXPECT_EQ(tree_check(ecb->root), nullptr);
        EXPECT_TRUE(annotations_point_into_tree(ecb));
        draw_sheet(); // and again, from the state the first drawing left
        EXPECT_EQ(tree_check(ecb->root), nullptr);
        EXPECT_TRUE(annotations_point_into_tree(ecb));
        clear_sheet();
        next_row = 0;
        EXPECT_EQ(memory_in_use(), start_memory);
    }
}

// An element definition nested inside another equation's expression defines
// no array of its own: the equation reports it and, cleared, gives back
// everything it bought.
TEST_F(FaultTest, NestedElementDefinitionsMakeNoSecondArray) {
    const char *forms[] = {"A[:(l[:", "(A[:(A[:", "A[1:(B[2:3)", "x:(B[2:3)"};
    for (const char *form : forms) {
        SCOPED_TRACE(form);
        EquationControlBlock *ecb = stored(form);
        draw_sheet();
        EXPECT_FALSE(equation_evaluated(ecb->status));
        EXPECT_FALSE(messages(ecb).empty());
        EXPECT_TRUE(annotations_point_into_tree(ecb));
        recalculate_all();
        draw_sheet();
        clear_sheet();
        next_row = 0;
        EXPECT_EQ(memory_in_use(), start_memory);
    }
}

// An element definition over a range too long for memory fails and stays
// dirty, so drawing a later equation evaluates the run above it again: an
// evaluation in that run can get a fresh result holder before its own
// layout. The tree must be whole at every step, not only once it is drawn.
TEST_F(FaultTest, ResultHolderMadeWhileDrawingAnotherEquationIsWhole) {
    load(".EQN 2 0 1 6 \ni:0;200000\x11\n.EQN 0 0 1 9 \nA[1=\x11\n"
         ".EQN 2 0 1 9 \nj:1 9 \n-A[1=\x11\n.EQN 2 0 1 9 \nA[i:i^2\x11\n"
         ".EQN 2 0 1 9 \nj=\x11\n");
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        draw_sheet();
        for (Region *r = view_document(0).first; r; r = r->next)
            EXPECT_EQ(tree_check(static_cast<EquationControlBlock *>(r->body)->root), nullptr);
    }
    clear_sheet();
    EXPECT_EQ(memory_in_use(), start_memory);
}

} // namespace
