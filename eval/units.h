// Dimensions: every value carries exponents of mass, length, time and charge.
// The dimension pass applies one rule per operator before any number is
// computed, so a sum of a mass and a length is refused without arithmetic.
// Numbers are never converted between units: a quantity's number is always
// its measure in the base units.
#pragma once

struct ExprNode;
struct EquationControlBlock;
struct Value;

int dims_equal(const Value *a, const Value *b);
int is_dimensionless(const Value *a);
// For a list, the mismatches of its elements (right first); otherwise 0 when
// the node's value has the reference's dimensions, else 1 with
// " incompatible units " on that node.
int check_list_dims(EquationControlBlock *ecb, const Value *reference, ExprNode *node);

// The rule for node's kind given its operands' values A (left) and B (right):
// a new value with zero numbers carrying the result's dimensions, or NULL after
// attaching a message (or silently when an operand is already NULL).
Value *unit_rule(EquationControlBlock *ecb, ExprNode *node, Value *a, Value *b);
// The power rule on its own: base a, exponent b; sqrt is p = 0.5 without probe.
Value *power_rule(EquationControlBlock *ecb, ExprNode *node, Value *a, Value *b, int is_sqrt);
