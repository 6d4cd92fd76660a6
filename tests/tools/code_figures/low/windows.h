// Functions that take a window number (named takes_*) and functions with an
// int of the same names that is something else (named other_*), fields that
// carry an argument around a call (carried_*) and fields that are state.
#pragma once

struct View {
    int top;
};
struct ViewState {
    View views[2];
    int current_view;
    int carried_mode;
    int carried_depth;
    int state_count;
};
extern ViewState view_state;

constexpr int NK_ONE = 1; // named in two files beside this one
constexpr int NK_TWO = 2; // named in none

inline View *takes_by_index(int v) {
    return &view_state.views[v < 0 ? view_state.current_view : v];
}
inline int other_width(int v) {
    return (v + 7) / 8;
}
