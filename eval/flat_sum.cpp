// Translation of a summand into its flat form and the two interpreters that
// run it (see flat_sum.h for the contract).
//
// The translation follows eval_node node by node: the same order, the same
// stack entries, the zero short-cut of products and quotients, cached
// range-invariant operands pushed as constants, and calls of user functions
// inlined with their parameters read from the argument entries. It refuses
// whatever it does not copy faithfully (arrays, element definitions, nested
// sums, rnd, function bodies that depend on a range variable, a summand
// whose caches are not all made yet, anything that would overflow the stack
// or the call frames); such a sum stays on the tree walk.
#include "eval/flat_sum.h"

#include <cfloat>
#include <cmath>

#include "eval/calc_control.h"
#include "eval/complex.h"
#include "eval/evaluate.h"
#include "eval/value.h"
#include "expr/tree.h"

FlatState flat_state = {1, 0, 0, 0, 0};

void flat_reset() {
    flat_state = FlatState{};
    flat_state.enabled = 1;
}

enum FlatOp : uint8_t {
    F_CONST, // entry pos := the constant
    F_RANGE, // entry pos := the range variable's current value
    F_PARAM, // entry pos := entry a (a parameter of an inlined call)
    F_ADD,
    F_SUB,
    F_MUL,
    F_DIV,
    F_POW,
    F_SQRT,
    F_NEG,
    F_ABS,
    F_FACT,
    F_FN,     // built-in a on entry pos
    F_UNTIL,  // until on entries pos, pos + 1
    F_ZJUMP,  // entry pos is zero: continue at a (the short-cut of * and /)
    F_RETURN, // end of an inlined call: entry pos (its first argument) := entry a
    // Only in the real-only code: the summation variable, and an operation
    // with its constant right operand folded in.
    F_VAR,
    F_ADDK,
    F_SUBK,
    F_MULK,
    F_DIVK, // re: the reciprocal of the divisor, as op_divide forms it
    F_POWK,
    F_SQUARE,
    F_VAR_SQUARE, // the summation variable squared: F_VAR, then F_SQUARE
    // Only in the complex code: F_CONST, F_RANGE, F_MUL in one operation.
    F_KRANGE,
    F_END, // the end of the real-only and the complex code
};

// Inline nesting of user functions; the call frames set the real limit.
constexpr int MAX_INLINE_DEPTH = 8;

