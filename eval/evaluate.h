// Evaluation of one equation: the check of what it defines, the dimension pass
// that resolves names and computes the dimensions of every node, the value pass
// on the value stack, user-function calls, the result holder behind "=", the
// error annotations hung under the root, and dependency tracking by stamps.
//
// Everything here works on the expression tree itself: results, caches and
// errors are nodes and values of the equation's own tree, so an unchanged
// equation costs only its dimension pass and keeps the numbers it had.
#pragma once
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "eval/messages.h"

struct ExprNode;
struct EquationControlBlock;
struct Value;
struct Region;

// One set for the program: only one equation is evaluated at a time.
struct EvalState {
    Region *region;            // the region of the equation evaluated (evaluate_equation's)
    int16_t global_only;       // 1 while a global definition is evaluated
    int16_t needs_recompute;   // non-zero when the previous numbers may not be kept
    ExprNode *defining_params; // parameter list of the function being defined, else NULL
    int16_t param_counter;     // running count of param_position
    int16_t stop_iteration;    // set by "until" to end the repetition over ranges
    int16_t dim_probe;         // set while an exponent is computed in the dimension pass
    Value *saved_top_value;    // the top node's value, set aside during a value pass
    EquationControlBlock *ecb; // the equation being evaluated
    int16_t sums_open;         // summations under way, one inside the other
    // Set once a stack or frame refusal of the current value pass has its message.
    int16_t fault_reported;
    // Operand caches made so far; a value pass over a tree that made none
    // leaves the tree as clean as it found it.
    unsigned long caches_made;
    // While an equation is evaluated, the nodes that an error was already
    // traced from up to its root: the next error's walk stops at the first of
    // them, so that a long sum of undefined names is not walked to the top
    // once a name. Evaluation only adds annotations above the expression, so a
    // node found below the root stays below it until the evaluation ends.
    struct {
        const EquationControlBlock *ecb;
        std::unordered_set<const ExprNode *> nodes;
        std::vector<const ExprNode *> path; // the walk of the error being traced
    } traced;
};
extern EvalState eval_state;

// Summations nested deeper than this are refused with " expression too
// complex " (each level of nesting takes a little call stack: a sum runs
// its terms from a walk of its own).
constexpr int SUM_NESTING_MAX = 500;

void eval_reset(); // back to the state of a fresh program (tests)

// Evaluates one equation, the body of region at, from which its names are
// looked up; the caller removes its old annotations first.
void evaluate_equation(EquationControlBlock *ecb, Region *at);

// Post-order walk that resolves names and computes dimensions; the result is
// stored by the caller in the node's value. NULL: an error was found.
Value *dimension_pass(EquationControlBlock *ecb, ExprNode *node);
// Computes one expression numerically into its node's value; 1 = error.
int value_pass(EquationControlBlock *ecb, ExprNode *node);
// Evaluates a subtree onto the value stack; 1 = its number depends on a range
// variable (or on "rnd") and must not be cached.
int eval_node(EquationControlBlock *ecb, ExprNode *node);
Value *eval_leaf(EquationControlBlock *ecb, ExprNode *leaf);

// The value a name stands for as seen from region start: earlier definitions
// (only global ones with global_only), then later global ones, then built-in
// functions and constants. Built-ins and constants come back as new temporary
// values.
Value *lookup_name(Region *start, const char *text, int global_only);
// The region whose definition a name stands for as seen from start, by the
// name index (use_index 1) or by walking the document; NULL: none.
Region *find_definition(Region *start, const char *text, int global_only, int use_index);
// Resolves every name defined in the windows' documents, and a few that are
// not, from every region both ways; the number of disagreements (0: the
// index is sound). Quadratic in the worksheet: for tests and fuzz targets.
int name_index_verify();
// The name the equation of r defines (its defining leaf's text), or NULL.
const char *region_defined_name(const Region *r);
// Tells the name index that ecb (the equation evaluated, at eval_state.region)
// has just defined its name.
void note_definition(EquationControlBlock *ecb);

// Hangs an error annotation with the message under the root, referring to node.
void attach_error(EquationControlBlock *ecb, ExprNode *node, const char *message);
void remove_errors(EquationControlBlock *ecb);
int has_errors(EquationControlBlock *ecb);
// Releases every non-leaf value of the subtree.
void clear_caches(ExprNode *node);

int is_proper_name(ExprNode *node);
ExprNode *check_param_list(ExprNode *node);
int param_position(const char *text, ExprNode *list);

// Drops what an equation defines without looking any name up: its own record
// is freed (or left to its last holder), a shared one only let go of. For
// freeing an equation whose document is being taken apart.
void eval_forget_definition(EquationControlBlock *ecb);
