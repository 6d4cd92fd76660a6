// The EQN kind's key handler. Each key is applied to the node under the
// worksheet cursor (found by a hit test on the laid-out boxes): name
// characters edit leaf text in place, operators and deletions go through the
// group rebuild, and every key ends with a new layout, an incremental redraw
// and the cursor put back on its node. An equation that an edit empties takes
// its region with it.
//
// Calculation is requested only when it matters (leaving a changed equation,
// '=', F9): in automatic mode the equations are then brought up to date as
// they are drawn, not at every keystroke.
#include "equation/edit.h"
#include "aids/key_source.h"
#include "equation/commands.h"
#include "equation/display_list.h"
#include "equation/layout.h"
#include "equation/storage.h"
#include "equation/tree.h"
#include "eval/calc_control.h"
#include "eval/evaluate.h"
#include "expr/node_kinds.h"
#include "graphics/graphics.h"
#include "ui/message_line.h"
#include "ui/window.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"
#include <cstring>
#include <vector>

EditorState editor_state;

EditState edit_state;

void edit_state_reset() {
    memset(&edit_state, 0, sizeof edit_state);
}

// A subtree the evaluator replaces: the cursor moves to the replacement, and
// a result display inside it is no longer under the cursor.
static void cursor_replacing(const ExprNode *old, ExprNode *replacement) {
    if (edit_state.cursor_node && descends_from(edit_state.cursor_node, old)) {
        edit_state.cursor_node = replacement;
        edit_state.cursor_offset[0] = edit_state.cursor_offset[1] = 0;
    }
    if (edit_state.result_under_cursor && descends_from(edit_state.result_under_cursor, old))
        edit_state.result_under_cursor = nullptr;
}

// An annotation removed: a cursor on it goes to what came below it.
static void cursor_removing_annotation(const ExprNode *annotation, ExprNode *next) {
    if (edit_state.cursor_node == annotation) edit_state.cursor_node = next;
}

void editor_reset() {
    editor_state = EditorState{};
    editor_state.leaf_column = -1;
    edit_state_reset();
    tree_watch = TreeWatch{cursor_replacing, cursor_removing_annotation};
}

