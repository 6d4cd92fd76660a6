// Operator-precedence rebuilding of an equation's tree. An edit never patches
// the tree in place: it lists the tokens of the innermost closed group around
// the cursor, applies the edit to that list, and inserts the tokens again one
// at a time. Insertion climbs from the last token while the new token binds
// no tighter, so ties associate to the left; closed groups are single tokens
// and barriers. Placeholders and function applications are never listed as
// tokens: insertion creates them again wherever an operand is missing or a
// name meets a parenthesis group.
//
// While a group is rebuilt, one node is watched as the future cursor. When
// the insertion frees or replaces that node, the watch moves to the node that
// now stands in its place, so the editor never keeps a dangling cursor.
#include "equation/edit.h"
#include "eval/nodes.h"
#include "worksheet/memory.h"
#include <cassert>
#include <cstring>
#include <vector>

namespace {

struct Rebuild {
    ExprNode *watch; // the node that will be the cursor
    bool unplaced;   // the last inserted token was a ")" with no "(" to close
    bool merged;     // the last inserted token was merged into the leaf before it
    ExprNode *kept;  // a node of the right chain above every change the last insertion made
    bool appending;  // append_token is at work: see close_group
    bool reading;    // a stored equation is being read: no label is fenced
    int walk;        // the longest walk along the tree the last insertion made
    int strays;      // the ")" the last rebuild dropped: no "(" before them to close
    std::vector<ExprNode *> tokens; // reused between rebuilds
    // Spare placeholders and bare nodes for the rebuild: bought before the
    // tree is touched, so that a refused buy never leaves an operand slot
    // empty half-way; the placeholders and applications the rebuild lets go
    // of come back here. Emptied at the end of each rebuild.
    std::vector<ExprNode *> spare_placeholders;
    std::vector<ExprNode *> spare_nodes;
};
Rebuild rb;

ExprNode *take_placeholder() {
    if (rb.spare_placeholders.empty()) return placeholder_new();
    ExprNode *n = rb.spare_placeholders.back();
    rb.spare_placeholders.pop_back();
    return n;
}

ExprNode *take_node(uint16_t kind) {
    if (rb.spare_nodes.empty()) return node_new(kind);
    ExprNode *n = rb.spare_nodes.back();
    rb.spare_nodes.pop_back();
    n->kind = kind;
    return n;
}

// Keeps a placeholder or application the rebuild no longer needs.
void give_back(ExprNode *n) {
    uint16_t k = kind_of(n->kind);
    node_drop_value(n);
    n->left_kid = n->right_kid = n->parent = nullptr;
    if (k == NK_EMPTY && n->text && n->text_cap == PLACEHOLDER_CAP) {
        n->text[0] = ' ';
        n->text[1] = 0;
        rb.spare_placeholders.push_back(n);
    } else if (k == NK_APPLY && !n->text) {
        rb.spare_nodes.push_back(n);
    } else {
        node_free(n);
    }
}

// Buys spares until there are the given numbers; false when refused.
bool stock_up(size_t placeholders, size_t nodes) {
    while (rb.spare_placeholders.size() < placeholders) {
        ExprNode *p = placeholder_new();
        if (!p) return false;
        rb.spare_placeholders.push_back(p);
    }
    while (rb.spare_nodes.size() < nodes) {
        ExprNode *p = node_new(NK_APPLY);
        if (!p) return false;
        rb.spare_nodes.push_back(p);
    }
    return true;
}

void release_spares() {
    for (ExprNode *n : rb.spare_placeholders)
        node_free(n);
    for (ExprNode *n : rb.spare_nodes)
        node_free(n);
    rb.spare_placeholders.clear();
    rb.spare_nodes.clear();
}

bool is_closed(const ExprNode *n) {
    return group_of(n->kind) == GROUP_CLOSED;
}
bool has_group(const ExprNode *n) {
    return group_of(n->kind) != 0;
}

void link_right(ExprNode *p, ExprNode *c) {
    p->right_kid = c;
    if (c) c->parent = p;
}
void link_left(ExprNode *p, ExprNode *c) {
    p->left_kid = c;
    if (c) c->parent = p;
}

// Puts neu where old hangs in old's parent (old's own links are untouched).
void replace_in_parent(ExprNode *old, ExprNode *neu) {
    ExprNode *p = old->parent;
    neu->parent = p;
    if (!p) return;
    if ((p->kind & HAS_LEFT) && p->left_kid == old)
        p->left_kid = neu;
    else if (p->right_kid == old)
        p->right_kid = neu;
}

// The node after which the next token lands: the end of g's right chain,
// stopping before a closed group (which is then the last token).
ExprNode *insertion_point(ExprNode *g) {
    ExprNode *cur = g;
    int steps = 0;
    for (; has_right(cur) && !is_closed(cur->right_kid); steps++)
        cur = cur->right_kid;
    if (steps > rb.walk) rb.walk = steps;
    return cur;
}

// The last token itself: like insertion_point but a closed group at the end
// is the token.
ExprNode *last_token_from(ExprNode *cur, ExprNode *g) {
    int steps = 0;
    for (; has_right(cur) && (cur == g || !is_closed(cur)); steps++)
        cur = cur->right_kid;
    if (steps > rb.walk) rb.walk = steps;
    return cur;
}

void fill_placeholders(ExprNode *n) {
    if ((n->kind & HAS_RIGHT) && !n->right_kid) link_right(n, take_placeholder());
    if ((n->kind & HAS_LEFT) && !n->left_kid) link_left(n, take_placeholder());
}

// Appends the text of leaf n to leaf t, in a buffer of both capacities.
void merge_leaves(ExprNode *t, ExprNode *n) {
    size_t lt = strlen(t->text), ln = strlen(n->text);
    if (lt + ln > LEAF_TEXT_MAX) {
        // The editor refuses the keys that join names past the longest; should
        // a join get here all the same, what fits is kept and the user told.
        refuse_long_leaf(t->text);
        ln = lt >= LEAF_TEXT_MAX ? 0 : LEAF_TEXT_MAX - lt;
    }
    uint32_t cap = uint32_t(t->text_cap) + n->text_cap;
    if (cap > 0xFFF0 || cap < lt + ln + 1) cap = uint32_t(lt + ln + 2);
    char *buf = static_cast<char *>(buy(cap));
    if (!buf) return; // memory refused: the right name is dropped
    memcpy(buf, t->text, lt);
    memcpy(buf + lt, n->text, ln);
    buf[lt + ln] = 0;
    sell(t->text, t->text_cap);
    t->text = buf;
    t->text_cap = uint16_t(cap);
    node_drop_value(t); // a new text: a constant's record is read again
}

// A ")" takes the place of the innermost open group before it within g.
//
// A closed group holds no open one, so while appending, the search for it
// starts at the insertion point instead of deep inside the closed groups
// below it, which would make every ")" of a deeply nested equation cost the
// depth of the groups it closed.
void close_group(ExprNode *g, ExprNode *cur, ExprNode *n) {
    ExprNode *e = cur;
    while (has_right(e) && !(rb.appending && is_closed(e->right_kid)))
        e = e->right_kid;
    ExprNode *o = e;
    while (o && o != g && group_of(o->kind) != GROUP_OPEN)
        o = o->parent;
    if (!o || o == g) {
        rb.unplaced = true;
        return;
    }
    n->kind = kind_of(o->kind) | GROUP_CLOSED;
    rb.kept = o->parent;
    replace_in_parent(o, n);
    link_left(n, (o->kind & HAS_LEFT) ? o->left_kid : nullptr);
    link_right(n, (o->kind & HAS_RIGHT) ? o->right_kid : nullptr);
    o->left_kid = o->right_kid = nullptr;
    if (rb.watch == o) rb.watch = n;
    node_free(o);
}

bool stops_climb(const ExprNode *n, const ExprNode *cur, const ExprNode *g) {
    if (prec_of(n->kind) > prec_of(cur->kind)) return true;
    if (has_group(n)) return true;
    if (cur == g) return true;
    // A summation takes over the operand before it even below '*', '/', '^', '!'.
    return kind_of(n->kind) == NK_SUM && prec_of(cur->kind) <= (25 << 6);
}

// Attaches n at cur; false when n was merged into the leaf before it (and freed).
bool attach(ExprNode *g, ExprNode *cur, ExprNode *n) {
    if (cur->kind & HAS_RIGHT) {
        ExprNode *r = cur->right_kid;
        if (r && kind_of(r->kind) == NK_EMPTY) {
            if (rb.watch == r) rb.watch = n;
            give_back(r);
            cur->right_kid = nullptr;
        }
        if (!cur->right_kid) {
            link_right(cur, n);
            if (kind_of(n->kind) == NK_SUBTRACT) n->kind = NK_NEGATE;
            return true;
        }
        if ((n->kind & HAS_LEFT) && !n->left_kid) {
            link_left(n, cur->right_kid);
            link_right(cur, n);
            return true;
        }
    }
    if (has_group(n) && cur != g && cur->parent && (n->kind & HAS_LEFT) && !n->left_kid) {
        replace_in_parent(cur, n);
        link_left(n, cur);
        return true;
    }
    ExprNode *t = last_token_from(cur, g);
    if (t == g) { // an empty group: the token is its content
        link_right(g, n);
        return true;
    }
    if (kind_of(t->kind) == NK_EMPTY) {
        replace_in_parent(t, n);
        if (rb.watch == t) rb.watch = n;
        give_back(t);
        return true;
    }
    if (kind_of(t->kind) == NK_LEAF && kind_of(n->kind) == NK_LEAF) {
        merge_leaves(t, n);
        if (rb.watch == n) rb.watch = t;
        node_free(n);
        return false;
    }
    ExprNode *a = take_node(NK_APPLY);
    if (!a) { // memory refused: the token is left out
        if (rb.watch && tree_holds(n, rb.watch)) rb.watch = t;
        if (!is_closed(n)) n->left_kid = n->right_kid = nullptr;
        n->parent = nullptr;
        tree_free(n);
        return false;
    }
    replace_in_parent(t, a);
    link_left(a, t);
    link_right(a, n);
    return true;
}

// The tokens of s in reading order (left operand, node, right operand),
// closed groups as single tokens; each node's operands are taken before the
// node is visited (a visit may change its kind). On a stack of its own.
template <class Visit> void in_reading_order(ExprNode *s, Visit &&visit) {
    struct Pending {
        ExprNode *n, *right;
    };
    std::vector<Pending> pending;
    for (ExprNode *n = s;;) {
        for (; n; n = (!is_closed(n) && has_left(n)) ? n->left_kid : nullptr)
            pending.push_back({n, (!is_closed(n) && has_right(n)) ? n->right_kid : nullptr});
        if (pending.empty()) return;
        Pending p = pending.back();
        pending.pop_back();
        visit(p.n);
        n = p.right;
    }
}

// Counts the placeholders and applications among the tokens of s (walked as
// list_tokens walks it).
void count_made_tokens(const ExprNode *s, size_t &placeholders, size_t &applies) {
    in_reading_order(const_cast<ExprNode *>(s), [&](ExprNode *t) {
        if (kind_of(t->kind) == NK_EMPTY) placeholders++;
        if (kind_of(t->kind) == NK_APPLY) applies++;
    });
}

// The innermost closed group above k (g) and g's operand that holds k (s).
struct GroupOf {
    ExprNode *g, *s;
    bool k_is_group;
};
GroupOf group_around(ExprNode *k) {
    ExprNode *s = k;
    while (s->parent && !is_closed(s->parent))
        s = s->parent;
    ExprNode *g = s->parent ? s->parent : s;
    bool k_is_group = (g == s);
    if (k_is_group) s = (g->kind & HAS_RIGHT) ? g->right_kid : nullptr;
    return {g, s, k_is_group};
}

// Lists the tokens of s in reading order; closed groups are single tokens.
void list_tokens(ExprNode *s, bool open_parens, ExprNode *k, bool &seen_k) {
    in_reading_order(s, [&](ExprNode *t) {
        if (open_parens && !seen_k && kind_of(t->kind) == NK_OPEN_PAREN) t->kind = PAREN_OPEN_WORD;
        // A minus is listed as a subtraction: insertion makes it a negation
        // again wherever it has no operand before it, exactly as when it is
        // typed or read.
        if (kind_of(t->kind) == NK_NEGATE) t->kind = NK_SUBTRACT;
        if (t == k) seen_k = true;
        rb.tokens.push_back(t);
    });
}

ExprNode *chain_end(ExprNode *root) {
    ExprNode *e = root;
    while (has_right(e))
        e = e->right_kid;
    return e;
}

bool dropped_token(const ExprNode *t) {
    uint16_t k = kind_of(t->kind);
    return k == NK_EMPTY || k == NK_APPLY;
}

} // namespace

