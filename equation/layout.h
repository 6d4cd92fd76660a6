// Equation layout: gives every node of an equation's tree a box of character
// cells and four reference points (baseline row, centre column, cursor row and
// column), so the display list can draw it and the editor can hit-test it.
//
// Layout runs bottom-up, each node in its own frame with its top-left at
// (0, 0); a parent places an operand by shifting only that operand's box and
// anchor. make_absolute then runs top-down and adds each parent's top-left to
// its operands, which leaves every box relative to the region's top-left.
// Placing an operand therefore costs O(1), not O(size of its subtree).
#pragma once
#include <cstdint>

#include "eval/plot_hooks.h"

struct ExprNode;
struct EquationControlBlock;

// The form an equation is laid out and listed in. In its edit form every
// parenthesis and placeholder shows. In its finished form the parentheses of
// positions that need none, the placeholders and the "1" of "1i" are hidden,
// except in an equation carrying errors, which keeps its edit form.
struct LayoutOptions {
    bool finished;
};
inline constexpr LayoutOptions EDIT_FORM{false}, FINISHED_FORM{true};

// Lays out the subtree at node (the root for a whole equation, which also sets
// body->rows and body->cols) in the given form. Results of an evaluated
// equation get a fresh value display first.
void layout(EquationControlBlock *body, ExprNode *node, LayoutOptions form);
// Lays out one node whose operands are already laid out (the rule of its kind
// alone); body may be NULL outside an equation's own pass.
void layout_node(EquationControlBlock *body, ExprNode *node, LayoutOptions form);
// The top-down pass: boxes and anchors become relative to the region.
void make_absolute(ExprNode *node);
// Whether every position of the last layout of a whole equation (and of the
// make_absolute after it) fitted the 16-bit boxes. A position beyond is held
// at the end of the range, never wrapped, and the equation is too large to
// keep: it is not loaded, and keys that would make it so are refused.
bool layout_fits();
// Lays out the whole equation in its edit form (every parenthesis shown, the
// largest it is drawn) and says whether it fits.
bool equation_fits(EquationControlBlock *body);

// Adds (rows, cols) to a node's box and anchor; its subtree is not touched.
void shift_node(ExprNode *node, int rows, int cols);
// Whether the equation carries error annotations (directly below its root).
bool has_error_annotations(const EquationControlBlock *body);

// The plot operator lays itself out and lists its own display items through
// plot_hooks (eval/plot_hooks.h).