namespace {

struct Frame {
    int base;  // entry of the first argument
    int nargs; // arguments pushed
};

struct Compiler {
    FlatSum *f;
    const Value *var;
    int sp;         // the stack count the tree walk would have
    int depth;      // inline nesting
    int levels;     // the recursion of compile
    bool refuse;    // cannot be translated
    bool unsettled; // the tree walk would still make a cache
};

uint16_t kind(const ExprNode *n) {
    return kind_of(n->kind);
}

FlatInstr *emit(Compiler &c, uint8_t op, int pos) {
    if (c.f->count >= FLAT_MAX_CODE || pos < 0 || pos >= STACK_SIZE) {
        c.refuse = true;
        return nullptr;
    }
    FlatInstr *i = &c.f->code[c.f->count++];
    *i = FlatInstr{};
    i->op = op;
    i->pos = uint8_t(pos);
    return i;
}

void emit_constant(Compiler &c, uint16_t rf, double re, uint16_t imf, double im) {
    if (c.sp + 1 > STACK_SIZE) {
        c.refuse = true; // the tree walk reports " expression too complex "
        return;
    }
    FlatInstr *i = emit(c, F_CONST, c.sp);
    if (!i) return;
    i->rf = rf;
    i->re = re;
    i->imf = imf;
    i->im = im;
    if (!(rf == 1 && imf == 0 && std::isfinite(re))) c.f->real_only = 0;
    c.sp++;
}

bool known_zero(const FlatInstr &i) {
    return i.op == F_CONST && !(i.rf && i.re != 0.0) && !(i.imf && i.im != 0.0);
}

int compile(Compiler &c, ExprNode *n, Frame *fr);

// Both operands in tree order; the flags of the two as eval_node returns them.
void compile_kids(Compiler &c, ExprNode *n, Frame *fr, int *lf, int *rf) {
    *lf = *rf = 0;
    if (n->kind & HAS_LEFT) *lf = compile(c, n->left_kid, fr);
    if (n->kind & HAS_RIGHT) *rf = compile(c, n->right_kid, fr);
}

int compile_leaf(Compiler &c, ExprNode *n, Frame *fr) {
    const Value *v = n->value;
    if (!v) {
        c.refuse = true;
        return 0;
    }
    if (value_is_function(v)) return 0; // the application does the work
    if (value_is_param_ref(v)) {
        if (fr) {
            if (v->function_number > fr->nargs || c.sp + 1 > STACK_SIZE) {
                c.refuse = true;
                return 0;
            }
            if (FlatInstr *i = emit(c, F_PARAM, c.sp))
                i->a = uint16_t(fr->base + v->function_number - 1);
            c.sp++;
            return 0;
        }
        // A sum inside a function body: the caller's argument is fixed for
        // the whole sum.
        const ValueState &s = value_state;
        int from = s.frame_base[s.call_depth] + v->function_number - 1;
        if (s.call_depth == 0 || from < 0 || from >= STACK_SIZE) {
            c.refuse = true;
            return 0;
        }
        const StackEntry &e = s.value_stack[from];
        emit_constant(c, e.rf, e.re, e.imf, e.im);
        return 0;
    }
    if (value_is_array(v)) {
        c.refuse = true;
        return 0;
    }
    if (value_is_range(v)) {
        // Inside a body a range would make the tree walk cache and clear
        // operands at every call; such bodies stay on the tree.
        if (fr || c.sp + 1 > STACK_SIZE) {
            c.refuse = true;
            return 0;
        }
        if (FlatInstr *i = emit(c, F_RANGE, c.sp)) i->v = v;
        c.sp++;
        return 1;
    }
    emit_constant(c, v->rf, v->rp, v->imf, v->ip);
    return 0;
}

int compile_apply(Compiler &c, ExprNode *n, Frame *fr) {
    ExprNode *name = (n->kind & HAS_LEFT) ? n->left_kid : nullptr;
    const Value *fn = name ? name->value : nullptr;
    if (!name || kind(name) != NK_LEAF || !value_is_live(fn) || !value_is_function(fn) ||
        !(n->kind & HAS_RIGHT)) {
        c.refuse = true;
        return 0;
    }
    int base = c.sp;
    int rf = compile(c, n->right_kid, fr);
    if (c.refuse) return 0;
    int nargs = c.sp - base;
    if (value_is_builtin(fn)) {
        int number = fn->function_number;
        if (number == FN_UNTIL) {
            if (nargs != 2) c.refuse = true;
            if (FlatInstr *i = emit(c, F_UNTIL, base)) i->a = 0;
            c.sp = base + 1;
        } else {
            if (number == FN_RND || number < 1 || number > FN_RND || nargs != 1) c.refuse = true;
            if (FlatInstr *i = emit(c, F_FN, base)) i->a = uint16_t(number);
        }
        return rf;
    }
    // A user function: its body inlined over the argument entries.
    if (nargs < 1 || c.depth >= MAX_INLINE_DEPTH ||
        value_state.call_depth + c.depth + 2 >= FRAME_DEPTHS) {
        c.refuse = true;
        return 0;
    }
    Frame frame = {base, nargs};
    c.depth++;
    compile(c, fn->body, &frame);
    c.depth--;
    if (c.refuse || c.sp <= base) {
        c.refuse = true;
        return 0;
    }
    if (FlatInstr *i = emit(c, F_RETURN, base)) i->a = uint16_t(c.sp - 1);
    c.sp = base + 1;
    return rf;
}

// The tree walk caches an invariant operand of a node that depends on the
// range variable; the flat form pushes the cache, so it waits until every
// such cache exists.
void check_caches(Compiler &c, ExprNode *n, int lf, int rf) {
    uint16_t k = kind(n);
    if (!(lf || rf) || k == NK_LIST || k == NK_PLOT_PAIR) return;
    ExprNode *kids[2] = {(n->kind & HAS_LEFT) ? n->left_kid : nullptr,
                         (n->kind & HAS_RIGHT) ? n->right_kid : nullptr};
    int flags[2] = {lf, rf};
    for (int j = 0; j < 2; j++)
        if (kids[j] && !flags[j] && kind(kids[j]) != NK_LEAF && !kids[j]->value) c.unsettled = true;
}

// A summand deeper than this stays on the tree walk (whose depth costs no
// call stack): a tree of FLAT_MAX_CODE instructions is far shallower, unless
// it is mostly parentheses.
constexpr int MAX_COMPILE_LEVELS = 4 * FLAT_MAX_CODE;

int compile_node(Compiler &c, ExprNode *n, Frame *fr);

int compile(Compiler &c, ExprNode *n, Frame *fr) {
    if (c.refuse) return 0;
    if (!n || c.levels >= MAX_COMPILE_LEVELS) {
        c.refuse = true;
        return 0;
    }
    c.levels++;
    int flag = compile_node(c, n, fr);
    c.levels--;
    return flag;
}

int compile_node(Compiler &c, ExprNode *n, Frame *fr) {
    uint16_t k = kind(n);
    if (k == NK_SUM) {
        c.refuse = true;
        return 0;
    }
    // Caches inside a body are cleared at every call, so they are never
    // pushed from there.
    if (!fr && k != NK_LEAF && n->value) {
        const Value *v = n->value;
        emit_constant(c, v->rf, v->rp, v->imf, v->ip);
        return 0;
    }
    int lf = 0, rf = 0;
    switch (k) {
    case NK_LEAF: return compile_leaf(c, n, fr);
    // An application depends on the variable only through its arguments
    // (bodies that depend on a range are refused), so it has no operand
    // the tree walk would cache.
    case NK_APPLY: return compile_apply(c, n, fr);
    case NK_PAREN:
    case NK_PAREN_HIDDEN:
    case NK_LIST:
        compile_kids(c, n, fr, &lf, &rf);
        if (!fr) check_caches(c, n, lf, rf);
        return lf || rf;
    case NK_ADD:
    case NK_SUBTRACT:
    case NK_POWER: {
        compile_kids(c, n, fr, &lf, &rf);
        if (c.refuse || c.sp < 2) {
            c.refuse = true;
            return 0;
        }
        c.sp--;
        emit(c, k == NK_ADD ? F_ADD : k == NK_SUBTRACT ? F_SUB : F_POW, c.sp - 1);
        if (!fr) check_caches(c, n, lf, rf);
        return lf || rf;
    }
    case NK_MULTIPLY:
    case NK_DIVIDE: {
        if (!(n->kind & HAS_LEFT) || !(n->kind & HAS_RIGHT)) {
            c.refuse = true;
            return 0;
        }
        int before = c.f->count;
        lf = compile(c, n->left_kid, fr);
        if (c.refuse) return 0;
        int pos = c.sp - 1;
        int jump = -1;
        if (!fr && !lf) {
            // An invariant left operand: a constant or a cache whose value
            // decides the short-cut once for all terms.
            if (c.f->count != before + 1 || !(c.f->code[before].op == F_CONST)) {
                c.refuse = true;
                return 0;
            }
            if (known_zero(c.f->code[before])) return 0; // the right side is never evaluated
        } else {
            jump = c.f->count;
            emit(c, F_ZJUMP, pos);
        }
        rf = compile(c, n->right_kid, fr);
        if (c.refuse) return 0;
        c.sp--;
        emit(c, k == NK_MULTIPLY ? F_MUL : F_DIV, c.sp - 1);
        if (jump >= 0 && !c.refuse) c.f->code[jump].a = uint16_t(c.f->count);
        if (!fr) check_caches(c, n, lf, rf);
        return lf || rf;
    }
    case NK_NEGATE:
    case NK_ABS:
    case NK_FACTORIAL:
    case NK_SQRT: {
        compile_kids(c, n, fr, &lf, &rf);
        if (c.refuse || c.sp < 1) {
            c.refuse = true;
            return 0;
        }
        uint8_t op = k == NK_NEGATE      ? F_NEG
                     : k == NK_ABS       ? F_ABS
                     : k == NK_FACTORIAL ? F_FACT
                                         : F_SQRT;
        if (op == F_SQRT && c.sp + 1 > STACK_SIZE) c.refuse = true; // room for the exponent 0.5
        emit(c, op, c.sp - 1);
        if (!fr) check_caches(c, n, lf, rf);
        return lf || rf;
    }
    default: c.refuse = true; return 0;
    }
}

} // namespace

