// Writing and reading the stored token form of an equation.
//
// The writer walks the tree in reading order and emits each token through a
// 132-character line buffer, so that a token is never split over two lines (a
// name too long for any line gets a line of its own). It emits the tokens the
// reader will take: a leaf's text is cut where the reader would cut it (a
// value display's "1e-05" is a name, an operator and a name), characters the
// reader passes over are left out (the blanks of a message shown as a value),
// and names that meet go out as the one name the reader makes of them, so a
// second store breaks the lines where the first did. The reader does not use
// the fixed-size line reader: it takes the body's characters one at a time,
// with line ends removed and ".ERROR: " lines skipped, so a full 132-character
// line and a long name come back whole. Each token is appended after the last
// token of the equation by the editor's own precedence insertion, leaving the
// tree a rebuild of the whole equation would leave.
#include "equation/storage.h"
#include "equation/edit.h"
#include "equation/layout.h"
#include "equation/tree.h"
#include "expr/node_kinds.h"
#include "ui/message_line.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Writing -------------------------------------------------------------------

struct LineWriter {
    FILE *file;
    char line[STORED_LINE_MAX + 1];
    int length;
    std::string name; // name characters not yet put: a name may go on in the next leaf
    bool failed;      // a line could not be written: nothing more is tried
};

void emit_line(LineWriter &w, const char *text) {
    if (!w.failed && write_line(w.file, text) != 0) w.failed = true;
}

void flush_line(LineWriter &w) {
    w.line[w.length] = 0;
    emit_line(w, w.line);
    w.length = 0;
}

void put_text(LineWriter &w, const char *token) {
    int n = int(strlen(token));
    if (w.length + n > STORED_LINE_MAX && w.length > 0) flush_line(w);
    if (n > STORED_LINE_MAX) {
        emit_line(w, token);
        return;
    }
    memcpy(w.line + w.length, token, size_t(n));
    w.length += n;
}

void put_name(LineWriter &w) {
    if (w.name.empty()) return;
    put_text(w, w.name.c_str());
    w.name.clear();
}

void put_token(LineWriter &w, const char *token) {
    put_name(w);
    put_text(w, token);
}

// A leaf's text as the reader takes it back: name characters and operator
// keys; a bracket would pair with one outside the leaf, and anything else is
// no token at all.
void put_leaf_text(LineWriter &w, const char *text) {
    for (const char *p = text; *p; p++) {
        int c = (unsigned char)*p;
        if (is_name_char(c)) {
            w.name += char(c);
            continue;
        }
        uint16_t k = key_to_kind(c);
        if (k == NK_EMPTY || k == NK_CLOSE || k == NK_OPEN_PAREN) continue;
        const char op[2] = {char(c), 0};
        put_token(w, op);
    }
}

void write_node(LineWriter &w, ExprNode *top);

void write_plot_settings(LineWriter &w, ExprNode *n) {
    if (!n->text || !n->text[0]) {
        if (n->text) sell(n->text, n->text_cap);
        n->text = static_cast<char *>(buy(3));
        n->text_cap = n->text ? 3 : 0;
        if (n->text) strcpy(n->text, "l");
    }
    // The type letters the reader keeps: up to the first blank, at most
    // PLOT_TYPE_MAX of them.
    char type[PLOT_TYPE_MAX + 1];
    int len = 0;
    for (const char *p = n->text ? n->text : "l"; *p && len < PLOT_TYPE_MAX; p++) {
        if (*p == ' ' || *p == '\t' || *p == '}') break;
        if (*p != '\n' && *p != '\r') type[len++] = *p;
    }
    type[len] = 0;
    char token[48 + PLOT_TYPE_MAX];
    snprintf(token, sizeof token, "{%d,%d,%d,%d,%s}", int(int8_t(n->param1 >> 8)), n->param1 & 0xFF,
             int(int8_t(n->param2 >> 8)), n->param2 & 0xFF, len ? type : "l");
    put_token(w, token);
}

