// The stored form of an equation: the keys a user would type to enter it,
// left to right, ended by the character 17, in lines of at most 132
// characters. Reading feeds the characters back through the editor's own
// insertion as if typed at the end of the equation, so no grammar and no
// precedence parentheses are needed and the rebuilt tree has the same shape.
#pragma once
#include <cstdio>

struct EquationControlBlock;
struct ExprNode;

constexpr int STORED_LINE_MAX = 132;  // characters per written line
constexpr char EQUATION_END = 17;     // the end of one stored equation
constexpr int PLOT_SETTINGS_MAX = 99; // characters kept between '{' and '}'
constexpr int PLOT_TYPE_MAX = 25;     // type letters kept from the settings
// The deepest equation the program keeps (nodes from the root to a leaf): a
// sum is as deep as it has terms, so a sum of 100,000 terms, or as many
// levels of parentheses. Deeper ones are not loaded, and a key that would
// make a typed equation deeper is refused. The tree walks keep stacks of
// their own, so the depth costs memory, not call stack.
constexpr int EQUATION_DEPTH_MAX = 100000;
// Whether a path from root to a leaf has more than limit nodes below the
// root, walked with a stack of its own (a walk past the limit stops there).
bool equation_deeper_than(const ExprNode *root, int limit);

// The EQN kind's write_body and read_body.
int eqn_write_body(FILE *file, void *body);
void eqn_read_body(FILE *file, void **body);

// Typed reading and writing (the kind's slots wrap these).
// 0 written, 1 a line could not be written (nothing after it is tried).
int equation_write(FILE *file, EquationControlBlock *body);
EquationControlBlock *equation_read(FILE *file);
