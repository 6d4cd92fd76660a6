// Numbers in and out: reading the constant a leaf's text spells (decimal,
// hexadecimal, octal, imaginary, or carrying one base dimension) and turning a
// value into a small display tree of leaves and operators (mantissa, power of
// ten, imaginary unit, parentheses around a complex number, powers of the base
// dimensions) that the equation layout draws like any typed expression.
//
// The display settings are one set for the program; a result's local format
// word overrides pre, exp, cx and the radix (bits 3-0, 7-4, 11-8, 15-12 with
// radix codes 1 d, 2 o, 3 h).
#pragma once
#include <cstdint>

struct ExprNode;
struct EquationControlBlock;
struct Value;

struct DisplaySettings {
    char rx;    // radix: d/D decimal, o/O octal, h lower-case hex, H upper-case hex
    int cx;     // complex threshold (powers of ten between the parts)
    char im[2]; // imaginary unit text: "i" or "j"
    int exp;    // exponent threshold: |e| > exp shows mantissa x 10^e
    int z;      // zero threshold: parts below 10^-z are not shown
    int pre;    // digits after the point before trailing zeros go
};
extern DisplaySettings display_settings;
// rx 'd', cx 10, im "i", exp 3, z 15, pre 3.
void display_settings_reset();

// The message a bad constant gets.
inline constexpr const char *CONSTANT_ERROR_MESSAGE = " error in constant ";

// Parses a constant's text into a new temporary value; NULL when the text is
// not a valid constant. No side effects besides the allocation.
Value *parse_constant(const char *text);
// The dimension pass's reader: parse_constant of the leaf's text, or NULL with
// " error in constant " attached to the leaf.
Value *read_constant(EquationControlBlock *ecb, ExprNode *leaf);

// The display tree of a value under a local format word (0: the globals).
// A part that is infinite or not a number is never turned into digits: the
// tree is the leaf " overflow " or " domain error " instead (see
// value_display_fault for the test the evaluator makes first).
ExprNode *build_value_display(const Value *v, uint16_t local_format);
// MATH_OVERFLOW when a shown part is infinite, MATH_DOMAIN when one is not a
// number, else 0: results like these are reported, not shown as digits.
int value_display_fault(const Value *v);
// One part: its digits (with the imaginary unit when imaginary), times a power
// of ten when needed, negated when x < 0.
ExprNode *number_display(double x, int imaginary, uint16_t local_format);
// Room format_number needs: the widest fixed-point text (309 integer digits,
// the point, at most 40 fraction digits) and an imaginary unit.
constexpr int NUMBER_TEXT_SIZE = 400;
// Writes the digits of |x| into out (NUMBER_TEXT_SIZE bytes) and returns the
// decimal exponent to be shown as a power of ten (0 when none). pre is taken
// within 0-40; an infinite or NaN x writes its message word, not digits.
int format_number(double x, char *out, char radix, int pre, int exp, int z);
// node x base^p (p printed with %g, a negative p as a negation over its
// magnitude); node itself when p is 0.
ExprNode *append_unit_factor(ExprNode *node, const char *base, double p);
// A new NK_LEAF holding a copy of text (text_cap = length + 1).
ExprNode *text_leaf(const char *text);