// What is left to write, last first: a node's tokens, a token, or a plot's
// settings. A node is taken apart into what it writes in order, so the walk
// keeps its own stack however deep the tree is.
struct Pending {
    enum { NODE, TOKEN, SETTINGS } what;
    ExprNode *n;
    const char *token;
};

void write_node(LineWriter &w, ExprNode *top) {
    std::vector<Pending> pending;
    auto node = [&](ExprNode *n) { return Pending{Pending::NODE, n, nullptr}; };
    auto token = [&](const char *t) { return Pending{Pending::TOKEN, nullptr, t}; };
    // Pushes the parts of a node in reverse, so that they come off in order;
    // an absent operand and an empty or absent token are no part.
    auto parts = [&](std::initializer_list<Pending> in_order) {
        for (auto it = std::rbegin(in_order); it != std::rend(in_order); ++it) {
            if (it->what == Pending::NODE && !it->n) continue;
            if (it->what == Pending::TOKEN && (!it->token || !it->token[0])) continue;
            pending.push_back(*it);
        }
    };
    if (top) pending.push_back(node(top));
    while (!pending.empty()) {
        Pending p = pending.back();
        pending.pop_back();
        if (p.what == Pending::TOKEN) {
            put_token(w, p.token);
            continue;
        }
        ExprNode *n = p.n;
        if (p.what == Pending::SETTINGS) {
            write_plot_settings(w, n);
            continue;
        }
        // The kind's token goes before its right operand, after its left or
        // between them, as its operand slots have it; a closed group closes.
        const NodeKind &kind = node_kind(n->kind);
        const char *closer = group_of(n->kind) == GROUP_CLOSED ? kind.closer : nullptr;
        switch (kind.store) {
        case STORE_NOTHING: break;
        case STORE_TEXT:
            if (n->text) put_leaf_text(w, n->text);
            break;
        case STORE_TOKENS:
            parts({node(left_of(n)), token(kind.token), node(right_of(n)), token(closer)});
            break;
        case STORE_SETTINGS:
            parts({node(left_of(n)), Pending{Pending::SETTINGS, n, nullptr}, token(kind.token),
                   node(right_of(n))});
            break;
        }
    }
}

// Reading -------------------------------------------------------------------

constexpr char ERROR_LINE[] = ".ERROR: ";
constexpr int ERROR_LINE_LENGTH = 8;

// The body's characters with line ends removed and ".ERROR: " lines skipped.
struct CharReader {
    FILE *file;
    bool line_start;
    char pending[ERROR_LINE_LENGTH];
    int pending_count, pending_next;
    bool failed;
};

int raw_char(CharReader &r) {
    for (;;) {
        int c = getc(r.file);
        if (c == EOF) {
            if (ferror(r.file) && !r.failed) {
                r.failed = true;
                show_message(-1, "Error reading file.");
            }
            return -1;
        }
        if (c != '\r') return c;
    }
}

void skip_line(CharReader &r) {
    int c;
    do
        c = raw_char(r);
    while (c >= 0 && c != '\n');
    r.line_start = true;
}

// Looks at the start of a line: an error line is skipped, anything else is
// kept to be served.
bool start_line(CharReader &r) {
    for (;;) {
        r.pending_count = r.pending_next = 0;
        while (r.pending_count < ERROR_LINE_LENGTH) {
            int c = raw_char(r);
            if (c < 0) break;
            r.pending[r.pending_count++] = char(c);
            if (c == '\n' || c != ERROR_LINE[r.pending_count - 1]) break;
        }
        if (r.pending_count == ERROR_LINE_LENGTH &&
            memcmp(r.pending, ERROR_LINE, ERROR_LINE_LENGTH) == 0) {
            skip_line(r);
            continue;
        }
        r.line_start = false;
        return r.pending_count > 0;
    }
}

int next_char(CharReader &r) {
    for (;;) {
        if (r.line_start && !start_line(r)) return -1;
        int c;
        if (r.pending_next < r.pending_count)
            c = (unsigned char)r.pending[r.pending_next++];
        else
            c = raw_char(r);
        if (c < 0) return -1;
        if (c == '\n') {
            r.line_start = true;
            continue;
        }
        return c;
    }
}

