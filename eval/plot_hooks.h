// The plot kind's operations, called from below it: a plot lives inside an
// equation, so the layout and drawing of equations, the evaluator and the
// equation editor each reach it through this one table. plot_install fills
// it; every slot is tested before it is called, and an empty slot leaves a
// plot node an empty box that checks, samples and draws nothing.
#pragma once

struct EquationControlBlock;
struct ExprNode;
struct Value;

struct PlotHooks {
    void (*layout)(ExprNode *plot);                           // operands already laid out
    void (*draw)(EquationControlBlock *body, ExprNode *plot); // adds items with add_graphic
    Value *(*check_units)(EquationControlBlock *ecb, ExprNode *plot);
    void (*add_sample)(ExprNode *plot, int top);
    // 'f' on a plot in the editor: the settings prompt.
    void (*format_prompt)(EquationControlBlock *body);
};
// Constant-initialised: hooks installed at start-up are never wiped by a reset.
extern PlotHooks plot_hooks;
