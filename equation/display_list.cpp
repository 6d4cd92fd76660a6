// The display list: building it from the laid-out tree, matching it against
// what is already on the screen, erasing what vanished and drawing what
// appeared. See display_list.h for the marking cycle.
#include "equation/display_list.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "equation/edit.h"
#include "equation/layout.h"
#include "expr/node_kinds.h"
#include "expr/tree.h"
#include "graphics/graphics.h"
#include "ui/message_line.h"
#include "ui/viewport.h"
#include "worksheet/memory.h"

DisplayState display_state = {15, 1, 0};

namespace {

constexpr int NORMAL_COLOUR = 15;

// Matching by key. A list never holds two items of the same shape, place and
// text (an item is made only when none matches), so a key names at most one
// item. A short list is scanned; once an equation's list grows past
// INDEX_FROM items its items are also kept in a hash table by key, so a
// rebuild costs a constant per item instead of a scan of the list.
constexpr size_t INDEX_FROM = 48;

struct ItemKey {
    int16_t shape, y0, x0, y1, x1;
    std::string_view text;
    bool operator==(const ItemKey &o) const {
        return shape == o.shape && y0 == o.y0 && x0 == o.x0 && y1 == o.y1 && x1 == o.x1 &&
               text == o.text;
    }
};
struct ItemKeyHash {
    size_t operator()(const ItemKey &k) const {
        uint64_t h = (uint64_t(uint16_t(k.shape)) << 48) ^ (uint64_t(uint16_t(k.y0)) << 32) ^
                     (uint64_t(uint16_t(k.x0)) << 16) ^ uint64_t(uint16_t(k.y1)) ^
                     (uint64_t(uint16_t(k.x1)) << 24);
        return std::hash<uint64_t>{}(h) ^ (std::hash<std::string_view>{}(k.text) * 31);
    }
};
struct BodyItems {
    size_t count = 0; // items in the list
    bool indexed = false;
    std::unordered_map<ItemKey, DisplayItem *, ItemKeyHash> by_key;
};
// Per equation; an equation with an empty list has no entry.
std::unordered_map<const EquationControlBlock *, BodyItems> item_tables;

ItemKey key_of(const DisplayItem *it) {
    return ItemKey{it->shape,
                   it->y0,
                   it->x0,
                   it->y1,
                   it->x1,
                   (it->shape & SHAPE_GRAPHIC_BIT) || !it->text ? std::string_view()
                                                                : std::string_view(it->text)};
}

// Text items without their text (memory refused) never match anything.
bool matchable(const DisplayItem *it) {
    return (it->shape & SHAPE_GRAPHIC_BIT) || it->text;
}

void index_add(EquationControlBlock *body, DisplayItem *item) {
    BodyItems &t = item_tables[body];
    t.count++;
    if (t.indexed) {
        if (matchable(item)) t.by_key.emplace(key_of(item), item);
        return;
    }
    if (t.count < INDEX_FROM || !display_state.index_lists) return;
    t.indexed = true;
    for (DisplayItem *it = body->display_list; it; it = it->next)
        if (matchable(it)) t.by_key.emplace(key_of(it), it);
}

void index_remove(EquationControlBlock *body, DisplayItem *item) {
    auto e = item_tables.find(body);
    if (e == item_tables.end()) return;
    BodyItems &t = e->second;
    if (t.indexed && matchable(item)) {
        auto it = t.by_key.find(key_of(item));
        if (it != t.by_key.end() && it->second == item) t.by_key.erase(it);
    }
    if (--t.count == 0) item_tables.erase(e);
}

// The item with this key, or NULL.
DisplayItem *find_item(EquationControlBlock *body, const ItemKey &key) {
    auto e = item_tables.find(body);
    if (e != item_tables.end() && e->second.indexed) {
        auto it = e->second.by_key.find(key);
        return it == e->second.by_key.end() ? nullptr : it->second;
    }
    for (DisplayItem *it = body->display_list; it; it = it->next)
        if (matchable(it) && key_of(it) == key) return it;
    return nullptr;
}
} // namespace