// Ends a folded copy of n instructions made from count original ones: each
// jump retargeted through map (original index to folded index), and an end mark.
static void end_code(FlatInstr *code, int n, int *map, int count) {
    map[count] = n;
    for (int k = 0; k < n; k++)
        if (code[k].op == F_ZJUMP) code[k].a = uint16_t(map[code[k].a]);
    code[n] = FlatInstr{};
    code[n].op = F_END;
}

// Whether a jump of the original code lands on instruction k or the one after it.
static bool jump_lands_on(const FlatSum *f, int k) {
    for (int j = 0; j < f->count; j++)
        if (f->code[j].op == F_ZJUMP && (f->code[j].a == k || f->code[j].a == k + 1)) return true;
    return false;
}

// The real-only code: the variable read from the interpreter's own copy, and
// a constant right operand folded into its operation (jump targets follow).
static void build_real_code(FlatSum *f) {
    int map[FLAT_MAX_CODE + 1];
    int n = 0;
    for (int k = 0; k < f->count; k++) {
        map[k] = n;
        FlatInstr i = f->code[k];
        if (i.op == F_RANGE && i.v == f->var) i.op = F_VAR;
        const FlatInstr *next = k + 1 < f->count ? &f->code[k + 1] : nullptr;
        if (i.op == F_CONST && next && next->pos + 1 == i.pos) {
            uint8_t fused = 0;
            double imm = i.re;
            switch (next->op) {
            case F_ADD: fused = F_ADDK; break;
            case F_SUB: fused = F_SUBK; break;
            case F_MUL: fused = F_MULK; break;
            case F_DIV:
                if (imm != 0.0) {
                    fused = F_DIVK;
                    imm = 1.0 / imm;
                }
                break;
            case F_POW: fused = imm == 2.0 ? F_SQUARE : F_POWK; break;
            default: break;
            }
            if (fused == F_SQUARE && n > 0 && f->rcode[n - 1].op == F_VAR &&
                f->rcode[n - 1].pos == next->pos && !jump_lands_on(f, k)) {
                // The variable squared, in one operation.
                f->rcode[n - 1].op = F_VAR_SQUARE;
                map[k] = n - 1;
                map[++k] = n - 1;
                continue;
            }
            if (fused) {
                FlatInstr j = *next;
                j.op = fused;
                j.re = imm;
                f->rcode[n++] = j;
                map[++k] = n - 1; // a jump to the operation lands on the folded one
                continue;
            }
        }
        f->rcode[n++] = i;
    }
    end_code(f->rcode, n, map, f->count);
    f->rcount = n;
}

static void build_complex_code(FlatSum *f);

void flat_sum_prepare(FlatSum *f, Value *var, ExprNode *summand) {
    f->ready = 0;
    if (!flat_state.enabled || f->attempts >= 4) return;
    f->attempts++;
    f->count = 0;
    f->base = value_state.stack_count;
    f->real_only = 1;
    f->real_failures = 0;
    f->general_failures = 0;
    f->redo = 0;
    f->var = var;
    Compiler c = {f, var, f->base, 0, 0, false, false};
    compile(c, summand, nullptr);
    if (c.refuse) f->attempts = 4; // it never will be translated
    if (c.refuse || c.unsettled || c.sp != f->base + 1) return;
    if (f->real_only) build_real_code(f);
    build_complex_code(f);
    f->complex_ok = 1;
    f->complex_failures = 0;
    for (int k = 0; k < f->count; k++) {
        const FlatInstr &i = f->code[k];
        if (i.op == F_POW || i.op == F_SQRT || i.op == F_FACT || i.op == F_UNTIL ||
            (i.op == F_FN && !has_builtin_core(i.a)))
            f->complex_ok = 0;
    }
    fp_lower(0x3F);
    f->ready = 1;
}