namespace {

// from: where the walk to the end of g's right chain starts (g, or a node
// of that chain).
void insert_one(ExprNode *g, ExprNode *n, ExprNode *from) {
    rb.unplaced = rb.merged = false;
    uint16_t k = kind_of(n->kind);
    if (k == NK_APPLY || k == NK_EMPTY) {
        if (rb.watch == n) {
            // The cursor's token is made again where needed: the cursor goes
            // to the last token placed so far, which stands in its position.
            ExprNode *t = last_token_from(g, g);
            rb.watch = t == g ? nullptr : t;
        }
        give_back(n);
        return;
    }
    if (!is_closed(n)) n->left_kid = n->right_kid = nullptr;
    ExprNode *cur = insertion_point(from);
    if (k == NK_CLOSE) {
        close_group(g, cur, n);
        return;
    }
    if (kind_of(cur->kind) == NK_EMPTY && k == NK_SUBTRACT) n->kind = NK_NEGATE;
    // A minus at the placeholder ends up in its place wherever the climb
    // stops: the attachment comes back down the right chain to the same
    // placeholder. Put there at once, a run of thousands of minus signs is
    // not climbed again for each one.
    if (kind_of(n->kind) == NK_NEGATE && kind_of(cur->kind) == NK_EMPTY && cur != g &&
        cur->parent) {
        rb.kept = cur->parent;
        if (rb.watch == cur) rb.watch = n;
        replace_in_parent(cur, n);
        give_back(cur);
        fill_placeholders(n);
        return;
    }
    int climbed = 0;
    for (; !stops_climb(n, cur, g); climbed++)
        cur = cur->parent;
    if (climbed > rb.walk) rb.walk = climbed;
    rb.kept = cur == g ? g : cur->parent;
    if (attach(g, cur, n))
        fill_placeholders(n);
    else
        rb.merged = true;
}

} // namespace