// The rest of the line after the end character is not part of the body.
void finish_line(CharReader &r) {
    if (r.line_start) return;
    r.pending_next = r.pending_count;
    skip_line(r);
}

// Tokens go in at the end of the equation one at a time; each takes time in
// the depth of the tree's right chain, not in the number of tokens before it.
// Once the equation is known to be deeper than any that is kept, the rest of
// its tokens are only read past, so a hostile file costs no more than that.
void insert_at_end(EquationControlBlock *body, ExprNode *n, TokenAppend *at) {
    if (!n) return;
    if (at->longest_walk > EQUATION_DEPTH_MAX)
        tree_free(n);
    else
        append_token(body->root, n, at);
}

ExprNode *read_name(CharReader &r, int &c) {
    ExprNode *leaf = placeholder_new();
    if (!leaf) {
        // No memory for the leaf: still use up the name, or the reader would
        // meet the same character again for ever.
        while (c >= 0 && is_name_char(c))
            c = next_char(r);
        return nullptr;
    }
    leaf->kind = NK_LEAF;
    int len = 0;
    bool cut = false;
    while (c >= 0 && is_name_char(c)) {
        if (len >= LEAF_TEXT_MAX) cut = true;
        if (len < LEAF_TEXT_MAX) {
            if (leaf->text_cap - len < 2) {
                uint16_t cap = uint16_t(leaf->text_cap + PLACEHOLDER_CAP);
                char *buf = static_cast<char *>(buy(cap));
                if (buf) {
                    memcpy(buf, leaf->text, size_t(len + 1));
                    sell(leaf->text, leaf->text_cap);
                    leaf->text = buf;
                    leaf->text_cap = cap;
                }
            }
            if (leaf->text_cap - len >= 2) {
                leaf->text[len++] = char(c);
                leaf->text[len] = 0;
            }
        }
        c = next_char(r);
    }
    // The rest of the name is not kept: the load says so.
    if (cut) note_read_cut();
    return leaf;
}

// The numbers of stored plot settings "g1,g2,s1,s2,type": as many as parse,
// each followed by a comma; the rest stay 0. A number too large for a long is
// taken as the largest one; the settings fields keep only the low 16 bits of
// high * 256 + low, worked out in unsigned arithmetic so that no stored value
// can overflow. The type is the word after the fourth comma.
const char *settings_numbers(const char *p, long v[4]) {
    for (int i = 0; i < 4; i++) {
        char *end;
        long x = strtol(p, &end, 10);
        if (end == p) return nullptr;
        v[i] = x;
        if (*end != ',') return nullptr;
        p = end + 1;
    }
    return p;
}

uint16_t settings_field(long high, long low) {
    return uint16_t((static_cast<unsigned long>(high) << 8) + static_cast<unsigned long>(low));
}

ExprNode *plot_node(const char *settings) {
    ExprNode *n = node_new(NK_PLOT);
    if (!n) return nullptr;
    long v[4] = {0, 0, 0, 0};
    char type[PLOT_TYPE_MAX + 1] = "";
    if (const char *rest = settings_numbers(settings, v)) {
        while (*rest == ' ' || *rest == '\t')
            rest++;
        int len = 0;
        while (rest[len] && rest[len] != ' ' && rest[len] != '\t' && len < PLOT_TYPE_MAX) {
            type[len] = rest[len];
            len++;
        }
        type[len] = 0;
    }
    n->param1 = settings_field(v[0], v[1]);
    n->param2 = settings_field(v[2], v[3]);
    if (type[0]) {
        size_t len = strlen(type);
        n->text = static_cast<char *>(buy(uint32_t(len + 2)));
        if (n->text) {
            memcpy(n->text, type, len + 1);
            n->text_cap = uint16_t(len + 2);
        }
    }
    return n;
}

} // namespace

int equation_write(FILE *file, EquationControlBlock *body) {
    LineWriter w{file, {}, 0, {}, false};
    if (body) write_node(w, body->root);
    const char end[2] = {EQUATION_END, 0};
    put_token(w, end);
    if (w.length > 0) flush_line(w);
    return w.failed ? 1 : 0;
}

