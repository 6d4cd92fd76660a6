// The stored form of an equation: the keys a user would type to enter it,
// left to right, ended by the character 17, in lines of at most 132
// characters. Reading feeds the characters back through the editor's own
// insertion as if typed at the end of the equation, so no grammar and no
// precedence parentheses are needed and the rebuilt tree has the same shape.
#pragma once
#include <cstdio>

struct EquationControlBlock;

constexpr int STORED_LINE_MAX = 132;  // characters per written line
constexpr char EQUATION_END = 17;     // the end of one stored equation
constexpr int PLOT_SETTINGS_MAX = 99; // characters kept between '{' and '}'
constexpr int PLOT_TYPE_MAX = 25;     // type letters kept from the settings
// The deepest equation a worksheet file may hold (root to leaf): ten
// thousand levels of parentheses and some room. Deeper ones are not loaded.
constexpr int EQUATION_DEPTH_MAX = 12000;

// The EQN kind's write_body and read_body.
void eqn_write_body(FILE *file, void *body);
void eqn_read_body(FILE *file, void **body);

// Typed reading and writing (the kind's slots wrap these).
void equation_write(FILE *file, EquationControlBlock *body);
EquationControlBlock *equation_read(FILE *file);