// ---------------------------------------------------------------- real-only

// Gives up on the term: 0, and the flags it raised are lowered for the next.
static int real_gives_up() {
    fp_lower(0x3F);
    return 0;
}

static constexpr double PARTIAL_LOSS_ARG = 3.14159265358979323846 * 67108864.0; // as complex.cpp

// A library call in a flat loop: plain in the native copy, through its
// wrapper in the derived one.
template <bool P, LibFunction F> static inline double fn(double x) {
    return P ? lib<F>(x) : lib_call<F>(x, 0.0);
}

// The real branch of each built-in as complex.cpp computes it; 0 when the
// argument leaves it (the tree walk then takes the complex or error path).
// P: the conditions are derived (the library calls through their wrappers).
#define LIB(f) fn<P, LIB_##f>
template <bool P> static inline bool real_builtin(int n, double &x) {
    switch (n) {
    case FN_SIN:
        if (std::fabs(x) >= PARTIAL_LOSS_ARG) return false;
        x = LIB(SIN)(x);
        return true;
    case FN_COS:
        if (std::fabs(x) >= PARTIAL_LOSS_ARG) return false;
        x = LIB(COS)(x);
        return true;
    case FN_TAN:
        if (std::fabs(x) >= PARTIAL_LOSS_ARG) return false;
        x = LIB(TAN)(x);
        return true;
    case FN_ASIN: x = LIB(ASIN)(x); return true;
    case FN_ACOS: x = LIB(ACOS)(x); return true;
    case FN_ATAN: x = LIB(ATAN)(x); return true;
    case FN_LN:
        if (!(x > 0.0)) return false;
        x = LIB(LOG)(x);
        return true;
    case FN_LOG:
        if (!(x > 0.0)) return false;
        x = 0.0 +
            LIB(LOG)(x) * (1.0 / 2.302585092994046); // ln, then the quotient as op_divide forms it
        return true;
    case FN_EXP: x = LIB(EXP)(x); return true;
    case FN_RE: return true;
    case FN_IM: x = 0.0; return true;
    case FN_STEP: x = x >= 0.0 ? 1.0 : 0.0; return true;
    case FN_SINH: x = LIB(SINH)(x); return true;
    case FN_COSH: x = LIB(COSH)(x); return true;
    case FN_TANH: x = LIB(TANH)(x); return true;
    case FN_ASINH: x = LIB(ASINH)(x); return true;
    case FN_ACOSH:
        if (!(x >= 1.0)) return false;
        x = LIB(ACOSH)(x);
        return true;
    case FN_ATANH:
        if (!(std::fabs(x) < 1.0)) return false;
        x = LIB(ATANH)(x);
        return true;
    default: return false;
    }
}
#undef LIB

// Terms between two flag readings; a flag found raised sends them back
// through the term-by-term path.
constexpr int RUN_LENGTH = 4096;

// The least value whose square is well above the smallest normal number: a
// block of squares stops before a smaller one (zero, an underflow, a negative
// base), which the term-by-term code handles.
constexpr double SQUARE_FLOOR = 1e-150;

// Adds to s the squares of at most n further values of the variable after x,
// stopping before the first that is past last or below SQUARE_FLOOR, with
// the same operations as the terms one by one: the step, the square, the
// addition. x is left at the last value added; the number added is returned.
// A call of its own: in a page the engine optimises a function after some
// calls of it, never inside a call that is running, so a sum's later blocks
// run the optimised loop.
[[gnu::noinline]] static int square_block(double &x, double &s, double step, double last, int n) {
    double xx = x, ss = s;
    int k = 0;
    if (step > 0) {
        // The values only grow: the first decides the floor for all.
        if (!(xx + step >= SQUARE_FLOOR)) return 0;
        for (; k < n; k++) {
            double y = xx + step;
            if (y > last) break;
            xx = y;
            ss = ss + y * y;
        }
    } else {
        const double low = last > SQUARE_FLOOR ? last : SQUARE_FLOOR;
        for (; k < n; k++) {
            double y = xx + step;
            if (!(y >= low)) break;
            xx = y;
            ss = ss + y * y;
        }
    }
    x = xx;
    s = ss;
    return k;
}

// The block through a call the link's optimiser cannot inline: a page's
// engine optimises the small function after its first calls. (That optimiser
// inlines small functions whatever the source says.)
static inline int call_square_block(double &x, double &s, double step, double last, int n) {
#ifdef __EMSCRIPTEN__
    static int (*volatile const block)(double &, double &, double, double, int) = square_block;
    return block(x, s, step, last, n);
#else
    return square_block(x, s, step, last, n);
#endif
}

// Where a run of real terms stands: the variable's value, the running sum,
// the terms added.
struct RealRun {
    double x, s;
    int count;
};

