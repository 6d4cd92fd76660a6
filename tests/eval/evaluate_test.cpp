// Evaluation of whole equations: worksheets written as lines of infix text are
// turned into trees of the shapes the editor builds, placed as regions one
// below the other and evaluated in worksheet order.
#include "equation/edit.h"
#include "tests/eval/evaluate_fixture.h"

#include <cmath>

namespace evaltest {

// ------------------------------------------------------------ a tiny reader
// Text forms: ":=" definition, "~" global definition, "=" evaluation (units may
// follow), ";" range "..", "," list, "$" summation (i$expr), "\" square root,
// "|" absolute value (prefix), "[" subscript, "!" factorial, f(x) application.

struct Reader {
    const char *s;
    static ExprNode *leaf_of(const std::string &t) { return qtest::leaf(t.c_str()); }
    static ExprNode *op(uint16_t kind, ExprNode *l, ExprNode *r) { return qtest::op(kind, l, r); }
    static ExprNode *closed(ExprNode *inside) {
        ExprNode *p = op(NK_PAREN, nullptr, inside);
        p->kind = PAREN_CLOSED_WORD;
        return p;
    }
    bool at(char c) { return *s == c; }
    bool eat(char c) {
        if (*s != c) return false;
        s++;
        return true;
    }
    static bool name_char(unsigned char c) {
        return isalnum(c) || c == '.' || c == '_' || c >= 224;
    }
    ExprNode *primary() {
        if (eat('(')) {
            ExprNode *e = range();
            eat(')');
            return closed(e);
        }
        std::string t;
        while (*s && name_char(static_cast<unsigned char>(*s)))
            t += *s++;
        if (t.empty()) return placeholder_new();
        ExprNode *n = leaf_of(t);
        if (eat('(')) {
            ExprNode *args = range();
            eat(')');
            n = op(NK_APPLY, n, closed(args));
        }
        return n;
    }
    ExprNode *postfix() {
        ExprNode *n = primary();
        for (;;) {
            if (eat('!'))
                n = op(NK_FACTORIAL, n, nullptr);
            else if (eat('['))
                n = op(NK_SUBSCRIPT, n, eat('-') ? op(NK_NEGATE, nullptr, primary()) : primary());
            else
                return n;
        }
    }
    ExprNode *power() {
        ExprNode *b = postfix();
        if (eat('^')) return op(NK_POWER, b, unary());
        return b;
    }
    ExprNode *unary() {
        if (eat('-')) return op(NK_NEGATE, nullptr, unary());
        if (eat('\\')) return op(NK_SQRT, nullptr, unary());
        if (eat('|')) return op(NK_ABS, nullptr, unary());
        return power();
    }
    ExprNode *quotient() {
        ExprNode *n = unary();
        while (eat('/'))
            n = op(NK_DIVIDE, n, unary());
        return n;
    }
    ExprNode *product() {
        ExprNode *n = quotient();
        while (eat('*'))
            n = op(NK_MULTIPLY, n, quotient());
        return n;
    }
    ExprNode *summed() {
        ExprNode *n = product();
        if (eat('$')) return op(NK_SUM, n, summed());
        return n;
    }
    ExprNode *additive() {
        ExprNode *n = summed();
        for (;;) {
            if (eat('+'))
                n = op(NK_ADD, n, summed());
            else if (eat('-'))
                n = op(NK_SUBTRACT, n, summed());
            else
                return n;
        }
    }
    ExprNode *list() {
        ExprNode *n = additive();
        while (eat(','))
            n = op(NK_LIST, n, additive());
        return n;
    }
    ExprNode *range() {
        ExprNode *n = list();
        if (eat(';')) return op(NK_RANGE, n, list());
        return n;
    }
    // expr [= [units]]
    ExprNode *evaluated() {
        ExprNode *e = range();
        if (!eat('=')) return e;
        while (at(' '))
            s++;
        if (!*s) return op(NK_EVALUATE, e, placeholder_new());
        ExprNode *h = op(NK_RESULT, nullptr, range());
        h->kind = RESULT_WORD;
        return op(NK_EVALUATE, e, h);
    }
    ExprNode *equation() {
        const char *mark = s;
        ExprNode *lhs = range();
        if (eat(':') && eat('=')) return op(NK_DEFINE, lhs, evaluated());
        if (eat('~')) return op(NK_GLOBAL_DEFINE, lhs, evaluated());
        tree_free(lhs);
        s = mark;
        return evaluated();
    }
};

ExprNode *parse(const char *text) {
    Reader r{text};
    return r.equation();
}

// ------------------------------------------------------------ the fixture

void EvalTest::SetUp() {
    qtest::start_model();
    start_memory = memory_in_use();
}

void EvalTest::TearDown() {
    free_all();
    regions_reset();
}

EquationControlBlock *EvalTest::add(const char *text) {
    EquationControlBlock *ecb = qtest::model_equation(parse(text), next_row, 20);
    next_row += 2;
    eqs.push_back(ecb);
    return ecb;
}

EquationControlBlock *EvalTest::sheet(std::initializer_list<const char *> lines) {
    EquationControlBlock *last = nullptr;
    for (const char *l : lines)
        last = add(l);
    calc_all();
    return last;
}

static bool is_global(const Region *r) {
    ExprNode *t = top_of(static_cast<EquationControlBlock *>(r->body));
    return t && t->kind == NK_GLOBAL_DEFINE;
}

// Global definitions first, then everything else in order, as "process" does.
void EvalTest::calc_all() {
    for (int pass = 0; pass < 2; pass++)
        for (Region *r = view_document(0).first; r; r = r->next)
            if (r->body && is_global(r) == (pass == 0)) calculate_region(r);
}

// Takes every equation apart the way closing a worksheet must: what each
// defines is dropped, then the tree is freed.
void EvalTest::free_all() {
    for (Region *r = view_document(0).first; r; r = r->next) {
        auto *e = static_cast<EquationControlBlock *>(r->body);
        if (!e) continue;
        qtest::free_model_equation(e);
        r->body = nullptr;
    }
    eqs.clear();
}

ExprNode *top_of(const EquationControlBlock *ecb) {
    return qtest::top_below_messages(ecb);
}

std::vector<std::string> messages(const EquationControlBlock *ecb) {
    return qtest::messages(ecb);
}

std::string first_message(const EquationControlBlock *ecb) {
    auto m = messages(ecb);
    return m.empty() ? std::string() : m.back(); // the oldest is the first found
}

Value *shown(const EquationControlBlock *ecb) {
    ExprNode *t = top_of(ecb);
    if (t && (t->kind == NK_DEFINE || t->kind == NK_GLOBAL_DEFINE)) t = t->right_kid;
    if (!t || t->kind != NK_EVALUATE || !t->right_kid) return nullptr;
    if (kind_of(t->right_kid->kind) != NK_RESULT) return nullptr;
    return t->right_kid->value;
}

static bool reachable(const ExprNode *from, const ExprNode *target) {
    if (!from) return false;
    if (from == target) return true;
    return ((from->kind & HAS_LEFT) && reachable(from->left_kid, target)) ||
           ((from->kind & HAS_RIGHT) && reachable(from->right_kid, target));
}

// ------------------------------------------------------------ results

struct ResultCase {
    std::vector<const char *> lines;
    double re, im; // the shown value of line `at`
    int at = -1;   // -1: the last line
};
void PrintTo(const ResultCase &c, std::ostream *os) {
    print_lines(c.lines, os);
}

class Results : public EvalTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(Results, LastLineShows) {
    const ResultCase &c = GetParam();
    EquationControlBlock *last = nullptr;
    for (const char *l : c.lines)
        last = add(l);
    calc_all();
    if (c.at >= 0) last = eqs[c.at];
    ASSERT_TRUE(messages(last).empty()) << first_message(last);
    EXPECT_EQ(last->status, 0x401);
    Value *v = shown(last);
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->rf ? v->rp : 0.0, c.re, 1e-9);
    EXPECT_NEAR(v->imf ? v->ip : 0.0, c.im, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Equations, Results,
    ::testing::Values(
        ResultCase{{"2+3*4="}, 14, 0}, ResultCase{{"x:=3", "y:=x+1", "y="}, 4, 0},
        ResultCase{{"x:=3", "x*x="}, 9, 0},
        // the zero short-cut: the right operand of a zero product is not computed
        ResultCase{{"0*ln(0)="}, 0, 0}, ResultCase{{"0/0="}, 0, 0}, ResultCase{{"0^(-1)="}, 0, 0},
        // a global definition below is seen; an ordinary one above wins
        ResultCase{{"y=", "y~2"}, 2, 0, 0}, ResultCase{{"x:=1", "x=", "x~7"}, 1, 0, 1},
        // user definitions hide built-ins and constants
        ResultCase{{"sin(x):=x+1", "sin(1)="}, 2, 0}, ResultCase{{"e:=2", "e*e="}, 4, 0},
        ResultCase{{"e="}, M_E, 0}, ResultCase{{"\xE3="}, M_PI, 0},
        ResultCase{{"f(x):=x^2", "f(3)="}, 9, 0}, ResultCase{{"f(x,y):=x-y", "f(10,4)="}, 6, 0},
        // a call inside a body whose argument uses the caller's parameter
        ResultCase{{"g(x):=x*10", "f(x):=g(x+1)+x", "f(2)="}, 32, 0},
        ResultCase{{"sin(1i)="}, 0, std::sinh(1.0)}, ResultCase{{"2i*2i="}, -4, 0},
        ResultCase{{"x:=2", "x:=x*5", "x="}, 10, 0},
        // a definition followed by "=" shows the defined value
        ResultCase{{"x:=6*7="}, 42, 0},
        // repetition over ranges: the last combination is shown
        ResultCase{{"i:=1;3", "i^2="}, 9, 0}, ResultCase{{"i:=1;3", "i="}, 1, 0},
        ResultCase{{"i:=0;2", "j:=0;1", "i+j="}, 3, 0}, ResultCase{{"j:=1;100", "j$j="}, 5050, 0},
        // a plain definition over a range keeps its last repetition
        ResultCase{{"i:=1;3", "x:=i^2", "x="}, 9, 0},
        // a name defined as a range variable is that range
        ResultCase{{"i:=1;4", "x:=i", "x+0="}, 4, 0}, ResultCase{{"i:=1;4", "x:=i", "x="}, 1, 0},
        ResultCase{{"until(1,7)="}, 7, 0}, ResultCase{{"i:=1;10", "until(3-i,i)="}, 4, 0},
        ResultCase{{"\xEC="}, 1.7976931348623157e308, 0}));

// ------------------------------------------------------------ errors

struct ErrorCase {
    std::vector<const char *> lines;
    const char *message; // the first message on line `at`
    int at = -1;         // -1: the last line
    uint16_t status = 0x602;
};
void PrintTo(const ErrorCase &c, std::ostream *os) {
    print_lines(c.lines, os);
}

class Errors : public EvalTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Errors, LastLineReports) {
    const ErrorCase &c = GetParam();
    EquationControlBlock *last = nullptr;
    for (const char *l : c.lines)
        last = add(l);
    calc_all();
    if (c.at >= 0) last = eqs[c.at];
    EXPECT_EQ(first_message(last), c.message);
    EXPECT_EQ(last->status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Errors,
    ::testing::Values(
        ErrorCase{{"3:=4"}, " not a name "}, ErrorCase{{"1+x:=3"}, " cannot define "},
        ErrorCase{{"2(x):=x"}, " not a name "}, ErrorCase{{"f(a+b):=1"}, " error in list "},
        ErrorCase{{"x:=", "x="}, " missing operand ", 0}, ErrorCase{{"y="}, " undefined "},
        // the dimension pass sees every leaf, even behind a zero factor
        ErrorCase{{"0*q="}, " undefined "},
        // a name defined below is invisible
        ErrorCase{{"y=", "y:=2"}, " undefined ", 0},
        ErrorCase{{"x:=2", "x(1)="}, " not a function "},
        ErrorCase{{"sin(1,2)="}, " too many arguments "},
        ErrorCase{{"until(1)="}, " too many arguments "},
        ErrorCase{{"Re(1,2)="}, " too many arguments "},
        ErrorCase{{"sin(1l)="}, " must be dimensionless "},
        ErrorCase{{"f(x):=1/x", "f(0)="}, " error in function "},
        ErrorCase{{"1/0="}, " singularity "}, ErrorCase{{"ln(0)="}, " singularity "},
        ErrorCase{{"asin(2)="}, " domain error "},
        // bad units are shown, but the evaluation itself stands
        ErrorCase{{"2= 0"}, " illegal factor ", -1, 0x401},
        ErrorCase{{"2= 1i"}, " illegal factor ", -1, 0x401},
        ErrorCase{{"1.2.3="}, " error in constant "},
        // a function used without arguments, an array without an index
        ErrorCase{{"sin+1="}, " function needs an argument "},
        ErrorCase{{"f(x):=x", "f="}, " function needs an argument "},
        ErrorCase{{"i:=0;2", "A[i:=i", "A+1="}, " array needs an index "},
        ErrorCase{{"i:=0;2", "A[i:=i", "B:=A"}, " array needs an index "},
        // results that are no longer numbers are reported, never shown
        ErrorCase{{"\xEC*2="}, " overflow "}, ErrorCase{{"x:=\xEC*\xEC"}, " overflow "},
        ErrorCase{{"\xEC*2-\xEC*2="}, " overflow "},
        // a body sees only what is defined before it, so it cannot call itself
        ErrorCase{{"f(x):=f(x)", "f(1)="}, " undefined "},
        ErrorCase{{"f(x)~g(x)", "g(x)~f(x)+1", "f(1)="}, " undefined "}));

TEST_F(EvalTest, LongCallChainNamesTheDepth) {
    // f1(x):=x+1, f2(x):=f1(x)+1, ...: each call opens one frame
    auto chain = [&](int n) {
        free_all();
        regions_reset();
        std::vector<std::string> lines{"f1(x):=x+1"};
        for (int k = 2; k <= n; k++)
            lines.push_back("f" + std::to_string(k) + "(x):=f" + std::to_string(k - 1) + "(x)+1");
        lines.push_back("f" + std::to_string(n) + "(0)=");
        for (auto &l : lines)
            add(l.c_str());
        calc_all();
        return eqs.back();
    };
    EquationControlBlock *ok = chain(19);
    ASSERT_TRUE(messages(ok).empty()) << first_message(ok);
    EXPECT_EQ(shown(ok)->rp, 19);
    EquationControlBlock *deep = chain(30);
    auto m = messages(deep);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0], " functions nested too deeply ");
    EXPECT_EQ(m[1], " error in function ");
    // the bodies' own equations are left without annotations
    for (size_t k = 0; k + 1 < eqs.size(); k++)
        EXPECT_TRUE(messages(eqs[k]).empty()) << k;
}