// The item tables go with the lists, which their equations free; the reset,
// which comes after every equation is gone, clears whatever is left.
void display_reset() {
    display_state.colour = 15;
    display_state.index_lists = 1;
    display_state.left_out = 0;
    item_tables.clear();
}

namespace {

constexpr char SMALL_SQUARE[] = "\xFE";

void item_free(DisplayItem *item) {
    if (item->text) sell(item->text, item->text_cap);
    sell(item, DISPLAY_ITEM_CHARGE);
}

// Marks a match as wanted again. An item still marked new (added twice in one
// rebuild) stays new so it is still drawn.
void refind(DisplayItem *item) {
    if (item->mark == MARK_STALE) item->mark = MARK_KEPT;
    item->colour = int16_t(display_state.colour);
}

DisplayItem *item_new(EquationControlBlock *body, int shape) {
    DisplayItem *item = buy_record<DisplayItem>(DISPLAY_ITEM_CHARGE);
    if (!item) return nullptr;
    item->shape = int16_t(shape);
    item->mark = MARK_NEW;
    item->colour = int16_t(display_state.colour);
    item->next = body->display_list;
    body->display_list = item;
    return item;
}

void erase_item(const DisplayItem *item) {
    if (item->shape & SHAPE_GRAPHIC_BIT) {
        if (item->shape == SHAPE_DOT)
            vp_plot(item->y0, item->x0, 0);
        else
            vp_line(item->y0, item->x0, item->y1, item->x1, 0);
        return;
    }
    vp_move_to(item->y0, item->x0);
    for (const char *c = item->text; c && *c; c++)
        vp_put_char(' ');
}

void draw_item(const DisplayItem *item) {
    gr_set_colour(item->colour);
    if (item->shape & SHAPE_GRAPHIC_BIT) {
        if (item->shape == SHAPE_DOT)
            vp_plot(item->y0, item->x0, 1);
        else
            vp_line(item->y0, item->x0, item->y1, item->x1, 1);
        return;
    }
    vp_move_to(item->y0, item->x0);
    vp_put_string(item->text ? item->text : "");
}

// Items of one node. In the finished form placeholders vanish and "1i" reads
// as the imaginary unit alone.
bool presentation_form(const EquationControlBlock *body, LayoutOptions form) {
    return form.finished && !has_error_annotations(body);
}

void add_symbol(EquationControlBlock *body, const ExprNode *n, const char *symbol) {
    add_text(body, n->anchor[ANCHOR_CURSOR_ROW], n->anchor[ANCHOR_CURSOR_COL], symbol);
}

void add_leaf(EquationControlBlock *body, const ExprNode *n, LayoutOptions form) {
    const char *text = n->text ? n->text : "";
    if (presentation_form(body, form) && (!std::strcmp(text, "1i") || !std::strcmp(text, "1j")))
        text++;
    add_text(body, n->box[BOX_TOP], n->box[BOX_LEFT], text);
}

void add_placeholder(EquationControlBlock *body, const ExprNode *n, LayoutOptions form) {
    if (presentation_form(body, form)) return;
    if (n->parent) {
        uint16_t pk = kind_of(n->parent->kind);
        if (pk == NK_ROOT || pk == NK_ERROR) return;
    }
    add_text(body, n->box[BOX_TOP], n->box[BOX_LEFT], SMALL_SQUARE);
}

// The multiplication dot, centred in the operator's cell.
void add_centre_dot(EquationControlBlock *body, const ExprNode *n) {
    int w = cell_to_x(1), h = cell_to_y(1);
    add_graphic(body, cell_to_y(n->anchor[ANCHOR_CURSOR_ROW]) + h / 2 - 1,
                cell_to_x(n->anchor[ANCHOR_CURSOR_COL]) + w / 2 - 1, 0, 0, SHAPE_DOT);
}

// The fraction bar through the middle of the bar row, one pixel short of
// each end so that neighbouring fractions do not touch.
void add_fraction_bar(EquationControlBlock *body, const ExprNode *n) {
    int y = cell_to_y(n->anchor[ANCHOR_CURSOR_ROW]) + cell_to_y(1) / 2 - 1;
    add_graphic(body, y, cell_to_x(n->anchor[ANCHOR_CURSOR_COL]) + 1, y,
                cell_to_x(n->box[BOX_RIGHT] + 1) - 1, SHAPE_LINE);
}

void add_node_items(EquationControlBlock *body, const ExprNode *n, LayoutOptions form) {
    const NodeKind &kind = node_kind(n->kind);
    switch (kind.draw) {
    case DRAW_NOTHING: break;
    case DRAW_LEAF: add_leaf(body, n, form); break;
    case DRAW_PLACEHOLDER: add_placeholder(body, n, form); break;
    case DRAW_SYMBOL: add_symbol(body, n, kind.symbol); break;
    case DRAW_DOT: add_centre_dot(body, n); break;
    case DRAW_RESULT_DOT:
        if (n->right_kid && kind_of(n->right_kid->kind) != NK_EMPTY) add_centre_dot(body, n);
        break;
    case DRAW_FRACTION_BAR: add_fraction_bar(body, n); break;
    case DRAW_RADICAL: add_radical(body, n); break;
    case DRAW_BRACKETS: add_brackets(body, n, false); break;
    case DRAW_BARS: add_brackets(body, n, true); break;
    case DRAW_SIGMA: add_sigma(body, n); break;
    case DRAW_ERROR: add_error_display(body, n); break;
    case DRAW_PLOT:
        if (plot_hooks.draw) plot_hooks.draw(body, const_cast<ExprNode *>(n));
        break;
    }
}

} // namespace