// Terms on doubles. With single set, computes the one term at run->x into
// run->s and returns FLAT_RUN_TERM, or FLAT_RUN_NONE when the term leaves the
// real branch. Otherwise steps, tests the poll and adds terms as flat_sum_run
// describes, stopping before a term that leaves the real branch (the flags
// are the caller's to read). The top entry lives in acc, the ones below it in
// r; each operation jumps straight to the next.
template <bool P> static int real_terms(FlatSum *f, RealRun *run, bool single) {
    static const void *const handlers[] = {
        &&l_const, &&l_range,  &&l_param,      &&l_add,       &&l_sub,  &&l_mul,  &&l_div,
        &&l_pow,   &&l_sqrt,   &&l_neg,        &&l_abs,       &&l_fact, &&l_fn,   &&l_until,
        &&l_zjump, &&l_return, &&l_var,        &&l_addk,      &&l_subk, &&l_mulk, &&l_divk,
        &&l_powk,  &&l_square, &&l_var_square, &&leaves_real, &&l_end};
    static_assert(sizeof handlers / sizeof handlers[0] == F_END + 1);
    const Value *v = f->var;
    const double step = v->range_step, last = v->ip;
    double r[STACK_SIZE + STACK_SCRATCH] = {};
    double x = run->x, s = run->s, acc = 0.0, b, p;
    int count = run->count;
    // A summand that is the variable squared runs blocks of terms without a
    // dispatch; the terms the blocks leave go through the code below.
    bool squares = f->rcode[0].op == F_VAR_SQUARE && f->rcode[1].op == F_END;
    const FlatInstr *i;
#define NEXT goto *handlers[(++i)->op]
#define PUSH(v) (r[i->pos - 1] = acc, acc = (v))
#define GIVE_UP goto leaves_real
// After arithmetic: what the flags would say of a result that is not finite.
#define CHECK(v)                                                                                   \
    if (P && !std::isfinite(v)) fp_raise_for(v)
    if (single) goto term;
next_term:
    if (squares) {
        // As many terms as need no poll test and no check: when the running
        // sum is finite afterwards, every term and sum in the block was, and
        // the block did what the terms one by one would have done. Otherwise
        // the block is undone and the terms go one by one, which stop where
        // the sum overflows.
        unsigned n = unsigned(RUN_LENGTH - count), quiet = interrupt_polls_quiet();
        if (quiet < n) n = quiet;
        const double x0 = x, s0 = s;
        int k = call_square_block(x, s, step, last, int(n));
        if (std::isfinite(s)) {
            interrupt_polls_passed(unsigned(k));
            count += k;
        } else {
            x = x0;
            s = s0;
            squares = false;
        }
    }
    x += step;
    if (step > 0 ? x > last : x < last) {
        run->x = x;
        run->s = s;
        run->count = count;
        return FLAT_RUN_DONE;
    }
    // The poll test first: a run cut short by its length still made it.
    if (interrupt_poll_due()) {
        run->x = x;
        run->s = s;
        run->count = count;
        return FLAT_RUN_POLL;
    }
    if (count >= RUN_LENGTH) goto stop;
term:
    i = f->rcode;
    goto *handlers[i->op];
l_var:
    PUSH(x);
    NEXT;
l_const:
    PUSH(i->re);
    NEXT;
l_range:
    PUSH(i->v->rp);
    NEXT;
l_param:
    r[i->pos - 1] = acc;
    acc = r[i->a];
    NEXT;
l_add:
    acc = r[i->pos] + acc;
    CHECK(acc);
    NEXT;
l_addk:
    acc = acc + i->re;
    CHECK(acc);
    NEXT;
l_sub:
    acc = r[i->pos] - acc;
    CHECK(acc);
    NEXT;
l_subk:
    acc = acc - i->re;
    CHECK(acc);
    NEXT;
l_mul:
    acc = 0.0 + r[i->pos] * acc;
    CHECK(acc);
    NEXT;
l_mulk:
    acc = 0.0 + acc * i->re;
    CHECK(acc);
    NEXT;
l_div:
    if (acc == 0.0) GIVE_UP;
    acc = 0.0 + r[i->pos] * (1.0 / acc);
    CHECK(acc);
    NEXT;
l_divk:
    acc = 0.0 + acc * i->re;
    CHECK(acc);
    NEXT;
l_var_square:
    PUSH(x);
l_square:
    if (acc != 0.0) { // any power of zero is zero
        if (!(acc >= 0.0)) GIVE_UP;
        acc = acc * acc;
        CHECK(acc);
        if (acc < DBL_MIN) GIVE_UP; // an underflow
    }
    NEXT;
l_pow:
    b = r[i->pos];
    p = acc;
    acc = b;
    goto power;
l_powk:
    b = acc;
    p = i->re;
power:
    if (b != 0.0) {
        if (!(b >= 0.0)) GIVE_UP;
        if (p == 2.0) {
            b = b * b;
            CHECK(b);
            if (b < DBL_MIN) GIVE_UP;
        } else if (p == 0.5) {
            b = std::sqrt(b);
        } else {
            b = P ? lib<LIB_POW>(b, p) : std::pow(b, p);
        }
        acc = b;
    }
    NEXT;
l_sqrt:
    if (acc != 0.0) {
        if (!(acc >= 0.0)) GIVE_UP;
        acc = std::sqrt(acc);
    }
    NEXT;
l_neg:
    acc *= -1.0;
    NEXT;
l_abs:
    acc = std::fabs(acc);
    NEXT;
l_fact : {
    if (acc < 0.0) GIVE_UP;
    double m = std::floor(acc), q = 1.0;
    for (; m > 1.0 && std::isfinite(q); m -= 1.0)
        q *= m;
    if (!std::isfinite(q)) {
        CHECK(q);
        GIVE_UP;
    }
    acc = q;
    NEXT;
}
l_fn:
    if (!real_builtin<P>(i->a, acc)) GIVE_UP;
    NEXT;
l_until:
    if (!(r[i->pos] >= 0.0)) eval_state.stop_iteration = 1;
    NEXT; // the value is the second argument, already on top
l_zjump:
    if (acc == 0.0) {
        i = f->rcode + i->a;
        goto *handlers[i->op];
    }
    NEXT;
l_return:
    NEXT; // the result stays on top; it now stands for the call's first argument
l_end:
    if (single) {
        run->s = acc;
        return FLAT_RUN_TERM;
    }
    if (!std::isfinite(s + acc)) { // the term-by-term path adds it and notes the error
        CHECK(s + acc);
        goto stop;
    }
    s = s + acc;
    count++;
    goto next_term;
leaves_real:
    if (single) return FLAT_RUN_NONE;
    f->real_failures++;
stop:
    run->x = x;
    run->s = s;
    run->count = count;
    return FLAT_RUN_TERM;
#undef NEXT
#undef PUSH
#undef GIVE_UP
#undef CHECK
}