namespace {

bool is_closed(const ExprNode *n) {
    return group_of(n->kind) == GROUP_CLOSED;
}
bool in_box(const ExprNode *n, int row, int col) {
    return row >= n->box[BOX_TOP] && row <= n->box[BOX_BOTTOM] && col >= n->box[BOX_LEFT] &&
           col <= n->box[BOX_RIGHT];
}
bool at_symbol(const ExprNode *n, int row, int col) {
    return row == n->anchor[ANCHOR_CURSOR_ROW] && col == n->anchor[ANCHOR_CURSOR_COL];
}

// Whether the node itself (not its operands) is under a cell of its box.
bool node_hit(const ExprNode *n, int row, int col) {
    const int16_t *b = n->box;
    switch (node_kind(n->kind).hit) {
    case HIT_NEVER: return false;
    case HIT_BOX: return true;
    case HIT_SYMBOL: return at_symbol(n, row, col);
    case HIT_BAR_ROW: return row == n->anchor[ANCHOR_CURSOR_ROW];
    case HIT_SIDES: return col == b[BOX_LEFT] || col == b[BOX_RIGHT];
    case HIT_LEFT_SIDE: return col == b[BOX_LEFT];
    case HIT_ROOF: return row == b[BOX_TOP] || col == b[BOX_LEFT];
    case HIT_SIGMA: return row <= b[BOX_TOP] + 2 && col <= b[BOX_LEFT] + 2;
    }
    return false;
}

bool byte_key(int key) {
    return key > 0 && key < 256;
}
bool name_key(int key) {
    return byte_key(key) && is_name_char(key);
}
ExprNode *operator_for(int key) {
    return byte_key(key) ? operator_node(key) : nullptr;
}

ExprNode *leaf_new(int c) {
    ExprNode *n = placeholder_new();
    if (!n) return nullptr;
    n->kind = NK_LEAF;
    n->text[0] = char(c);
    return n;
}

int last_column(const ExprNode *leaf) {
    int l = int(strlen(leaf->text));
    return l > 0 ? l - 1 : 0;
}

// How the cursor's offset inside its node is found after the edit.
enum { OFFSET_KEEP, OFFSET_ANCHOR, OFFSET_LEAF };
struct KeyEdit {
    EquationControlBlock *body;
    ExprNode *root;
    int key;
    int offset_mode;
};

void set_cursor(KeyEdit &e, ExprNode *node, int mode) {
    edit_state.cursor_node = node;
    e.offset_mode = mode;
    if (!node) editor_state.keep_cell = 1;
}

void set_leaf_cursor(KeyEdit &e, ExprNode *node, int col) {
    set_cursor(e, node, OFFSET_LEAF);
    editor_state.leaf_column = int16_t(col);
}

// After an insertion the cursor goes on to the new operator's right operand
// when that is still to be typed.
void advance_to_placeholder(KeyEdit &e, ExprNode *c) {
    if (c && has_right(c) && kind_of(c->right_kid->kind) == NK_EMPTY) c = c->right_kid;
    set_cursor(e, c, OFFSET_ANCHOR);
}

void insert_operator(KeyEdit &e, ExprNode *node) {
    ExprNode *n = operator_for(e.key);
    if (!n) return;
    if (edit_state.insert_before) {
        set_cursor(e, reparse(REPARSE_BEFORE, e.root, node, n), OFFSET_ANCHOR);
    } else {
        advance_to_placeholder(e, reparse(REPARSE_AFTER, e.root, node, n));
    }
}

// A closed group loses its parentheses: its content joins the group around it.
void dissolve(KeyEdit &e, ExprNode *p, ExprNode *watch) {
    // The rebuild's spares are bought for the group as it will be listed;
    // when memory is refused the parentheses stay.
    uint16_t kind = p->kind;
    ExprNode *left = p->left_kid;
    if (!(kind & HAS_LEFT)) p->left_kid = nullptr;
    p->kind = NK_APPLY;
    bool reserved = reparse_reserve(p, 1);
    p->kind = kind;
    p->left_kid = left;
    if (!reserved) return;
    if ((p->kind & HAS_LEFT) && !p->left_kid) {
        p->left_kid = placeholder_new();
        if (p->left_kid) p->left_kid->parent = p;
    }
    if (!(p->kind & HAS_LEFT)) p->left_kid = nullptr;
    p->kind = NK_APPLY;
    ExprNode *c = rebuild_group(REPARSE_REBUILD, e.root, p, nullptr, 0, watch);
    set_cursor(e, c, OFFSET_ANCHOR);
}

void edit_placeholder(KeyEdit &e, ExprNode *node) {
    if (e.key == KEY_DELETE) {
        ExprNode *p = node->parent;
        if (p && (p->kind & HAS_LEFT) && p->left_kid == node) return;
        if (!p) p = node;
        if (kind_of(p->kind) == NK_PLOT_PAIR) return;
        if (!is_closed(p)) {
            ExprNode *c = reparse(REPARSE_DELETE, e.root, p, nullptr);
            if (c && kind_of(c->kind) == NK_LEAF)
                set_leaf_cursor(e, c, last_column(c));
            else
                set_cursor(e, c, OFFSET_ANCHOR);
        } else {
            dissolve(e, p, nullptr);
            editor_state.keep_cell = 1;
        }
        return;
    }
    if (name_key(e.key)) {
        if (!node->text) return; // a placeholder is never without its buffer
        node_drop_value(node);
        node->kind = NK_LEAF;
        node->text[0] = char(e.key);
        set_leaf_cursor(e, node, 0);
        return;
    }
    insert_operator(e, node);
}

// An operator typed inside a name splits it: the operator lands after the
// character under the cursor, or before it in insert-before mode.
void split_leaf(KeyEdit &e, ExprNode *leaf, int p) {
    ExprNode *n = operator_for(e.key);
    if (!n) return;
    int len = int(strlen(leaf->text));
    int ib = edit_state.insert_before ? 1 : 0;
    if (p < 0) p = 0;
    if (p > len - 1) p = len - 1;
    if (p == 0 && ib) {
        ExprNode *c = rebuild_group(REPARSE_BEFORE, e.root, leaf, &n, 1, n);
        set_cursor(e, c, OFFSET_ANCHOR);
        return;
    }
    int cut = p + 1 - ib; // characters that go before the operator
    ExprNode *front = node_new(NK_LEAF);
    if (front) front->text = static_cast<char *>(buy(leaf->text_cap));
    if (front && front->text) front->text_cap = leaf->text_cap;
    if (!front || !front->text || !reparse_reserve(leaf, 2)) {
        // The name stays whole; the refusal is on the message line.
        node_free(front);
        tree_free(n);
        return;
    }
    memcpy(front->text, leaf->text, size_t(cut));
    front->text[cut] = 0;
    memmove(leaf->text, leaf->text + cut, size_t(len - cut + 1));
    node_drop_value(leaf);
    ExprNode *ins[2] = {front, n};
    ExprNode *c = rebuild_group(REPARSE_BEFORE, e.root, leaf, ins, 2, n);
    set_cursor(e, c, OFFSET_ANCHOR);
}

void edit_leaf_node(KeyEdit &e, ExprNode *leaf) {
    int len = int(strlen(leaf->text));
    int p = edit_state.cursor_offset[1];
    bool text_key = name_key(e.key) || e.key == KEY_DELETE;
    if (text_key) {
        set_leaf_cursor(e, leaf, edit_leaf(leaf, e.key, p));
        return;
    }
    if (p >= len - 1 && !edit_state.insert_before)
        insert_operator(e, leaf);
    else
        split_leaf(e, leaf, p);
}

// The tokens just before and after an operator in reading order (a closed
// group is one token), for the names a rebuild would join around it.
ExprNode *token_before(ExprNode *node) {
    ExprNode *t = has_left(node) ? node->left_kid : nullptr;
    while (t && has_right(t) && !is_closed(t))
        t = t->right_kid;
    return t;
}
ExprNode *token_after(ExprNode *node) {
    ExprNode *t = has_right(node) ? node->right_kid : nullptr;
    while (t && has_left(t) && !is_closed(t))
        t = t->left_kid;
    return t;
}
size_t leaf_length(const ExprNode *n) {
    return n && kind_of(n->kind) == NK_LEAF ? strlen(n->text) : 0;
}

// Whether the rebuild after this key would join names past the longest a
// leaf holds; then the key is refused, and nothing of either name is lost.
bool joins_too_long(const KeyEdit &e, ExprNode *node) {
    if (is_closed(node)) return false;
    ExprNode *before = token_before(node), *after = token_after(node);
    size_t joined = 0;
    ExprNode *name = nullptr;
    if (e.key == KEY_DELETE && leaf_length(before) && leaf_length(after)) {
        joined = leaf_length(before) + leaf_length(after);
        name = before;
    } else if (name_key(e.key)) {
        name = edit_state.insert_before ? before : after;
        joined = 1 + leaf_length(name);
    }
    if (joined <= size_t(LEAF_TEXT_MAX)) return false;
    refuse_long_leaf(name->text);
    return true;
}

void edit_operator(KeyEdit &e, ExprNode *node) {
    if (joins_too_long(e, node)) return;
    if (e.key == KEY_DELETE && !is_closed(node)) {
        int l = 0;
        if (has_left(node) && kind_of(node->left_kid->kind) == NK_LEAF)
            l = int(strlen(node->left_kid->text));
        ExprNode *c = reparse(REPARSE_DELETE, e.root, node, nullptr);
        if (c && kind_of(c->kind) == NK_LEAF) {
            int col = l ? (edit_state.insert_before ? l : l - 1) : last_column(c);
            set_leaf_cursor(e, c, col);
        } else {
            set_cursor(e, c, OFFSET_ANCHOR);
        }
        return;
    }
    if (e.key == KEY_DELETE) {
        ExprNode *last = has_right(node) ? node->right_kid : nullptr;
        while (last && has_right(last))
            last = last->right_kid;
        dissolve(e, node, last);
        return;
    }
    ExprNode *t = name_key(e.key) ? leaf_new(e.key) : operator_for(e.key);
    if (!t) return;
    if (edit_state.insert_before)
        set_cursor(e, reparse(REPARSE_BEFORE, e.root, node, t), OFFSET_ANCHOR);
    else
        advance_to_placeholder(e, reparse(REPARSE_AFTER, e.root, node, t));
}

// '\'': the selected subexpression is put in parentheses.
void wrap_in_parens(ExprNode *node) {
    ExprNode *g = node_new(PAREN_CLOSED_WORD);
    if (!g) return;
    ExprNode *p = node->parent;
    g->parent = p;
    if (p) {
        if ((p->kind & HAS_LEFT) && p->left_kid == node)
            p->left_kid = g;
        else
            p->right_kid = g;
    }
    g->right_kid = node;
    node->parent = g;
}

// Whether the key may put a node into the tree: everything but Delete and a
// character typed into a name (or into the placeholder that becomes one).
bool adds_nodes(int key, const ExprNode *node) {
    if (key == KEY_DELETE) return false;
    uint16_t k = kind_of(node->kind);
    return !(name_key(key) && (k == NK_LEAF || k == NK_EMPTY));
}

// A key adds at most two levels (an operator and its placeholder, or a
// group), so an equation this close to the deepest the program keeps takes
// no more: the tree walks stay within the stack, and the equation can be
// loaded again once saved.
bool refuse_deeper(const EquationControlBlock *body, int key, const ExprNode *node) {
    if (!adds_nodes(key, node) || !equation_deeper_than(body->root, EQUATION_DEPTH_MAX - 2))
        return false;
    speaker_click();
    show_message(-1, "equation nested too deeply");
    return true;
}

constexpr const char *KEY_NOT_USED = "key not used in equations";

// Keys with a use of their own that change no term, and the space, which
// people type between terms for looks: these never click.
bool quiet_key(int key) {
    return key == ' ' || key == KEY_TOUCH || key == KEY_BLOCKS || key == KEY_F9 || key == KEY_INS;
}

// Whether the key can change the terms of an equation: a name or number
// character, an operator or bracket, Delete, the quote.
bool edits_terms(int key) {
    return name_key(key) || key == KEY_DELETE || key == '\'' ||
           (byte_key(key) && key_to_kind(key) != NK_EMPTY);
}

// A key that would change nothing is refused where the user hears and sees
// it, and the equation (its messages too) stays exactly as it is shown.
void refuse_key(const char *why) {
    speaker_click();
    show_message(-1, why);
}

// Why a key found no term under the cursor: the cell is on a message below
// the expression, or on an empty cell among its terms.
const char *no_term_reason(const EquationControlBlock *body, int rel_row) {
    const ExprNode *e = expression_top(body);
    if (e && has_error_annotations(body) && rel_row > e->box[BOX_BOTTOM])
        return "cursor on message";
    return "no term at cursor";
}

void apply_edit(KeyEdit &e) {
    ExprNode *node = edit_state.cursor_node;
    if (e.key == '\'') {
        wrap_in_parens(node);
        return;
    }
    switch (kind_of(node->kind)) {
    case NK_EMPTY: edit_placeholder(e, node); break;
    case NK_LEAF: edit_leaf_node(e, node); break;
    default: edit_operator(e, node); break;
    }
}

// The region that holds the body (the document's current region for a body
// not attached yet): keys for one region may arrive while another is current.
Region *region_holding(const EquationControlBlock *body) {
    Region *r = region_of_body(body);
    if (r && r->owner == &view_document(-1)) return r;
    return current_region_of(view_document(-1));
}

// Rows and columns a key may add at most: an operator with its gaps and
// placeholder, a group's brackets, a sigma or a fraction bar take a few, so
// this leaves room to spare below the 16-bit end of a box.
constexpr int KEY_GROWTH_MAX = 64;

// An equation whose box, or whose region's box on the worksheet, comes within
// KEY_GROWTH_MAX of the 16-bit end takes no key but Delete: once saved it
// can be loaded again, and no position wraps round. A layout that overflowed
// (a large result) left the rows or columns at that end, so it takes none.
// The message is shown after the redraw (TOO_LARGE_KEY), which may have one
// of its own for an equation too large to show whole.
constexpr const char *TOO_LARGE_KEY = "equation too large";
bool refuse_larger(EquationControlBlock *body, int key) {
    if (key == KEY_DELETE) return false;
    int top = 0, left = 0;
    if (editor_state.region) {
        const RegionCursor at = find_region(view_document(-1), editor_state.region);
        top = at.box.top;
        left = at.box.left;
    }
    int room = MAX_POSITION - KEY_GROWTH_MAX;
    if (top + body->rows <= room && left + body->cols <= room) return false;
    speaker_click();
    return true;
}

void size_region(EquationControlBlock *body) {
    set_region_body(editor_state.region, body, body->rows, body->cols);
}

// Layout, display list, erase, size, draw: no other equation is drawn or
// recalculated meanwhile.
void redisplay(EquationControlBlock *body, LayoutOptions form) {
    redisplay_equation(body, editor_state.region, 1, form);
}

void cursor_cell(int rel_row, int rel_col, int offset_mode, int *row, int *col) {
    ExprNode *c = edit_state.cursor_node;
    if (editor_state.keep_cell || !c) {
        *row = rel_row;
        *col = rel_col;
        return;
    }
    if (offset_mode == OFFSET_ANCHOR) {
        edit_state.cursor_offset[0] = int16_t(c->anchor[ANCHOR_CURSOR_ROW] - c->box[BOX_TOP]);
        edit_state.cursor_offset[1] = int16_t(c->anchor[ANCHOR_CURSOR_COL] - c->box[BOX_LEFT]);
    } else if (offset_mode == OFFSET_LEAF) {
        edit_state.cursor_offset[0] = 0;
        edit_state.cursor_offset[1] = editor_state.leaf_column;
    }
    *row = c->box[BOX_TOP] + edit_state.cursor_offset[0];
    *col = c->box[BOX_LEFT] + edit_state.cursor_offset[1];
}

void set_shape() {
    gr_set_cursor_shape(edit_state.insert_before ? 2 : 1);
}

// Enter, leave, removal and Ins; true when the key was handled here.
bool protocol_key(EquationControlBlock *body, int key, int rel_row, int rel_col) {
    switch (key) {
    case KEY_ENTER:
        edit_state.edits_pending = 0;
        if (body) redisplay(body, EDIT_FORM);
        place_cursor_in_region(editor_state.region, rel_row, rel_col);
        set_shape();
        return true;
    case KEY_LEAVE:
        if (body && edit_state.edits_pending != 0) calculation_request(body, KEY_LEAVE);
        if (body) redisplay(body, FINISHED_FORM);
        edit_state.insert_before = 0;
        gr_set_cursor_shape(0);
        return true;
    case KEY_REMOVED:
        if (!body) return true;
        reset_changed_equation(body);
        calculation_request(body, KEY_REMOVED);
        erase_display(body);
        return true;
    case KEY_INS:
        if (!body) return false;
        edit_state.insert_before = !edit_state.insert_before;
        set_shape();
        return true;
    default: return false;
    }
}

// Removes the region of an emptied equation; F9 first recalculates the view.
void remove_equation(EquationControlBlock *body, int key, int row, int col) {
    if (key == KEY_F9) {
        int was_manual = swap_manual(0);
        redraw_view(-1, 1);
        swap_manual(was_manual);
        if (was_manual) set_calc_indicator(CALC_BLANK);
    }
    edit_state.edits_pending = 0;
    place_cursor_in_region(editor_state.region, row, col);
    ecb_free(body);
    edit_state.current_ecb = nullptr;
    edit_state.cursor_node = nullptr;
    set_region_body(editor_state.region, nullptr, 0, 0);
    editor_state.region = nullptr;
}

// A body made by this call for a key that then did nothing: the region must
// not be left without it, so an empty equation is removed and any other is
// attached to its region.
void settle_created(EquationControlBlock *body, int rel_row, int rel_col) {
    if (equation_empty(body))
        remove_equation(body, 0, rel_row, rel_col);
    else
        size_region(body);
}

// The dump shows the expression without its error annotations, but the
// equation keeps them: the screen and the next save still show the messages.
void dump_without_messages(EquationControlBlock *body, const ExprNode *cursor) {
    ExprNode *first = body->root ? body->root->right_kid : nullptr;
    ExprNode *e = expression_top(body);
    if (!is_annotation(first) || !e) {
        dump_equation(body, cursor);
        return;
    }
    ExprNode *above = e->parent;
    body->root->right_kid = e;
    e->parent = body->root;
    dump_equation(body, cursor);
    e->parent = above;
    body->root->right_kid = first;
}

} // namespace

