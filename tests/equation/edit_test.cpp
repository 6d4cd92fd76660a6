// Typing equations key by key: the trees the precedence rebuild makes, the
// cursor it leaves, splitting and merging names, deletion in its cases, the
// protocol keys and the removal of an emptied equation.
#include "aids/key_source.h"
#include "editor_fixture.h"
#include "tests/support/speaker_clicks.h"

using namespace eqtest;

namespace {

constexpr int BS = KEY_DELETE;

class TypingTest : public EditorTest {};

TEST_F(TypingTest, TypedSequencesBuildTheirTrees) {
    struct Case {
        const char *keys, *tree;
    };
    const Case cases[] = {
        {"a+b*c", "(+ a (* b c))"},
        {"a*b+c", "(+ (* a b) c)"},
        {"a-b-c", "(- (- a b) c)"},
        {"a^b^c", "(^ (^ a b) c)"},
        {"2*-3", "(* 2 (neg 3))"},
        {"-x", "(neg x)"},
        {"sin(x)", "(apply sin (() x))"},
        {"(a+b)*c", "(* (() (+ a b)) c)"},
        {"2*i$x", "(* 2 ($ i x))"},
        {"x:3", "(:= x 3)"},
        {"a/b+c", "(+ (/ a b) c)"},
        {"x[i^2", "(^ ([ x i) 2)"},
        {"n!", "(! n)"},
        {"|x", "(|| x)"},
        {"\\x", "(sqrt x)"},
        {"a+b)", "(+ a b)"},        // a ")" with no "(" before it is refused
        {"(a+b", "(open (+ a b))"}, // "(" at the end opens a group at once
        {"f(x,y)", "(apply f (() (, x y)))"},
        {"a+", "(+ a _)"},
        {"+", "(+ _ _)"},
        {"x~2", "(~ x 2)"},
        {"1;10", "(.. 1 10)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        SetUp();
        type(c.keys);
        EXPECT_EQ(tree(), c.tree);
        TearDown();
    }
}

TEST_F(TypingTest, CursorFollowsTheTypedToken) {
    type("ab+");
    // On the placeholder after "+": "ab + _" puts it at column 5.
    EXPECT_EQ(cur_row(), 0);
    EXPECT_EQ(cur_col(), 5);
    type("c");
    EXPECT_EQ(cur_col(), 5);
    type("d");
    EXPECT_EQ(tree(), "(+ ab cd)");
    EXPECT_EQ(cur_col(), 6);
}

TEST_F(TypingTest, OperatorInsideANameSplitsIt) {
    struct Case {
        int column; // cursor column in "abc"
        bool insert_before;
        const char *tree;
    };
    const Case cases[] = {
        {1, false, "(+ ab c)"},
        {1, true, "(+ a bc)"},
        {0, true, "(+ _ abc)"},
        {0, false, "(+ a bc)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column * 10 + c.insert_before);
        SetUp();
        type("abc");
        if (c.insert_before) key(KEY_INS);
        goto_rel(0, c.column);
        key('+');
        EXPECT_EQ(tree(), c.tree);
        TearDown();
    }
}

TEST_F(TypingTest, MinusInsideANameIsASubtraction) {
    type("abc");
    goto_rel(0, 1);
    key('-');
    EXPECT_EQ(tree(), "(- ab c)");
}

TEST_F(TypingTest, NameTypedBeforeANegationMakesASubtraction) {
    type("-b");
    key(KEY_INS);
    goto_rel(0, 0); // on the minus sign
    key('a');
    EXPECT_EQ(tree(), "(- a b)");
}

TEST_F(TypingTest, DeletingAnOperatorMergesTheNames) {
    type("ab+cd");
    goto_rel(0, 3); // "ab + cd": the '+'
    key(BS);
    EXPECT_EQ(tree(), "abcd");
    EXPECT_EQ(cur_col(), 1); // on the 'b'
}

TEST_F(TypingTest, KeyPastTheLongestNameClicksAndChangesNothing) {
    const std::string name(LEAF_TEXT_MAX, 'a');
    type(name.c_str());
    qtest::SpeakerClicks speaker;
    key('b');
    EXPECT_EQ(speaker.writes(), 9);
    EXPECT_TRUE(tree() == name);
    EXPECT_EQ(screen_row(0).substr(20, 14), "name too long ");
    // A deletion makes room again, and the key is taken without a click.
    speaker.reset();
    key(BS);
    key('b');
    EXPECT_EQ(speaker.writes(), 0);
    EXPECT_TRUE(tree() == name.substr(1) + "b");
}

// A key that changes nothing is heard once and named on the message line,
// and the tree stays as it was; a space changes nothing without a sound.
TEST_F(TypingTest, KeysThatChangeNothingClickAndSaySo) {
    struct Case {
        const char *keys;
        int row, col; // the cursor cell for the last key
        int key;
        const char *tree, *message;
    };
    const Case cases[] = {
        {"a+b", 0, 1, 'q', "(+ a b)", "no term at cursor"}, // the blank between 'a' and '+'
        {"a+b", 0, 1, '#', "(+ a b)", "no term at cursor"},
        {"a+b", 0, 4, '#', "(+ a b)", "key not used in equations"},
        {"x:3", 0, 5, '%', "(:= x 3)", "key not used in equations"},
        {"x:3", 0, 5, CMD_TAB, "(:= x 3)", "key not used in equations"},
        {"x:3", 0, 5, '=', "(:= x 3)", "already a definition"},
        {"x:3", 0, 5, ')', "(:= x 3)", "no ( to close"},
        {"x:3", 0, 5, ' ', "(:= x 3)", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " " + std::to_string(c.key));
        SetUp();
        type(c.keys);
        goto_rel(c.row, c.col);
        {
            qtest::SpeakerClicks speaker;
            key(c.key);
            EXPECT_EQ(speaker.writes(), *c.message ? 9 : 0);
        }
        EXPECT_EQ(tree(), c.tree);
        std::string shown = screen_row(0).substr(20, 30);
        EXPECT_EQ(shown.substr(0, shown.find_last_not_of(' ') + 1), c.message);
        TearDown();
    }
}

TEST_F(TypingTest, DeletingAnOperatorInInsertBeforeModeStandsOnTheRightName) {
    type("ab+cd");
    key(KEY_INS);
    goto_rel(0, 3);
    key(BS);
    EXPECT_EQ(tree(), "abcd");
    EXPECT_EQ(cur_col(), 2); // on the 'c'
}

TEST_F(TypingTest, BackspaceCases) {
    struct Case {
        const char *keys;
        int row, col; // cursor cell before the Backspace
        const char *tree;
        int regions;
    };
    const Case cases[] = {
        {"x+", 0, 4, "x", 1},                  // the empty right operand takes its '+'
        {"x*()", 0, 3, "(* x _)", 1},          // the placeholder inside () drops the group
        {"a+b", 0, 4, "(+ a _)", 1},           // the only character of an operand
        {"x", 0, 0, "NO REGION", 0},           // the only character of the equation
        {"+", 0, 0, "(+ _ _)", 1},             // a left placeholder: nothing
        {"2*(a+b)", 0, 2, "(+ (* 2 a) b)", 1}, // on "(": the group dissolves
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        SetUp();
        type(c.keys);
        goto_rel(c.row, c.col);
        key(BS);
        EXPECT_EQ(tree(), c.tree);
        EXPECT_EQ(region_count(), c.regions);
        TearDown();
    }
}

TEST_F(TypingTest, CursorCellIsKeptWhenNoTokenIsLeftBeforeIt) {
    struct Case {
        const char *keys;
        int col; // the cell of the Backspace, and of the cursor after it
        const char *tree;
    };
    const Case cases[] = {
        {"-x", 0, "x"},         // the first token of the group goes
        {"x*()", 3, "(* x _)"}, // a group dissolved from its placeholder
        {"2*(-a)", 3, "(* 2 (() a))"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        SetUp();
        type(c.keys);
        goto_rel(0, c.col);
        key(BS);
        EXPECT_EQ(tree(), c.tree);
        EXPECT_EQ(cur_row(), 0);
        EXPECT_EQ(cur_col(), c.col);
        TearDown();
    }
}

TEST_F(TypingTest, BackspaceOnALonePlaceholderRemovesTheRegion) {
    key('+');
    goto_rel(0, 0);
    key(BS); // left placeholder: nothing
    EXPECT_EQ(region_count(), 1);
    goto_rel(0, 4);
    key(BS); // right placeholder: the '+' goes, the left placeholder stays
    EXPECT_EQ(tree(), "NO REGION");
    EXPECT_EQ(region_count(), 0);
}

TEST_F(TypingTest, BackspaceWalksBackThroughAName) {
    type("abc");
    EXPECT_EQ(cur_col(), 2);
    key(BS);
    EXPECT_EQ(tree(), "ab");
    EXPECT_EQ(cur_col(), 1);
    key(BS);
    key(BS);
    EXPECT_EQ(region_count(), 0);
}

TEST_F(TypingTest, CloseParenthesisAfterAMiddleOpenParenthesis) {
    type("a+b");
    key(KEY_INS);
    goto_rel(0, 0);
    key('('); // before the 'a': binds only the a
    EXPECT_EQ(tree(), "(+ ((< a) b)");
    key(KEY_INS);
    goto_rel(0, 6); // the 'b' of "(a + b"
    key(')');
    EXPECT_EQ(tree(), "(() (+ a b))");
}

TEST_F(TypingTest, ApostropheWrapsTheSelectedSubexpression) {
    type("a+b*c");
    goto_rel(0, 2); // the '+'
    key('\'');
    EXPECT_EQ(tree(), "(() (+ a (* b c)))");
}

// A key for an equation whose region is not the window's current one sizes
// that region, not the current one, and puts the cursor inside it.
TEST_F(TypingTest, AKeyForAnotherRegionActsOnThatRegion) {
    type("a");
    Document &D = view_document(0);
    // Where the next key for the first equation goes.
    const int rel_row = cursor_row() - D.first_box.top, rel_col = cursor_col() - D.first_box.left;
    const int a_cols = D.first_box.right - D.first_box.left + 1;
    goto_rel(5, 0);
    type("b");
    Region *a = D.first, *b = D.last;
    ASSERT_NE(a, b);
    ASSERT_EQ(D.current, b);
    const Box b_before = D.last_box;
    const RegionCursor a_at = first_region(D);
    set_viewport_for(&a_at.box);
    char text[1] = {0};
    eqn_handle_key(a->body, 'c', rel_row, rel_col, text);
    EXPECT_EQ(shape(static_cast<EquationControlBlock *>(a->body)->root->right_kid), "ac");
    EXPECT_EQ(D.current, a);
    EXPECT_EQ(D.first_box.right - D.first_box.left + 1, a_cols + 1);
    EXPECT_EQ(memcmp(&D.last_box, &b_before, sizeof b_before), 0);
    EXPECT_TRUE(cell_in_box(cursor_row(), cursor_col(), &D.first_box));
}

TEST_F(TypingTest, InsTogglesInsertBeforeAndLeavingResetsIt) {
    type("x");
    key(KEY_INS);
    EXPECT_EQ(edit_state.insert_before, 1);
    EXPECT_EQ(graphics_state.cursor_shape, 2);
    key(KEY_INS);
    EXPECT_EQ(edit_state.insert_before, 0);
    key(KEY_INS);
    leave();
    EXPECT_EQ(edit_state.insert_before, 0);
    EXPECT_EQ(graphics_state.cursor_shape, 0);
}

TEST_F(TypingTest, InsInFreeSpaceLeavesNoRegion) {
    key(KEY_INS);
    EXPECT_EQ(region_count(), 0);
    EXPECT_EQ(memory_in_use(), start_memory);
}

TEST_F(TypingTest, KeySeventeenCountsAsAnEdit) {
    type("x");
    edit_state.edits_pending = 0;
    view_of(0)->saved = 1;
    goto_rel(0, 0);
    key(KEY_TOUCH);
    EXPECT_EQ(tree(), "x");
    EXPECT_EQ(view_of(0)->saved, 0);
    EXPECT_EQ(edit_state.edits_pending, 1);
    EXPECT_EQ(eq()->status, ECB_CHANGED);
}

TEST_F(TypingTest, KeySeventeenInFreeSpaceMakesNoRegion) {
    key(KEY_TOUCH);
    EXPECT_EQ(region_count(), 0);
    EXPECT_EQ(memory_in_use(), start_memory);
}

TEST_F(TypingTest, EqualsAppliesToTheWholeExpression) {
    type("1+2");
    goto_rel(0, 0); // on the '1'
    key('=');
    ExprNode *top = expression_top(eq());
    ASSERT_EQ(kind_of(top->kind), NK_EVALUATE);
    EXPECT_EQ(shape(top->left_kid), "(+ 1 2)");
    key('=');
    EXPECT_EQ(kind_of(expression_top(eq())->kind), NK_EVALUATE);
}

TEST_F(TypingTest, EqualsShowsTheResultOnTheScreen) {
    type("1+2=");
    EXPECT_EQ(sheet_text(origin_row, origin_col), "1 + 2 = 3 \xFE"); // units still to type
    goto_cell(15, 0);
    leave();
    EXPECT_EQ(sheet_text(origin_row, origin_col), "1 + 2 = 3");
}

TEST_F(TypingTest, EditsRequestCalculationOnLeaving) {
    type("x:3");
    EXPECT_GT(edit_state.edits_pending, 0);
    leave();
    EXPECT_EQ(edit_state.edits_pending, 0);
}

TEST_F(TypingTest, LeavingAnEditedEquationMarksTheOthersDirty) {
    set_manual(1); // nothing is recalculated, so the bit stays to be seen
    type("x:3");
    goto_rel(3, 0);
    key('5'); // a second equation below
    EquationControlBlock *first = eq();
    EquationControlBlock *second = static_cast<EquationControlBlock *>(view_document(0).last->body);
    ASSERT_NE(first, second);
    second->status = 1; // as if evaluated
    goto_rel(0, 0);
    key(KEY_TOUCH); // an edit in the first equation
    leave();
    EXPECT_NE(second->status & ECB_DIRTY, 0);
}

TEST_F(TypingTest, RemovalKeyErasesTheEquationFromTheScreen) {
    type("abc");
    ASSERT_EQ(sheet_text(origin_row, origin_col), "abc");
    eqn_handle_key(eq(), KEY_REMOVED, 0, 0, nullptr);
    EXPECT_EQ(eq()->display_list, nullptr);
    EXPECT_EQ(sheet_text(origin_row, origin_col), "");
    EXPECT_EQ(eq()->status, ECB_CHANGED);
}

TEST_F(TypingTest, F9InAutomaticModeWithoutEditsDoesNothing) {
    type("x:3");
    leave();
    eqn_handle_key(eq(), KEY_ENTER, 0, 0, nullptr);
    uint16_t status = eq()->status;
    goto_rel(0, 0);
    key(KEY_F9);
    EXPECT_EQ(eq()->status, status);
    EXPECT_EQ(tree(), "(:= x 3)");
}

TEST_F(TypingTest, F9InManualModeCalculatesAndBlanksTheIndicator) {
    set_manual(1);
    type("1+1=");
    goto_rel(0, 0);
    key(KEY_F9);
    EXPECT_EQ(is_manual(), 1);
    EXPECT_EQ(view_state.calc_state[0], CALC_BLANK);
}

TEST_F(TypingTest, EmptiedEquationReturnsAllItsMemory) {
    type("ab+c*(d-e)");
    int guard = 0;
    while (region_count() > 0 && guard++ < 60) {
        // Backspace from the cursor the editor left.
        key(BS);
    }
    EXPECT_EQ(region_count(), 0);
    EXPECT_EQ(memory_in_use(), start_memory);
}

TEST_F(TypingTest, RedrawTouchesOnlyWhatChanged) {
    type("abc+d");
    // The "abc" and "+" items are found again, only the changed name is new.
    DisplayItem *before_abc = nullptr;
    for (DisplayItem *d = eq()->display_list; d; d = d->next)
        if (d->text && !strcmp(d->text, "abc")) before_abc = d;
    ASSERT_NE(before_abc, nullptr);
    type("e");
    bool abc_kept = false;
    for (DisplayItem *d = eq()->display_list; d; d = d->next)
        if (d == before_abc && !strcmp(d->text, "abc")) abc_kept = true;
    EXPECT_TRUE(abc_kept);
    EXPECT_EQ(sheet_text(origin_row, origin_col), "abc + de");
}

// A load or "clear" frees the regions without telling the one under the
// cursor that it was left: the editor must not keep pointing into it.
TEST_F(TypingTest, FreeingTheEditedEquationForgetsTheCursor) {
    type("a+b");
    ASSERT_NE(edit_state.cursor_node, nullptr);
    ASSERT_NE(edit_state.current_ecb, nullptr);
    clear_document(view_document(0));
    EXPECT_EQ(edit_state.cursor_node, nullptr);
    EXPECT_EQ(edit_state.current_ecb, nullptr);
}

} // namespace