bool reparse_reserve(ExprNode *k, int count) {
    GroupOf at = group_around(k);
    size_t placeholders = 0, applies = 0;
    if (at.s) count_made_tokens(at.s, placeholders, applies);
    // Each placeholder and application is made again; an inserted token may
    // need two operands and an application, and the group one placeholder.
    if (stock_up(placeholders + 2 * size_t(count) + 2, applies + size_t(count))) return true;
    release_spares();
    return false;
}

namespace {

ExprNode *rebuild_in_group(int mode, ExprNode *root, ExprNode *k, ExprNode *const *ins, int count,
                           ExprNode *watch) {
    assert(root && k);
    rb.strays = 0;
    if (!reparse_reserve(k, count)) {
        // Memory refused before anything was changed: the edit is not made.
        for (int i = 0; i < count; i++)
            tree_free(ins[i]);
        return k;
    }
    ExprNode *n = count > 0 ? ins[0] : nullptr;
    if (count == 1 && kind_of(n->kind) == NK_OPEN_PAREN && mode == REPARSE_AFTER &&
        k == chain_end(root))
        n->kind = PAREN_OPEN_WORD;

    // G: the innermost closed group above k; s: G's operand that holds k.
    GroupOf around = group_around(k);
    ExprNode *s = around.s;
    ExprNode *g = around.g;
    bool k_is_group = around.k_is_group;
    bool s_is_left = !k_is_group && (g->kind & HAS_LEFT) && g->left_kid == s;

    rb.tokens.clear();
    bool seen_k = false;
    bool open_parens = false;
    for (int i = 0; i < count; i++)
        if (kind_of(ins[i]->kind) == NK_CLOSE) open_parens = true;
    open_parens = open_parens && (mode == REPARSE_AFTER || mode == REPARSE_BEFORE);
    if (s) list_tokens(s, open_parens, k, seen_k);

    // The mode's edit at k.
    rb.watch = k;
    size_t at = rb.tokens.size();
    if (!k_is_group) {
        at = 0;
        while (at < rb.tokens.size() && rb.tokens[at] != k)
            at++;
        assert(at < rb.tokens.size());
    } else if (mode == REPARSE_BEFORE) {
        at = 0;
    }
    switch (mode) {
    case REPARSE_AFTER:
        if (!k_is_group) at++;
        rb.tokens.insert(rb.tokens.begin() + at, ins, ins + count);
        if (n) rb.watch = n;
        break;
    case REPARSE_BEFORE: rb.tokens.insert(rb.tokens.begin() + at, ins, ins + count); break;
    case REPARSE_DELETE:
        if (k_is_group) break;
        rb.tokens.erase(rb.tokens.begin() + at);
        rb.watch = nullptr;
        for (size_t j = at; j-- > 0;)
            if (!dropped_token(rb.tokens[j])) {
                rb.watch = rb.tokens[j];
                break;
            }
        if (is_closed(k)) {
            k->parent = nullptr;
            tree_free(k);
        } else {
            node_free(k);
        }
        break;
    default: break;
    }
    if (watch) rb.watch = watch;

    // Rebuild g's content from the tokens.
    ExprNode *old_left = (g->kind & HAS_LEFT) ? g->left_kid : nullptr;
    ExprNode *old_right = (g->kind & HAS_RIGHT) ? g->right_kid : nullptr;
    g->left_kid = g->right_kid = nullptr;
    std::vector<ExprNode *> tokens;
    tokens.swap(rb.tokens);
    ExprNode *strays[8];
    int nstrays = 0;
    for (ExprNode *t : tokens) {
        insert_one(g, t, g);
        if (rb.unplaced) {
            assert(nstrays < 8); // only the inserted tokens can be ")"
            strays[nstrays++] = t;
        }
    }
    tokens.clear();
    tokens.swap(rb.tokens); // keep the buffer for the next rebuild

    ExprNode *content = g->right_kid;
    g->right_kid = nullptr;
    if (!content && (g->kind & (s_is_left ? HAS_LEFT : HAS_RIGHT))) {
        content = take_placeholder();
        if (!rb.watch) rb.watch = content;
    }
    if (s_is_left) {
        link_left(g, content);
        g->right_kid = old_right;
    } else {
        link_right(g, content);
        if (g->kind & HAS_LEFT) g->left_kid = old_left;
    }

    rb.strays = nstrays;
    for (int i = 0; i < nstrays; i++) {
        if (rb.watch == strays[i]) rb.watch = g;
        node_free(strays[i]);
    }
    release_spares();
    return rb.watch;
}

// The label of a plot that holds k (an operand of an axis pair) when no
// closed group lies between them and tokens of the plot follow it, else NULL.
// An edit there rebuilds the whole plot from its tokens, and a label that
// binds no tighter than the pair (a range typed as a limit) would take the
// pair's tokens after it in. The last label of the group the edit rebuilds
// (of the equation, or of parentheses round the plot) has none after it: an
// edit there rebuilds as the same keys typed from the left would.
ExprNode *label_around(ExprNode *k) {
    ExprNode *label = nullptr;
    for (ExprNode *n = k; n->parent && !label; n = n->parent) {
        ExprNode *p = n->parent;
        if (kind_of(p->kind) == NK_PLOT_PAIR)
            label = n;
        else if (is_closed(p))
            return nullptr;
    }
    if (!label) return nullptr;
    // The last label of the group the edit rebuilds has nothing after it.
    for (ExprNode *n = label; n->parent; n = n->parent) {
        if (n->parent->right_kid != n) return label;
        if (is_closed(n->parent)) return nullptr;
    }
    return label;
}

// Puts the label in a closed group of its own for the edit, so that the
// rebuild stays inside it; NULL when memory is refused (the edit rebuilds as
// before).
ExprNode *fence_label(ExprNode *label) {
    ExprNode *fence = node_new(PAREN_CLOSED_WORD);
    if (!fence) return nullptr;
    replace_in_parent(label, fence);
    link_right(fence, label);
    return fence;
}

// After the edit the fence goes again when the label holds in its place by
// itself; otherwise it stays as the label's parentheses (the layout would
// put them there). Returns the cursor node, moved off a fence that went.
ExprNode *lift_fence(ExprNode *fence, ExprNode *cursor) {
    ExprNode *label = fence->right_kid;
    if (!label || !holds_as_plot_label(label)) return cursor;
    replace_in_parent(fence, label);
    fence->right_kid = nullptr;
    node_free(fence);
    return cursor == fence ? label : cursor;
}

} // namespace

