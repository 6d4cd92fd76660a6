// Range variables, summation and arrays. An equation that uses range variables
// is evaluated once for every combination of their values: the dimension pass
// registers them in the active range list and the evaluator steps them like an
// odometer (the last registered varies fastest). A summation steps its own
// variable itself. Arrays are column vectors filled by element definitions
// A[i := ... and read through subscripts; they grow as elements are assigned.
#pragma once
#include <cstdint>

struct EquationControlBlock;
struct ExprNode;
struct Value;

constexpr int MAX_ACTIVE_RANGES = 10;

// The range variables of the equation being evaluated. An entry may be emptied
// (NULL) without changing the count.
struct RangeState {
    Value *active[MAX_ACTIVE_RANGES];
    int16_t count;
};
extern RangeState range_state;
void ranges_reset();        // empties the list (tests, start of an evaluation)
void clear_active_ranges(); // the same, at the start of every evaluate_equation

// 1 when v is in the list afterwards; 0 when the list was full.
int register_range(Value *v);
// Every entry equal to v becomes NULL.
void unregister_range(Value *v);
// Steps v by its step; 1 when it passed its last value and was reset to its first.
int advance_range(Value *v);
// Steps the registered variables; 1 when every combination has been visited.
int advance_all();
// Puts every registered variable back at its first value (after an interrupted
// or failed repetition the variables stay where they were until this runs).
void rewind_ranges();

// Dimension-pass rules (A, B: the operands' values, NULL after an error below).
// Each returns a new value carrying the dimensions, or NULL after attaching a
// message. The list rule leaves A and B in the operand nodes (the range rule
// reads them there), and the subscript rule returns A itself: the caller
// releases neither.
Value *range_dimension(EquationControlBlock *ecb, ExprNode *node, Value *a, Value *b);
Value *list_dimension(EquationControlBlock *ecb, ExprNode *node, Value *a, Value *b);
Value *sum_dimension(EquationControlBlock *ecb, ExprNode *node, Value *a, Value *b);
Value *subscript_dimension(EquationControlBlock *ecb, ExprNode *node, Value *a, Value *b);

// Value pass of an NK_RANGE: builds the range in the node's value from the
// stack (first [, second], last). 1 after a " range error ".
int build_range(EquationControlBlock *ecb, ExprNode *node);

// Value pass of an NK_SUM node: leaves the sum on top of the stack.
void summation(EquationControlBlock *ecb, ExprNode *node);
// Takes the variables of every summation in the subtree out of the active list
// (the value pass skipped that operand).
void unregister_sums(ExprNode *node);

// Value pass of an NK_SUBSCRIPT: the element replaces the array reference.
void element_read(EquationControlBlock *ecb, ExprNode *node);
// Value pass of an element definition A[i := v.
void element_assign(EquationControlBlock *ecb, ExprNode *node);
// Makes the real (which 0) or imaginary (which 1) array of A hold element
// (i, j). 1 when memory was refused (the array is then unchanged).
constexpr int ARRAY_REAL = 0, ARRAY_IMAG = 1;
int grow_array(Value *a, int i, int j, int which);
// A new one-element array for the first element definition of a name.
Value *new_array();
