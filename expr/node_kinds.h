// The node kinds, one row each: the keys that type a kind, its token in the
// stored form, the rule that lays it out (with an infix operator's widths),
// what of it answers a hit test, how it is drawn, and how the evaluator
// treats it. The subsystems keep the rules themselves (the layout's in
// equation/layout.cpp, the evaluator's in eval/evaluate.cpp, ...); the row
// only says which rule a kind follows, so a kind is described in one place
// and a new one is one row and whatever new rule it needs.
//
// Rows are found by the identity bits of the kind word (IDENT_MASK), which
// no two kinds share; the table is checked when it is compiled.
#pragma once
#include <cstdint>

#include "expr/tree.h"

// How a node is written in the stored form.
enum StoreRule : uint8_t {
    STORE_NOTHING,  // no tokens (a placeholder; a kind without a stored form)
    STORE_TOKENS,   // left operand, token, right operand, and the closer of a closed group
    STORE_TEXT,     // a leaf: its text as the reader takes it back
    STORE_SETTINGS, // a plot: left operand, its settings, token, right operand
};

// Which layout rule sizes a node from its laid-out operands.
enum LayoutRule : uint8_t {
    LAYOUT_NONE,
    LAYOUT_LEAF,
    LAYOUT_INFIX, // a symbol between two operands: width, gap_before, gap_after
    LAYOUT_DIVIDE,
    LAYOUT_POWER,
    LAYOUT_SUBSCRIPT,
    LAYOUT_GROUP, // content inside brackets, bars or a radical: sides, roof
    LAYOUT_NEGATE,
    LAYOUT_FACTORIAL,
    LAYOUT_ERROR,
    LAYOUT_SUM,
    LAYOUT_ROOT,
    LAYOUT_PLOT,
};

// Which cells of a laid-out node (not of its operands) are the node itself
// for the worksheet cursor.
enum HitRule : uint8_t {
    HIT_NEVER,
    HIT_BOX,       // any cell of its box
    HIT_SYMBOL,    // its cursor cell
    HIT_BAR_ROW,   // its cursor row (a fraction bar)
    HIT_SIDES,     // its first and last columns
    HIT_LEFT_SIDE, // its first column
    HIT_ROOF,      // its first row and first column (a radical)
    HIT_SIGMA,     // the three by three cells at its top left
};

// What a node adds to the display list.
enum DrawRule : uint8_t {
    DRAW_NOTHING,
    DRAW_LEAF,
    DRAW_PLACEHOLDER,
    DRAW_SYMBOL,     // the row's symbol at its cursor cell
    DRAW_DOT,        // the multiplication dot
    DRAW_RESULT_DOT, // the dot before the units of a result, when there are units
    DRAW_FRACTION_BAR,
    DRAW_RADICAL,
    DRAW_BRACKETS, // parentheses, growing with their content
    DRAW_BARS,     // absolute-value bars
    DRAW_SIGMA,
    DRAW_ERROR,
    DRAW_PLOT,
};

// The evaluator's dimension rule: the value a node gets once its operands
// have theirs.
enum DimensionRule : uint8_t {
    DIM_SYNTAX, // nothing evaluates it: a syntax error
    DIM_PLACEHOLDER,
    DIM_LEAF,
    DIM_OPERAND, // its right operand's dimensions
    DIM_UNITS,   // the units rule of arithmetic
    DIM_SUM,
    DIM_ELEMENT_DEFINE,
    DIM_SUBSCRIPT,
    DIM_RANGE,
    DIM_LIST,
    DIM_PAIR,
    DIM_PLOT,
    DIM_APPLY,
};

// The evaluator's operation on the value stack once a node's operands are on it.
enum OperationRule : uint8_t {
    OPERATE_NONE,
    OPERATE_LEAF,
    OPERATE_ARITHMETIC, // + - * / on the two top entries
    OPERATE_NEGATE,
    OPERATE_SQRT,
    OPERATE_POWER,
    OPERATE_ABS,
    OPERATE_FACTORIAL,
    OPERATE_ELEMENT_READ,
    OPERATE_ELEMENT_ASSIGN,
    OPERATE_APPLY,
    OPERATE_PLOT_SAMPLE,
};