int rebuild_dropped_closes() {
    return rb.strays;
}

ExprNode *rebuild_group(int mode, ExprNode *root, ExprNode *k, ExprNode *const *ins, int count,
                        ExprNode *watch) {
    // Reading rebuilds as typing from the left would.
    ExprNode *label = rb.reading ? nullptr : label_around(k);
    ExprNode *fence = label ? fence_label(label) : nullptr;
    ExprNode *cursor = rebuild_in_group(mode, root, k, ins, count, watch);
    return fence ? lift_fence(fence, cursor) : cursor;
}

ExprNode *reparse(int mode, ExprNode *root, ExprNode *k, ExprNode *n) {
    return rebuild_group(mode, root, k, &n, n ? 1 : 0, nullptr);
}

void append_token(ExprNode *root, ExprNode *n, TokenAppend *at) {
    if (!at->chain) at->chain = root;
    rb.walk = 0;
    // The last token: the end of the right chain, or the closed group there.
    ExprNode *k = last_token_from(at->chain, root);
    // A ")" after a "(" that was left a plain token changes how the group's
    // earlier parentheses are read: only the whole rebuild gets that right.
    if (kind_of(n->kind) == NK_CLOSE && at->loose_open) {
        rb.reading = true;
        reparse(REPARSE_AFTER, root, k, n);
        rb.reading = false;
        if (rb.walk > at->longest_walk) at->longest_walk = rb.walk;
        at->loose_open = false;
        at->chain = root;
        return;
    }
    // What the insertion may make (two operands, an application, the
    // group's placeholder) is bought first: a refused buy leaves the token out
    // and the tree whole.
    if (!stock_up(4, 1)) {
        release_spares();
        tree_free(n);
        return;
    }
    rb.watch = nullptr;
    if (kind_of(n->kind) == NK_OPEN_PAREN) {
        // The rebuild opens a group for a "(" only at the very end of the chain.
        if (!has_right(k))
            n->kind = PAREN_OPEN_WORD;
        else
            at->loose_open = true;
    }
    // The rebuild starts from an empty group: a lone placeholder goes first.
    ExprNode *content = root->right_kid;
    if (content && kind_of(content->kind) == NK_EMPTY) {
        give_back(content);
        root->right_kid = nullptr;
        at->chain = root;
    }
    rb.kept = at->chain;
    rb.appending = true;
    insert_one(root, n, at->chain);
    rb.appending = false;
    at->chain = rb.kept;
    if (rb.walk > at->longest_walk) at->longest_walk = rb.walk;
    if (rb.unplaced) node_free(n);
    if (!root->right_kid) link_right(root, take_placeholder());
    // The spares left over serve the next token; append_done sells them.
    rb.watch = nullptr;
}

void append_done(TokenAppend *) {
    release_spares();
}