// Whether coordinates fit the 16-bit fields of an item; one that does not is
// left out (and counted) rather than drawn at a wrapped-round place.
static bool fits_item(int a, int b, int c, int d) {
    auto fits = [](int v) { return v >= INT16_MIN && v <= INT16_MAX; };
    if (fits(a) && fits(b) && fits(c) && fits(d)) return true;
    display_state.left_out++;
    return false;
}

void add_text(EquationControlBlock *body, int row, int col, const char *text) {
    assert(body && text);
    if (!fits_item(row, col, 0, 0)) return;
    if (DisplayItem *it =
            find_item(body, ItemKey{SHAPE_TEXT, int16_t(row), int16_t(col), 0, 0, text})) {
        refind(it);
        return;
    }
    DisplayItem *item = item_new(body, SHAPE_TEXT);
    if (!item) return;
    size_t len = std::strlen(text);
    item->y0 = int16_t(row);
    item->x0 = int16_t(col);
    item->text_cap = uint16_t(len + 1);
    item->text = static_cast<char *>(buy(item->text_cap));
    if (item->text) std::memcpy(item->text, text, len + 1);
    index_add(body, item);
}

void add_graphic(EquationControlBlock *body, int y0, int x0, int y1, int x1, int shape) {
    assert(body && (shape & SHAPE_GRAPHIC_BIT));
    if (!fits_item(y0, x0, y1, x1)) return;
    ItemKey key{int16_t(shape), int16_t(y0), int16_t(x0), int16_t(y1), int16_t(x1), {}};
    if (DisplayItem *it = find_item(body, key)) {
        refind(it);
        return;
    }
    DisplayItem *item = item_new(body, shape);
    if (!item) return;
    item->y0 = int16_t(y0);
    item->x0 = int16_t(x0);
    item->y1 = int16_t(y1);
    item->x1 = int16_t(x1);
    index_add(body, item);
}

