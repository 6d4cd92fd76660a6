// The display list: matching items against the ones already on the screen,
// erasing only what vanished, drawing only what appeared, the items each kind
// of node lists, and the equation kind's draw operation.
#include "draw_fixture.h"

#include <algorithm>

#include "app/view.h"
#include "equation/edit.h"
#include "tests/support/program_fixture.h"
#include "ui/message_line.h"
#include "ui/window.h"

class DisplayListTest : public DrawTest {
  protected:
    // Replaces a leaf's text (the buffer is big enough in these tests).
    static void rename(ExprNode *leaf_node, const char *text) {
        ASSERT_LT(std::strlen(text), leaf_node->text_cap);
        std::strcpy(leaf_node->text, text);
    }
    static int count_marks(const EquationControlBlock *b, int mark) {
        int n = 0;
        for (const DisplayItem *it = b->display_list; it; it = it->next)
            n += it->mark == mark;
        return n;
    }
};

TEST_F(DisplayListTest, ItemsAreFoundAgainByPlaceAndContent) {
    EquationControlBlock *b = eq(leaf("x"));
    add_text(b, 1, 2, "ab");
    add_text(b, 1, 2, "ab"); // the same item twice in one rebuild: still new
    add_graphic(b, 3, 4, 3, 9, SHAPE_LINE);
    add_graphic(b, 3, 4, 0, 0, SHAPE_DOT);
    ASSERT_EQ(items_of(b).size(), 3u);
    EXPECT_EQ(count_marks(b, MARK_NEW), 3);
    draw_new(b);
    EXPECT_EQ(count_marks(b, MARK_STALE), 3);

    display_state.colour = 4;
    add_text(b, 1, 2, "ab");                // found again, takes the new colour
    add_text(b, 1, 3, "ab");                // another cell
    add_text(b, 1, 2, "abc");               // another text
    add_graphic(b, 3, 4, 3, 9, SHAPE_LINE); // found again
    add_graphic(b, 3, 4, 3, 8, SHAPE_LINE); // another end
    add_graphic(b, 3, 4, 3, 9, SHAPE_DOT);  // same numbers, another shape
    EXPECT_EQ(items_of(b).size(), 7u);
    EXPECT_EQ(count_marks(b, MARK_KEPT), 2);
    EXPECT_EQ(count_marks(b, MARK_NEW), 4);
    for (const ItemView &v : items_of(b)) {
        if (v.text == "ab" && v.x0 == 2) {
            EXPECT_EQ(v.colour, 4);
        }
    }
    display_state.colour = 15;
}

// A key that changes one name erases and redraws that name's text only; the
// operator, the other name and the fraction bar keep their items untouched.
TEST_F(DisplayListTest, ChangedNameRedrawsOnlyItsText) {
    ExprNode *name = leaf("abc");
    EquationControlBlock *b = eq(op(NK_ADD, name, op(NK_DIVIDE, leaf("d"), leaf("e"))));
    show(b);
    EXPECT_FALSE(device_log.dots.empty()); // the bar was drawn
    std::string first = device_log.chars;
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, "+abcde");

    device_log.clear();
    rename(name, "abx");
    show(b);
    // Three spaces over "abc" (on row 1, the sum's baseline), then the new text.
    std::vector<DeviceLog::Cell> expected{{1, 0, ' '}, {1, 1, ' '}, {1, 2, ' '},
                                          {1, 0, 'a'}, {1, 1, 'b'}, {1, 2, 'x'}};
    EXPECT_EQ(device_log.cells, expected);
    EXPECT_TRUE(device_log.dots.empty());

    // Nothing changed: nothing is drawn or erased at all.
    device_log.clear();
    show(b);
    EXPECT_TRUE(device_log.chars.empty());
    EXPECT_TRUE(device_log.dots.empty());

    // A shorter name moves everything after it: those items are redrawn, the
    // old bar is erased in colour 0 and the new one drawn in colour 1.
    device_log.clear();
    rename(name, "ab");
    show(b);
    std::string chars = device_log.chars;
    EXPECT_EQ(std::count(chars.begin(), chars.end(), ' '), 3 + 1 + 1 + 1);
    EXPECT_NE(chars.find("ab"), std::string::npos);
    bool erased = false, drawn = false;
    for (const DeviceLog::Dot &d : device_log.dots) {
        erased |= d.colour == 0;
        drawn |= d.colour == 1;
    }
    EXPECT_TRUE(erased);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(items_of(b).size(), 5u); // ab, +, d, e and the bar: no stale leftovers
}

