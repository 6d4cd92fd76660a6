// Reading constants and showing numbers.
//
// A constant has no sign and no exponent letter: its last character says
// what it is (h hexadecimal, o octal, i/j imaginary, m/l/t/q a base
// dimension, a digit a plain decimal), and the rest must be digits of that
// kind. The hexadecimal and octal length rules keep a constant within 32 bits.
//
// A shown number becomes a small expression tree the layout draws like typed
// input. Its digits are produced from the exact decimal expansion of the
// double, rounded half away from zero (12345 to four digits is 1.235): the C
// library's own rounding of exact ties is to even, which would show 1.234.
#include "eval/numbers.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eval/evaluate.h"
#include "eval/nodes.h"
#include "eval/value.h"
#include "worksheet/memory.h"

DisplaySettings display_settings = {'d', 10, {'i', 0}, 3, 15, 3};

void display_settings_reset() {
    display_settings = DisplaySettings{'d', 10, {'i', 0}, 3, 15, 3};
}

// --- Reading ----------------------------------------------------------------

static bool all_in(const char *s, size_t n, const char *set) {
    for (size_t i = 0; i < n; i++)
        if (std::strchr(set, s[i]) == nullptr || s[i] == 0) return false;
    return true;
}

// Reads n characters of s as an unsigned number in the base; the 32-bit
// pattern is taken as a signed integer (0FFFFFFFFh is -1).
static double read_pattern(const char *s, size_t n, int base) {
    char digits[16];
    assert(n < sizeof digits);
    std::memcpy(digits, s, n);
    digits[n] = 0;
    uint32_t bits = uint32_t(std::strtoull(digits, nullptr, base));
    return double(int32_t(bits));
}

Value *parse_constant(const char *s) {
    size_t n = std::strlen(s);
    if (n < 2 && !(n == 1 && s[0] >= '0' && s[0] <= '9')) return nullptr;
    char ch = s[n - 1];
    size_t m = n - 1;
    double number = 0.0;
    int imaginary = 0, dim = -1;
    if (ch == 'H' || ch == 'h') {
        if (m > 9 || (m == 9 && s[0] != '0') || !all_in(s, m, "0123456789abcdefABCDEF"))
            return nullptr;
        number = read_pattern(s, m, 16);
    } else if (ch == 'O' || ch == 'o') {
        if (m > 11 || (m == 11 && !std::strchr("0123", s[0])) || !all_in(s, m, "01234567"))
            return nullptr;
        number = read_pattern(s, m, 8);
    } else {
        if (!std::strchr("0123456789mltqMLTQij", ch) || !all_in(s, m, "0123456789."))
            return nullptr;
        const char *dot = std::strchr(s, '.');
        if (dot && std::strchr(dot + 1, '.')) return nullptr;
        // At least one digit: "." before a suffix letter spells no number.
        if (std::strcspn(s, "0123456789") >= (ch >= '0' && ch <= '9' ? n : m)) return nullptr;
        number = std::strtod(s, nullptr); // the suffix letter ends the number
        switch (ch) {
        case 'm':
        case 'M': dim = 0; break;
        case 'l':
        case 'L': dim = 1; break;
        case 't':
        case 'T': dim = 2; break;
        case 'q':
        case 'Q': dim = 3; break;
        case 'i':
        case 'j': imaginary = 1; break;
        default: break;
        }
    }
    Value *v = value_new();
    if (!v) return nullptr;
    if (imaginary) {
        v->imf = 1;
        v->ip = number;
    } else {
        v->rf = 1;
        v->rp = number;
    }
    if (dim >= 0) v->dims[dim] = 1.0;
    return v;
}

Value *read_constant(EquationControlBlock *ecb, ExprNode *leaf) {
    Value *v = leaf->text ? parse_constant(leaf->text) : nullptr;
    if (!v) attach_error(ecb, leaf, CONSTANT_ERROR_MESSAGE);
    return v;
}

// --- Digits -----------------------------------------------------------------

// The exact decimal expansion of a finite x >= 0: digits d[0] d[1] ... with
// d[0] at the power of ten `top` (d[0] is 0 only for x = 0).
struct Expansion {
    char d[800];
    int count;
    int top;
    int at(int power) const { // the digit at 10^power
        int i = top - power;
        return (i >= 0 && i < count) ? d[i] - '0' : 0;
    }
};

static void expand(double x, Expansion &ex) {
    // 767 significant digits are enough for every double.
    char buf[sizeof ex.d + 16];
    std::snprintf(buf, sizeof buf, "%.770e", x);
    const char *e = std::strchr(buf, 'e');
    assert(e != nullptr);
    ex.count = 0;
    for (const char *p = buf; p < e; p++)
        if (*p != '.') ex.d[ex.count++] = *p;
    ex.top = std::atoi(e + 1);
}

