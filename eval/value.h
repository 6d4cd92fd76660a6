// Values and the value stack. Every quantity the worksheet keeps lives in a
// Value record (a defined name, a shown result, a node's cached intermediate, an
// array, a range variable, a function). While an expression is computed its
// operands travel instead as plain StackEntry records on one fixed stack, on
// which the complex arithmetic works in place, so the hot path never allocates.
//
// Shared references. A definition's value (stat 1) is owned by its defining
// leaf, and every name leaf that uses the definition holds the same record
// (with the record's stamp in the leaf's param1, which marks it not owned). A
// leaf may keep that pointer after the definition has replaced or dropped the
// record, so the record counts its non-owning holders in `refs`: a leaf that
// takes a definition's record calls value_ref, a leaf that lets go of one
// (node_free, re-resolution, error removal) calls value_unref. Freeing a record
// that still has holders only marks it `released`; the last value_unref
// returns it to the memory manager. A holder tests value_is_live before it
// trusts the record's contents (a released record is stale: look the name up
// again).
//
// Capacity. The stack holds STACK_SIZE entries for operands; a few more exist
// behind them as scratch room for the functions that work above their operand,
// so scratch use never writes past the table. Pushing beyond STACK_SIZE, or
// opening a call frame beyond FRAME_DEPTHS, writes nothing: it counts an error
// and records the fault in `stack_fault`, which the evaluator turns into an
// annotation (STACK_FULL_MESSAGE / CALLS_TOO_DEEP_MESSAGE).
#pragma once
#include <cstdint>
#include <cstdio>

struct ExprNode;

struct Value {
    uint16_t id;              // change stamp; 0 = none
    ExprNode *body;           // user function: body root; built-in: BUILTIN_BODY; else NULL
    uint16_t function_number; // built-in 1-20; parameter reference: 1-based position
    uint16_t stat;            // 1 = owned by a definition; 0 = temporary
    uint16_t rows;            // 0 = not an array
    double *rp_array;         // rows x cols real parts, column by column, or NULL
    double *ip_array;         // rows x cols imaginary parts, or NULL
    double dims[4];           // exponents of mass, length, time, charge
    uint16_t rf;              // real part present
    uint16_t imf;             // imaginary part present
    double rp;                // real part; range variable: current value
    double ip;                // imaginary part; range variable: last value
    double range_step;        // 0.0 = not a range variable
    double range_first;       // range variable: first value
    uint16_t cols;            // array: number of columns (1 for a vector)
    // A vector grown by element definitions buys room ahead (doubling), so
    // filling it element by element copies it only log n times: the
    // elements each of its arrays holds, when more than rows (0: exactly
    // rows x cols). Both arrays of a value always hold the same number.
    uint16_t capacity;
    // Shared-reference bookkeeping (see the top of this file).
    // Non-owning holders (name leaves). 32 bits: every holder is a leaf the
    // budget charges for, so no worksheet the largest budget holds counts
    // past it.
    uint32_t refs;
    uint16_t released; // freed by its owner while holders remained
};
// The byte size charged for a Value record (the classic layout with 4-byte links).
constexpr uint32_t VALUE_CHARGE = 90;

// The body mark of a built-in function: non-null, never dereferenced.
inline ExprNode *const BUILTIN_BODY = reinterpret_cast<ExprNode *>(1);

// What kind of value a record is, by the precedence of its fields.
inline bool value_is_function(const Value *v) {
    return v->body != nullptr;
}
inline bool value_is_builtin(const Value *v) {
    return v->body != nullptr && v->function_number != 0;
}
inline bool value_is_param_ref(const Value *v) {
    return v->body == nullptr && v->function_number != 0;
}
inline bool value_is_array(const Value *v) {
    return !value_is_function(v) && !value_is_param_ref(v) && v->rows != 0;
}
inline bool value_is_range(const Value *v) {
    return !value_is_function(v) && !value_is_param_ref(v) && v->rows == 0 && v->range_step != 0.0;
}