// Row flags.
enum : uint8_t {
    // Parentheses add nothing around the kind's left or right operand.
    REDUNDANT_PARENS_LEFT = 1,
    REDUNDANT_PARENS_RIGHT = 2,
    // A token of the editor and the reader that never stays in a tree.
    TOKEN_ONLY = 4,
    // Its operands keep their values after its dimension rule (the items of
    // a list, the parts of a plot), where other operands' values are let go.
    KEEPS_OPERAND_VALUES = 8,
};

struct NodeKind {
    uint16_t kind;    // NK_*, without group bits
    const char *keys; // the characters that type it ("" none)
    StoreRule store;
    // The stored token: before the right operand, after the left one or
    // between them, as the kind's slots are; and what follows the right
    // operand of a closed group (NULL: nothing).
    const char *token, *closer;
    LayoutRule layout;
    int8_t width, gap_before, gap_after; // LAYOUT_INFIX: the symbol and the gaps round it
    int8_t sides, roof; // LAYOUT_GROUP: columns each side of the content, rows above it
    HitRule hit;
    DrawRule draw;
    const char *symbol; // DRAW_SYMBOL's text
    uint8_t flags;
    DimensionRule dimension;
    OperationRule operation;
};

// clang-format off
inline constexpr NodeKind NODE_KINDS[] = {
//   kind              keys  store           token closer  layout            w  gb ga  s  r  hit            draw               symbol  flags                    dimension           operation
    {NK_EMPTY,         "",   STORE_NOTHING,  "",   nullptr, LAYOUT_LEAF,      0, 0, 0, 0, 0, HIT_BOX,       DRAW_PLACEHOLDER,  nullptr, 0,                      DIM_PLACEHOLDER,    OPERATE_NONE},
    {NK_LEAF,          "",   STORE_TEXT,     "",   nullptr, LAYOUT_LEAF,      0, 0, 0, 0, 0, HIT_BOX,       DRAW_LEAF,         nullptr, 0,                      DIM_LEAF,           OPERATE_LEAF},
    {NK_ROOT,          "",   STORE_TOKENS,   "",   nullptr, LAYOUT_ROOT,      0, 0, 0, 0, 0, HIT_NEVER,     DRAW_NOTHING,      nullptr, 0,                      DIM_SYNTAX,         OPERATE_NONE},
    {NK_ERROR,         "",   STORE_TOKENS,   "",   nullptr, LAYOUT_ERROR,     0, 0, 0, 0, 0, HIT_NEVER,     DRAW_ERROR,        nullptr, 0,                      DIM_SYNTAX,         OPERATE_NONE},
    {NK_ERROR_DUP,     "",   STORE_TOKENS,   "",   nullptr, LAYOUT_ERROR,     0, 0, 0, 0, 0, HIT_NEVER,     DRAW_ERROR,        nullptr, 0,                      DIM_SYNTAX,         OPERATE_NONE},
    {NK_PAREN,         "",   STORE_TOKENS,   "(",  ")",     LAYOUT_GROUP,     0, 0, 0, 1, 0, HIT_SIDES,     DRAW_BRACKETS,     nullptr, 0,                      DIM_OPERAND,        OPERATE_NONE},
    {NK_PAREN_HIDDEN,  "",   STORE_TOKENS,   "(",  ")",     LAYOUT_GROUP,     0, 0, 0, 0, 0, HIT_NEVER,     DRAW_NOTHING,      nullptr, 0,                      DIM_OPERAND,        OPERATE_NONE},
    {NK_ABS,           "|",  STORE_TOKENS,   "|",  nullptr, LAYOUT_GROUP,     0, 0, 0, 1, 0, HIT_SIDES,     DRAW_BARS,         nullptr, REDUNDANT_PARENS_RIGHT, DIM_OPERAND,        OPERATE_ABS},
    {NK_NEGATE,        "",   STORE_TOKENS,   "-",  nullptr, LAYOUT_NEGATE,    0, 0, 0, 0, 0, HIT_SYMBOL,    DRAW_SYMBOL,       "-",     0,                      DIM_OPERAND,        OPERATE_NEGATE},
    {NK_SQRT,          "\\", STORE_TOKENS,   "\\", nullptr, LAYOUT_GROUP,     0, 0, 0, 1, 1, HIT_ROOF,      DRAW_RADICAL,      nullptr, REDUNDANT_PARENS_RIGHT, DIM_UNITS,          OPERATE_SQRT},
    {NK_OPEN_PAREN,    "(",  STORE_TOKENS,   "(",  nullptr, LAYOUT_GROUP,     0, 0, 0, 1, 0, HIT_LEFT_SIDE, DRAW_BRACKETS,     nullptr, 0,                      DIM_SYNTAX,         OPERATE_NONE},
    {NK_FACTORIAL,     "!",  STORE_TOKENS,   "!",  nullptr, LAYOUT_FACTORIAL, 0, 0, 0, 0, 0, HIT_SYMBOL,    DRAW_SYMBOL,       "!",     0,                      DIM_UNITS,          OPERATE_FACTORIAL},
    {NK_DEFINE,        ":",  STORE_TOKENS,   ":",  nullptr, LAYOUT_INFIX,     2, 2, 2, 0, 0, HIT_BOX,       DRAW_SYMBOL,       ":=",    0,                      DIM_ELEMENT_DEFINE, OPERATE_ELEMENT_ASSIGN},
    {NK_GLOBAL_DEFINE, "~",  STORE_TOKENS,   "~",  nullptr, LAYOUT_INFIX,     1, 2, 2, 0, 0, HIT_NEVER,     DRAW_SYMBOL,       "\xF0",  0,                      DIM_ELEMENT_DEFINE, OPERATE_ELEMENT_ASSIGN},
    {NK_EVALUATE,      "=",  STORE_TOKENS,   "=",  nullptr, LAYOUT_INFIX,     1, 2, 2, 0, 0, HIT_SYMBOL,    DRAW_SYMBOL,       "=",     0,                      DIM_SYNTAX,         OPERATE_NONE},
    {NK_RANGE,         ";",  STORE_TOKENS,   ";",  nullptr, LAYOUT_INFIX,     2, 2, 1, 0, 0, HIT_NEVER,     DRAW_SYMBOL,       "..",    0,                      DIM_RANGE,          OPERATE_NONE},
    {NK_PLOT,          "@",  STORE_SETTINGS, "@",  nullptr, LAYOUT_PLOT,      0, 0, 0, 0, 0, HIT_BOX,       DRAW_PLOT,         nullptr, KEEPS_OPERAND_VALUES,   DIM_PLOT,           OPERATE_PLOT_SAMPLE},
    {NK_PLOT_PAIR,     "",   STORE_TOKENS,   "&",  nullptr, LAYOUT_NONE,      0, 0, 0, 0, 0, HIT_NEVER,     DRAW_NOTHING,      nullptr, KEEPS_OPERAND_VALUES,   DIM_PAIR,           OPERATE_NONE},
    {NK_LIST,          ",",  STORE_TOKENS,   ",",  nullptr, LAYOUT_INFIX,     1, 1, 1, 0, 0, HIT_SYMBOL,    DRAW_SYMBOL,       ",",     KEEPS_OPERAND_VALUES,   DIM_LIST,           OPERATE_NONE},
    {NK_RESULT,        "",   STORE_TOKENS,   "?",  nullptr, LAYOUT_INFIX,     1, 1, 1, 0, 0, HIT_NEVER,     DRAW_RESULT_DOT,   nullptr, 0,                      DIM_SYNTAX,         OPERATE_NONE},
    {NK_SUBTRACT,      "-",  STORE_TOKENS,   "-",  nullptr, LAYOUT_INFIX,     1, 2, 2, 0, 0, HIT_SYMBOL,    DRAW_SYMBOL,       "-",     0,                      DIM_UNITS,          OPERATE_ARITHMETIC},
    {NK_ADD,           "+",  STORE_TOKENS,   "+",  nullptr, LAYOUT_INFIX,     1, 2, 2, 0, 0, HIT_SYMBOL,    DRAW_SYMBOL,       "+",     0,                      DIM_UNITS,          OPERATE_ARITHMETIC},
    {NK_SUM,           "$",  STORE_TOKENS,   "$",  nullptr, LAYOUT_SUM,       0, 0, 0, 0, 0, HIT_SIGMA,     DRAW_SIGMA,        nullptr, REDUNDANT_PARENS_LEFT,  DIM_SUM,            OPERATE_NONE},
    {NK_MULTIPLY,      "*",  STORE_TOKENS,   "*",  nullptr, LAYOUT_INFIX,     1, 1, 1, 0, 0, HIT_SYMBOL,    DRAW_DOT,          nullptr, 0,                      DIM_UNITS,          OPERATE_ARITHMETIC},
    {NK_DIVIDE,        "/",  STORE_TOKENS,   "/",  nullptr, LAYOUT_DIVIDE,    0, 0, 0, 0, 0, HIT_BAR_ROW,   DRAW_FRACTION_BAR, nullptr, REDUNDANT_PARENS_LEFT | REDUNDANT_PARENS_RIGHT, DIM_UNITS, OPERATE_ARITHMETIC},
    {NK_POWER,         "^",  STORE_TOKENS,   "^",  nullptr, LAYOUT_POWER,     0, 0, 0, 0, 0, HIT_NEVER,     DRAW_NOTHING,      nullptr, REDUNDANT_PARENS_RIGHT, DIM_UNITS,          OPERATE_POWER},
    {NK_SUBSCRIPT,     "[",  STORE_TOKENS,   "[",  nullptr, LAYOUT_SUBSCRIPT, 0, 0, 0, 0, 0, HIT_NEVER,     DRAW_NOTHING,      nullptr, REDUNDANT_PARENS_RIGHT, DIM_SUBSCRIPT,      OPERATE_ELEMENT_READ},
    {NK_JUXTAPOSE,     "",   STORE_TOKENS,   "",   nullptr, LAYOUT_INFIX,     0, 1, 1, 0, 0, HIT_NEVER,     DRAW_NOTHING,      nullptr, 0,                      DIM_SYNTAX,         OPERATE_NONE},
    {NK_APPLY,         "",   STORE_TOKENS,   "",   nullptr, LAYOUT_INFIX,     0, 1, 1, 0, 0, HIT_NEVER,     DRAW_NOTHING,      nullptr, 0,                      DIM_APPLY,          OPERATE_APPLY},
    {NK_CLOSE,         ")]", STORE_NOTHING,  "",   nullptr, LAYOUT_NONE,      0, 0, 0, 0, 0, HIT_NEVER,     DRAW_NOTHING,      nullptr, TOKEN_ONLY,             DIM_SYNTAX,         OPERATE_NONE},
};