// Writes the digits of x from 10^hi down to 10^lo, rounded half away from
// zero at 10^lo; returns 1 when rounding carried past 10^hi (the text then
// starts with an extra 1).
static int rounded_digits(const Expansion &ex, int hi, int lo, char *out) {
    int n = hi - lo + 1;
    for (int i = 0; i < n; i++)
        out[i + 1] = char('0' + ex.at(hi - i));
    out[0] = '0';
    out[n + 1] = 0;
    if (ex.at(lo - 1) >= 5) {
        int i = n;
        while (out[i] == '9')
            out[i--] = '0';
        out[i]++;
    }
    if (out[0] == '1') return 1;
    std::memmove(out, out + 1, size_t(n) + 1);
    return 0;
}

static void trim_fraction(char *text) {
    if (!std::strchr(text, '.')) return;
    size_t n = std::strlen(text);
    while (text[n - 1] == '0')
        text[--n] = 0;
    if (text[n - 1] == '.') text[--n] = 0;
}

static constexpr int MAX_PRE = 40;

static int format_decimal(double x, char *out, int pre, int exp) {
    if (pre < 0) pre = 0;
    if (pre > MAX_PRE) pre = MAX_PRE;
    int e = x == 0.0 ? 0 : int(std::trunc(std::log10(x)));
    Expansion ex;
    expand(x, ex);
    char digits[sizeof ex.d];
    if (e > exp || e < -exp) {
        // Mantissa and exponent: pre + 1 significant digits.
        int top = ex.top;
        if (rounded_digits(ex, top, top - pre, digits)) {
            top++;
            digits[pre + 1] = 0; // 9.9996 -> 10.000 -> 1.000 e+1
        }
        char *o = out;
        *o++ = digits[0];
        if (pre > 0) {
            *o++ = '.';
            std::memcpy(o, digits + 1, size_t(pre));
            o += pre;
        }
        *o = 0;
        trim_fraction(out);
        return top;
    }
    // Fixed point: the integer digits, the point and pre fraction digits.
    int hi = ex.top > 0 ? ex.top : 0;
    int carry = rounded_digits(ex, hi, -pre, digits);
    size_t whole = size_t(hi + 1 + carry);
    std::memcpy(out, digits, whole);
    char *o = out + whole;
    if (pre > 0) {
        *o++ = '.';
        std::memcpy(o, digits + whole, size_t(pre));
        o += pre;
    }
    *o = 0;
    trim_fraction(out);
    return 0;
}

int format_number(double x, char *out, char radix, int pre, int exp, int z) {
    x = std::fabs(x);
    if (!std::isfinite(x)) {
        std::strcpy(out, std::isnan(x) ? "domain error" : "overflow");
        return 0;
    }
    if (x != 0.0 && std::log10(x) < -double(z)) x = 0.0;
    switch (radix) {
    case 'o':
    case 'O':
    case 'h':
    case 'H': {
        // The low 32 bits of the integer part (no conversion out of range).
        uint32_t n = uint32_t(std::fmod(std::trunc(x), 4294967296.0));
        const char *f = radix == 'h' ? "%lxh" : radix == 'H' ? "%lXH" : "%loo";
        std::snprintf(out, NUMBER_TEXT_SIZE, f, (unsigned long)n);
        return 0;
    }
    default: return format_decimal(x, out, pre, exp);
    }
}

// --- Display trees ----------------------------------------------------------

ExprNode *text_leaf(const char *text) {
    ExprNode *n = node_new(NK_LEAF);
    if (!n) return nullptr;
    size_t len = std::strlen(text);
    n->text = static_cast<char *>(buy(uint32_t(len + 1)));
    if (!n->text) {
        node_free(n);
        return nullptr;
    }
    std::memcpy(n->text, text, len + 1);
    n->text_cap = uint16_t(len + 1);
    return n;
}

static void hang_right(ExprNode *parent, ExprNode *kid) {
    parent->right_kid = kid;
    kid->parent = parent;
}
static void hang_left(ExprNode *parent, ExprNode *kid) {
    parent->left_kid = kid;
    kid->parent = parent;
}