// Depth first, the left operand before the right and both before the node,
// into the nodes whose box holds the cell only; on a stack of its own.
ExprNode *hit_test(ExprNode *node, int row, int col, int *drow, int *dcol) {
    struct Frame {
        ExprNode *n;
        int stage; // 0 new, 1 left operand searched, 2 right operand searched
    };
    std::vector<Frame> frames;
    if (node) frames.push_back({node, 0});
    ExprNode *found = nullptr;
    while (!found && !frames.empty()) {
        Frame &f = frames.back();
        ExprNode *n = f.n;
        if (f.stage == 0) {
            if (kind_of(n->kind) != NK_PLOT_PAIR && !in_box(n, row, col)) {
                frames.pop_back();
                continue;
            }
            f.stage = 1;
            if (has_left(n) && !is_annotation(n) && n->left_kid) {
                frames.push_back({n->left_kid, 0});
                continue;
            }
        }
        if (f.stage == 1) {
            f.stage = 2;
            if (has_right(n) && n->right_kid) {
                frames.push_back({n->right_kid, 0});
                continue;
            }
        }
        frames.pop_back();
        if (node_hit(n, row, col)) found = n;
    }
    if (!found) return nullptr;
    // The outermost result whose digits (its left operand) hold the node.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (it->stage == 1 && kind_of(it->n->kind) == NK_RESULT)
            edit_state.result_under_cursor = it->n;
    *drow = row - found->box[BOX_TOP];
    *dcol = col - found->box[BOX_LEFT];
    return found;
}