// A full redraw (the caller cleared the screen) draws every wanted item again
// and drops the stale ones without erasing anything.
TEST_F(DisplayListTest, FullRedrawDrawsEverythingAndErasesNothing) {
    ExprNode *name = leaf("ab");
    EquationControlBlock *b = eq(op(NK_MULTIPLY, name, leaf("c")));
    show(b);
    device_log.clear();
    rename(name, "xy");
    show(b, 0);
    std::string chars = device_log.chars;
    std::sort(chars.begin(), chars.end());
    EXPECT_EQ(chars, "cxy");               // no spaces: the old "ab" was not erased
    ASSERT_EQ(device_log.dots.size(), 1u); // the multiplication dot, drawn again
    EXPECT_EQ(device_log.dots[0].colour, 1);
    EXPECT_EQ(items_of(b).size(), 3u);
}

TEST_F(DisplayListTest, ErasingTheWholeListFreesIt) {
    uint32_t before = memory_in_use();
    EquationControlBlock *b = eq(op(NK_DIVIDE, leaf("abc"), leaf("d")));
    uint32_t with_tree = memory_in_use();
    show(b);
    EXPECT_GT(memory_in_use(), with_tree);
    device_log.clear();
    erase_display(b);
    EXPECT_EQ(b->display_list, nullptr);
    EXPECT_EQ(device_log.chars, "    "); // "abc" and "d" blanked
    ASSERT_FALSE(device_log.dots.empty());
    for (const DeviceLog::Dot &d : device_log.dots)
        EXPECT_EQ(d.colour, 0);
    EXPECT_EQ(memory_in_use(), with_tree);
    ecb_free(b);
    made.clear();
    EXPECT_EQ(memory_in_use(), before);
}

TEST_F(DisplayListTest, SymbolsOfTheOperators) {
    struct Case {
        uint16_t kind;
        const char *symbol;
        int col, right_col;
    } cases[] = {
        {NK_ADD, "+", 2, 4},     {NK_SUBTRACT, "-", 2, 4},         {NK_EVALUATE, "=", 2, 4},
        {NK_DEFINE, ":=", 2, 5}, {NK_GLOBAL_DEFINE, "\xF0", 2, 4}, {NK_RANGE, "..", 2, 4},
        {NK_LIST, ",", 1, 2},
    };
    for (const Case &c : cases) {
        EquationControlBlock *b = eq(op(c.kind, leaf("a"), leaf("b")));
        lay(b);
        build_display(b, b->root, EDIT_FORM);
        // Newest first: the node's own symbol, then its left, then its right.
        std::vector<ItemView> expected{{SHAPE_TEXT, 0, c.right_col, 0, 0, 15, "b"},
                                       {SHAPE_TEXT, 0, 0, 0, 0, 15, "a"},
                                       {SHAPE_TEXT, 0, c.col, 0, 0, 15, c.symbol}};
        EXPECT_EQ(items_of(b), expected) << c.symbol;
    }
    // Negation and factorial put their sign at their own cursor cell.
    EquationControlBlock *b = eq(op(NK_FACTORIAL, pre(NK_NEGATE, leaf("n")), nullptr));
    lay(b);
    build_display(b, b->root, EDIT_FORM);
    std::vector<ItemView> expected{{SHAPE_TEXT, 0, 1, 0, 0, 15, "n"},
                                   {SHAPE_TEXT, 0, 0, 0, 0, 15, "-"},
                                   {SHAPE_TEXT, 0, 2, 0, 0, 15, "!"}};
    EXPECT_EQ(items_of(b), expected);
}

// The centred multiplication dot and the fraction bar, at both cell sizes.
TEST_F(DisplayListTest, DotAndBarSitInTheMiddleOfTheirCells) {
    struct Case {
        int adapter;
        ItemView dot, bar;
    } cases[] = {
        // a*b/cd: the dot in column 1 of row 1; the bar on row 1 over columns 2..3.
        {ADAPTER_EGA,
         {SHAPE_DOT, 8 + 3, 8 + 3, 0, 0, 15, ""},
         {SHAPE_LINE, 11, 17, 11, 31, 15, ""}},
        {ADAPTER_HERCULES,
         {SHAPE_DOT, 14 + 6, 9 + 3, 0, 0, 15, ""},
         {SHAPE_LINE, 20, 19, 20, 35, 15, ""}},
    };
    for (const Case &c : cases) {
        use_adapter(c.adapter);
        EquationControlBlock *b =
            eq(op(NK_MULTIPLY, leaf("a"), op(NK_DIVIDE, leaf("b"), leaf("cd"))));
        lay(b);
        build_display(b, b->root, EDIT_FORM);
        std::vector<ItemView> graphics;
        for (const ItemView &v : items_of(b))
            if (v.shape != SHAPE_TEXT) graphics.push_back(v);
        std::vector<ItemView> expected{c.bar, c.dot};
        EXPECT_EQ(graphics, expected) << c.adapter;
    }
}

