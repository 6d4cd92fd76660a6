// Value records and the value-stack primitives. Records come from the memory
// manager at VALUE_CHARGE bytes, array parts at 8 bytes a double. The stack
// primitives refuse to write past STACK_SIZE operand entries and FRAME_DEPTHS
// call frames and count the refusal as an error instead, so a deep expression
// or a runaway recursion ends in a message, not in a corrupted table.
#include "eval/value.h"

#include <cassert>
#include <cstring>

#include "worksheet/memory.h"

// Numbers travel through this one shared state: pushes copy them from Value records into the entry
// at stack_count, arithmetic works on entries by index, and pop_into_value copies the top back
// into a record. Records have their own lifetime: the storage goes when the owner has released it
// and no holder remains, whichever comes last. Refused pushes and frames add to error_count, which
// stays raised until value_stack_reset, so a pass has to start with that call.
ValueState value_state;

void value_state_reset() {
    std::memset(&value_state, 0, sizeof value_state);
}

void value_stack_reset() {
    value_state.stack_count = 0;
    value_state.call_depth = 0;
    value_state.math_error = 0;
    value_state.error_count = 0;
    value_state.stack_fault = FAULT_NONE;
}

Value *value_new() {
    return buy_record<Value>(VALUE_CHARGE);
}

// The size sold must match the size bought, so room bought ahead counts: capacity 8 with 5 rows
// gives 64 bytes, while capacity 0 with 3 rows and 2 columns gives 48.
static uint32_t array_bytes(const Value *v) {
    return uint32_t(v->capacity ? v->capacity : v->rows * v->cols) * sizeof(double);
}

static void value_free(Value *v) {
    uint32_t bytes = array_bytes(v);
    // Zero bytes also marks a value_copy result, whose array pointers belong to another record and
    // must not be sold here.
    if (bytes != 0) {
        if (v->rp_array) sell(v->rp_array, bytes);
        if (v->ip_array) sell(v->ip_array, bytes);
    }
    sell_record(v, VALUE_CHARGE);
}

void value_release(Value *v) {
    assert(v != nullptr);
    if (v->stat > 0) return;
    if (v->refs > 0) {
        // A name leaf still points here; the last value_unref frees it.
        v->released = 1;
        return;
    }
    value_free(v);
}

void value_free_definition(Value *v) {
    assert(v != nullptr);
    // Cleared first because value_release returns at once while stat is above 0.
    v->stat = 0;
    value_release(v);
}

void value_ref(Value *v) {
    assert(v != nullptr && v->refs < UINT32_MAX);
    v->refs++;
}

void value_unref(Value *v) {
    assert(v != nullptr && v->refs > 0);
    v->refs--;
    // Reaching zero holders is not enough: an unreleased record still belongs to its owner.
    if (v->refs == 0 && v->released) value_free(v);
}

// Array pointers already in dst are overwritten without being sold, so dst must not own arrays
// when this is called.
void value_copy(Value *dst, const Value *src) {
    // The holder count belongs to the record, not to its contents.
    uint32_t refs = dst->refs;
    uint16_t released = dst->released;
    *dst = *src;
    dst->rows = 0;
    dst->cols = 0;
    dst->capacity = 0;
    dst->stat = 0;
    dst->refs = refs;
    dst->released = released;
}

uint16_t new_stamp() {
    value_state.stamp_counter++;
    // Zero means no stamp, so the 16-bit counter wraps from 65535 to 1.
    if (value_state.stamp_counter == 0) value_state.stamp_counter++;
    return value_state.stamp_counter;
}

static void count_fault(int fault) {
    value_state.error_count++;
    value_state.stack_fault = uint16_t(fault);
}

// Only tests, reserves nothing: with 24 entries in use one more fits, with 25 it is refused.
int stack_room(int n) {
    if (value_state.stack_count + n <= STACK_SIZE) return 1;
    count_fault(FAULT_STACK_FULL);
    return 0;
}

int push_value(const Value *v) {
    if (!stack_room(1)) return 0;
    ValueState &s = value_state;
    StackEntry &top = s.value_stack[s.stack_count];
    if (value_is_param_ref(v)) {
        // Positions count from 1: with a frame base of 3, parameter 2 reads entry 4.
        int from = s.frame_base[s.call_depth] + v->function_number - 1;
        assert(from >= 0 && from < STACK_SIZE);
        top = s.value_stack[from];
        s.stack_count++;
        return 0;
    }
    // A range keeps its last value in ip, so it is pushed as a purely real number; im keeps old
    // contents that imf 0 tells readers to ignore.
    if (v->range_step != 0.0 && v->rows == 0) {
        if (s.dimension_probe) {
            s.error_count++;
            return 1;
        }
        top.rf = 1;
        top.re = v->rp;
        top.imf = 0;
        s.stack_count++;
        return 1;
    }
    top.rf = v->rf;
    top.re = v->rp;
    top.imf = v->imf;
    top.im = v->ip;
    s.stack_count++;
    return 0;
}