TEST_F(EvalTest, DeepExpressionIsRefusedNotOverrun) {
    std::string deep;
    for (int k = 0; k < 40; k++)
        deep += "1+(";
    deep += "1";
    for (int k = 0; k < 40; k++)
        deep += ")";
    deep += "=";
    EquationControlBlock *e = sheet({deep.c_str()});
    EXPECT_EQ(first_message(e), " expression too complex ");
    // 24 levels still fit on the stack
    std::string fits;
    for (int k = 0; k < 24; k++)
        fits += "1+(";
    fits += "1";
    for (int k = 0; k < 24; k++)
        fits += ")";
    fits += "=";
    EquationControlBlock *f = add(fits.c_str());
    calc_all();
    ASSERT_TRUE(messages(f).empty()) << first_message(f);
    EXPECT_EQ(shown(f)->rp, 25);
}

// A definition counts the names that hold it: more uses than 16 bits count
// all resolve, and at the count's 32-bit end (more leaves than any budget
// holds) one more use is refused with a message; the uses before it keep
// their value, and the count never wraps around.
TEST_F(EvalTest, ADefinitionHeldByMoreNamesThanSixteenBitsCount) {
    memory_state.memory_free += (64u << 20) - memory_state.memory_total; // room for 70,000
    memory_state.memory_total = 64u << 20;
    add("x:=3");
    const int uses = 70000, per_row = 10;
    for (int k = 0; k < uses; k++) {
        // Ten to a row: a row number holds 16 bits.
        int row = next_row + k / per_row * 2, col = k % per_row * 10;
        eqs.push_back(qtest::model_equation(parse("x="), row, 8, col));
    }
    calc_all();
    Value *v = eqs[0]->def->value;
    EXPECT_EQ(v->refs, uint32_t(uses));
    for (size_t k : {size_t(1), size_t(65535), size_t(65536), eqs.size() - 1}) {
        ASSERT_TRUE(messages(eqs[k]).empty()) << k << first_message(eqs[k]);
        EXPECT_EQ(shown(eqs[k])->rp, 3) << k;
    }
}

