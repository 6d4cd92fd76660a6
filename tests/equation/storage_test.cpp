// The stored token form: exact bytes written, trees read back, and the round
// trip through a file for the shapes that matter (definitions, results,
// hidden and unmatched parentheses, missing operands, long lines, plots).
#include "editor_fixture.h"
#include "equation/layout.h"
#include "equation/storage.h"
#include "platform/platform.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

#include <cstring>
#include <random>

using namespace eqtest;

namespace {

class StorageTest : public EditorTest {
  protected:
    std::string write(EquationControlBlock *e) {
        FILE *f = tmpfile();
        equation_write(f, e);
        std::string s = contents(f);
        fclose(f);
        return s;
    }
    static std::string contents(FILE *f) {
        std::string s;
        rewind(f);
        for (int c; (c = getc(f)) != EOF;)
            s += char(c);
        return s;
    }
    EquationControlBlock *read(const std::string &text, std::string *rest = nullptr) {
        FILE *f = tmpfile();
        fwrite(text.data(), 1, text.size(), f);
        rewind(f);
        EquationControlBlock *e = equation_read(f);
        if (rest) {
            rest->clear();
            for (int c; (c = getc(f)) != EOF;)
                *rest += char(c);
        }
        fclose(f);
        EXPECT_EQ(tree_check(e->root), nullptr);
        return e;
    }
    std::string read_shape(const std::string &text) {
        EquationControlBlock *e = read(text);
        std::string s = shape(e->root->right_kid);
        ecb_free(e);
        return s;
    }
};

const std::string END = "\x11";

TEST_F(StorageTest, ReadsTokensIntoTrees) {
    struct Case {
        const char *stream, *tree;
    };
    const Case cases[] = {
        {"x:3", "(:= x 3)"},
        {"a+b*c", "(+ a (* b c))"},
        {"x+1=4?", "(= (+ x 1) (? 4 _))"},
        {"x=1.5*10^3?m", "(= x (? (* 1.5 (^ 10 3)) m))"},
        {"2*(a+b)", "(* 2 (() (+ a b)))"},
        {"2*(a+b", "(* 2 (open (+ a b)))"},
        {"a+", "(+ a _)"},
        {"+", "(+ _ _)"},
        {"sin(x)", "(apply sin (() x))"},
        {"a)b", "ab"}, // a stray ")" vanishes; the names meet
        {"a#b", "ab"}, // a character that is no token is dropped
        {"-x^2", "(neg (^ x 2))"},
        {"", "_"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stream);
        EXPECT_EQ(read_shape(std::string(c.stream) + END + "\n"), c.tree);
    }
    EXPECT_EQ(memory_in_use(), start_memory);
}

// Reading rebuilds groups as the tokens come, the way typing does (a ")"
// after a group that follows a closed one rebuilds the whole equation); the
// editor's cursor in the equation being edited must stay where it was.
TEST_F(StorageTest, ReadingLeavesTheEditorsCursorAlone) {
    ExprNode *mark = qtest::leaf("m");
    for (const char *text : {"2*(a+b)-(c:x^2", "(a)(b)", "sin(x)(y)"}) {
        edit_state.cursor_node = mark;
        edit_state.cursor_offset[0] = 3;
        edit_state.cursor_offset[1] = 4;
        EquationControlBlock *e = read(text + END);
        EXPECT_EQ(edit_state.cursor_node, mark) << text;
        EXPECT_EQ(edit_state.cursor_offset[0], 3) << text;
        EXPECT_EQ(edit_state.cursor_offset[1], 4) << text;
        ecb_free(e);
    }
    edit_state.cursor_node = nullptr;
    node_free(mark);
}

TEST_F(StorageTest, WritesWhatWasTyped) {
    struct Case {
        const char *keys, *stored;
    };
    const Case cases[] = {
        {"x:3", "x:3"},       {"a+b*c", "a+b*c"}, {"(a+b)*c", "(a+b)*c"}, {"2*-3", "2*-3"},
        {"sin(x)", "sin(x)"}, {"a+", "a+"},       {"(a+b", "(a+b"},       {"f(x,y)", "f(x,y)"},
        {"\\x+|y", "\\x+|y"}, {"n!*2", "n!*2"},   {"x~2", "x~2"},         {"i;10", "i;10"},
        {"x[i^2", "x[i^2"},   {"2*i$x", "2*i$x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        SetUp();
        type(c.keys);
        EXPECT_EQ(write(eq()), std::string(c.stored) + END + "\n");
        // And reading that back gives the same tree.
        EquationControlBlock *back = read(write(eq()));
        EXPECT_EQ(shape(back->root->right_kid), tree());
        ecb_free(back);
        TearDown();
    }
}

TEST_F(StorageTest, ResultIsWrittenWithItsValueAndReadBack) {
    type("3+1=");
    std::string stored = write(eq());
    EXPECT_EQ(stored, "3+1=4?" + END + "\n");
    EquationControlBlock *back = read(stored);
    EXPECT_EQ(shape(back->root->right_kid), "(= (+ 3 1) (? 4 _))");
    // The holder comes back closed, as the evaluator made it.
    EXPECT_EQ(expression_top(eq())->right_kid->kind, NK_RESULT | GROUP_CLOSED);
    EXPECT_EQ(expression_top(back)->right_kid->kind, NK_RESULT | GROUP_CLOSED);
    ecb_free(back);
}

// A value display's leaves hold what no name can: the blanks of a message
// shown as a value, the sign of an exponent. They are written as the tokens
// the reader takes, so that a second store gives the same bytes, line breaks
// included; names that meet are written as the one name they read back as.
TEST_F(StorageTest, LeafTextIsWrittenAsTheReaderTakesIt) {
    struct Case {
        const char *left, *right, *stored;
    } cases[] = {
        {" overflow ", "kg", "overflow+kg"},
        {"1e-05", "x", "1e-05+x"},
        {"a b", "c", "ab+c"},
        {"f(x", "y", "fx+y"},
        {"p", "q r", "p+qr"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left);
        EquationControlBlock *e = ecb_new();
        node_free(e->root->right_kid);
        e->root->right_kid = qtest::op(NK_ADD, qtest::leaf(c.left), qtest::leaf(c.right));
        e->root->right_kid->parent = e->root;
        std::string stored = write(e);
        EXPECT_EQ(stored, c.stored + END + "\n");
        EquationControlBlock *back = read(stored);
        EXPECT_EQ(write(back), stored);
        ecb_free(back);
        ecb_free(e);
    }
    // A leaf beside a leaf: one name, one token, so the line breaks where
    // the name read back breaks it.
    std::string a(130, 'a');
    EquationControlBlock *e = ecb_new();
    node_free(e->root->right_kid);
    e->root->right_kid = qtest::op(NK_APPLY, qtest::leaf(a.c_str()),
                                   qtest::op(NK_JUXTAPOSE, qtest::leaf("bcd"), qtest::leaf("e")));
    e->root->right_kid->parent = e->root;
    EXPECT_EQ(write(e), a + "bcde\n" + END + "\n");
    ecb_free(e);
}

TEST_F(StorageTest, HiddenParenthesesAreStoredAndComeBackShown) {
    type("1/(2+3)");
    leave(); // finished form hides the parentheses of a denominator
    ExprNode *div = expression_top(eq());
    ASSERT_EQ(div->right_kid->kind, PAREN_HIDDEN_WORD);
    std::string stored = write(eq());
    EXPECT_EQ(stored, "1/(2+3)" + END + "\n");
    EquationControlBlock *back = read(stored);
    EXPECT_EQ(expression_top(back)->right_kid->kind, PAREN_CLOSED_WORD);
    layout(back, back->root, FINISHED_FORM);
    EXPECT_EQ(expression_top(back)->right_kid->kind, PAREN_HIDDEN_WORD);
    ecb_free(back);
}

TEST_F(StorageTest, ErrorAnnotationsAreNotStored) {
    type("y+1=");
    leave();
    ASSERT_NE(kind_of(eq()->root->right_kid->kind), NK_EVALUATE); // y is undefined
    EXPECT_EQ(write(eq()), "y+1=" + END + "\n");
}

TEST_F(StorageTest, LongLinesBreakBetweenTokens) {
    // A name of 130, "+" and "b" fill the 132 characters of a line exactly;
    // a two-letter name after the "+" starts the next line.
    std::string a(130, 'a');
    EquationControlBlock *e = read(a + "+b" + END + "\n");
    EXPECT_EQ(write(e), a + "+b\n" + END + "\n");
    ecb_free(e);
    e = read(a + "+bc" + END + "\n");
    EXPECT_EQ(write(e), a + "+\nbc" + END + "\n");
    std::string back_shape = shape(e->root->right_kid);
    ecb_free(e);
    EXPECT_EQ(read_shape(a + "+\nbc" + END + "\n"), back_shape);
    // A full 132-character line reads back whole.
    std::string name(132, 'n');
    EXPECT_EQ(read_shape(name + "\n" + END + "\n"), name);
}

TEST_F(StorageTest, NameLongerThanALineGetsItsOwnLine) {
    std::string name(200, 'q');
    EquationControlBlock *e = read("x+" + name + "*2" + END + "\n");
    EXPECT_EQ(shape(e->root->right_kid), "(+ x (* " + name + " 2))");
    std::string stored = write(e);
    EXPECT_EQ(stored, "x+\n" + name + "\n*2" + END + "\n");
    ecb_free(e);
    EXPECT_EQ(read_shape(stored), "(+ x (* " + name + " 2))");
}

TEST_F(StorageTest, ErrorLinesAreSkippedAndTheLineEndsAfterTheEnd) {
    std::string rest;
    EquationControlBlock *e =
        read(".ERROR: not data\nx:\r\n.ERROR: more\n3" + END + "ignored\n.EQN 1 0 1 3 \n", &rest);
    EXPECT_EQ(shape(e->root->right_kid), "(:= x 3)");
    EXPECT_EQ(rest, ".EQN 1 0 1 3 \n");
    ecb_free(e);
}

TEST_F(StorageTest, MissingEndCharacterKeepsWhatWasRead) {
    EXPECT_EQ(read_shape("a+b\n"), "(+ a b)");
    EXPECT_EQ(memory_in_use(), start_memory);
}

TEST_F(StorageTest, PlotSettingsRoundTrip) {
    EquationControlBlock *e = read("f(x)&g(x){5,15,10,20,l}@x&y" + END + "\n");
    ExprNode *plot = expression_top(e);
    ASSERT_EQ(kind_of(plot->kind), NK_PLOT);
    EXPECT_EQ(plot->param1, 5 * 256 + 15);
    EXPECT_EQ(plot->param2, 10 * 256 + 20);
    EXPECT_STREQ(plot->text, "l");
    EXPECT_EQ(plot->text_cap, 3);
    EXPECT_EQ(write(e), "f(x)&g(x){5,15,10,20,l}@x&y" + END + "\n");
    ecb_free(e);
    // Negative high bytes, no type letters: written with "l".
    e = read("a{-2,3,-1,200,}@b" + END + "\n");
    plot = expression_top(e);
    EXPECT_EQ(plot->text, nullptr);
    EXPECT_EQ(write(e), "a{-2,3,-1,200,l}@b" + END + "\n");
    ecb_free(e);
}

// Settings from a hostile file: numbers of any size are read without
// overflow and keep the low 16 bits of high * 256 + low.
TEST_F(StorageTest, OutOfRangeSettingsAreReadWithoutOverflow) {
    struct Case {
        const char *settings;
        uint16_t param1, param2;
        const char *type; // nullptr: none
    } cases[] = {
        {"2147483647,0,0,0,", 0xFF00, 0, nullptr},
        {"-32768,99999,-1,300,zzzz", 34463, 44, "zzzz"},
        {"99999999999999999999,1,2,3,p", 0xFF01, 2 * 256 + 3, "p"},
        {"-2147483648,-2147483648,2147483647,2147483647,q", 0, 0xFEFF, "q"},
        {"1,2", 1 * 256 + 2, 0, nullptr},
        {"x,1,2,3,l", 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        EquationControlBlock *e = read(std::string("a{") + c.settings + "}@b" + END + "\n");
        ExprNode *plot = expression_top(e);
        ASSERT_EQ(kind_of(plot->kind), NK_PLOT);
        EXPECT_EQ(plot->param1, c.param1);
        EXPECT_EQ(plot->param2, c.param2);
        if (c.type)
            EXPECT_STREQ(plot->text, c.type);
        else
            EXPECT_EQ(plot->text, nullptr);
        ecb_free(e);
    }
}

TEST_F(StorageTest, OverlongSettingsAreCut) {
    std::string type(60, 'p');
    std::string settings = "{1,2,3,4," + type + std::string(80, 'z') + "}";
    EquationControlBlock *e = read("a" + settings + "@b" + END + "\n");
    ExprNode *plot = expression_top(e);
    ASSERT_EQ(kind_of(plot->kind), NK_PLOT);
    EXPECT_EQ(plot->param1, 1 * 256 + 2);
    EXPECT_EQ(strlen(plot->text), size_t(PLOT_TYPE_MAX));
    EXPECT_EQ(shape(plot->right_kid), "b");
    ecb_free(e);
}

// Every node's kind word, text and links, for an exact comparison of trees.
std::string exact(const ExprNode *n, const ExprNode *parent) {
    if (!n) return "NULL";
    std::string s = "[" + std::to_string(n->kind);
    if (n->parent != parent) s += " BAD-PARENT";
    if (n->text) s += std::string(" '") + n->text + "'";
    if (n->kind & HAS_LEFT) s += " " + exact(n->left_kid, n);
    if (n->kind & HAS_RIGHT) s += " " + exact(n->right_kid, n);
    return s + "]";
}

// The reader appends each token where it belongs instead of rebuilding the
// whole equation for every token. The rebuild is kept here as the reference:
// both must give the same tree for any token sequence, parentheses of every
// kind (matched, unmatched, after a closed group) above all.
TEST_F(StorageTest, ReadingGivesTheTreeOfTheFullRebuild) {
    static const char *const tokens[] = {"a", "b", "x1", "2", "+", "-", "*", "/", "^", ":",
                                         "=", "~", ";",  ",", "$", "&", "?", "!", "|", "\\",
                                         "(", "(", "(",  ")", ")", ")", "[", "@", "#"};
    auto reference = [](const std::string &text) {
        EquationControlBlock *e = ecb_new();
        for (size_t i = 0; i < text.size();) {
            ExprNode *n;
            if (is_name_char(text[i])) {
                size_t j = i;
                while (j < text.size() && is_name_char(text[j]))
                    j++;
                n = node_new(NK_LEAF);
                n->text_cap = uint16_t(j - i + 1);
                n->text = static_cast<char *>(buy(n->text_cap));
                memcpy(n->text, text.data() + i, j - i);
                i = j;
            } else {
                char c = text[i++];
                n = node_new(c == '?'   ? NK_RESULT
                             : c == '&' ? NK_PLOT_PAIR
                             : c == '@' ? NK_PLOT
                                        : key_to_kind(c));
            }
            ExprNode *last = e->root;
            while ((last->kind & HAS_RIGHT) && last->right_kid &&
                   (last == e->root || group_of(last->kind) != GROUP_CLOSED))
                last = last->right_kid;
            reparse(REPARSE_AFTER, e->root, last, n);
        }
        // The reader closes the result holder of the equation's evaluation
        // (the top, or the right side of a definition at the top), as the
        // evaluator makes it.
        ExprNode *t = e->root->right_kid;
        if (kind_of(t->kind) == NK_DEFINE || kind_of(t->kind) == NK_GLOBAL_DEFINE) t = t->right_kid;
        if (kind_of(t->kind) == NK_EVALUATE && kind_of(t->right_kid->kind) == NK_RESULT)
            t->right_kid->kind |= GROUP_CLOSED;
        return e;
    };
    std::vector<std::string> cases = {"f(x)(y)",  "a(b)(c)+(d", "((a)(b))", "(a))b(",
                                      "(((1)))(", "|a|(b)(c))", "\\(a(b)",  "x:((1)+(2)*(3))"};
    std::mt19937 random(7);
    for (int i = 0; i < 3000; i++) {
        std::string text;
        int length = 1 + int(random() % 24);
        for (int j = 0; j < length; j++)
            text += tokens[random() % (sizeof tokens / sizeof tokens[0])];
        cases.push_back(text);
    }
    for (const std::string &text : cases) {
        SCOPED_TRACE(text);
        EquationControlBlock *want = reference(text);
        EquationControlBlock *got = read(text + END + "\n");
        ASSERT_EQ(exact(got->root, nullptr), exact(want->root, nullptr));
        ecb_free(want);
        ecb_free(got);
    }
}

// "+1" n times.
std::string sum_terms(int n) {
    std::string t;
    for (int i = 0; i < n; i++)
        t += "+1";
    return t;
}

// "1/" n times before "1": a tower of fractions two rows a level.
std::string fractions(int n) {
    std::string t;
    for (int i = 0; i < n; i++)
        t += "1/";
    return t + "1";
}

// Deep and large equations: up to 100,000 levels and a 16-bit box they load
// whole, and nothing on the way (the reader, the tree check, freeing) walks
// the tree by recursion. Anything deeper, wider or taller is not kept and the
// load counts it lost with its reason; a hostile run of prefix operators is
// read past once it is known to be too deep. The load lays equations out on
// the test's own stack, as the program does.
enum Fate { KEPT, TOO_DEEP, TOO_LARGE };
struct LimitCase {
    std::string what, text;
    Fate fate;
};
const LimitCase *limit_case;
int load_limit_case(int, char **) {
    FILE *f = tmpfile();
    std::string stored =
        ".EQN 0 0 1 5 \n" + limit_case->text + END + "\n.EQN 2 0 1 5 \nx=" + END + "\n";
    fwrite(stored.data(), 1, stored.size(), f);
    fflush(f);
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fileno(f));
    int rc = load_document(view_document(0), path);
    fclose(f);
    return rc;
}

TEST_F(StorageTest, DeepAndLargeEquationsLoadUpToTheLimits) {
    uint32_t saved_total = memory_state.memory_total, saved_free = memory_state.memory_free;
    memory_state.memory_total = memory_state.memory_free = 256u << 20;
    const LimitCase cases[] = {
        // "x:" and n parentheses around "1": n + 2 nodes below the root, 2n + 5
        // columns wide.
        {"10,000 parentheses", "x:" + std::string(10000, '(') + "1" + std::string(10000, ')'),
         KEPT},
        {"16,380 parentheses", "x:" + std::string(16380, '(') + "1" + std::string(16380, ')'),
         KEPT},
        {"16,400 parentheses", "x:" + std::string(16400, '(') + "1" + std::string(16400, ')'),
         TOO_LARGE},
        {"99,999 parentheses", "x:" + std::string(99999, '(') + "1" + std::string(99999, ')'),
         TOO_DEEP},
        {"200,000 parentheses", "x:" + std::string(200000, '(') + "1", TOO_DEEP},
        {"200,000 minus signs", "x:" + std::string(200000, '-') + "1", TOO_DEEP},
        // Four columns a term.
        {"a sum of 8,100 terms", "x:1" + sum_terms(8099), KEPT},
        {"a sum of 8,200 terms", "x:1" + sum_terms(8199), TOO_LARGE},
        {"a sum of 50,001 terms", "x:1" + sum_terms(50000), TOO_LARGE},
        {"a sum of 100,000 terms", "x:1" + sum_terms(99999), TOO_DEEP},
        {"15,000 fractions", "x:" + fractions(15000), KEPT},
        {"17,000 fractions", "x:" + fractions(17000), TOO_LARGE},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.what);
        limit_case = &c;
        ASSERT_EQ(load_limit_case(0, nullptr), 0);
        const LoadLoss &loss = load_loss(view_document(0));
        EXPECT_EQ(loss.records, 2);
        EXPECT_EQ(loss.lost, c.fate == KEPT ? 0 : 1);
        EXPECT_EQ(loss.too_large, c.fate == TOO_LARGE);
        Region *first = view_document(0).first;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->body != nullptr, c.fate == KEPT);
        if (first->body) {
            auto *body = static_cast<EquationControlBlock *>(first->body);
            EXPECT_EQ(tree_check(body->root), nullptr);
            EXPECT_GT(body->rows, 0);
            EXPECT_GT(body->cols, 0);
        }
        clear_document(view_document(0));
    }
    memory_state.memory_total = saved_total;
    memory_state.memory_free = saved_free;
}

