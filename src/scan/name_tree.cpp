// The embedded-files name tree: every node reached from the root through
// /Kids is visited once; its /Names pairs are counted and their referenced
// values marked. The walk keeps its own stack, so a chain of a hundred
// thousand nodes cannot exhaust the call stack; nodes are visited in the
// order of a depth-first recursion (node first, then its kids in order).
//
// A /Kids array held by another object is followed once, however many
// nodes name it: its kids are then visited or waiting on the stack, and
// the pairs counted and the files marked are the same whatever order the
// nodes of the tree are met in, so a tree whose every node names one large
// array reads it once instead of once per node.
#include <cstring>

#include "base/base.h"
#include "base/work.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"
#include "scan/scan.h"

namespace quarlen {

namespace {

// The bits of a tree_marks byte.
const unsigned char visited_node = 1;
const unsigned char followed_kids = 2;

// Counts the pairs of a node's dictionary text and opens a frame with its
// kids, unless the /Kids array object was followed already. Returns the
// pairs counted.
int64_t visit_text(ref_stack *w, const doc *d, span text, unsigned char *tree_marks,
                   unsigned char *spec_marks, findings *f)
{
    int64_t sum = 0;
    int64_t k = find_name(text, 0, pdf::Names);
    if (k >= 0)
        sum += count_name_pairs(text, k, d->max_num, spec_marks, f);
    int64_t q = find_name(text, 0, pdf::Kids);
    int64_t held_by = q >= 0 ? ref_list_holder(d, text, q, pdf::Kids) : 0;
    bool again = held_by > 0 && held_by <= d->max_num && (tree_marks[held_by] & followed_kids);
    if (held_by > 0 && held_by <= d->max_num)
        tree_marks[held_by] |= followed_kids;
    if (q >= 0 && !again && ref_stack_reserve(w, max_name_tree_kids)) {
        int64_t c = collect_ref_list(d, text, q, pdf::Kids, w->nums.end(), max_name_tree_kids);
        if (c > 0) {
            work_add(work_numbers_pushed, (uint64_t)c);
            ref_stack_open(w, c); // without memory the kids are not followed
        }
    }
    return sum;
}

// Visits node n: marks it, counts its pairs and opens a frame with its
// kids.
int64_t visit(ref_stack *w, const doc *d, int64_t n, unsigned char *tree_marks,
              unsigned char *spec_marks, findings *f)
{
    if (n <= 0 || n > d->max_num || (tree_marks[n] & visited_node))
        return 0;
    tree_marks[n] |= visited_node;
    const dict_text t(get_obj_dict_text(d, objs_find(&d->objs, n)));
    if (!t)
        return 0;
    return visit_text(w, d, {t.get(), (int64_t)strlen(t.get())}, tree_marks, spec_marks, f);
}

// The kids of the open frames, depth first.
int64_t walk_kids(ref_stack *w, const doc *d, unsigned char *tree_marks, unsigned char *spec_marks, findings *f)
{
    int64_t sum = 0;
    while (w->frames.count > 0) {
        bool empty;
        int64_t kid = ref_stack_next(w, &empty);
        if (kid >= 0)
            sum += visit(w, d, kid, tree_marks, spec_marks, f);
    }
    return sum;
}

} // namespace

int64_t count_name_tree_leaf_pairs(const doc *d, int64_t n, unsigned char *tree_marks,
                                   unsigned char *spec_marks, findings *f)
{
    ref_stack w;
    memset(&w, 0, sizeof w);
    int64_t sum = visit(&w, d, n, tree_marks, spec_marks, f);
    sum += walk_kids(&w, d, tree_marks, spec_marks, f);
    ref_stack_free(&w);
    return sum;
}

int64_t count_inline_name_tree(const doc *d, span tree, unsigned char *tree_marks,
                               unsigned char *spec_marks, findings *f)
{
    ref_stack w;
    memset(&w, 0, sizeof w);
    int64_t sum = visit_text(&w, d, tree, tree_marks, spec_marks, f);
    sum += walk_kids(&w, d, tree_marks, spec_marks, f);
    ref_stack_free(&w);
    return sum;
}

} // namespace quarlen
