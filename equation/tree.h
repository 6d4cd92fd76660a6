// The equation's own uses of the expression tree: control blocks (an
// equation region's body) and the editor's operator nodes by key. The tree
// itself is expr/tree.h, its node kinds expr/node_kinds.h; buying and freeing
// nodes is eval/nodes.h.
#pragma once
#include "eval/nodes.h"
#include "expr/node_kinds.h"
#include "expr/tree.h"

// Control blocks (the EQN kind's free_body and copy_body wrap the last two).
EquationControlBlock *ecb_new();
void ecb_free(EquationControlBlock *ecb);
EquationControlBlock *ecb_copy(const EquationControlBlock *ecb);

// Keys (key_to_kind is the node-kind table's).
ExprNode *operator_node(int key);
bool is_name_char(int c);

// Registers the EQN row of the region-kind table (called at start-up).
void eqn_register_kind();