TEST_F(DisplayListTest, ResultShowsADotOnlyBeforeUnits) {
    for (bool units : {false, true}) {
        ExprNode *result = op(RESULT_WORD, leaf("3"), units ? leaf("m") : empty());
        EquationControlBlock *b = eq(op(NK_EVALUATE, leaf("x"), result));
        lay(b);
        build_display(b, b->root, EDIT_FORM);
        int dots = 0;
        for (const ItemView &v : items_of(b))
            dots += v.shape == SHAPE_DOT;
        EXPECT_EQ(dots, units ? 1 : 0);
    }
}

// Placeholders and "1i" in edit form and in finished form; an error
// annotation keeps the edit form's look after the cursor left.
TEST_F(DisplayListTest, FinishedFormHidesPlaceholdersAndTheOneOfOneI) {
    struct Case {
        LayoutOptions form;
        bool error;
        const char *placeholder; // text shown for the placeholder, "" for none
        const char *imaginary;
    } cases[] = {
        {EDIT_FORM, false, "\xFE", "1i"},
        {FINISHED_FORM, false, "", "i"},
        {FINISHED_FORM, true, "\xFE", "1i"},
    };
    for (const Case &c : cases) {
        ExprNode *sum = op(NK_ADD, leaf("1i"), empty());
        ExprNode *top = c.error ? annotation(NK_ERROR, " e ", sum, sum) : sum;
        EquationControlBlock *b = eq(top);
        lay(b, c.form);
        build_display(b, b->root, c.form);
        std::string shown_placeholder, shown_imaginary;
        for (const ItemView &v : texts_of(b)) {
            if (v.text == "\xFE") shown_placeholder = v.text;
            if (v.text == "1i" || v.text == "i") shown_imaginary = v.text;
        }
        EXPECT_EQ(shown_placeholder, c.placeholder) << c.form.finished << c.error;
        EXPECT_EQ(shown_imaginary, c.imaginary) << c.form.finished << c.error;
    }
    // A placeholder that is the whole equation is never shown.
    EquationControlBlock *b = eq(empty());
    lay(b);
    build_display(b, b->root, EDIT_FORM);
    EXPECT_TRUE(items_of(b).empty());
}

TEST_F(DisplayListTest, PlotNodesAddTheirOwnItems) {
    ExprNode *plot = op(NK_PLOT, leaf("y"), leaf("x"));
    EquationControlBlock *b = eq(plot);
    lay(b);
    build_display(b, b->root, EDIT_FORM);
    size_t without = items_of(b).size(); // no plot code: only the operands' texts
    EXPECT_EQ(without, 2u);
    plot_hooks.draw = [](EquationControlBlock *body, ExprNode *) {
        display_state.colour = 2;
        add_graphic(body, 1, 2, 30, 40, SHAPE_LINE);
        display_state.colour = 15;
    };
    build_display(b, b->root, EDIT_FORM);
    std::vector<ItemView> lines = lines_of(b);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].colour, 2);
}

// The equation kind's draw operation on a real region: the finished form
// while the cursor is elsewhere, the edit form while it is inside, the
// region's size from the layout, and the editing state left as it was.
class DrawBodyTest : public DisplayListTest {
  protected:
    EquationControlBlock *body = nullptr;
    void SetUp() override {
        DisplayListTest::SetUp();
        open_first_window(nullptr);
        RegionKind row{};
        std::memcpy(row.name, "EQN", 4);
        row.free_body = [](void *b) { ecb_free(static_cast<EquationControlBlock *>(b)); };
        register_kind(KIND_EQN, row);
        body = equation(op(NK_ADD, leaf("a"), empty()));
        body->status = 0;
        Box box{5, 10, 5, 10};
        create_region(view_document(0), &box, KIND_EQN, body);
        set_viewport_for(current_box_of(view_document(0)));
        device_log.clear();
    }
    static void put_cursor(int row, int col) {
        view_state.views[0].cursor_row = int16_t(row);
        view_state.views[0].cursor_col = int16_t(col);
    }
    bool placeholder_drawn() const { return device_log.chars.find('\xFE') != std::string::npos; }
};

