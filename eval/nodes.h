// Buying, freeing and copying expression nodes; freeing a node lets go of the
// value it holds.
#pragma once
#include "expr/tree.h"

// Nodes and trees.
ExprNode *node_new(uint16_t kind);
ExprNode *placeholder_new();
void node_free(ExprNode *node);
// Lets go of the node's value: an owned one is released, a definition's
// (param1 set) is only unreferenced. value becomes NULL; param1 is kept.
void node_drop_value(ExprNode *node);
void tree_free(ExprNode *node);
ExprNode *tree_copy(const ExprNode *node);
