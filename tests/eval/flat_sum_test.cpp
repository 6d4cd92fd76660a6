// The flat form of sums against the tree walk: every worksheet of the table is
// evaluated twice, with the flat form and without it, and everything the user
// could see must agree bit for bit: each equation's status, its messages and
// the nodes they point at, the shown numbers, the defined values, and the
// memory in use. Each case also says which path its terms must have taken,
// so that a table row cannot pass by quietly staying on the tree walk.
#include "aids/key_source.h"
#include "eval/complex.h"
#include "eval/flat_sum.h"
#include "platform/platform_state.h"
#include "tests/eval/evaluate_fixture.h"
#include "worksheet/report.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace evaltest {
namespace {

enum Path { TREE, GENERAL, COMPLEX, REAL };

struct SumCase {
    std::vector<const char *> lines;
    Path path; // the fastest path some terms must have used
};
void PrintTo(const SumCase &c, std::ostream *os) {
    print_lines(c.lines, os);
}

std::string bits(double x) {
    char b[40];
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    snprintf(b, sizeof b, "%016llx", (unsigned long long)u);
    return b;
}

std::string value_text(const Value *v) {
    if (!v) return "none";
    std::string s = "rf" + std::to_string(v->rf) + " " + bits(v->rp);
    s += " imf" + std::to_string(v->imf);
    if (v->imf) s += " " + bits(v->ip);
    return s;
}

// The path from the equation's top to a node, as L and R steps.
std::string path_to(const ExprNode *top, const ExprNode *target) {
    if (!top) return "?";
    if (top == target) return "";
    if ((top->kind & HAS_LEFT) && top->left_kid) {
        std::string p = path_to(top->left_kid, target);
        if (p != "?") return "L" + p;
    }
    if ((top->kind & HAS_RIGHT) && top->right_kid) {
        std::string p = path_to(top->right_kid, target);
        if (p != "?") return "R" + p;
    }
    return "?";
}

// Everything about one equation a screen or a later equation could show.
std::string describe(const EquationControlBlock *ecb) {
    std::string s = "status " + std::to_string(ecb->status);
    const ExprNode *top = top_of(ecb);
    for (const ExprNode *a = ecb->root->right_kid; a && kind_of(a->kind) != kind_of(top->kind);
         a = a->right_kid) {
        if (kind_of(a->kind) != NK_ERROR && kind_of(a->kind) != NK_ERROR_DUP) break;
        s += " |" + std::string(a->text ? a->text : "") + "@" + path_to(top, a->left_kid);
    }
    s += " shown " + value_text(shown(ecb));
    if (ecb->def) s += " def " + value_text(ecb->def->value);
    return s;
}

class FlatSums : public EvalTest, public ::testing::WithParamInterface<SumCase> {
  protected:
    std::vector<std::string> run(bool flat) {
        free_all();
        regions_reset();
        EvalTest::SetUp();
        next_row = 0;
        flat_state.enabled = flat ? 1 : 0;
        rnd_reset();
        for (const char *l : GetParam().lines)
            add(l);
        calc_all();
        std::vector<std::string> seen;
        for (EquationControlBlock *e : eqs)
            seen.push_back(describe(e));
        seen.push_back("memory " + std::to_string(memory_in_use()));
        return seen;
    }
};

TEST_P(FlatSums, AgreeWithTheTreeWalk) {
    std::vector<std::string> tree = run(false);
    EXPECT_EQ(flat_state.flat_terms, 0);
    std::vector<std::string> flat = run(true);
    EXPECT_EQ(flat, tree);
    switch (GetParam().path) {
    case TREE: EXPECT_EQ(flat_state.flat_terms, 0); break;
    case GENERAL:
        EXPECT_GT(flat_state.flat_terms - flat_state.real_terms - flat_state.complex_terms, 0);
        break;
    case COMPLEX: EXPECT_GT(flat_state.complex_terms, 0); break;
    case REAL: EXPECT_GT(flat_state.real_terms, 0); break;
    }
}

// Numbers near the square root of the largest double, written out in full
// (the reader has no exponents): n digits of the mantissa, then zeros.
std::string big(const char *mantissa, int digits) {
    return mantissa + std::string(size_t(digits) - strlen(mantissa), '0');
}
// Squares of about 10^305: the running sum overflows some 2,000 terms in, in
// the block the range ends in; of about 10^304: some 7,000 terms in, in a
// later block.
const std::string overflow_last_block =
    "j:=" + big("3", 153) + "," + big("30001", 153) + ";" + big("33", 153);
const std::string overflow_later_block =
    "j:=" + big("1", 153) + "," + big("10001", 153) + ";" + big("2", 153);

INSTANTIATE_TEST_SUITE_P(
    Table, FlatSums,
    ::testing::Values(
        // real sums
        SumCase{{"j:=1;1000", "j$j^2="}, REAL}, SumCase{{"j:=1;1000", "j$j*j="}, REAL},
        SumCase{{"j:=1;100", "j$(1/j+\\j-|(-j)|)="}, REAL}, SumCase{{"j:=0;25", "j$j!="}, REAL},
        SumCase{{"j:=1;50", "j$sin(j)*cos(j)/exp(j/10)+ln(j)-log(j)+atan(j)="}, REAL},
        SumCase{{"j:=1;50", "j$(tan(j)+sinh(j/10)+cosh(j/10)+tanh(j)+asinh(j)+acosh(j))="}, REAL},
        SumCase{{"j:=1;50", "j$(asin(1/j)+acos(1/j)+atanh(1/(j+1))+Re(j)+Im(j)+\xE8(j-3))="}, REAL},
        SumCase{{"j:=1;100", "j$j^1.5*2^j/3^j="}, REAL}, SumCase{{"j:=1;10;100", "j$j="}, REAL},
        SumCase{{"j:=10;1", "j$j/2="}, REAL},
        // the variable squared, alone (a loop of its own) and inside a
        // summand: negative values, zero, a step down, the zero short-cut
        // around it, units
        SumCase{{"j:=-5;5", "j$j^2="}, GENERAL}, SumCase{{"j:=-1;10", "j$j^2="}, REAL},
        SumCase{{"j:=10;9;-5", "j$j^2="}, REAL}, SumCase{{"j:=1l;10l", "j$j^2="}, REAL},
        SumCase{{"j:=1;300", "j$(j^2+1)/(j+1)*j^2-j^2^0.5="}, REAL},
        SumCase{{"j:=0;20", "j$(j-3)*j^2+j^2="}, REAL},
        // the variable squared in blocks: a last block cut short by the end
        // of the range, steps down that end in a block or cross zero into
        // negative values, fractions, and running sums that overflow
        SumCase{{"j:=1;10000", "j$j^2="}, REAL}, SumCase{{"j:=9000,8999;2", "j$j^2="}, REAL},
        SumCase{{"j:=10,9;-5", "j$j^2="}, REAL}, SumCase{{"j:=0,0.001;3.7", "j$j^2="}, REAL},
        SumCase{{"j:=3.5,3.25;-0.5", "j$j^2="}, REAL},
        SumCase{{overflow_last_block.c_str(), "(j$j^2)/2="}, REAL},
        SumCase{{overflow_later_block.c_str(), "j$j^2="}, REAL},
        // the zero short-cut, and operands cached once their first use came
        SumCase{{"j:=1;200", "j$(j-1)*(2+3)="}, REAL},
        SumCase{{"j:=1;200", "j$(j-1)*((j-2)*(3+4))="}, REAL},
        SumCase{{"j:=1;20", "j$0*(j+1)="}, REAL}, SumCase{{"j:=-3;3", "j$j*ln(j+4)="}, REAL},
        // user functions, nested calls, several arguments, another range
        SumCase{{"j:=1;100", "f(x):=x^2+1", "j$f(j)="}, REAL},
        SumCase{{"j:=1;100", "g(x):=x*10", "f(x,y):=g(x+1)-y", "j$f(j,2)="}, REAL},
        SumCase{{"j:=1;100", "k:=1;3", "j$j*k="}, REAL},
        SumCase{{"j:=1;10", "f(x):=j$x*j", "f(3)="}, REAL},
        SumCase{{"j:=1;50", "j$until(10-j,j)="}, REAL},
        SumCase{{"j:=1;30", "x:=2.5", "j$x*j+x="}, REAL},
        // terms that leave the real branch
        SumCase{{"j:=-5;5", "j$j^3="}, GENERAL}, SumCase{{"j:=-3;3", "j$\\j="}, GENERAL},
        SumCase{{"j:=1;50", "j$(j^2*0+(26-j)^0.5)="}, REAL},
        // complex sums
        SumCase{{"j:=1;1000", "j$|exp(1i*j/1000)|="}, COMPLEX},
        SumCase{{"j:=1;30", "j$(1i)^j="}, GENERAL},
        SumCase{{"j:=1;30", "j$(j+2i)/(j-1i)="}, COMPLEX},
        SumCase{{"j:=1;40", "j$((j+2i)*sin(1i*j/9)-cos(j*1i/7)/2+Re(j*1i)+Im(j+1i)-(-j*1i))="},
                COMPLEX},
        SumCase{{"j:=1;40", "j$(sinh(1i*j/9)+cosh(j/9+1i)+\xE8(j-20)*|j+1i|)="}, COMPLEX},
        SumCase{{"j:=1;100", "f(x):=x*1i+1", "j$|f(j)|*f(2)="}, COMPLEX},
        SumCase{{"j:=1;100", "j$(j-1)*(2i+3)+(j-1)*(j*1i)="}, COMPLEX},
        // a constant times a range variable: both parts, another range, zero
        SumCase{{"j:=1;100", "k:=1;3", "j$((2+3i)*k+(0-1i)*j)/(j+1i)="}, COMPLEX},
        SumCase{{"j:=-3;3", "j$(0.5-2i)*j*exp(1i*j)="}, COMPLEX},
        // errors inside a complex summand: a zero divisor, a lost argument,
        // an overflowing exp, a running sum that overflows
        SumCase{{"j:=1;10", "j$1/(j*1i-5i)="}, COMPLEX},
        SumCase{{"j:=1;10", "j$exp(1i*j*30000000)="}, COMPLEX},
        SumCase{{"j:=1;20", "j$exp(j*50+1i*j)="}, GENERAL}, // run undone: term by term
        SumCase{{"j:=1;30", "j$10^307*(j+1i)="}, GENERAL},  // the flag undoes the run
        // units
        SumCase{{"j:=1;10", "j$j*2l="}, REAL}, SumCase{{"j:=1l;10l", "j$j*j="}, REAL},
        // errors inside the summand, at a term the flat form reaches
        SumCase{{"j:=0;10", "j$1/(j-5)="}, REAL}, SumCase{{"j:=1;10", "j$ln(j-5)="}, GENERAL},
        SumCase{{"j:=1;100", "j$\xEC*j="}, TREE}, SumCase{{"j:=1;800", "j$exp(j)="}, REAL},
        SumCase{{"j:=1;800", "j$exp(-j)="}, REAL},
        SumCase{{"j:=1;10", "f(x):=1/(x-3)", "j$f(j)="}, REAL},
        SumCase{{"j:=1;100", "j$sin(j*10000000)="}, REAL},
        SumCase{{"j:=1;100", "j$asin(j/50)="}, REAL}, SumCase{{"j:=1;30", "j$(20-j)!="}, REAL},
        // a running sum that overflows between terms
        SumCase{{"j:=1;10", "j$\xEC/2="}, REAL}, SumCase{{"j:=1;10", "j$\xEC/2*(j-1)="}, REAL},
        // what stays on the tree walk
        SumCase{{"j:=1;10", "j$rnd(j)="}, TREE}, SumCase{{"i:=1;10", "j:=1;10", "i$j$i*j="}, REAL},
        SumCase{{"i:=0;4", "A[i:=i*i", "i$A[i="}, TREE}));

// The same interrupt at the same poll with and without the flat form: the
// scripted test is asked before every term after the first.
int polls, abort_at;
int scripted_abort() {
    return ++polls == abort_at;
}

// The interrupt question is answered yes.
int answer_yes(const char *) {
    return 'y';
}

class FlatInterrupt : public EvalTest {};

TEST_F(FlatInterrupt, AScriptedCtrlAStopsTheSameTerm) {
    key_source_reset();
    std::string seen[2];
    int seen_polls[2];
    for (int flat = 0; flat < 2; flat++) {
        free_all();
        regions_reset();
        EvalTest::SetUp();
        key_source_reset();
        reporter.question = answer_yes;
        next_row = 0;
        flat_state.enabled = flat;
        calc_state.abort_requested = scripted_abort;
        polls = 0;
        abort_at = 500;
        add("j:=1;1000");
        EquationControlBlock *s = add("j$j^2=");
        calc_all();
        seen[flat] = describe(s);
        seen_polls[flat] = polls;
        EXPECT_NE(seen[flat].find("calculation interrupted"), std::string::npos);
        if (flat) {
            EXPECT_GT(flat_state.flat_terms, 0);
        }
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen_polls[1], seen_polls[0]);
    EXPECT_EQ(seen_polls[0], 500);
    key_source_reset();
}

// The keyboard's own word: a scripted-keyboard Ctrl-A that is waiting when a
// long sum starts is seen before its second term, on either path.
TEST_F(FlatInterrupt, TheKeyboardWordShowsAWaitingKey) {
    char path[] = "/tmp/quadrel_flat_keysXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char script[] = "[0 1 x] ";
    ASSERT_EQ(write(fd, script, sizeof script - 1), ssize_t(sizeof script - 1));
    close(fd);
    std::string seen[2];
    for (int flat = 0; flat < 2; flat++) {
        free_all();
        regions_reset();
        EvalTest::SetUp();
        key_source_reset();
        reporter.question = answer_yes;
        keyboard_init(path);
        EXPECT_TRUE(kbd_may_have_key());
        next_row = 0;
        flat_state.enabled = flat;
        calc_state.abort_requested = gr_abort_requested;
        add("j:=1;100000");
        EquationControlBlock *s = add("j$j^2=");
        calc_all();
        seen[flat] = describe(s);
        EXPECT_NE(seen[flat].find("calculation interrupted"), std::string::npos);
        EXPECT_FALSE(kbd_may_have_key()); // the key was read
    }
    EXPECT_EQ(seen[1], seen[0]);
    keyboard_init(nullptr);
    key_source_reset();
    unlink(path);
}

// A live keyboard (standard input, here a pipe) is asked only at its turn,
// every so many tests. A sum that skips the tests in blocks must leave the
// countdown where the tests one by one leave it, and a Ctrl-A that comes at
// the keyboard's turn must stop the same term: the turn falling in the middle
// of a block, and after several blocks and runs.
TEST_F(FlatInterrupt, ALiveKeyboardIsAskedAtTheSameTest) {
    struct Case {
        const char *range, *sum;
        unsigned countdown; // tests before the keyboard's turn, plus one
        bool ctrl_a;        // waiting in the pipe, read at the turn
        unsigned left;      // the countdown afterwards
        long terms;         // terms after the first (flat form or tree walk)
    } cases[] = {
        {"j:=1;10000", "j$j^2=", KBD_LIVE_POLLS, false,
         KBD_LIVE_POLLS - (9999 - 2 * KBD_LIVE_POLLS), 9999},
        {"j:=1;100000", "j$j^2=", 3000, true, KBD_LIVE_POLLS, 2999},
        {"j:=1;100000", "j$j^2=", 9000, true, KBD_LIVE_POLLS, 8999},
        {"j:=1;100", "j$j^2=", 10, false, KBD_LIVE_POLLS - (99 - 10), 99},
        // the same turns on the other interpreters
        {"j:=1;100000", "j$j^3=", 9000, true, KBD_LIVE_POLLS, 8999},
        {"j:=1;100000", "j$|exp(1i*j/1000)|=", 9000, true, KBD_LIVE_POLLS, 8999},
        {"j:=1;100000", "j$(j*1i)^3=", 9000, true, KBD_LIVE_POLLS, 8999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range + std::string(" ") + c.sum +
                     (c.ctrl_a ? " Ctrl-A at " : " countdown ") + std::to_string(c.countdown));
        std::string seen[2];
        unsigned left[2];
        for (int flat = 0; flat < 2; flat++) {
            int saved = dup(0), fds[2];
            ASSERT_EQ(pipe(fds), 0);
            dup2(fds[0], 0);
            if (c.ctrl_a) {
                ASSERT_EQ(write(fds[1], "\x01", 1), 1);
            }
            free_all();
            regions_reset();
            EvalTest::SetUp();
            key_source_reset();
            reporter.question = answer_yes;
            keyboard_use_stdin();
            kbd_live_countdown = c.countdown;
            next_row = 0;
            flat_state.enabled = flat;
            calc_state.abort_requested = gr_abort_requested;
            add(c.range);
            EquationControlBlock *s = add(c.sum);
            calc_all();
            seen[flat] = describe(s);
            left[flat] = kbd_live_countdown;
            EXPECT_EQ(seen[flat].find("calculation interrupted") != std::string::npos, c.ctrl_a);
            if (flat) {
                EXPECT_EQ(flat_state.flat_terms + flat_state.tree_terms, c.terms);
                EXPECT_GT(flat_state.flat_terms, 0);
            }
            keyboard_reset();
            dup2(saved, 0);
            close(saved);
            close(fds[0]);
            close(fds[1]);
        }
        EXPECT_EQ(seen[1], seen[0]);
        EXPECT_EQ(left[1], left[0]);
        EXPECT_EQ(left[1], c.left);
    }
    key_source_reset();
}

} // namespace
} // namespace evaltest