TEST_F(DrawBodyTest, FinishedFormUnlessTheCursorIsInside) {
    EquationControlBlock *other = eq(leaf("q"));
    edit_state.current_ecb = other;
    edit_state.insert_before = 1;
    put_cursor(0, 0);
    eqn_draw_body(body, 0, nullptr);
    EXPECT_FALSE(placeholder_drawn());
    EXPECT_NE(device_log.chars.find('a'), std::string::npos);
    const Box *box = current_box_of(view_document(0));
    EXPECT_EQ(box->top, 5);
    EXPECT_EQ(box->left, 10);
    EXPECT_EQ(box->bottom, 5);
    EXPECT_EQ(box->right, 10 + 4); // "a + " and the placeholder's column
    EXPECT_EQ(edit_state.current_ecb, other);
    EXPECT_EQ(edit_state.insert_before, 1);

    device_log.clear();
    put_cursor(5, 12);
    eqn_draw_body(body, 1, nullptr);
    EXPECT_TRUE(placeholder_drawn());

    // While printing the cursor does not count: the finished form again.
    device_log.clear();
    view_state.printing = 1;
    eqn_draw_body(body, 1, nullptr);
    view_state.printing = 0;
    std::string chars = device_log.chars;
    EXPECT_EQ(std::count(chars.begin(), chars.end(), ' '), 1); // the placeholder erased
    eqn_draw_body(nullptr, 0, nullptr);                        // nothing to draw
    EXPECT_EQ(edit_state.current_ecb, other);
}

// Past a few dozen items a list is also kept in a hash table by key: every
// rebuild must then erase and draw exactly what scanning the list does.
TEST_F(DisplayListTest, LongListsMatchByKeyAsByScanning) {
    std::vector<DeviceLog::Cell> cells[2];
    std::vector<DeviceLog::Dot> dots[2];
    size_t items[2];
    for (int indexed = 0; indexed < 2; indexed++) {
        display_state.index_lists = indexed;
        ExprNode *sum = leaf("a0"), *middle = nullptr;
        for (int k = 1; k < 80; k++) {
            ExprNode *l = leaf(("a" + std::to_string(k)).c_str());
            if (k == 40) middle = l;
            sum = op(k % 7 ? NK_ADD : NK_MULTIPLY, sum, l);
        }
        EquationControlBlock *b = eq(op(NK_DIVIDE, sum, leaf("d")));
        const char *steps[] = {nullptr, "zz", "a40", "a40"};
        device_log.clear();
        for (const char *text : steps) {
            if (text) rename(middle, text);
            show(b);
        }
        cells[indexed] = device_log.cells;
        dots[indexed] = device_log.dots;
        items[indexed] = items_of(b).size();
        EXPECT_GT(items[indexed], 150u);
    }
    display_state.index_lists = 1;
    EXPECT_EQ(cells[1], cells[0]);
    EXPECT_EQ(dots[1], dots[0]);
    EXPECT_EQ(items[1], items[0]);
}

// An equation taller than the 16-bit pixel coordinates of its items hold
// (2,200 fractions stacked: 4,401 rows of 8 pixels) keeps only the items that
// fit, none at a wrapped-round place, and says so on the message line.
TEST_F(DisplayListTest, ItemsPastTheSixteenBitPixelsAreLeftOut) {
    setenv("QUADREL_MEMORY", "100000000", 1);
    memory_reset();
    memory_init();
    unsetenv("QUADREL_MEMORY");
    ExprNode *tower = leaf("a");
    for (int k = 0; k < 2200; k++)
        tower = op(NK_DIVIDE, tower, leaf("b"));
    EquationControlBlock *b = eq(tower);
    view_of(-1)->screen_box.top = 1; // a message line above the window, as on the screen
    show(b);
    EXPECT_GT(display_state.left_out, 0);
    EXPECT_NE(qtest::screen_row(0).find(EQUATION_TOO_LARGE_TO_SHOW), std::string::npos);
    std::vector<ItemView> items = items_of(b);
    EXPECT_GT(items.size(), 2000u); // what fits is still shown
    const int rows = b->root->box[2] - b->root->box[0] + 1;
    EXPECT_GT(rows * 8, INT16_MAX);
    for (const ItemView &v : items) {
        EXPECT_GE(v.y0, 0);
        EXPECT_GE(v.y1, 0);
    }
    // A short equation leaves nothing out and says nothing.
    show_message(-1, "");
    show(eq(op(NK_DIVIDE, leaf("a"), leaf("b"))));
    EXPECT_EQ(display_state.left_out, 0);
    EXPECT_EQ(qtest::screen_row(0).find(EQUATION_TOO_LARGE_TO_SHOW), std::string::npos);
}
