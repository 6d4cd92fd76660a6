// The fixed-point check of the stored form (see round_trip.h).
#include "tests/support/round_trip.h"

#include <cstdio>
#include <vector>

#include "equation/storage.h"
#include "equation/tree.h"
#include "tests/support/program_fixture.h"
#include "worksheet/memory.h"

namespace qtest {

namespace {

// Built with a stack of its own: a tree the program holds may be as deep as
// the deepest equation it keeps.
void describe(const ExprNode *root, std::string &out) {
    struct Step {
        const ExprNode *n;
        int part; // 0 the node, 1 its right operand, 2 the closing bracket
    };
    std::vector<Step> pending{{root, 0}};
    while (!pending.empty()) {
        Step s = pending.back();
        pending.pop_back();
        if (s.part == 2) {
            out += "]";
            continue;
        }
        const ExprNode *n = s.n;
        while (n && is_annotation(n))
            n = n->right_kid;
        if (s.part == 1) out += " ";
        if (!n) {
            out += "NULL";
            continue;
        }
        uint16_t word = n->kind == PAREN_HIDDEN_WORD ? PAREN_CLOSED_WORD : n->kind;
        uint16_t k = kind_of(word);
        if (k == NK_EMPTY) {
            out += "_";
            continue;
        }
        char head[40];
        snprintf(head, sizeof head, "[%04x", word);
        out += head;
        if (k == NK_LEAF) out += std::string(" '") + (n->text ? n->text : "") + "'";
        if (k == NK_PLOT) {
            snprintf(head, sizeof head, " %04x %04x ", n->param1, n->param2);
            out += head;
            out += n->text && n->text[0] ? n->text : "l";
        }
        pending.push_back({nullptr, 2});
        if (word & HAS_RIGHT) pending.push_back({n->right_kid, 1});
        if (word & HAS_LEFT) pending.push_back({n->left_kid, 1});
    }
}

// Shapes the stored form cannot hold, which are checked for their bytes only:
// - an unmatched "(" that was typed in the middle and never closed binds
//   only the operand after it, and an open group inside a closed one waits
//   for a ")" that came before; stored, each is the key "(" like any other,
//   and read back it opens a group that takes the next ")" or runs to the end;
// - an open group that editing left as the argument of an application (as in
//   `(x)(a` after keys that moved and deleted around it): typed afresh or read
//   back, that "(" binds only its operand, the same bytes;
// - a result that editing left anywhere but as the right side of its "="
//   (`1-(-1111?m)`, or `1` applied to `1111?m`): read back, the "?" takes
//   all that comes before it in its chain as the value (`1--1111?m`);
// - an operator typed into a result's value or unit slot that binds more
//   loosely than the result (`x=3?m;2`, `x=1;2?m`): the slot's keys stand
//   beside the "?" as they are, and read back the looser operator takes the
//   result as its operand;
// - a placeholder anywhere (an unfinished equation: an application whose
//   name was deleted, a minus or an operator still waiting for its left
//   operand, an empty group): a placeholder is stored as nothing, so what
//   holds it reads back as the keys around it make it (`_ - bx` as `-bx`, a
//   negation).
bool holds_unstorable_shape(const ExprNode *root) {
    struct Visit {
        const ExprNode *n;
        bool in_group;
    };
    std::vector<Visit> pending{{root, false}};
    while (!pending.empty()) {
        Visit v = pending.back();
        pending.pop_back();
        const ExprNode *n = v.n;
        uint16_t k = kind_of(n->kind);
        if (k == NK_OPEN_PAREN || k == NK_EMPTY) return true;
        bool open = group_of(n->kind) == GROUP_OPEN;
        if (open && v.in_group) return true;
        if (k == NK_APPLY && (n->kind & HAS_RIGHT) && n->right_kid &&
            group_of(n->right_kid->kind) == GROUP_OPEN)
            return true;
        if (k == NK_RESULT &&
            !(n->parent && kind_of(n->parent->kind) == NK_EVALUATE && n->parent->right_kid == n))
            return true;
        if (k == NK_RESULT)
            for (const ExprNode *slot : {left_of(n), right_of(n)})
                if (slot && (slot->kind & HAS_LEFT) && (slot->kind & HAS_RIGHT) &&
                    prec_of(slot->kind) < prec_of(n->kind))
                    return true;
        bool in_group = v.in_group || (k == NK_PAREN || k == NK_PAREN_HIDDEN);
        if ((n->kind & HAS_LEFT) && n->left_kid && !is_annotation(n))
            pending.push_back({n->left_kid, in_group});
        if ((n->kind & HAS_RIGHT) && n->right_kid) pending.push_back({n->right_kid, in_group});
    }
    return false;
}

EquationControlBlock *read_from(const std::string &text) {
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    if (!f) return nullptr;
    EquationControlBlock *e = equation_read(f);
    fclose(f);
    return e;
}

} // namespace

std::string stored_tree(const EquationControlBlock *e) {
    std::string s;
    describe(e->root, s);
    return s;
}

std::string round_trip_fault(EquationControlBlock *e, bool same_tree) {
    bool low_warned = memory_state.low_warned;
    constexpr uint32_t ROOM = 64u << 20;
    memory_state.memory_total += ROOM;
    memory_state.memory_free += ROOM;
    std::string first = written([e](FILE *f) { equation_write(f, e); });
    std::string fault;
    EquationControlBlock *back = read_from(first);
    if (!back) {
        fault = "nothing read back from\n" + first;
    } else {
        if (const char *bad = tree_check(back->root)) fault = std::string("tree fault ") + bad;
        std::string second = written([back](FILE *f) { equation_write(f, back); });
        if (fault.empty() && second != first) fault = "stored\n" + first + "then\n" + second;
        if (fault.empty() && same_tree && !holds_unstorable_shape(e->root) &&
            stored_tree(back) != stored_tree(e))
            fault = "stored\n" + first + "tree\n" + stored_tree(e) + "\nread back as\n" +
                    stored_tree(back);
        ecb_free(back);
    }
    // What the store itself bought (a plot's "l") stays charged.
    memory_state.memory_total -= ROOM;
    memory_state.memory_free -= ROOM;
    memory_state.low_warned = low_warned;
    return fault;
}

} // namespace qtest