TEST_F(EvalTest, ADefinitionHeldByTheMostNamesRefusesOneMore) {
    sheet({"x:=3", "x+1="});
    ASSERT_NE(eqs[0]->def, nullptr);
    Value *v = eqs[0]->def->value;
    ASSERT_EQ(v->refs, 1u);
    v->refs = UINT32_MAX - 1; // as if that many more equations used x
    EquationControlBlock *last_fit = add("x*2=");
    EquationControlBlock *refused = add("x*5=");
    calc_all();
    ASSERT_TRUE(messages(last_fit).empty()) << first_message(last_fit);
    EXPECT_EQ(shown(last_fit)->rp, 6);
    EXPECT_EQ(first_message(refused), " name used too often ");
    EXPECT_EQ(v->refs, UINT32_MAX);
    v->refs = 2; // the two real holders, so the worksheet is freed normally
}

// A constant is read once and kept with its leaf: a definition calculated
// again because a name it uses changed buys no record for its constant (as
// many buys as the same definition without one), and a constant whose text
// the editor changes is read again.
TEST_F(EvalTest, AConstantIsReadOnceUntilItsTextChanges) {
    sheet({"x1:=1", "y:=x1+5", "z:=x1+x1", "y="});
    ExprNode *five = qtest::top_below_messages(eqs[1])->right_kid->right_kid;
    ASSERT_STREQ(five->text, "5");
    ASSERT_NE(five->value, nullptr);
    auto buys_to_calculate = [&](size_t k) {
        Region *r = view_document(0).first;
        for (size_t i = 0; i < k; i++)
            r = r->next;
        buy_fault_arm(0);
        calculate_region(r);
        return buy_fault.buys;
    };
    ExprNode *one = qtest::top_below_messages(eqs[0])->right_kid;
    edit_leaf(one, '2', 0); // x1 := 12 or 21
    reset_changed_equation(eqs[0]);
    calculate_region(view_document(0).first);
    EXPECT_EQ(buys_to_calculate(1), buys_to_calculate(2));
    buys_to_calculate(3);
    EXPECT_EQ(shown(eqs[3])->rp, std::stod(one->text) + 5);
    edit_leaf(five, '0', 0); // y := x1 + 50 or 05
    reset_changed_equation(eqs[1]);
    buys_to_calculate(1);
    buys_to_calculate(3);
    EXPECT_EQ(shown(eqs[3])->rp, std::stod(one->text) + std::stod(five->text));
}