static EquationControlBlock *read_tokens(FILE *file);

// The result holder of an equation's evaluation comes back closed, as the
// evaluator makes it: its value display and units are one token for the
// editing around them. While reading it had to be open, so that the units
// after "?" went into it. The evaluation is the equation's top, or the right
// side of a definition at the top.
static void close_result(ExprNode *root) {
    ExprNode *t = root->right_kid;
    uint16_t k = t ? kind_of(t->kind) : 0;
    if (k == NK_DEFINE || k == NK_GLOBAL_DEFINE) t = t->right_kid;
    if (!t || kind_of(t->kind) != NK_EVALUATE || !t->right_kid) return;
    if (kind_of(t->right_kid->kind) == NK_RESULT) t->right_kid->kind |= GROUP_CLOSED;
}

// A walk that passes the limit stops, so even a cycle ends it.
bool equation_deeper_than(const ExprNode *root, int limit) {
    struct Visit {
        const ExprNode *n;
        int depth;
    };
    std::vector<Visit> pending{{root, 0}};
    while (!pending.empty()) {
        Visit v = pending.back();
        pending.pop_back();
        if (v.depth > limit) return true;
        if ((v.n->kind & HAS_LEFT) && v.n->left_kid)
            pending.push_back({v.n->left_kid, v.depth + 1});
        if ((v.n->kind & HAS_RIGHT) && v.n->right_kid)
            pending.push_back({v.n->right_kid, v.depth + 1});
    }
    return false;
}

EquationControlBlock *equation_read(FILE *file) {
    EquationControlBlock *body = read_tokens(file);
    if (!body) return nullptr;
    // An equation deeper than the program keeps is not kept, and the load
    // reports it lost. When memory ran out
    // part-way the tree may lack a node it needs; the memory manager has told
    // the user, and a broken tree must not reach the layout or the evaluator.
    bool too_deep = body->root && equation_deeper_than(body->root, EQUATION_DEPTH_MAX);
    if (too_deep || tree_check(body->root)) {
        ecb_free(body);
        if (too_deep) note_read_loss();
        return nullptr;
    }
    close_result(body->root);
    // Nor one wider or taller than a 16-bit box holds.
    if (!equation_fits(body)) {
        ecb_free(body);
        note_read_too_large();
        return nullptr;
    }
    return body;
}

static EquationControlBlock *read_tokens(FILE *file) {
    EquationControlBlock *body = buy_record<EquationControlBlock>(ECB_CHARGE);
    if (!body) return nullptr;
    body->status = ECB_CHANGED;
    body->root = node_new(ROOT_WORD);
    if (!body->root) return body;
    body->root->right_kid = placeholder_new();
    if (body->root->right_kid) body->root->right_kid->parent = body->root;

    CharReader r{file, true, {}, 0, 0, false};
    char settings[PLOT_SETTINGS_MAX + 1] = "";

    TokenAppend at{nullptr, false, 0};
    int c = next_char(r);
    while (c >= 0 && c != EQUATION_END) {
        if (is_name_char(c)) {
            insert_at_end(body, read_name(r, c), &at);
            continue;
        }
        ExprNode *n = nullptr;
        if (c == '{') {
            int len = 0;
            while ((c = next_char(r)) >= 0 && c != '}')
                if (len < PLOT_SETTINGS_MAX) settings[len++] = char(c);
            settings[len] = 0;
        } else if (stored_kind(c) == NK_PLOT) {
            n = plot_node(settings);
            settings[0] = 0;
        } else {
            n = node_new(stored_kind(c));
        }
        insert_at_end(body, n, &at);
        if (c >= 0) c = next_char(r);
    }
    if (c == EQUATION_END) finish_line(r);
    append_done(&at);
    return body;
}

int eqn_write_body(FILE *file, void *body) {
    return equation_write(file, static_cast<EquationControlBlock *>(body));
}

void eqn_read_body(FILE *file, void **body) {
    *body = equation_read(file);
}
