// The diagnostic dump of Ctrl-Y: the control block, its display list and
// every node of the tree with its box, anchor and value, printed on standard
// output with the node under the cursor marked. It only reads.
#include "equation/display_list.h"
#include "equation/edit.h"
#include "eval/value.h"
#include "expr/tree.h"
#include <cstdio>
#include <vector>

namespace {

// A missing text prints as "(null)"; handing NULL to %s is not defined.
const char *shown(const char *s) {
    return s ? s : "(null)";
}

} // namespace

void dump_node(const ExprNode *top, const ExprNode *cursor, int top_depth) {
    struct Pending {
        const ExprNode *n;
        int depth;
    };
    std::vector<Pending> pending;
    if (top) pending.push_back({top, top_depth});
    while (!pending.empty()) {
        const ExprNode *node = pending.back().n;
        int depth = pending.back().depth;
        pending.pop_back();
        if (node == cursor)
            printf("%d-level NODE: <<< CURSOR NODE !! >>> --- \n", depth);
        else
            printf("%d-level NODE:\n", depth);
        const ExprNode *p = node->parent;
        if (p && (p->kind & HAS_LEFT) && p->left_kid == node)
            printf("  left kid\n");
        else if (p && (p->kind & HAS_RIGHT) && p->right_kid == node)
            printf("  right kid\n");
        else
            printf("  <<NOT POINTING TO PARENT>>\n");
        printf("  [0x%x],%s,[%d,%d,%d,%d],[%d,%d,%d,%d]\n\n", node->kind, shown(node->text),
               node->box[0], node->box[1], node->box[2], node->box[3], node->anchor[0],
               node->anchor[1], node->anchor[2], node->anchor[3]);
        value_dump(stdout, node->value);
        // The right operand's subtree first, then the left one's.
        if ((node->kind & HAS_LEFT) && node->left_kid)
            pending.push_back({node->left_kid, depth + 1});
        if ((node->kind & HAS_RIGHT) && node->right_kid)
            pending.push_back({node->right_kid, depth + 1});
    }
}

void dump_equation(const EquationControlBlock *body, const ExprNode *cursor) {
    if (!body) {
        printf("NULL POINTER TO EQUATION CONTROL BLOCK\n");
        fflush(stdout);
        return;
    }
    printf("Equation Control Block:\n");
    printf(" Size = %d,%d\n", body->rows, body->cols);
    if (body->def)
        printf(" Def: %s\n", shown(body->def->text));
    else
        printf("no def\n");
    printf("status: %d\n", body->status);
    if (body->display_list) {
        printf("   Display List:\n");
        for (const DisplayItem *d = body->display_list; d; d = d->next)
            printf("%d,[%d,%d,%d,%d],%d,%s.\n", d->shape, d->y0, d->x0, d->y1, d->x1, d->mark,
                   shown(d->text));
    } else {
        printf("   NULL display list.\n");
    }
    if (body->root)
        dump_node(body->root, cursor, 0);
    else
        printf("   NULL POINTER TO TREE\n");
    fflush(stdout);
}
