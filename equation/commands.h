// The equation commands of the command line ("format", "automatic",
// "process", "manual"), the global number-format dialog, and the f and d keys
// that give one shown result a local format word or return it to the global
// settings. The editor hands PROTO_COMMAND's text to eqn_command and calls
// local_format / default_format with the result node under the cursor.
#pragma once
#include <cstdint>

struct ExprNode;

// Key 2 of the EQN kind: runs the command whose table word begins with the
// text's first word. An empty text, or a word that selects no single entry,
// does nothing.
void eqn_command(const char *text);

// The global format dialog ("format:"); asks again until the answer is valid.
void format_dialog();
// f on a shown result: the "local format:" dialog, then "locally formatted".
void local_format(ExprNode *result);
// d on a shown result: param2 = 0, then "using default format".
void default_format(ExprNode *result);

// The stored local format word: pre in bits 3-0, exp 7-4, cx 11-8 (16-bit
// arithmetic, so a cx or exp above 15 runs into the next field) and the radix
// code in 15-12 (1 d, 2 o, 3 h). 0 when rx is not a radix letter.
uint16_t pack_local_format(char rx, int cx, int exp, int pre);
// The starting values of the local dialog for a word (0: the globals).
void unpack_local_format(uint16_t word, char *rx, int *cx, int *exp, int *pre);
// D H O d h o.
bool is_radix_letter(char c);