TEST_F(EvalTest, SameMessageTwiceIsOneLineAndADuplicate) {
    EquationControlBlock *e = sheet({"q+r*s="});
    ExprNode *a = e->root->right_kid;
    int plain = 0, dups = 0;
    for (; a && (kind_of(a->kind) == NK_ERROR || kind_of(a->kind) == NK_ERROR_DUP);
         a = a->right_kid) {
        EXPECT_STREQ(a->text, " undefined ");
        EXPECT_EQ(kind_of(a->left_kid->kind), NK_LEAF); // refers to the undefined leaf
        (kind_of(a->kind) == NK_ERROR ? plain : dups)++;
    }
    EXPECT_EQ(plain, 1);
    EXPECT_EQ(dups, 2);
    remove_errors(e);
    EXPECT_FALSE(has_errors(e));
    EXPECT_EQ(kind_of(e->root->right_kid->kind), NK_EVALUATE);
    EXPECT_EQ(e->root->right_kid->parent, e->root);
}

TEST_F(EvalTest, KindsTheEvaluatorDoesNotTakeAreReported) {
    EquationControlBlock *e = add("1+2=");
    // juxtaposition has no meaning for the evaluator
    ExprNode *add_node = top_of(e)->left_kid;
    add_node->kind = NK_JUXTAPOSE;
    calc_all();
    EXPECT_EQ(first_message(e), " syntax error ");
}

