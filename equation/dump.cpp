// The diagnostic dump of Ctrl-Y: the control block, its display list and
// every node of the tree with its box, anchor and value, printed on standard
// output with the node under the cursor marked. It only reads.
#include "equation/display_list.h"
#include "equation/edit.h"
#include "eval/value.h"
#include "expr/tree.h"
#include <cstdio>

namespace {

// A missing text prints as "(null)"; handing NULL to %s is not defined.
const char *shown(const char *s) {
    return s ? s : "(null)";
}

} // namespace

void dump_node(const ExprNode *node, const ExprNode *cursor, int depth) {
    if (!node) return;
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
           node->box[0], node->box[1], node->box[2], node->box[3], node->anchor[0], node->anchor[1],
           node->anchor[2], node->anchor[3]);
    value_dump(stdout, node->value);
    if ((node->kind & HAS_RIGHT) && node->right_kid) dump_node(node->right_kid, cursor, depth + 1);
    if ((node->kind & HAS_LEFT) && node->left_kid) dump_node(node->left_kid, cursor, depth + 1);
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