// The copy of the loop for the way conditions are read.
static int run_real_terms(FlatSum *f, RealRun *run, bool single) {
    return fp_portable() ? real_terms<true>(f, run, single) : real_terms<false>(f, run, single);
}

static inline bool flags_clean() {
    return fp_errno() == 0 && !(fp_raised_sse() & (FP_INVALID | FP_DIVBYZERO | FP_OVERFLOW));
}

static void put_real(StackEntry &e, double x) {
    e.rf = 1;
    e.re = x;
    e.imf = 0;
    e.im = 0.0;
}

static int real_term(FlatSum *f) {
    RealRun run = {f->var->rp, 0.0, 0};
    fp_errno_reset();
    // Any flag the tree walk's checks would have turned into an error (and a
    // few it would not) hands the term back.
    if (run_real_terms(f, &run, true) != FLAT_RUN_TERM || !flags_clean()) return real_gives_up();
    put_real(value_state.value_stack[f->base], run.s);
    value_state.stack_count = uint16_t(f->base + 1);
    return 1;
}

// ---------------------------------------------------------------- general

// Puts the stack back as it was before the term; 0.
static int general_gives_up(FlatSum *f) {
    ValueState &s = value_state;
    s.math_error = 0;
    s.error_count = 0;
    s.stack_count = uint16_t(f->base);
    return 0;
}

// The same operations as eval_node on the value stack, with math_deferred
// set by the caller: the library calls inside run without their own flag
// brackets, and the caller reads the flags and errno once for many of them.
static int general_eval(FlatSum *f) {
    ValueState &s = value_state;
    const FlatInstr *code = f->code;
    // The operations take their entries by index and never read the stack
    // count, so it is set once at the end (and before the one push).
    for (int pc = 0; pc < f->count; pc++) {
        const FlatInstr &i = code[pc];
        StackEntry &e = s.value_stack[i.pos];
        switch (i.op) {
        case F_CONST:
            e.rf = i.rf;
            e.re = i.re;
            e.imf = i.imf;
            e.im = i.im;
            continue;
        case F_RANGE:
            e.rf = 1;
            e.re = i.v->rp;
            e.imf = 0;
            continue;
        case F_PARAM: e = s.value_stack[i.a]; continue;
        case F_NEG: op_negate(i.pos); continue;
        case F_ZJUMP:
            if (is_zero_entry(i.pos)) pc = i.a - 1;
            continue;
        case F_RETURN: copy_entry(i.a, i.pos); continue;
        case F_ADD: op_add(i.pos + 1); break;
        case F_SUB: op_subtract(i.pos + 1); break;
        case F_MUL: op_multiply(i.pos + 1); break;
        case F_DIV: op_divide(i.pos + 1); break;
        case F_POW:
            if (!is_zero_entry(i.pos)) op_power(i.pos);
            break;
        case F_SQRT:
            s.stack_count = uint16_t(i.pos + 1);
            push_real(0.5);
            if (!is_zero_entry(i.pos)) op_power(i.pos);
            break;
        case F_ABS: op_abs(i.pos); break;
        case F_FACT: op_factorial(i.pos); break;
        case F_FN: apply_builtin(i.a, i.pos); break;
        case F_UNTIL:
            if (fn_until(i.pos + 1)) eval_state.stop_iteration = 1;
            break;
        }
        if (s.math_error != 0 || s.error_count != 0) return general_gives_up(f);
    }
    s.stack_count = uint16_t(f->base + 1);
    return 1;
}

static constexpr unsigned CHECKED = FP_INVALID | FP_DIVBYZERO | FP_OVERFLOW;

static void defer_checks() {
    fp_errno_reset();
    fp_lower(CHECKED);
    math_deferred = 1;
}

// Ends a deferred stretch: whether nothing was raised in it.
static bool deferred_clean() {
    math_deferred = 0;
    if (fp_errno() == 0 && !(fp_raised() & CHECKED)) return true;
    fp_lower(0x3F);
    return false;
}

static int general_term(FlatSum *f) {
    defer_checks();
    int done = general_eval(f);
    if (!deferred_clean() && done) return general_gives_up(f);
    return done;
}

// flat_sum_run on the value stack.
static int general_run(FlatSum *f) {
    ValueState &s = value_state;
    Value *v = f->var;
    StackEntry &sum = s.value_stack[f->base - 1];
    const StackEntry sum0 = sum;
    const double step = v->range_step, last = v->ip, x0 = v->rp;
    double x = x0;
    int result = FLAT_RUN_TERM, count = 0;
    defer_checks();
    for (;; count++) {
        x += step;
        if (step > 0 ? x > last : x < last) {
            result = FLAT_RUN_DONE;
            break;
        }
        if (interrupt_poll_due()) {
            result = FLAT_RUN_POLL;
            break;
        }
        if (count >= RUN_LENGTH) break;
        v->rp = x;
        if (!general_eval(f)) {
            f->general_failures++;
            break;
        }
        const StackEntry before = sum;
        s.stack_count = uint16_t(f->base);
        op_add(f->base);
        if (s.math_error != 0) { // the term-by-term path adds it and notes the error
            sum = before;
            s.math_error = 0;
            break;
        }
    }
    s.stack_count = uint16_t(f->base);
    if (!deferred_clean()) {
        sum = sum0;
        v->rp = x0;
        f->redo = count + 1;
        return FLAT_RUN_NONE;
    }
    flat_state.flat_terms += count;
    v->rp = result == FLAT_RUN_DONE ? v->range_first : x;
    return result;
}