// ------------------------------------------------------------ user functions

TEST_F(EvalTest, FunctionDefinitionChecksItsBodyOnce) {
    EquationControlBlock *f = sheet({"f(x):=x+1m"});
    EXPECT_EQ(first_message(f), " incompatible units ");
    EquationControlBlock *g = sheet({"g(x,y):=x*y", "g(2l,3)="});
    // several arguments: the call has no dimensions of its own
    ASSERT_NE(shown(g), nullptr);
    EXPECT_EQ(shown(g)->rp, 6);
    EXPECT_EQ(shown(g)->dims[1], 0.0);
    EquationControlBlock *h = sheet({"h(x):=x*2", "h(3m)="});
    EXPECT_EQ(shown(h)->rp, 6);
    EXPECT_EQ(shown(h)->dims[0], 1.0); // one argument: its dimensions
}

TEST_F(EvalTest, FunctionDefinitionIsRestampedEachEvaluation) {
    EquationControlBlock *f = sheet({"f(x):=x*x"});
    ExprNode *name = top_of(f)->left_kid->left_kid;
    ASSERT_NE(name->value, nullptr);
    uint16_t first = name->value->id;
    EXPECT_NE(first, 0);
    EXPECT_EQ(f->def, name);
    calc_all();
    EXPECT_NE(name->value->id, first);
    EXPECT_EQ(f->status & ECB_STATE_MASK, ECB_CHANGED & ECB_STATE_MASK); // left as it was
}

