// Equation control blocks: creation, freeing and copying, and the editor's
// operator nodes by key and its name-character test. The nodes themselves
// are expr/'s and eval/nodes.cpp's; which key types which kind is a column of
// the node-kind table (expr/node_kinds.h).
//
// Blocks are charged their classic size (18).
#include "equation/tree.h"
#include "equation/display_list.h"
#include "equation/edit.h"
#include "eval/calc_control.h"
#include "eval/evaluate.h"
#include "eval/value.h"
#include "worksheet/memory.h"
#include <cassert>
#include <cstring>
#include <vector>

EquationControlBlock *ecb_new() {
    EquationControlBlock *e = buy_record<EquationControlBlock>(ECB_CHARGE);
    if (!e) return nullptr;
    e->status = ECB_CHANGED;
    e->root = node_new(ROOT_WORD);
    if (e->root) e->root->right_kid = placeholder_new();
    if (!e->root || !e->root->right_kid) { // memory refused: no equation
        node_free(e->root);
        sell_record(e, ECB_CHARGE);
        return nullptr;
    }
    e->root->right_kid->parent = e->root;
    reset_changed_equation(e);
    edit_state.edits_pending++;
    return e;
}

// The editor's pointers into an equation that goes away are forgotten with
// it: a region freed without being left first (a load or "clear" over the
// equation being edited) must not leave the cursor on a freed node.
static void forget_editor_pointers(const EquationControlBlock *ecb) {
    EditState &e = edit_state;
    bool current = e.current_ecb == ecb;
    if (current) e.current_ecb = nullptr;
    if (e.cursor_node && (current || tree_holds(ecb->root, e.cursor_node))) e.cursor_node = nullptr;
    if (e.result_under_cursor && (current || tree_holds(ecb->root, e.result_under_cursor)))
        e.result_under_cursor = nullptr;
}

void ecb_free(EquationControlBlock *ecb) {
    if (!ecb) return;
    forget_editor_pointers(ecb);
    // The value of a definition is not released with its leaf (other
    // equations may hold it); let go of it first, or an equation freed with
    // its document would leak it.
    if (ecb->def) eval_forget_definition(ecb);
    tree_free(ecb->root);
    ecb->root = nullptr;
    display_list_free(ecb);
    sell_record(ecb, ECB_CHARGE);
}

EquationControlBlock *ecb_copy(const EquationControlBlock *src) {
    if (!src) return nullptr;
    EquationControlBlock *e = buy_record<EquationControlBlock>(ECB_CHARGE);
    if (!e) return nullptr;
    e->rows = src->rows;
    e->cols = src->cols;
    e->status = ECB_CHANGED;
    e->root = tree_copy(src->root);
    if (!e->root) { // memory refused: no copy
        sell_record(e, ECB_CHARGE);
        return nullptr;
    }
    e->root->parent = nullptr;
    return e;
}

ExprNode *operator_node(int key) {
    uint16_t k = key_to_kind(key);
    return k == NK_EMPTY ? nullptr : node_new(k);
}

bool is_name_char(int c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    if (c == '.' || c == '_') return true;
    // The Greek and mathematical letters of the Alt keys; 228 is the
    // summation sign and is not a letter.
    return (c >= 224 && c <= 227) || (c >= 229 && c <= 238) || c == 252;
}