// ---------------------------------------------------------------- complex

// The complex code: f->code with a constant right operand of +, -, * and /
// folded into its operation (a divisor as its reciprocal, formed as
// op_divide forms it), jump targets mapped, and an end mark.
static void build_complex_code(FlatSum *f) {
    int map[FLAT_MAX_CODE + 1];
    int n = 0;
    for (int k = 0; k < f->count; k++) {
        map[k] = n;
        FlatInstr i = f->code[k];
        const FlatInstr *next = k + 1 < f->count ? &f->code[k + 1] : nullptr;
        if (i.op == F_CONST && k + 2 < f->count && next->op == F_RANGE && next->pos == i.pos + 1 &&
            f->code[k + 2].op == F_MUL && f->code[k + 2].pos == i.pos && !jump_lands_on(f, k + 1)) {
            // A constant times a range variable.
            i.op = F_KRANGE;
            i.v = next->v;
            f->ccode[n++] = i;
            map[++k] = n - 1;
            map[++k] = n - 1;
            continue;
        }
        if (i.op == F_CONST && next && next->pos + 1 == i.pos) {
            StackEntry c = {i.rf, i.re, i.imf, i.im, nullptr};
            uint8_t fused = 0;
            switch (next->op) {
            case F_ADD: fused = F_ADDK; break;
            case F_SUB: fused = F_SUBK; break;
            case F_MUL: fused = F_MULK; break;
            case F_DIV:
                if (reciprocal_entry(c)) fused = F_DIVK;
                break;
            default: break;
            }
            if (fused) {
                FlatInstr j = *next;
                j.op = fused;
                j.rf = c.rf;
                j.re = c.re;
                j.imf = c.imf;
                j.im = c.im;
                f->ccode[n++] = j;
                map[++k] = n - 1;
                continue;
            }
        }
        f->ccode[n++] = i;
    }
    end_code(f->ccode, n, map, f->count);
}

// What the flags would say of an entry with a part that is not finite.
static void raise_for_entry(const StackEntry &e) {
    fp_raise_for(std::isfinite(complex_detail::re_of(e)) ? complex_detail::im_of(e)
                                                         : complex_detail::re_of(e));
}

// Terms on the interpreter's own entries r (each lands in r[f->base]): the
// operations of general_eval on the same entries, without the stack count,
// the error codes or the flag brackets; steps, tests the poll and adds terms
// to *sum as flat_sum_run describes, and stops before a term the tree walk
// would note an error in other than by a flag (a zero divisor, a part that
// is not finite, a loss of significance) or whose addition is not finite.
// *x and *count are left at the last term stepped to and the terms added.
static int complex_terms(FlatSum *f, StackEntry *r, StackEntry *sum, double *xp, int *countp) {
    static const void *const handlers[] = {
        &&l_const, &&l_range,  &&l_param, &&l_add,    &&l_sub,   &&l_mul,  &&l_div,
        &&l_other, &&l_other,  &&l_neg,   &&l_abs,    &&l_other, &&l_fn,   &&l_other,
        &&l_zjump, &&l_return, &&l_other, &&l_addk,   &&l_subk,  &&l_mulk, &&l_divk,
        &&l_other, &&l_other,  &&l_other, &&l_krange, &&l_end};
    static_assert(sizeof handlers / sizeof handlers[0] == F_END + 1);
    Value *v = f->var;
    const double step = v->range_step, last = v->ip;
    double x = *xp;
    int count = *countp, result = FLAT_RUN_TERM;
    InterruptPolls polls;
    const FlatInstr *i;
    StackEntry k;
#define NEXT goto *handlers[(++i)->op]
#define FINITE(e)                                                                                  \
    if (!entry_finite(e)) {                                                                        \
        raise_for_entry(e);                                                                        \
        goto gives_up;                                                                             \
    }                                                                                              \
    NEXT
next_term:
    x += step;
    if (step > 0 ? x > last : x < last) {
        result = FLAT_RUN_DONE;
        goto out;
    }
    if (polls.due()) {
        result = FLAT_RUN_POLL;
        goto out;
    }
    if (count >= RUN_LENGTH) goto out;
    v->rp = x;
    i = f->ccode;
    goto *handlers[i->op];
l_const : {
    StackEntry &e = r[i->pos];
    e.rf = i->rf;
    e.re = i->re;
    e.imf = i->imf;
    e.im = i->im;
    NEXT;
}
l_range : {
    StackEntry &e = r[i->pos];
    e.rf = 1;
    e.re = i->v->rp;
    e.imf = 0;
    NEXT;
}
l_krange : { // multiply_entries of the constant and the value as a real entry
    StackEntry &e = r[i->pos];
    const double x = i->v->rp;
    e.re = i->rf ? 0.0 + i->re * x : 0.0;
    e.im = i->imf ? 0.0 + i->im * x : 0.0;
    normalise_entry(e);
    FINITE(e);
}
l_param:
    r[i->pos] = r[i->a];
    NEXT;
l_neg:
    negate_entry(r[i->pos]);
    NEXT;
l_zjump : {
    const StackEntry &e = r[i->pos];
    if (!(e.rf && e.re != 0.0) && !(e.imf && e.im != 0.0)) {
        i = f->ccode + i->a;
        goto *handlers[i->op];
    }
    NEXT;
}
l_return:
    r[i->pos].rf = r[i->a].rf;
    r[i->pos].re = r[i->a].re;
    r[i->pos].imf = r[i->a].imf;
    r[i->pos].im = r[i->a].im;
    NEXT;
l_add:
    add_entries(r[i->pos], r[i->pos + 1]);
    FINITE(r[i->pos]);
l_sub:
    subtract_entries(r[i->pos], r[i->pos + 1]);
    FINITE(r[i->pos]);
l_mul:
    multiply_entries(r[i->pos], r[i->pos + 1]);
    FINITE(r[i->pos]);
l_div:
    if (!reciprocal_entry(r[i->pos + 1])) goto gives_up;
    multiply_entries(r[i->pos], r[i->pos + 1]);
    FINITE(r[i->pos]);
l_addk:
    k = {i->rf, i->re, i->imf, i->im, nullptr};
    add_entries(r[i->pos], k);
    FINITE(r[i->pos]);
l_subk:
    k = {i->rf, i->re, i->imf, i->im, nullptr};
    subtract_entries(r[i->pos], k);
    FINITE(r[i->pos]);
l_mulk:
l_divk:
    k = {i->rf, i->re, i->imf, i->im, nullptr};
    multiply_entries(r[i->pos], k);
    FINITE(r[i->pos]);
l_abs:
    abs_entry(r[i->pos]);
    NEXT;
l_fn:
    if (i->a == FN_EXP) { // the common case inline
        StackEntry &e = r[i->pos];
        if (e.imf && std::fabs(e.im) >= PARTIAL_LOSS_ARG) goto gives_up;
        exp_entry(e);
        FINITE(e);
    }
    if (!builtin_core(i->a, r[i->pos])) goto gives_up;
    NEXT;
l_end : {
    StackEntry next = *sum;
    add_entries(next, r[f->base]);
    if (!entry_finite(next)) { // the term-by-term path adds it and notes the error
        raise_for_entry(next);
        goto out;
    }
    *sum = next;
    count++;
    goto next_term;
}
l_other:
gives_up:
    f->complex_failures++;
out:
    polls.end();
    *xp = x;
    *countp = count;
    return result;
#undef NEXT
#undef FINITE
}

