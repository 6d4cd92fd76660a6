// Definitions the mutable-object count takes (named counted_*) and leaves
// (named left_*), with braces and semicolons hidden in comments { ; and
// literals where a careless reader would lose its place. An object a macro
// defines is not seen.
#include <cstdio>

#define MAKE(name) int name;
MAKE(left_by_a_macro)

struct State {
    int a;
    static int counted_member; // counted once, where it is defined
};
int State::counted_member; // the definition of the member declared above

extern int left_declaration;
int counted_global = 1, counted_second{2};
State counted_state = {1};
static int counted_file_scope;
static const char *counted_pointer_to_const = "{";
static const char *const left_const_pointer = "}";
const int left_const = 3;
constexpr int left_constexpr = 4;
static int &left_reference = counted_global;
static void (*counted_hook)(int) = nullptr;
static int (*volatile counted_volatile_hook)(const char *);
static int (*volatile const left_const_hook)(double &, int) = nullptr;
void left_function(void (*callback)(int), int n);
static struct { int x; } counted_unnamed_struct = {0};
char16_t counted_char = u'{';
int counted_separated = 1'000;

namespace {
int counted_in_unnamed_namespace;
struct Inner {
    int b;
};
} // namespace

namespace named {
int counted_in_named_namespace;
}

int left_with_statics(int k) {
    static int counted_function_static = 0;
    static const int left_function_constant = 5;
    static State counted_braced_static = {k};
    int left_local = k;
    if (k) {
        static bool counted_nested_static;
        counted_nested_static = true;
    }
    return left_local + counted_function_static + left_function_constant + counted_braced_static.a;
}

int counted_after_function;