void build_display(EquationControlBlock *body, ExprNode *node, LayoutOptions form) {
    if (!node) return;
    const bool whole = node == body->root;
    if (whole) {
        forget_message_holder();
        display_state.left_out = 0;
    }
    tree_walk(
        node, [body, form](ExprNode *n) { add_node_items(body, n, form); }, [](ExprNode *) {});
    if (whole && display_state.left_out > 0) show_message(-1, EQUATION_TOO_LARGE_TO_SHOW);
}

namespace {

// The pixels an item can touch, region-relative and inclusive; a text item
// covers whole cells, since a character is drawn with its background.
struct PixelBox {
    int top, left, bottom, right;
    bool empty() const { return bottom < top || right < left; }
    bool meets(const PixelBox &o) const {
        return top <= o.bottom && o.top <= bottom && left <= o.right && o.left <= right;
    }
    void take_in(const PixelBox &o) {
        top = std::min(top, o.top);
        left = std::min(left, o.left);
        bottom = std::max(bottom, o.bottom);
        right = std::max(right, o.right);
    }
};

PixelBox pixels_of(const DisplayItem *it) {
    if (it->shape & SHAPE_GRAPHIC_BIT) {
        if (it->shape == SHAPE_DOT) return {it->y0, it->x0, it->y0, it->x0};
        return {std::min(it->y0, it->y1), std::min(it->x0, it->x1), std::max(it->y0, it->y1),
                std::max(it->x0, it->x1)};
    }
    int len = it->text ? int(std::strlen(it->text)) : 0;
    return {cell_to_y(it->y0), cell_to_x(it->x0), cell_to_y(it->y0 + 1) - 1,
            cell_to_x(it->x0 + len) - 1};
}

// Erasing an item clears pixels it may share with an item that stays (a
// bracket's corner where a fraction bar ended), and drawing a new item over
// one that stays covers it, where a full redraw draws the items in list
// order. So every kept item touching a cell that is erased or drawn is drawn
// again, and in turn whatever touches it, until nothing more is reached; the
// list order then decides each shared pixel just as in a full redraw. The
// cells touched are kept in a bitmap over the items' extent, so a rebuild
// costs the cells of its items rather than items times changes.
constexpr long MOST_CELLS_TRACKED = 1L << 22;

int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

struct TouchedCells {
    int h = 1, w = 1, row0 = 0, col0 = 0, rows = 0, cols = 0;
    std::vector<uint8_t> bits;
    // Cell range of a pixel box, clamped to the extent.
    void cells(const PixelBox &b, int &r0, int &c0, int &r1, int &c1) const {
        r0 = std::max(floor_div(b.top, h) - row0, 0);
        c0 = std::max(floor_div(b.left, w) - col0, 0);
        r1 = std::min(floor_div(b.bottom, h) - row0, rows - 1);
        c1 = std::min(floor_div(b.right, w) - col0, cols - 1);
    }
    void mark(const PixelBox &b) {
        int r0, c0, r1, c1;
        cells(b, r0, c0, r1, c1);
        for (int r = r0; r <= r1; r++)
            std::memset(&bits[size_t(r) * cols + c0], 1, c1 >= c0 ? size_t(c1 - c0 + 1) : 0);
    }
    bool touches(const PixelBox &b) const {
        int r0, c0, r1, c1;
        cells(b, r0, c0, r1, c1);
        for (int r = r0; r <= r1; r++)
            for (int c = c0; c <= c1; c++)
                if (bits[size_t(r) * cols + c]) return true;
        return false;
    }
};

// A few changes (a key at the end of a name) are compared box by box.
constexpr size_t FEW_CHANGES = 32;

// Marks every kept item that touches a changed area (touches) to be drawn
// again, adding its box to that area (mark), until no more are found.
template <class Touches, class Mark>
void spread_redraw(EquationControlBlock *body, Touches touches, Mark mark) {
    for (bool more = true; more;) {
        more = false;
        for (DisplayItem *it = body->display_list; it; it = it->next) {
            if (it->mark != MARK_KEPT) continue;
            PixelBox b = pixels_of(it);
            if (b.empty() || !touches(b)) continue;
            it->mark = MARK_NEW;
            mark(b);
            more = true;
        }
    }
}

void redraw_overlapped_few(EquationControlBlock *body, std::vector<PixelBox> &changed) {
    PixelBox all = changed[0];
    for (const PixelBox &b : changed)
        all.take_in(b);
    spread_redraw(
        body,
        [&](const PixelBox &b) {
            if (!b.meets(all)) return false;
            for (const PixelBox &c : changed)
                if (b.meets(c)) return true;
            return false;
        },
        [&](const PixelBox &b) {
            changed.push_back(b);
            all.take_in(b);
        });
}

void redraw_overlapped(EquationControlBlock *body, std::vector<PixelBox> &changed) {
    if (changed.empty()) return;
    if (changed.size() <= FEW_CHANGES) {
        redraw_overlapped_few(body, changed);
        return;
    }
    PixelBox extent = changed[0];
    for (DisplayItem *it = body->display_list; it; it = it->next) {
        PixelBox b = pixels_of(it);
        if (!b.empty()) extent.take_in(b);
    }
    static TouchedCells t;
    t.h = std::max(cell_to_y(1), 1);
    t.w = std::max(cell_to_x(1), 1);
    t.row0 = floor_div(extent.top, t.h);
    t.col0 = floor_div(extent.left, t.w);
    t.rows = floor_div(extent.bottom, t.h) - t.row0 + 1;
    t.cols = floor_div(extent.right, t.w) - t.col0 + 1;
    if (long(t.rows) * t.cols > MOST_CELLS_TRACKED) {
        // Too large to track: everything kept is drawn again.
        for (DisplayItem *it = body->display_list; it; it = it->next)
            if (it->mark == MARK_KEPT) it->mark = MARK_NEW;
        return;
    }
    t.bits.assign(size_t(t.rows) * t.cols, 0);
    for (const PixelBox &b : changed)
        t.mark(b);
    spread_redraw(
        body, [](const PixelBox &b) { return t.touches(b); }, [](const PixelBox &b) { t.mark(b); });
}

} // namespace

