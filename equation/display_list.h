// The display list of an equation: every text, dot and line it needs, in
// region-relative coordinates (cells for text, pixels for graphics). After a
// layout the list is rebuilt by marking the items found again and adding the
// new ones; only vanished items are erased and only new ones drawn, so typing
// in an equation redraws just what changed and never flickers.
//
// All drawing goes through the clipped viewport calls (vp_*), which also
// serve the printer.
#pragma once
#include "equation/layout.h"
#include "worksheet/region.h"
#include <cstdint>

struct ExprNode;
struct EquationControlBlock;

enum { SHAPE_TEXT = 1, SHAPE_DOT = 10, SHAPE_LINE = 18 };
// Graphic shapes have bit 1 set, text has bit 0.
constexpr int SHAPE_GRAPHIC_BIT = 2;
enum { MARK_STALE = 0, MARK_KEPT = 1, MARK_NEW = 2 };

struct DisplayItem {
    DisplayItem *next;
    int16_t shape;
    int16_t y0, x0; // text: cell row and column; graphics: pixel y and x
    int16_t y1, x1; // line: end pixel (0 otherwise)
    int16_t mark;   // MARK_NEW, MARK_KEPT or MARK_STALE
    char *text;     // text items: a copy of the text
    uint16_t text_cap;
    int16_t colour;
};
constexpr uint32_t DISPLAY_ITEM_CHARGE = 24;

// Program-wide drawing state of the equation display.
struct DisplayState {
    int colour; // stored into each item made or found again; 15 normally
    // 1: long lists are also kept in a hash table by key (benchmarks compare
    // with plain scanning by setting 0 before a list is built).
    int index_lists;
    // Items of the last whole build left out because a coordinate passed
    // the 16 bits of an item (pixels relative to the region: an equation
    // of more than about 32,767 / cell height rows); the build then shows
    // EQUATION_TOO_LARGE_TO_SHOW.
    int left_out;
};
inline constexpr const char *EQUATION_TOO_LARGE_TO_SHOW = "equation too large to show whole";
extern DisplayState display_state;
void display_reset();

// Finds a matching item and marks it wanted again, or puts a new one at the
// head of the list; either way it takes the current colour.
void add_text(EquationControlBlock *body, int row, int col, const char *text);
void add_graphic(EquationControlBlock *body, int y0, int x0, int y1, int x1, int shape);
// Adds the items of node and its subtree (node first, then left, then right),
// in the form it was laid out in.
void build_display(EquationControlBlock *body, ExprNode *node, LayoutOptions form);
// Drops items that were not wanted again (erasing them from the screen when
// erase is 1); with erase 0 every kept item is marked to be drawn again.
void erase_stale(EquationControlBlock *body, int erase);
// Draws the new items, then clears every mark for the next rebuild.
void draw_new(EquationControlBlock *body);
// Erases every item from the screen and frees the list (a region being cut).
void erase_display(EquationControlBlock *body);
// Frees every item without drawing (the control block is being freed).
void display_list_free(EquationControlBlock *body);

// The drawn symbols, added as graphic items from the node's final box.
void add_radical(EquationControlBlock *body, const ExprNode *node);
// Brackets, or with bars absolute-value bars.
void add_brackets(EquationControlBlock *body, const ExprNode *node, bool bars);
void add_sigma(EquationControlBlock *body, const ExprNode *node);
void add_error_display(EquationControlBlock *body, const ExprNode *annotation);
// Called as a display list is begun: the holders of messages found while
// building an earlier one are not used again.
void forget_message_holder();

// The EQN kind's draw operation: mode 0 draws everything, 1 only what changed.
// The clip is not needed: the viewport clips every item.
void eqn_draw_body(void *body, int mode, const Box *clip);
// Lays out in the given form, rebuilds the list, erases stale items (erase 1
// or 0), sets the region's size and draws the new items: the redisplay after
// any change.
void redisplay_equation(EquationControlBlock *body, Region *region, int erase, LayoutOptions form);
