// Arrays: column vectors created by the first element definition of a name,
// grown as elements are assigned, and read through subscripts. The array a
// subscript works on is taken from the subscripted name's own value, never
// from the stack entry's array field, which other pushes leave untouched and
// may still point at an array of an earlier expression.
#include <cassert>
#include <cstring>

#include "eval/evaluate.h"
#include "eval/messages.h"
#include "eval/ranges.h"
#include "eval/units.h"
#include "eval/value.h"
#include "expr/tree.h"
#include "worksheet/memory.h"

// The largest row count a 16-bit rows field holds.
constexpr double MAX_ROWS = 65535.0;

Value *subscript_dimension(EquationControlBlock *ecb, ExprNode *node, Value *a, Value *b) {
    if (b != nullptr && !is_dimensionless(b)) {
        attach_error(ecb, node->right_kid, MSG_MUST_BE_DIMENSIONLESS);
        return nullptr;
    }
    if (node->left_kid == nullptr || kind_of(node->left_kid->kind) != NK_LEAF) {
        attach_error(ecb, node->left_kid ? node->left_kid : node, MSG_NOT_A_NAME);
        return nullptr;
    }
    if (a == nullptr || b == nullptr) return nullptr;
    return a;
}

Value *new_array() {
    Value *a = value_new();
    if (a == nullptr) return nullptr;
    a->rp_array = static_cast<double *>(buy(sizeof(double)));
    if (a->rp_array == nullptr) {
        value_release(a);
        return nullptr;
    }
    a->rows = 1;
    a->cols = 1;
    a->stat = 1;
    a->id = new_stamp();
    return a;
}

static double **array_field(Value *a, int which) {
    return which == ARRAY_IMAG ? &a->ip_array : &a->rp_array;
}

// Elements each array of a holds.
static uint32_t elements_held(const Value *a) {
    return a->capacity ? a->capacity : uint32_t(a->rows) * a->cols;
}

// A zeroed block of rows x cols that holds the chosen array's elements at
// their (r, c) places; NULL when memory is refused.
static double *grown_copy(Value *a, int rows, int cols, int which) {
    double *block = static_cast<double *>(buy(uint32_t(rows) * cols * sizeof(double)));
    double *old = *array_field(a, which);
    if (block != nullptr && old != nullptr)
        for (int c = 0; c < a->cols; c++)
            for (int r = 0; r < a->rows; r++)
                block[r + c * rows] = old[r + c * a->rows];
    return block;
}

static void install_block(Value *a, double *block, int which) {
    double **field = array_field(a, which);
    if (*field != nullptr) sell(*field, elements_held(a) * sizeof(double));
    *field = block;
}

static bool needs_growth(const Value *a, int i, int j, double *const *field) {
    return !(i < a->rows && j < a->cols && *field != nullptr);
}

// Makes room in vector a (one column) for `count` elements in each array it
// keeps or is to keep (real, imag): both blocks are bought before anything
// changes, so a refused request leaves the vector exactly as it was. Room
// comes in doubling steps (a fill element by element copies log n times);
// when a doubled block is refused, exactly the room asked for is tried.
static int grow_vector(Value *a, uint32_t count, bool real, bool imag) {
    const uint32_t held = elements_held(a);
    const bool want[2] = {real, imag};
    bool missing = false;
    for (int w = 0; w < 2; w++)
        missing = missing || (want[w] && *array_field(a, w) == nullptr);
    if (count <= held && !missing) return 0;
    // No block is larger than one buy grants.
    const uint32_t most = BUY_MAX / sizeof(double);
    uint32_t room = held;
    if (count > held) {
        room = held * 2 > count ? held * 2 : count;
        if (room > most && count <= most) room = most;
    }
    const uint32_t tries[2] = {room, count > held ? count : held};
    for (uint32_t size : tries) {
        double *blocks[2] = {nullptr, nullptr};
        bool bought = true;
        for (int w = 0; w < 2 && bought; w++) {
            double *old = *array_field(a, w);
            if (!(want[w] || old) || (old && size == held)) continue; // kept as it is
            blocks[w] = static_cast<double *>(buy(size * sizeof(double)));
            if (!blocks[w])
                bought = false;
            else if (old)
                memcpy(blocks[w], old, a->rows * sizeof(double));
        }
        if (bought) {
            for (int w = 0; w < 2; w++)
                if (blocks[w]) install_block(a, blocks[w], w);
            a->cols = 1;
            a->capacity = uint16_t(size > a->rows ? size : 0);
            return 0;
        }
        for (int w = 0; w < 2; w++)
            if (blocks[w]) sell(blocks[w], size * sizeof(double));
        if (size == tries[1]) break;
    }
    return 1;
}