void push_real(double x) {
    if (!stack_room(1)) return;
    StackEntry &top = value_state.value_stack[value_state.stack_count++];
    top.rf = 1;
    top.re = x;
    top.imf = 0;
    top.im = 0.0;
}

void push_array_ref(Value *v) {
    if (!stack_room(1)) return;
    // Only the array link is written; the number fields still hold whatever the slot had before.
    value_state.value_stack[value_state.stack_count++].array = v;
}

// Dims and range fields of v are untouched, so dimensions set by an earlier pass survive the
// number's arrival.
void pop_into_value(Value *v) {
    assert(value_state.stack_count > 0);
    const StackEntry &top = value_state.value_stack[--value_state.stack_count];
    v->rf = top.rf;
    v->rp = top.re;
    v->imf = top.imf;
    v->ip = top.im;
}

// The array link is not copied, only the number.
void copy_entry(int from, int to) {
    assert(from >= 0 && from < STACK_SIZE + STACK_SCRATCH);
    assert(to >= 0 && to < STACK_SIZE + STACK_SCRATCH);
    StackEntry *e = value_state.value_stack;
    e[to].rf = e[from].rf;
    e[to].re = e[from].re;
    e[to].imf = e[from].imf;
    e[to].im = e[from].im;
}

void set_entry(int k, double x, double y) {
    assert(k >= 0 && k < STACK_SIZE + STACK_SCRATCH);
    StackEntry &e = value_state.value_stack[k];
    e.rf = 1;
    e.re = x;
    e.imf = 1;
    e.im = y;
}

// An absent part counts as zero whatever its field holds, and a NaN part counts as nonzero.
int is_zero_entry(int k) {
    const StackEntry &e = value_state.value_stack[k];
    if (e.rf && e.re != 0.0) return 0;
    if (e.imf && e.im != 0.0) return 0;
    return 1;
}

int push_frame(int base) {
    // The depth is raised before the base is stored, so the deepest usable index is 19. Pop only a
    // frame whose push returned 1.
    if (value_state.call_depth + 1 >= FRAME_DEPTHS) {
        count_fault(FAULT_CALLS_TOO_DEEP);
        return 0;
    }
    value_state.call_depth++;
    value_state.frame_base[value_state.call_depth] = uint16_t(base);
    return 1;
}

void pop_frame() {
    assert(value_state.call_depth > 0);
    value_state.call_depth--;
}

const char *math_error_message(int code) {
    // Indexed directly by the MATH_ codes, so the order must follow their values 0 to 6.
    static const char *const messages[] = {
        nullptr,       " domain error ",      " singularity ",         " overflow ",
        " underflow ", " significance lost ", " significance reduced "};
    if (code < 0 || code > MATH_PARTIAL_LOSS) return nullptr;
    return messages[code];
}

const char *stack_fault_message(int fault) {
    switch (fault) {
    case FAULT_STACK_FULL: return STACK_FULL_MESSAGE;
    case FAULT_CALLS_TOO_DEEP: return CALLS_TOO_DEEP_MESSAGE;
    default: return nullptr;
    }
}

void value_dump(FILE *out, const Value *v) {
    if (v == nullptr) {
        std::fprintf(out, "----> <no value>\n");
        return;
    }
    std::fprintf(out, "->VALUE: id %d, imf %d,ip %le, rf %d, rp %le, rows %d, stat %d\n", v->id,
                 v->imf, v->ip, v->rf, v->rp, v->rows, v->stat);
    std::fprintf(out, "  address: %lx\n", (unsigned long)(uintptr_t)v);
    if (v->rp_array)
        std::fprintf(out, " rp array adr %lx\n", (unsigned long)(uintptr_t)v->rp_array);
    if (v->ip_array)
        std::fprintf(out, " ip array adr %lx\n", (unsigned long)(uintptr_t)v->ip_array);
    // Parts are stored column by column, so for a matrix this prints the first column only.
    for (int i = 0; i < v->rows; i++) {
        if (v->rp_array) std::fprintf(out, "rp = %le", v->rp_array[i]);
        if (v->ip_array) std::fprintf(out, " ip = %le", v->ip_array[i]);
        std::fprintf(out, "\n");
    }
}