void refuse_long_leaf(const char *text) {
    speaker_click();
    bool number = (text[0] >= '0' && text[0] <= '9') || text[0] == '.';
    show_message(-1, number ? "number too long" : "name too long");
}

int edit_leaf(ExprNode *leaf, int key, int p) {
    int len = int(strlen(leaf->text));
    // A key the leaf has no room for is refused where the user sees and
    // hears it, never dropped without a sign.
    if (key != KEY_DELETE && len >= LEAF_TEXT_MAX) {
        refuse_long_leaf(leaf->text);
        return p;
    }
    node_drop_value(leaf);
    leaf->param1 = 0;
    if (key == KEY_DELETE) {
        if (p >= 0 && p < len) memmove(leaf->text + p, leaf->text + p + 1, size_t(len - p));
        if (leaf->text[0] == 0) {
            leaf->text[0] = ' ';
            leaf->text[1] = 0;
            leaf->kind = NK_EMPTY;
            return p;
        }
        return p - 1;
    }
    if (leaf->text_cap - len < 2) {
        uint16_t cap = uint16_t(leaf->text_cap + PLACEHOLDER_CAP);
        char *buf = static_cast<char *>(buy(cap));
        if (!buf) return p;
        memcpy(buf, leaf->text, size_t(len + 1));
        sell(leaf->text, leaf->text_cap);
        leaf->text = buf;
        leaf->text_cap = cap;
    }
    int at = edit_state.insert_before ? p : p + 1;
    if (at < 0) at = 0;
    if (at > len) at = len;
    memmove(leaf->text + at + 1, leaf->text + at, size_t(len - at + 1));
    leaf->text[at] = char(key);
    return p + 1;
}