int grow_array(Value *a, int i, int j, int which) {
    assert(i >= 0 && j >= 0);
    if (!needs_growth(a, i, j, array_field(a, which))) return 0;
    if (a->capacity != 0) {
        // A vector with room ahead grows as a vector; it never gains columns.
        assert(j == 0);
        return grow_vector(a, uint32_t(i + 1), which == ARRAY_REAL, which == ARRAY_IMAG);
    }
    int rows = a->rows > i + 1 ? a->rows : i + 1;
    int cols = a->cols > j + 1 ? a->cols : j + 1;
    double *block = grown_copy(a, rows, cols, which);
    if (block == nullptr) return 1;
    install_block(a, block, which);
    return 0;
}

static bool defines_element(const ExprNode *subscript) {
    const ExprNode *p = subscript->parent;
    return p != nullptr &&
           (kind_of(p->kind) == NK_DEFINE || kind_of(p->kind) == NK_GLOBAL_DEFINE) &&
           p->left_kid == subscript;
}

// The checks shared by reading and assignment. Returns the element index, or
// -1 after attaching the message to `at`.
static int checked_index(EquationControlBlock *ecb, Value *a, const StackEntry &index,
                         ExprNode *at) {
    if (index.imf && index.im != 0.0) {
        attach_error(ecb, at, MSG_MUST_BE_REAL);
        return -1;
    }
    if (a != nullptr && !value_is_array(a)) {
        attach_error(ecb, at, MSG_NOT_AN_ARRAY);
        return -1;
    }
    // The index rounded down; a number below zero, at or past the most rows
    // or not a number is out of bounds, and at or above zero rounding down
    // is the conversion's truncation.
    double x = index.rf ? index.re : 0.0;
    if (a == nullptr || !(x >= 0.0) || x >= MAX_ROWS) {
        attach_error(ecb, at, MSG_OUT_OF_BOUNDS);
        return -1;
    }
    return int(x);
}

static Value *subscripted_array(ExprNode *subscript) {
    ExprNode *name = subscript ? subscript->left_kid : nullptr;
    return name ? name->value : nullptr;
}

void element_read(EquationControlBlock *ecb, ExprNode *node) {
    ValueState &vs = value_state;
    assert(vs.stack_count >= 2);
    vs.error_count++;
    vs.stack_count--;
    StackEntry &ref = vs.value_stack[vs.stack_count - 1];
    const StackEntry &index = vs.value_stack[vs.stack_count];
    Value *a = subscripted_array(node);
    int i = checked_index(ecb, a, index, node);
    if (i < 0) return;
    if (defines_element(node)) {
        vs.stack_count++; // the index stays for the assignment
        vs.error_count--;
        return;
    }
    if (i >= a->rows) {
        attach_error(ecb, node, MSG_OUT_OF_BOUNDS);
        return;
    }
    ref.imf = a->ip_array != nullptr;
    ref.im = a->ip_array ? a->ip_array[i] : 0.0;
    ref.rf = a->rp_array != nullptr;
    ref.re = a->rp_array ? a->rp_array[i] : 0.0;
    ref.array = nullptr;
    vs.error_count--;
}

// Grows both arrays A needs for element i before changing anything, so a
// refused request leaves the array exactly as it was. Element definitions
// make column vectors; an array of several columns grows to the exact size.
static int grow_for_element(Value *a, int i, bool imag, bool real) {
    if (a->cols <= 1) return grow_vector(a, uint32_t(i + 1), real, imag);
    double *blocks[2] = {nullptr, nullptr};
    bool want[2] = {real, imag};
    int rows = a->rows > i + 1 ? a->rows : i + 1;
    int cols = a->cols;
    for (int w = 0; w < 2; w++) {
        if (!want[w] || !needs_growth(a, i, 0, array_field(a, w))) continue;
        blocks[w] = grown_copy(a, rows, cols, w);
        if (blocks[w] == nullptr) {
            for (int k = 0; k < w; k++)
                if (blocks[k]) sell(blocks[k], uint32_t(rows) * cols * sizeof(double));
            return 1;
        }
    }
    for (int w = 0; w < 2; w++)
        if (blocks[w]) install_block(a, blocks[w], w);
    return 0;
}

void element_assign(EquationControlBlock *ecb, ExprNode *node) {
    ValueState &vs = value_state;
    assert(vs.stack_count >= 3);
    vs.error_count++;
    vs.stack_count -= 2;
    const StackEntry &index = vs.value_stack[vs.stack_count];
    const StackEntry &v = vs.value_stack[vs.stack_count + 1];
    ExprNode *subscript = node->left_kid;
    ExprNode *name = subscript ? subscript->left_kid : nullptr;
    Value *a = subscripted_array(subscript);
    int i = checked_index(ecb, a, index, node);
    if (i < 0) return;
    bool imag = v.imf || a->ip_array != nullptr;
    bool real = v.rf || a->rp_array != nullptr;
    if (grow_for_element(a, i, imag, real)) {
        attach_error(ecb, node, MSG_NO_MEMORY);
        return;
    }
    if (i >= a->rows) a->rows = uint16_t(i + 1);
    if (a->rp_array) a->rp_array[i] = v.rf ? v.re : 0.0;
    if (a->ip_array) a->ip_array[i] = v.imf ? v.im : 0.0;
    ecb->def = name;
    note_definition(ecb);
    vs.error_count--;
}
