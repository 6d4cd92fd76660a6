// Shared by the layout, display-list and symbol tests: a clean program with a
// graphics screen of a chosen cell size, a recording drawing device, and a few
// builders that put small trees together by hand, so each test shows exactly
// the shape it lays out or draws.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "app/view.h"
#include "equation/display_list.h"
#include "equation/edit.h"
#include "equation/layout.h"
#include "equation/tree.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "ui/viewport.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

// What reached the drawing device: every plotted pixel with its colour, and
// every character put with the screen cell it went to.
struct DeviceLog {
    struct Dot {
        int y, x, colour;
        bool operator==(const Dot &o) const { return y == o.y && x == o.x && colour == o.colour; }
    };
    struct Cell {
        int row, col;
        char ch;
        bool operator==(const Cell &o) const { return row == o.row && col == o.col && ch == o.ch; }
    };
    std::vector<Dot> dots;
    std::vector<Cell> cells;
    std::string chars; // the characters alone, in order
    int row = 0, col = 0;
    void clear() {
        dots.clear();
        cells.clear();
        chars.clear();
    }
};
inline DeviceLog device_log;
inline void log_plot(int y, int x, int colour) {
    device_log.dots.push_back({y, x, colour});
}
inline void log_move(int r, int c) {
    device_log.row = r;
    device_log.col = c;
}
inline void log_put(int ch) {
    device_log.cells.push_back({device_log.row, device_log.col++, static_cast<char>(ch)});
    device_log.chars += static_cast<char>(ch);
}

// Tree builders. Every record comes from buy with the sizes the tree code
// sells them with, so freeing the equation checks the bookkeeping too.
inline ExprNode *leaf(const char *text) {
    ExprNode *n = node_new(NK_LEAF);
    size_t len = std::strlen(text);
    n->text_cap = uint16_t(len + 1);
    n->text = static_cast<char *>(buy(n->text_cap));
    std::memcpy(n->text, text, len + 1);
    return n;
}
inline ExprNode *empty() {
    return placeholder_new();
}
inline ExprNode *op(uint16_t kind, ExprNode *l, ExprNode *r) {
    ExprNode *n = node_new(kind);
    if (l && (kind & HAS_LEFT)) {
        n->left_kid = l;
        l->parent = n;
    }
    if (r && (kind & HAS_RIGHT)) {
        n->right_kid = r;
        r->parent = n;
    }
    return n;
}
inline ExprNode *pre(uint16_t kind, ExprNode *r) {
    return op(kind, nullptr, r);
}
// An error annotation over the rest of the tree, pointing at the node in error.
inline ExprNode *annotation(uint16_t kind, const char *message, ExprNode *rest,
                            ExprNode *in_error) {
    ExprNode *e = pre(kind, rest);
    size_t len = std::strlen(message);
    e->text_cap = uint16_t(len + 1);
    e->text = static_cast<char *>(buy(e->text_cap));
    std::memcpy(e->text, message, len + 1);
    e->left_kid = in_error;
    return e;
}

inline EquationControlBlock *equation(ExprNode *expr) {
    auto *b = buy_record<EquationControlBlock>(ECB_CHARGE);
    b->root = pre(ROOT_WORD, expr);
    b->status = ECB_CHANGED;
    return b;
}

// Box and anchor as tuples, for readable expectations.
using Quad = std::tuple<int, int, int, int>;
inline Quad box_of(const ExprNode *n) {
    return {n->box[0], n->box[1], n->box[2], n->box[3]};
}
inline Quad anchor_of(const ExprNode *n) {
    return {n->anchor[0], n->anchor[1], n->anchor[2], n->anchor[3]};
}

class DrawTest : public ::testing::Test {
  protected:
    DrawDevice saved_device{};
    std::vector<EquationControlBlock *> made;

    void SetUp() override {
        platform_reset();
        memory_reset();
        memory_init();
        regions_reset();
        reset_kinds();
        views_reset();
        edit_state_reset();
        display_reset();
        plot_hooks.layout = nullptr;
        plot_hooks.draw = nullptr;
        use_adapter(ADAPTER_EGA);
        device_log.clear();
    }
    void TearDown() override {
        draw_device = saved_device;
        for (EquationControlBlock *b : made)
            ecb_free(b);
        made.clear();
        regions_reset();
        reset_kinds();
    }
    // EGA cells are 8 x 8 pixels, Hercules cells 9 wide by 14 high. The
    // recording device replaces the screen's; the viewport puts the region at
    // the top-left of the screen with nothing clipped.
    void use_adapter(int adapter) {
        graphics_reset(); // gr_init keeps the first adapter chosen otherwise
        gr_init(adapter);
        saved_device = draw_device;
        draw_device = DrawDevice{log_plot, log_move, log_put};
        Box clip{0, 0, 23, 79};
        set_viewport(0, 0, 0, 0, &clip);
    }
    EquationControlBlock *eq(ExprNode *expr) {
        EquationControlBlock *b = equation(expr);
        made.push_back(b);
        return b;
    }
    // Lays an equation out and makes its boxes region-relative.
    void lay(EquationControlBlock *b, LayoutOptions form = EDIT_FORM) {
        layout(b, b->root, form);
        make_absolute(b->root);
    }
    // The whole redisplay without resizing a region: layout, list, erase, draw.
    void show(EquationControlBlock *b, int erase = 1) {
        lay(b);
        build_display(b, b->root, EDIT_FORM);
        erase_stale(b, erase);
        draw_new(b);
    }
};

// The items of a list, in list order.
struct ItemView {
    int shape, y0, x0, y1, x1, colour;
    std::string text;
    bool operator==(const ItemView &o) const {
        return shape == o.shape && y0 == o.y0 && x0 == o.x0 && y1 == o.y1 && x1 == o.x1 &&
               colour == o.colour && text == o.text;
    }
};
inline std::vector<ItemView> items_of(const EquationControlBlock *b) {
    std::vector<ItemView> out;
    for (const DisplayItem *it = b->display_list; it; it = it->next)
        out.push_back(
            {it->shape, it->y0, it->x0, it->y1, it->x1, it->colour, it->text ? it->text : ""});
    return out;
}
inline std::vector<ItemView> lines_of(const EquationControlBlock *b) {
    std::vector<ItemView> out;
    for (const ItemView &v : items_of(b))
        if (v.shape == SHAPE_LINE) out.push_back(v);
    return out;
}
inline std::vector<ItemView> texts_of(const EquationControlBlock *b) {
    std::vector<ItemView> out;
    for (const ItemView &v : items_of(b))
        if (v.shape == SHAPE_TEXT) out.push_back(v);
    return out;
}