bool equation_empty(const EquationControlBlock *body) {
    if (!body || !body->root) return true;
    if (kind_of(body->root->kind) != NK_ROOT) return true;
    ExprNode *r = body->root->right_kid;
    return !r || kind_of(r->kind) == NK_EMPTY;
}

void calculation_request(EquationControlBlock *body, int reason) {
    reset_changed_equation(body);
    ExprNode *top = expression_top(body);
    if (top && kind_of(top->kind) == NK_GLOBAL_DEFINE && reason != KEY_REMOVED)
        bring_up_to_date(body);
    for (Region *r = view_document(-1).first; r; r = r->next)
        if (r->kind == KIND_EQN && r->body && r->body != body) {
            auto *other = static_cast<EquationControlBlock *>(r->body);
            other->status |= ECB_DIRTY;
            other->fresh = 0;
        }
    if (reason != KEY_REMOVED) redraw_view(-1, 1);
    size_region(body);
    edit_state.edits_pending = 0;
}

// A key that ends without an edit still leaves a body it made settled in its
// region, and the window marked changed by the new equation.
static void settle_if_created(EquationControlBlock *body, bool created, int rel_row, int rel_col) {
    if (!created) return;
    settle_created(body, rel_row, rel_col);
    mark_modified();
}

void eqn_handle_key(void *bodyv, int key, int rel_row, int rel_col, char *arg) {
    auto *body = static_cast<EquationControlBlock *>(bodyv);
    edit_state.result_under_cursor = nullptr;
    edit_state.current_ecb = body;
    if (key == KEY_COMMAND) {
        eqn_command(arg ? arg : "");
        return;
    }
    editor_state.region = region_holding(body);
    if (protocol_key(body, key, rel_row, rel_col)) return;
    // The messages are taken out only by a key that edits (below): a key that
    // changes nothing leaves the equation as the screen shows it.
    if (key == KEY_BLOCKS) list_blocks();
    bool created = false;
    if (!body) {
        body = ecb_new();
        if (!body) return;
        edit_state.current_ecb = body;
        created = true;
    }
    editor_state.keep_cell = 0;
    editor_state.leaf_column = -1;
    int16_t dr = 0, dc = 0;
    {
        int r = 0, c = 0;
        edit_state.cursor_node = hit_test(body->root, rel_row, rel_col, &r, &c);
        dr = int16_t(r);
        dc = int16_t(c);
    }
    edit_state.cursor_offset[0] = dr;
    edit_state.cursor_offset[1] = dc;

    KeyEdit e{body, body->root, key, OFFSET_KEEP};
    if (key == KEY_DUMP) {
        dump_without_messages(body, edit_state.cursor_node);
        settle_if_created(body, created, rel_row, rel_col);
        return;
    }
    bool calculated = false, too_large = false;
    if (key == KEY_F9 && !equation_empty(body)) {
        if (edit_state.edits_pending == 0 && !is_manual()) {
            settle_if_created(body, created, rel_row, rel_col);
            return;
        }
        int was_manual = swap_manual(0);
        calculation_request(body, KEY_F9);
        swap_manual(was_manual);
        if (was_manual) set_calc_indicator(CALC_BLANK);
        calculated = true;
    }
    if (!calculated) {
        if (!edit_state.cursor_node) {
            if (!quiet_key(key)) refuse_key(no_term_reason(body, rel_row));
            settle_if_created(body, created, rel_row, rel_col);
            return;
        }
        ExprNode *top = expression_top(body);
        bool skip = false;
        if (key == '=') {
            if (top && (kind_of(top->kind) == NK_DEFINE || kind_of(top->kind) == NK_EVALUATE)) {
                skip = true;
            } else {
                ExprNode *t = body->root->right_kid;
                while (has_right(t) && group_of(t->kind) == 0)
                    t = t->right_kid;
                edit_state.cursor_node = t;
            }
        }
        if (skip) {
            refuse_key(kind_of(top->kind) == NK_DEFINE ? "already a definition"
                                                       : "already evaluated");
            settle_if_created(body, created, rel_row, rel_col);
            return;
        }
        ExprNode *cn = edit_state.cursor_node;
        if (key == 'f' && kind_of(cn->kind) == NK_PLOT) {
            if (plot_hooks.format_prompt) plot_hooks.format_prompt(body);
        } else if (edit_state.result_under_cursor && (key == 'f' || key == 'd')) {
            if (key == 'f')
                local_format(edit_state.result_under_cursor);
            else
                default_format(edit_state.result_under_cursor);
        } else if (!edits_terms(key) && !quiet_key(key)) {
            refuse_key(KEY_NOT_USED);
        } else if (refuse_deeper(body, key, cn)) {
            // The equation stays as it is.
        } else if (refuse_larger(body, key)) {
            too_large = true;
        } else {
            mark_modified();
            edit_state.edits_pending++;
            reset_changed_equation(body);
            remove_errors(body);
            apply_edit(e);
            remove_errors(body);
            if ((key == ')' || key == ']') && rebuild_dropped_closes() > 0)
                refuse_key("no ( to close");
            // In a manual window the equation typed in is now out of date.
            if (is_manual()) set_calc_indicator(CALC_PENDING);
        }
    }
    ExprNode *top = expression_top(body);
    if (key == '=' && top && kind_of(top->kind) == NK_EVALUATE) {
        // A body this key made is not in its region yet, and the redraw that
        // calculates finds equations through their regions.
        if (created) redisplay(body, EDIT_FORM);
        calculation_request(body, '=');
    }

    redisplay(body, EDIT_FORM);
    if (too_large) show_message(-1, TOO_LARGE_KEY);
    int row, col;
    cursor_cell(rel_row, rel_col, e.offset_mode, &row, &col);
    if (equation_empty(body)) {
        remove_equation(body, key, row, col);
        return;
    }
    place_cursor_in_region(editor_state.region, row, col);
    if (created) mark_modified();
}
