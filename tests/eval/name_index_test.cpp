// The name index against the plain walk: after every kind of change to the
// worksheet (evaluation, an edit that renames a definition, cut, paste,
// delete, save and load, append, clear, a second window) every name resolves
// from every region to the same definition both ways, and the values shown
// are the ones the walk gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "equation/tree.h"
#include "eval/name_index.h"
#include "sheet_builder.h"
#include "ui/window.h"
#include "worksheet/document.h"

using namespace sheet;

namespace {

class NameIndex : public SheetTest {
  protected:
    std::string dir, old_dir;
    void SetUp() override {
        SheetTest::SetUp();
        char cwd[4096];
        old_dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
        char tmpl[] = "/tmp/quadrel_name_indexXXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "";
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        SheetTest::TearDown();
        if (chdir(old_dir.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << old_dir;
        std::string cmd = "rm -rf " + dir;
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    // The definition "name" stands for from r, both ways; they must agree.
    Region *resolved(Region *r, const char *name) {
        Region *walked = find_definition(r, name, 0, 0);
        EXPECT_EQ(find_definition(r, name, 0, 1), walked) << name;
        return walked;
    }
    double shown_real(EquationControlBlock *e) {
        Value *v = shown(e);
        return v ? v->rp : -1;
    }
};

// A name means what it means from the region it is looked up from: the
// definition nearest above, a global one below, and while a global
// definition is evaluated only a global one above; else a built-in function
// or constant as a fresh value.
TEST_F(NameIndex, LookupStartsAtTheRegionGiven) {
    EquationControlBlock *h = add(global("h", leaf("3")));
    EquationControlBlock *x1 = add(define("x", leaf("1")));
    EquationControlBlock *mid = add(evaluate(leaf("x")));
    EquationControlBlock *x2 = add(define("x", leaf("2")));
    EquationControlBlock *end = add(evaluate(leaf("x")));
    EquationControlBlock *g = add(global("g", leaf("7")));
    calc_all();
    struct Case {
        EquationControlBlock *from;
        const char *name;
        int global_only;
        EquationControlBlock *definer; // NULL: no definition
    } cases[] = {
        {mid, "x", 0, x1}, {end, "x", 0, x2},     {x2, "x", 0, x1}, {end, "x", 1, nullptr},
        {x1, "g", 0, g},   {x1, "g", 1, nullptr}, {end, "h", 1, h}, {x1, "x", 0, nullptr},
    };
    for (const Case &c : cases) {
        Value *v = lookup_name(region_of(c.from), c.name, c.global_only);
        EXPECT_EQ(v, c.definer ? c.definer->def->value : nullptr)
            << c.name << " from row " << region_of(c.from)->box.top << " " << c.global_only;
    }
    Value *sine = lookup_name(region_of(x1), "sin", 1);
    ASSERT_NE(sine, nullptr);
    EXPECT_EQ(sine->body, BUILTIN_BODY);
    value_release(sine);
    Value *e = lookup_name(region_of(end), "e", 0);
    ASSERT_NE(e, nullptr);
    EXPECT_DOUBLE_EQ(e->rp, 2.718281828459045);
    value_release(e);
}

TEST_F(NameIndex, AgreesWithTheWalkThroughEditsCutPasteAndDelete) {
    EquationControlBlock *x = add(define("x", leaf("1")));
    EquationControlBlock *y = add(define("y", op(NK_ADD, leaf("x"), leaf("1"))));
    EquationControlBlock *g = add(global("x", leaf("5")));
    EquationControlBlock *z = add(evaluate(op(NK_MULTIPLY, leaf("y"), leaf("x"))));
    EquationControlBlock *w = add(evaluate(op(NK_ADD, leaf("u"), leaf("1")))); // u: below, global
    EquationControlBlock *u = add(global("u", leaf("7")));
    calculate_region(region_of(u)); // global definitions first, as "process" does
    calc_all();
    EXPECT_EQ(name_index_verify(), 0);
    EXPECT_GT(name_index_state.builds, 0);
    EXPECT_EQ(shown_real(z), 10.0); // y = 1 + 1 times the global x
    EXPECT_EQ(shown_real(w), 8.0);
    EXPECT_EQ(resolved(region_of(z), "x"), region_of(g)); // the global one is nearer above
    EXPECT_EQ(resolved(region_of(z), "sin"), nullptr);
    EXPECT_EQ(resolved(region_of(z), "nowhere"), nullptr);

    // An edit that renames the first definition: x now means the global one.
    edited(x); // the editor lets go of the old definition first
    tree_free(x->root->right_kid);
    ExprNode *t = define("v", leaf("3"));
    x->root->right_kid = t;
    t->parent = x->root;
    calc_all();
    EXPECT_EQ(name_index_verify(), 0);
    EXPECT_EQ(resolved(region_of(y), "x"), region_of(g));
    EXPECT_EQ(resolved(region_of(z), "v"), region_of(x));
    EXPECT_EQ(shown_real(z), 30.0); // y = 5 + 1, times 5

    // Cut y: z loses it; paste it back below z: still undefined above z.
    seek_region(view_document(0), region_of(y));
    cut_current_region();
    EXPECT_EQ(name_index_verify(), 0);
    EXPECT_EQ(resolved(region_of(z), "y"), nullptr);
    view_of(0)->cursor_row = 40;
    view_of(0)->cursor_col = 0;
    ASSERT_EQ(paste_at_cursor(), KIND_EQN);
    for (EquationControlBlock *e : eqs)
        e->status |= ECB_DIRTY;
    calc_all();
    EXPECT_EQ(name_index_verify(), 0);
    EXPECT_TRUE(has_message(z, " undefined "));
    Region *pasted = view_document(0).last;
    EXPECT_EQ(resolved(pasted, "x"), region_of(g));

    // Paste it again above z: z sees it.
    view_of(0)->cursor_row = 5;
    ASSERT_EQ(paste_at_cursor(), KIND_EQN);
    for (Region *r = view_document(0).first; r; r = r->next)
        if (r->kind == KIND_EQN) static_cast<EquationControlBlock *>(r->body)->status |= ECB_DIRTY;
    calc_all();
    EXPECT_EQ(name_index_verify(), 0);
    EXPECT_EQ(shown_real(z), 30.0);

    // Delete the global x: y and z fall back to nothing.
    seek_region(view_document(0), region_of(g));
    delete_current(view_document(0));
    eqs.erase(std::find(eqs.begin(), eqs.end(), g));
    for (Region *r = view_document(0).first; r; r = r->next)
        if (r->kind == KIND_EQN) static_cast<EquationControlBlock *>(r->body)->status |= ECB_DIRTY;
    calc_all();
    EXPECT_EQ(name_index_verify(), 0);
    EXPECT_EQ(resolved(region_of(z), "x"), nullptr);
}

TEST_F(NameIndex, AgreesAfterSaveLoadAppendAndClear) {
    add(define("a", leaf("2")));
    add(define("b", op(NK_MULTIPLY, leaf("a"), leaf("3"))));
    add(global("c", leaf("4")));
    add(evaluate(op(NK_ADD, leaf("b"), leaf("c"))));
    calc_all();
    ASSERT_EQ(write_document(view_document(0), "N.QDL"), 0);
    ASSERT_EQ(load_document(view_document(0), "N.QDL"), 0);
    eqs.clear();
    calc_all();
    EXPECT_EQ(name_index_verify(), 0);
    Region *last = view_document(0).last;
    EXPECT_EQ(shown_real(static_cast<EquationControlBlock *>(last->body)), 10.0);
    ASSERT_EQ(append_document(view_document(0), "N.QDL"), 0);
    calc_all();
    EXPECT_EQ(name_index_verify(), 0);
    // The appended copy's a resolves to its own definition, not the first one.
    Region *r = view_document(0).last;
    Region *own_a = resolved(r, "a");
    ASSERT_NE(own_a, nullptr);
    EXPECT_NE(own_a, view_document(0).first);
    clear_document(view_document(0));
    EXPECT_EQ(name_index_verify(), 0);
    add(define("a", leaf("9")));
    EquationControlBlock *e = add(evaluate(leaf("a")));
    calc_all();
    EXPECT_EQ(name_index_verify(), 0);
    EXPECT_EQ(shown_real(e), 9.0);
}

TEST_F(NameIndex, TheTwoWindowsKeepTheirOwnNames) {
    add(define("q", leaf("1")));
    EquationControlBlock *here = add(evaluate(leaf("q")));
    EquationControlBlock *there = ecb_new();
    tree_free(there->root->right_kid);
    there->root->right_kid = evaluate(leaf("q"));
    there->root->right_kid->parent = there->root;
    there->status = ECB_CHANGED;
    Box b{10, 0, 10, 10};
    create_region(view_document(1), &b, KIND_EQN, there);
    calc_all();
    calculate_region(view_document(1).first);
    EXPECT_EQ(name_index_verify(), 0);
    EXPECT_EQ(shown_real(here), 1.0);
    EXPECT_TRUE(has_message(there, " undefined ")); // the other window's q is not seen
    EXPECT_EQ(resolved(view_document(1).first, "q"), nullptr);
}

// An array filled element by element tells the index its name once an
// element; a definition it lost in a rebuild (made while the equation was
// being edited) must be told again when the equation defines it once more.
TEST_F(NameIndex, AnArrayDefinedAgainAfterARebuildIsFoundAgain) {
    add(define("i", range(leaf("0"), leaf("2"))));
    EquationControlBlock *x = add(element("x", leaf("i"), op(NK_POWER, leaf("i"), leaf("2"))));
    EquationControlBlock *e = add(evaluate(sub("x", leaf("2"))));
    calc_all();
    ASSERT_EQ(shown_real(e), 4.0);
    edited(x);                      // x lets go of its array
    add(evaluate(leaf("1")));       // the region list changed: the next lookup rebuilds
    calculate_region(region_of(e)); // rebuilt while x defines nothing
    EXPECT_TRUE(has_message(e, " undefined "));
    calculate_region(region_of(x));
    e->status |= ECB_DIRTY;
    calculate_region(region_of(e));
    EXPECT_EQ(name_index_verify(), 0);
    EXPECT_EQ(resolved(region_of(e), "x"), region_of(x));
    EXPECT_EQ(shown_real(e), 4.0);
}

} // namespace
