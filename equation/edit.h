// Equation editing: the EQN kind's key handler. An equation is a sequence of
// tokens held in its tree; a key changes the tokens at the node under the
// cursor, then the innermost closed group around that node is rebuilt by
// inserting its tokens again one at a time with operator precedence. The same
// insertion rebuilds equations read from a file.
#pragma once
#include <cstdint>

#include "platform/keys.h"

struct ExprNode;
struct EquationControlBlock;
struct Region;

// The editing state, the editor's own: only one equation is handled at a
// time. editor_reset installs tree_watch so that the cursor never names a
// node that others free.
struct EditState {
    EquationControlBlock *current_ecb;
    ExprNode *cursor_node;
    int16_t cursor_offset[2]; // (row, col) relative to cursor_node's box top-left
    int16_t insert_before;    // 0: input goes after the cursor position; 1: before it
    ExprNode *result_under_cursor;
    int16_t edits_pending;
};
extern EditState edit_state;
void edit_state_reset();

// Command keys the editor acts on, by the names of platform/keys.h.
constexpr int KEY_DELETE = CMD_RUBOUT;
constexpr int KEY_INS = CMD_INSERT;
constexpr int KEY_F9 = CMD_CALCULATE;
constexpr int KEY_DUMP = CMD_DUMP;
constexpr int KEY_BLOCKS = CMD_BLOCKS;
constexpr int KEY_TOUCH = CMD_TOUCH; // Ctrl-Q: an edit that changes no token
constexpr int KEY_ENTER = PROTO_ENTERED, KEY_LEAVE = PROTO_LEFT, KEY_COMMAND = PROTO_COMMAND,
              KEY_REMOVED = PROTO_REMOVED;

// Rebuild modes.
enum ReparseMode { REPARSE_AFTER, REPARSE_BEFORE, REPARSE_DELETE, REPARSE_REBUILD };

// Editor bookkeeping beyond the shared editing state.
struct EditorState {
    Region *region;      // the region holding the body being handled
    int16_t keep_cell;   // 1: the last edit left no node to move to; keep the cursor cell
    int16_t leaf_column; // >= 0: cursor column inside a leaf cursor node, else from its anchor
};
extern EditorState editor_state;
void editor_reset(); // the editor's state and the shared editing state

// Finds the node under (row, col), region-relative; sets *drow/*dcol to the
// cell's offset from the node's box top-left. Remembers a result whose value
// display holds the cell in edit_state.result_under_cursor.
ExprNode *hit_test(ExprNode *node, int row, int col, int *drow, int *dcol);

// Buys, ahead of a rebuild of the group around k with count new tokens, the
// placeholders and nodes it may make, so that a refused buy stops the edit
// before anything changes. False (and nothing kept) when memory is refused;
// the next rebuild uses what was bought. rebuild_group calls it itself: an
// editor that changes the tree before its rebuild calls it first.
bool reparse_reserve(ExprNode *k, int count);
// Rebuilds the closed group around k with the mode's edit applied at k.
// Returns the node the cursor goes to (NULL when there is none left); the
// editing state is left to the caller, so reading a worksheet does not move
// the editor's cursor.
ExprNode *reparse(int mode, ExprNode *root, ExprNode *k, ExprNode *n);
// The general rebuild: inserts count tokens at k (modes after and before), and
// watches `watch` as the cursor instead of the mode's own choice when given.
// How many ")" the last rebuild dropped because no "(" before them was open.
int rebuild_dropped_closes();
ExprNode *rebuild_group(int mode, ExprNode *root, ExprNode *k, ExprNode *const *ins, int count,
                        ExprNode *watch);
// Appends token n at the end of an equation being read, leaving the tree the
// rebuild reparse(REPARSE_AFTER, root, last token, n) would leave, without
// listing and inserting again every token already placed (inserting a group's
// tokens afresh gives back the tree they came from), and without walking the
// right chain from the root each time: TokenAppend remembers a node of it
// above everything the last insertion changed. Zero it for a new equation.
// When memory is refused the token is left out and the tree stays whole.
struct TokenAppend {
    ExprNode *chain; // where the walk to the end starts; NULL: the root
    bool loose_open; // a "(" stayed a plain token; the ")" after it takes the whole rebuild
    // The longest walk up or down the tree an append made so far: the tree is
    // at least that deep, and each append costs about that much.
    int longest_walk;
};
void append_token(ExprNode *root, ExprNode *n, TokenAppend *at);
// After the last append_token of an equation: sells the spare nodes the
// appends keep from one token to the next (buying and selling them for each
// token was most of a load's work).
void append_done(TokenAppend *at);
// Edits the text of a leaf at column p; returns the new cursor column.
int edit_leaf(ExprNode *leaf, int key, int p);

// The EQN kind's handle_key and calculation request.
void eqn_handle_key(void *body, int key, int rel_row, int rel_col, char *arg);
void calculation_request(EquationControlBlock *body, int reason);

// Whether the equation is empty: no root, a broken root, or only a placeholder.
bool equation_empty(const EquationControlBlock *body);

// Longest name or number a leaf holds; a name character past it is refused
// with a click and "name too long" (or "number too long") on the message line.
constexpr int LEAF_TEXT_MAX = 4000;
void refuse_long_leaf(const char *text);

// Diagnostic dump (Ctrl-Y) on standard output.
void dump_equation(const EquationControlBlock *body, const ExprNode *cursor);
void dump_node(const ExprNode *node, const ExprNode *cursor, int depth);