struct StackEntry {
    uint16_t rf;
    double re;
    uint16_t imf;
    double im;
    Value *array; // the array value an array-name push refers to; other pushes leave it
};

constexpr int STACK_SIZE = 25;   // entries available to operands
constexpr int STACK_SCRATCH = 4; // scratch room behind the last operand entry
constexpr int FRAME_DEPTHS = 20; // frame_base slots; index 0 is never filled

// Faults recorded in stack_fault.
constexpr int FAULT_NONE = 0, FAULT_STACK_FULL = 1, FAULT_CALLS_TOO_DEEP = 2;
inline constexpr const char *STACK_FULL_MESSAGE = " expression too complex ";
inline constexpr const char *CALLS_TOO_DEEP_MESSAGE = " functions nested too deeply ";

// Mathematical error codes kept in math_error.
constexpr int MATH_NONE = 0, MATH_DOMAIN = 1, MATH_SINGULARITY = 2, MATH_OVERFLOW = 3,
              MATH_UNDERFLOW = 4, MATH_TOTAL_LOSS = 5, MATH_PARTIAL_LOSS = 6;

// The evaluation state: the stack, the call frames, the error state and the
// stamp counter. One evaluation at a time uses it.
struct ValueState {
    StackEntry value_stack[STACK_SIZE + STACK_SCRATCH];
    uint16_t stack_count;
    uint16_t call_depth;
    uint16_t frame_base[FRAME_DEPTHS];
    uint16_t math_error;
    uint16_t error_count;
    uint16_t stack_fault;     // FAULT_ code of the last refused push or call
    uint16_t dimension_probe; // 1 while units are being probed: range pushes are refused
    uint16_t stamp_counter;   // starts at 0 with the program; survives stack resets
};
extern ValueState value_state;

// Everything to 0, the stamp counter included (tests; program start).
void value_state_reset();
// Start of one expression's value pass: stack_count, call_depth, math_error,
// error_count and stack_fault to 0. The stamp counter is kept.
void value_stack_reset();

// Records.
Value *value_new();           // every field 0; NULL when memory is refused
void value_release(Value *v); // no-op for stat > 0; deferred while refs > 0
// A temporary scalar copy: every field, then rows, cols and stat 0 (the array
// pointers are copied but not owned, since rows x cols is 0).
void value_copy(Value *dst, const Value *src);
void value_ref(Value *v);   // one more non-owning holder
void value_unref(Value *v); // one fewer; frees a released record at 0
inline bool value_is_live(const Value *v) {
    return v != nullptr && !v->released;
}
// Frees a definition's record: stat to 0, then value_release.
void value_free_definition(Value *v);
uint16_t new_stamp();

// Stack primitives. Pushes return 0 when the stack is full (nothing written,
// error_count + 1, stack_fault = FAULT_STACK_FULL); check value_state.error_count.
int push_value(const Value *v); // 1 when the pushed number depends on a range variable
void push_array_ref(Value *v);
void pop_into_value(Value *v);
void copy_entry(int from, int to);
void set_entry(int k, double x, double y);
int is_zero_entry(int k);
// Pushes a plain real number (constants the evaluator needs, e.g. 1 or 0).
void push_real(double x);
// Room for n more entries on top of the stack; 0 and a counted fault when not.
int stack_room(int n);

// Call frames: push_frame opens depth call_depth + 1 whose first argument is
// entry `base`; 0 when FRAME_DEPTHS is reached (counted fault, nothing opened).
int push_frame(int base);
void pop_frame();

// The text of a math_error code (" domain error " ...), NULL for 0, and of
// the current fault (stack or frames, or math), NULL when there is none.
const char *math_error_message(int code);
const char *stack_fault_message(int fault);

// Prints the debug lines of a node's value ("----> <no value>" for NULL).
void value_dump(FILE *out, const Value *v);
