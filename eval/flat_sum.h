// The flat form of a summand: once a sum has run its first term through the
// tree walk, the summand is translated into a short instruction list whose
// operands sit at the stack positions the tree walk would use, and later terms
// run that list instead of walking the tree. Two interpreters share it: one on
// plain doubles for summands whose operands are all real, and one that calls
// the same complex operations as the tree walk on the value stack; a summand
// of arithmetic, |.| and the cheap built-ins runs those operations on
// entries of its own, with the running sum beside them.
//
// A flat term either finishes exactly as the tree walk would (the same numbers
// in the same stack entry) or gives up without a trace; the caller then runs
// that term through the tree walk, which attaches whatever errors it finds to
// the nodes they belong to. So a flat interpreter never reports an error
// itself: anything unusual (a floating-point flag, a zero divisor, a negative
// base, an argument out of a real function's domain) hands the term back.
#pragma once
#include <cstdint>

struct EquationControlBlock;
struct ExprNode;
struct Value;

struct FlatState {
    int enabled;        // 1: sums may use the flat form (tests switch it off)
    long flat_terms;    // terms the flat form finished (tests check it was used)
    long real_terms;    // ... of which on the real-only interpreter
    long complex_terms; // ... of which on the complex interpreter's own entries
    long tree_terms;    // terms after the first that went through the tree walk
};
extern FlatState flat_state;
void flat_reset(); // enabled, counters 0

constexpr int FLAT_MAX_CODE = 256; // instructions; a larger summand stays on the tree

struct FlatInstr {
    uint8_t op;
    uint8_t pos;      // stack entry the result lands in
    uint16_t a;       // source entry, built-in number, or jump target
    uint16_t rf, imf; // constant: its flags
    double re, im;    // constant: its parts
    const Value *v;   // range variable read at each term
};

struct FlatSum {
    FlatInstr code[FLAT_MAX_CODE];      // the operations of eval_node, one by one
    FlatInstr rcode[FLAT_MAX_CODE + 1]; // the real-only code: constants folded in, an end mark
    FlatInstr ccode[FLAT_MAX_CODE + 1]; // the complex code: constants folded in, an end mark
    int count, rcount;
    Value *var;    // the summation variable
    int base;      // stack entry of the term
    int ready;     // 1 once compiled
    int attempts;  // compilations tried (a summand may need a few terms to settle)
    int real_only; // the real interpreter may run
    int real_failures;
    int general_failures;
    int complex_ok; // every operation is one the complex interpreter copies
    int complex_failures;
    int redo; // terms to run one at a time after a run found a flag raised
};

// Tries to translate the summand after a tree-walk term; sets f->ready.
void flat_sum_prepare(FlatSum *f, Value *var, ExprNode *summand);

// Runs whole terms on doubles (step, the poll test, the term, the add) until
// the range ends or a term needs more. The variable and the running sum (the
// entry below the term's) are left as after the last term it added; then:
constexpr int FLAT_RUN_NONE = 0; // nothing more: step the variable as usual
constexpr int FLAT_RUN_DONE = 1; // the range is finished (the variable is back at its first value)
constexpr int FLAT_RUN_POLL = 2; // stepped to a term whose poll is due: poll, then compute it
constexpr int FLAT_RUN_TERM = 3; // stepped to a term, poll test passed: compute it
int flat_sum_run(FlatSum *f);
// Runs one term: 1 when it finished (its value pushed), 0 when nothing was
// changed and the tree walk must compute it.
int flat_sum_term(FlatSum *f);