TEST_F(StorageTest, RunningOutOfMemoryEndsTheReadInsteadOfLooping) {
    std::string text;
    for (int i = 0; i < 40; i++)
        text += "alpha+beta*gamma:=delta";
    text += END + "\n";
    uint32_t saved_total = memory_state.memory_total;
    for (uint32_t room : {0u, 40u, 200u, 700u, 3000u}) {
        memory_state.memory_total = memory_state.heap_used + room;
        FILE *f = tmpfile();
        fwrite(text.data(), 1, text.size(), f);
        rewind(f);
        EquationControlBlock *e = equation_read(f);
        fclose(f);
        if (e) {
            EXPECT_EQ(tree_check(e->root), nullptr) << "room " << room;
            ecb_free(e);
        }
    }
    memory_state.memory_total = saved_total;
}

// The kind's writer says when a line could not be written, whichever it is:
// a line of tokens, a name on a line of its own, the last line; nothing is
// tried after it.
TEST_F(StorageTest, KindSlotSaysWhenALineCouldNotBeWritten) {
    std::string name(200, 'q');
    EquationControlBlock *e = read("x+" + name + "*2" + END + "\n");
    std::vector<qtest::WriteRun> expected = {{0, 3}, {1, 1}, {1, 2}, {1, 3}};
    EXPECT_EQ(qtest::write_with_each_failure(kind_row(KIND_EQN).write_body, e), expected);
    ecb_free(e);
}

TEST_F(StorageTest, KindSlotsReadAndWriteTheBody) {
    RegionKind &row = kind_row(KIND_EQN);
    ASSERT_NE(row.read_body, nullptr);
    ASSERT_NE(row.write_body, nullptr);
    FILE *f = tmpfile();
    fputs("x:3\x11\n", f);
    rewind(f);
    void *body = nullptr;
    row.read_body(f, &body);
    ASSERT_NE(body, nullptr);
    FILE *g = tmpfile();
    row.write_body(g, body);
    EXPECT_EQ(contents(g), "x:3" + END + "\n");
    row.free_body(body);
    fclose(f);
    fclose(g);
    EXPECT_EQ(memory_in_use(), start_memory);
}

} // namespace
