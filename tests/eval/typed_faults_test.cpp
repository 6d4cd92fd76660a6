// Equations typed key by key in automatic mode, each key redrawing (and so
// recalculating) every equation, the way the window's drawing does it. Every
// half-typed state on the way is evaluated, so the evaluator meets shapes no
// finished worksheet has.
#include "sheet_builder.h"
#include "tests/equation/editor_fixture.h"

using namespace eqtest;

namespace {

class TypedSheetTest : public EditorTest {
  protected:
    int next_line = 0;
    // Types one equation on the next free line (two rows below the bottom of
    // the last one), redrawing after every key.
    EquationControlBlock *line(const char *keys) {
        goto_rel(next_line, 0);
        for (const char *s = keys; *s; s++) {
            key((unsigned char)*s);
            draw_all();
        }
        EquationControlBlock *ecb =
            static_cast<EquationControlBlock *>(current_body_of(view_document(0)));
        Box *box = current_box_of(view_document(0));
        next_line = box->bottom - origin_row + 2;
        return ecb;
    }
    void draw_all() {
        for (Region *r = view_document(0).first; r; r = r->next) {
            if (r->kind != KIND_EQN) continue;
            seek_region(view_document(0), r);
            set_viewport_for(current_box_of(view_document(0)));
            eqn_draw_body(r->body, 1, nullptr);
        }
        check_invariants();
    }
};

// Powers and square roots whose base is the first entry on the value stack,
// reached through definitions typed above them.
TEST_F(TypedSheetTest, PowersAtTheBottomOfTheStack) {
    struct Case {
        std::vector<const char *> lines;
        double shows;
    };
    const Case cases[] = {
        {{"x:3", "x^2="}, 9},
        {{"a:3", "b:(a+1)/(a-1)", "\\b^2+a="}, 5},
        {{"a:2", "b:(a+1)/(a-1)", "\\b^2+a[1="}, 0}, // a is no array: a message, no number
        {{"b:(a+1)/(a-1)", "\\b^2+a[1"}, 0},         // a undefined
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines.back());
        SetUp();
        next_line = 0;
        EquationControlBlock *last = nullptr;
        for (const char *l : c.lines)
            last = line(l);
        ASSERT_NE(last, nullptr);
        if (c.shows != 0) {
            Value *v = sheet::shown(last);
            ASSERT_NE(v, nullptr);
            EXPECT_DOUBLE_EQ(v->rp, c.shows);
        } else {
            EXPECT_FALSE(sheet::messages(last).empty());
        }
        regions_reset();
        TearDown();
    }
}

} // namespace