// A NULL argument means an allocation failed below: free what was built.
ExprNode *append_unit_factor(ExprNode *node, const char *base, double p) {
    if (!node) return nullptr;
    if (p == 0.0) return node;
    ExprNode *m = node_new(NK_MULTIPLY);
    if (!m) {
        tree_free(node);
        return nullptr;
    }
    hang_left(m, node);
    ExprNode *power = node_new(NK_POWER);
    ExprNode *b = text_leaf(base);
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::fabs(p));
    ExprNode *exponent = text_leaf(text);
    ExprNode *negate = p < 0 ? node_new(NK_NEGATE) : nullptr;
    if (!power || !b || !exponent || (p < 0 && !negate)) {
        tree_free(m);
        node_free(power);
        node_free(b);
        node_free(exponent);
        node_free(negate);
        return nullptr;
    }
    hang_right(m, power);
    hang_left(power, b);
    if (negate) {
        hang_right(power, negate);
        hang_right(negate, exponent);
    } else {
        hang_right(power, exponent);
    }
    return m;
}

static char radix_of_code(int code) {
    switch (code) {
    case 2: return 'o';
    case 3: return 'h';
    default: return 'd'; // 1, and codes no dialog makes (a cx above 15)
    }
}

ExprNode *number_display(double x, int imaginary, uint16_t lf) {
    DisplaySettings &s = display_settings;
    if (s.rx == 0) s.rx = 'd';
    char rx = s.rx;
    int pre = s.pre, exp = s.exp;
    if (lf != 0) {
        pre = lf & 15;
        exp = (lf >> 4) & 15;
        rx = radix_of_code((lf >> 12) & 15);
    }
    char text[NUMBER_TEXT_SIZE];
    int e = format_number(x, text, rx, pre, exp, s.z);
    // Digits that rounded to zero show no sign.
    bool zero = std::strspn(text, "0.") == std::strlen(text);
    if (imaginary) std::strncat(text, s.im, sizeof text - std::strlen(text) - 1);
    // The minus goes on the digits, below the power of ten, so that the shown
    // tree is the one its stored form "-1.5*10^3" reads back as.
    ExprNode *t = text_leaf(text);
    if (t && x < 0 && !zero) {
        ExprNode *negate = node_new(NK_NEGATE);
        if (!negate) {
            tree_free(t);
            return nullptr;
        }
        hang_right(negate, t);
        t = negate;
    }
    return append_unit_factor(t, "10", e);
}

// Takes the minus off a negative number display (on its digits, below any
// power of ten); false when it has none.
static bool take_minus(ExprNode *&number) {
    ExprNode *holder = nullptr, *negate = number;
    if (kind_of(number->kind) == NK_MULTIPLY) {
        holder = number;
        negate = number->left_kid;
    }
    if (kind_of(negate->kind) != NK_NEGATE) return false;
    ExprNode *digits = negate->right_kid;
    negate->right_kid = nullptr;
    node_free(negate);
    if (holder) {
        hang_left(holder, digits);
    } else {
        digits->parent = nullptr;
        number = digits;
    }
    return true;
}

int value_display_fault(const Value *v) {
    double parts[2] = {v->rf ? v->rp : 0.0, v->imf ? v->ip : 0.0};
    for (double p : parts)
        if (std::isnan(p)) return MATH_DOMAIN;
    for (double p : parts)
        if (std::isinf(p)) return MATH_OVERFLOW;
    return 0;
}

static bool shown(double part, int z) {
    return std::log10(std::fabs(part)) >= -double(z);
}

ExprNode *build_value_display(const Value *v, uint16_t lf) {
    if (int fault = value_display_fault(v)) return text_leaf(math_error_message(fault));
    const DisplaySettings &s = display_settings;
    ExprNode *im = nullptr, *re = nullptr;
    if (v->imf && shown(v->ip, s.z)) im = number_display(v->ip, 1, lf);
    if (v->rf && shown(v->rp, s.z)) re = number_display(v->rp, 0, lf);
    if (re && im) {
        double ratio = std::fabs(v->rp / v->ip);
        if (ratio == 0.0) ratio = 1e-100;
        int k = lf != 0 ? (lf >> 8) & 15 : s.cx;
        if (std::log10(ratio) > k) {
            tree_free(im);
            im = nullptr;
        }
        if (std::log10(ratio) < -k) {
            tree_free(re);
            re = nullptr;
        }
    }
    ExprNode *t;
    if (re && im) {
        uint16_t op_kind = take_minus(im) ? NK_SUBTRACT : NK_ADD;
        ExprNode *op = node_new(op_kind);
        ExprNode *group = node_new(PAREN_CLOSED_WORD);
        if (!op || !group) {
            tree_free(re);
            tree_free(im);
            node_free(op);
            node_free(group);
            return nullptr;
        }
        hang_left(op, re);
        hang_right(op, im);
        hang_right(group, op);
        t = group;
    } else {
        t = re ? re : im;
        if (!t) t = text_leaf("0");
    }
    static const char *const bases[4] = {"mass", "length", "time", "charge"};
    for (int d = 0; d < 4; d++)
        if (v->dims[d] != 0.0) t = append_unit_factor(t, bases[d], v->dims[d]);
    return t;
}