void erase_stale(EquationControlBlock *body, int erase) {
    // Boxes of the items erased and drawn by this redisplay (erase 1 only).
    static std::vector<PixelBox> changed;
    changed.clear();
    DisplayItem **link = &body->display_list;
    while (DisplayItem *item = *link) {
        if (erase == 1 && item->mark != MARK_KEPT) {
            PixelBox b = pixels_of(item);
            if (!b.empty()) changed.push_back(b);
        }
        if (item->mark == MARK_STALE) {
            if (erase == 1) erase_item(item);
            *link = item->next;
            index_remove(body, item);
            item_free(item);
            continue;
        }
        if (item->mark == MARK_KEPT && erase == 0) item->mark = MARK_NEW;
        link = &item->next;
    }
    if (erase == 1) redraw_overlapped(body, changed);
}

void draw_new(EquationControlBlock *body) {
    for (DisplayItem *item = body->display_list; item; item = item->next)
        if (item->mark == MARK_NEW) draw_item(item);
    gr_set_colour(NORMAL_COLOUR);
    for (DisplayItem *item = body->display_list; item; item = item->next)
        item->mark = MARK_STALE;
}

void erase_display(EquationControlBlock *body) {
    if (!body) return;
    for (DisplayItem *item = body->display_list; item; item = item->next)
        item->mark = MARK_STALE;
    erase_stale(body, 1);
}

void display_list_free(EquationControlBlock *body) {
    if (!body) return;
    DisplayItem *item = body->display_list;
    while (item) {
        DisplayItem *next = item->next;
        item_free(item);
        item = next;
    }
    body->display_list = nullptr;
    item_tables.erase(body);
}