// ------------------------------------------------------------ dependencies

static void set_text(ExprNode *leaf, const char *text) {
    sell(leaf->text, leaf->text_cap);
    size_t n = strlen(text) + 1;
    leaf->text = static_cast<char *>(buy(uint32_t(n)));
    memcpy(leaf->text, text, n);
    leaf->text_cap = uint16_t(n);
}

TEST_F(EvalTest, EditedDefinitionRecomputesDependentsOnly) {
    EquationControlBlock *x = add("x:=3");
    EquationControlBlock *y = add("x+1=");
    EquationControlBlock *z = add("2*5=");
    calc_all();
    EXPECT_EQ(shown(y)->rp, 4);
    Value *y_cache = top_of(y)->left_kid->value;
    Value *z_cache = top_of(z)->left_kid->value;
    ASSERT_NE(y_cache, nullptr);
    // nothing changed: both keep their records (no value pass ran)
    calc_all();
    EXPECT_EQ(top_of(y)->left_kid->value, y_cache);
    EXPECT_EQ(top_of(z)->left_kid->value, z_cache);
    // the editor changes x:=3 into x:=5
    reset_changed_equation(x);
    set_text(top_of(x)->right_kid, "5");
    calc_all();
    EXPECT_EQ(shown(y)->rp, 6);
    EXPECT_EQ(top_of(z)->left_kid->value, z_cache);
}

TEST_F(EvalTest, NameResolvingElsewhereRecomputes) {
    add("x:=1");
    EquationControlBlock *x2 = add("x:=2");
    EquationControlBlock *y = add("x*10=");
    calc_all();
    EXPECT_EQ(shown(y)->rp, 20);
    // the nearer definition fails: the name now stands for the earlier one
    reset_changed_equation(x2);
    set_text(top_of(x2)->right_kid, "q");
    calc_all();
    EXPECT_EQ(first_message(x2), " undefined ");
    EXPECT_EQ(shown(y)->rp, 10);
}

TEST_F(EvalTest, ReleasedDefinitionStaysReadableWhileALeafHoldsIt) {
    EquationControlBlock *x = add("x:=3");
    EquationControlBlock *y = add("x+1=");
    calc_all();
    ExprNode *use = top_of(y)->left_kid->left_kid;
    Value *held = use->value;
    ASSERT_EQ(held, x->def->value);
    // the definition is withdrawn; its record must outlive the holder's pointer
    reset_changed_equation(x);
    EXPECT_EQ(x->def, nullptr);
    EXPECT_EQ(held->rp, 3); // freed memory here would be caught by the sanitizer
    EXPECT_TRUE(held->released);
    set_text(top_of(x)->right_kid, "8");
    calc_all();
    EXPECT_EQ(shown(y)->rp, 9);
    EXPECT_NE(use->value, held);
}

TEST_F(EvalTest, FailedRecomputationKeepsTheOldValue) {
    EquationControlBlock *a = add("a:=2");
    EquationControlBlock *x = add("x:=1/(a-2)+a");
    calc_all();
    EXPECT_EQ(first_message(x), " singularity ");
    reset_changed_equation(a);
    set_text(top_of(a)->right_kid, "3");
    calc_all();
    ASSERT_NE(x->def, nullptr);
    EXPECT_EQ(x->def->value->rp, 4);
}