// The row of an unknown kind: no rule of any kind.
inline constexpr NodeKind UNKNOWN_KIND =
    {0,                "",   STORE_NOTHING,  "",   nullptr, LAYOUT_NONE,      0, 0, 0, 0, 0, HIT_NEVER,     DRAW_NOTHING,      nullptr, 0,                      DIM_SYNTAX,         OPERATE_NONE};
// clang-format on

namespace node_kinds_detail {

constexpr int ROW_COUNT = int(sizeof NODE_KINDS / sizeof NODE_KINDS[0]);

// The rows by identity bits, the kinds by character, and what the checks
// of the table found.
struct Index {
    int8_t by_ident[IDENT_MASK + 1]; // row number (-1: none)
    uint16_t typed[256];             // the kind a key types (NK_EMPTY: none)
    uint16_t stored[256];            // the kind the reader makes of a character (NK_EMPTY: none)
    bool idents_unique, keys_unique, slots_fit, symbols_given;
};

constexpr int length(const char *s) {
    int n = 0;
    while (s[n])
        n++;
    return n;
}

constexpr Index make_index() {
    Index x{};
    x.idents_unique = x.keys_unique = x.slots_fit = x.symbols_given = true;
    for (int8_t &r : x.by_ident)
        r = -1;
    for (int c = 0; c < 256; c++)
        x.typed[c] = x.stored[c] = NK_EMPTY;
    for (int i = 0; i < ROW_COUNT; i++) {
        const NodeKind &k = NODE_KINDS[i];
        int ident = k.kind & IDENT_MASK;
        if (x.by_ident[ident] >= 0 || (k.kind & GROUP_MASK) != 0) x.idents_unique = false;
        x.by_ident[ident] = int8_t(i);
        for (const char *p = k.keys; *p; p++) {
            uint8_t c = uint8_t(*p);
            if (x.typed[c] != NK_EMPTY) x.keys_unique = false;
            x.typed[c] = x.stored[c] = k.kind;
        }
        // The operand slots the rules need: an infix symbol stands between
        // two operands, a token with one slot before or after it.
        bool left = k.kind & HAS_LEFT, right = k.kind & HAS_RIGHT;
        if (k.layout == LAYOUT_INFIX && !(left && right)) x.slots_fit = false;
        if (k.layout == LAYOUT_GROUP && (left || !right)) x.slots_fit = false;
        if (k.store == STORE_TOKENS && length(k.token) > 0 && !left && !right) x.slots_fit = false;
        if (k.draw == DRAW_SYMBOL && !k.symbol) x.symbols_given = false;
    }
    // The reader also takes the tokens of kinds no key types (a result, an
    // axis pair), where no key has the character already.
    for (int i = 0; i < ROW_COUNT; i++) {
        const NodeKind &k = NODE_KINDS[i];
        if (k.keys[0] || length(k.token) != 1) continue;
        uint8_t c = uint8_t(k.token[0]);
        if (x.stored[c] == NK_EMPTY) x.stored[c] = k.kind;
    }
    return x;
}

inline constexpr Index INDEX = make_index();
static_assert(INDEX.idents_unique, "two node kinds share their identity bits");
static_assert(INDEX.keys_unique, "two node kinds are typed with the same key");
static_assert(INDEX.slots_fit, "a node kind's rules need operand slots its kind word lacks");
static_assert(INDEX.symbols_given, "a node kind drawn as a symbol has no symbol");

} // namespace node_kinds_detail

// The row of a kind word (group bits ignored); UNKNOWN_KIND for none.
inline const NodeKind &node_kind(uint16_t kind_word) {
    uint16_t k = kind_of(kind_word);
    int row = node_kinds_detail::INDEX.by_ident[k & IDENT_MASK];
    if (row < 0 || NODE_KINDS[row].kind != k) return UNKNOWN_KIND;
    return NODE_KINDS[row];
}

// Whether a kind word names a kind that may stand in a tree.
inline bool is_tree_kind(uint16_t kind_word) {
    const NodeKind &row = node_kind(kind_word);
    return &row != &UNKNOWN_KIND && !(row.flags & TOKEN_ONLY);
}

// The kind a key types in the editor (its low byte counts); NK_EMPTY when it
// types no operator.
inline uint16_t key_to_kind(int key) {
    return node_kinds_detail::INDEX.typed[key & 0xFF];
}

// The kind the stored-form reader makes of a character: what the key types,
// and the tokens of a result and an axis pair; NK_EMPTY for none.
inline uint16_t stored_kind(int c) {
    return node_kinds_detail::INDEX.stored[c & 0xFF];
}