// flat_sum_run on the complex interpreter: the running sum is kept beside
// the entries and stored back once, after the flags were found clean.
static int complex_run(FlatSum *f) {
    ValueState &s = value_state;
    Value *v = f->var;
    StackEntry &stored = s.value_stack[f->base - 1];
    StackEntry sum = stored;
    const double x0 = v->rp;
    double x = x0;
    int count = 0;
    StackEntry r[STACK_SIZE + STACK_SCRATCH] = {};
    fp_errno_reset();
    fp_lower(CHECKED);
    int result = complex_terms(f, r, &sum, &x, &count);
    if (fp_errno() != 0 || (fp_raised() & CHECKED)) {
        fp_lower(0x3F);
        v->rp = x0;
        f->redo = count + 1;
        return FLAT_RUN_NONE;
    }
    stored.rf = sum.rf;
    stored.re = sum.re;
    stored.imf = sum.imf;
    stored.im = sum.im;
    flat_state.flat_terms += count;
    flat_state.complex_terms += count;
    v->rp = result == FLAT_RUN_DONE ? v->range_first : x;
    return result;
}

// ---------------------------------------------------------------- runs

int flat_sum_run(FlatSum *f) {
    if (!f->ready) return FLAT_RUN_NONE;
    if (f->redo > 0) {
        f->redo--;
        return FLAT_RUN_NONE;
    }
    StackEntry &sum = value_state.value_stack[f->base - 1];
    if (!f->real_only || f->real_failures >= 8 || sum.rf != 1 || sum.imf != 0) {
        if (f->complex_ok && f->complex_failures < 8) return complex_run(f);
        return f->general_failures < 8 ? general_run(f) : FLAT_RUN_NONE;
    }
    Value *v = f->var;
    const double x0 = v->rp, s0 = sum.re;
    RealRun run = {x0, s0, 0};
    fp_errno_reset();
    fp_lower(FP_INVALID | FP_DIVBYZERO | FP_OVERFLOW);
    int result = run_real_terms(f, &run, false);
    const int count = run.count;
    const double x = run.x, s = run.s;
    if (!flags_clean()) {
        fp_lower(0x3F);
        v->rp = x0;
        sum.re = s0;
        f->redo = count + 1;
        return FLAT_RUN_NONE;
    }
    flat_state.real_terms += count;
    flat_state.flat_terms += count;
    sum.re = s;
    v->rp = result == FLAT_RUN_DONE ? v->range_first : x;
    return result;
}

int flat_sum_term(FlatSum *f) {
    if (!f->ready) return 0;
    // The tree walk lowers the math error before the term's first operation.
    value_state.math_error = 0;
    if (f->real_only && f->real_failures < 8) {
        if (real_term(f)) {
            flat_state.real_terms++;
            flat_state.flat_terms++;
            return 1;
        }
        f->real_failures++;
    }
    if (general_term(f)) {
        flat_state.flat_terms++;
        return 1;
    }
    return 0;
}