// ------------------------------------------------------------ result holder

TEST_F(EvalTest, CursorOnReplacedPlaceholderMovesToALiveNode) {
    editor_reset(); // the editor watches the trees its cursor points into
    EquationControlBlock *e = add("2+2=");
    ExprNode *old = top_of(e)->right_kid; // the placeholder the editor left after "="
    ASSERT_EQ(kind_of(old->kind), NK_EMPTY);
    edit_state.cursor_node = old;
    edit_state.current_ecb = e;
    calc_all();
    ExprNode *h = top_of(e)->right_kid;
    EXPECT_EQ(kind_of(h->kind), NK_RESULT);
    EXPECT_EQ(h->kind, RESULT_WORD);
    EXPECT_TRUE(reachable(e->root, edit_state.cursor_node));
    EXPECT_EQ(kind_of(edit_state.cursor_node->kind), NK_EMPTY); // the units slot
}

TEST_F(EvalTest, FailedEvaluationDropsTheOldDisplay) {
    editor_reset(); // the editor watches the trees its cursor points into
    EquationControlBlock *x = add("x:=2");
    EquationControlBlock *e = add("x=");
    calc_all();
    ExprNode *h = top_of(e)->right_kid;
    // the layout hangs a display tree on the result; the cursor stands in it
    ExprNode *display = Reader{"1+1"}.range();
    tree_free(h->left_kid); // the holder's placeholder, which the layout replaces
    h->left_kid = display;
    display->parent = h;
    edit_state.cursor_node = display->right_kid;
    reset_changed_equation(x);
    set_text(top_of(x)->right_kid, "q");
    calc_all();
    EXPECT_EQ(e->status, 0x602);
    EXPECT_EQ(kind_of(h->left_kid->kind), NK_EMPTY);
    EXPECT_TRUE(reachable(e->root, edit_state.cursor_node));
}

TEST_F(EvalTest, UnitsBehindAResult) {
    struct Case {
        const char *units_def;
        const char *expr;
        double re;
        double dims[4];
    } cases[] = {
        {"cm:=0.01l", "2l= cm", 200, {0, 0, 0, 0}},
        {"cm:=0.01l", "6l*1t= cm", 600, {0, 0, 1, 0}},
        {"kg:=1m", "3m*2l= kg*cm", 600, {0, 0, 0, 0}},
        {"s:=1t", "4l/2t= 1/s", 2, {0, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expr);
        free_all();
        regions_reset();
        EquationControlBlock *e = sheet({"cm:=0.01l", c.units_def, c.expr});
        ASSERT_TRUE(messages(e).empty()) << first_message(e);
        Value *v = shown(e);
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->rp, c.re, 1e-9);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(v->dims[i], c.dims[i]);
    }
}

// ------------------------------------------------------------ memory

struct SheetLines {
    std::vector<const char *> lines;
};
void PrintTo(const SheetLines &c, std::ostream *os) {
    print_lines(c.lines, os);
}

class MemoryReturns : public EvalTest, public ::testing::WithParamInterface<SheetLines> {};

TEST_P(MemoryReturns, AfterTheWorksheetIsFreed) {
    for (const char *l : GetParam().lines)
        add(l);
    calc_all();
    calc_all();
    reset_changed_equation(eqs[0]); // the first line edited
    calc_all();
    free_all();
    regions_reset();
    EXPECT_EQ(memory_in_use(), start_memory);
}

INSTANTIATE_TEST_SUITE_P(
    Worksheets, MemoryReturns,
    ::testing::Values(SheetLines{{"x:=3", "y:=x+1", "y=", "x*2= cm", "cm:=2"}},
                      SheetLines{{"i:=1;5", "x:=i*2", "i^2=", "j:=0;4", "j$j*i="}},
                      SheetLines{{"x:=3", "f(t):=t*x", "f(2)=", "sin(x)+e="}},
                      SheetLines{{"i:=0;4", "A[i:=i^2", "A[2=", "A+1="}},
                      SheetLines{{"q+1=", "\xEC*\xEC=", "(2l)^(1+1)=", "1m+1l="}}));

} // namespace evaltest
