// The page tree: from the catalog's /Pages node down, every /Kids array in
// order, collecting the page object numbers. The walk keeps its own stack
// of nodes so that a tree nested a hundred thousand levels deep cannot
// exhaust the call stack; the order of pages is that of a plain depth-first
// recursion. What a reader passes over (a kid naming no object, a node
// reached again) is passed over here too, and the walk goes on.
#include <algorithm>
#include <cstring>
#include <functional>

#include "base/base.h"
#include "base/work.h"
#include "lex/lex.h"
#include "load/load.h"
#include "load/load_testing.h"

namespace quarlen {

namespace {

enum { kind_other = 0, kind_page = 1, kind_node = 2 };

} // namespace

namespace {

// The document as the page tree is read: its own bytes, or with some
// objects read as texts given by number (a sanitize's decisions: a
// replacement text, or "<< >>" for a blank), as object-stream members are.
struct tree_view {
    const doc *d;
    inline_pagevec *inline_pages; // where pages written inline go, or null
    pagevec *nodes;               // where the nodes entered go, or null
    // The bytes the walk may still read as pages written inline: nodes
    // nested in one another's inline pages would read each byte once per
    // node that holds it. Twice the file, as for the scan's other texts.
    int64_t *inline_budget;
};

span tree_head(const tree_view &v, const obj_entry *e) { return obj_head(v.d, e); }
span tree_dict(const tree_view &v, const obj_entry *e) { return obj_dict(v.d, e); }
span tree_body(const tree_view &v, const obj_entry *e) { return obj_body(v.d, e); }

// Whether t holds a "/" followed by "T" or by "#": a name that decodes
// to Type begins with one of them, so a text without either names no
// type, and its tokens need not be read. Most kids and leaves of a big
// tree say no /Type at all.
bool may_name_type(span t)
{
    for (const char *p = t.p, *end = t.p + t.n;;) {
        p = (const char *)memchr(p, '/', (size_t)(end - p));
        if (!p || p + 1 >= end)
            return false;
        if (p[1] == 'T' || p[1] == '#')
            return true;
        p++;
    }
}

int type_in(const tree_view &v, const obj_entry *entry, bool every = false)
{
    // An object's type is what its own dictionary says: bytes past the
    // ">>" that closes it (a broken endobj, the next object's dictionary)
    // are no part of it to a reader. Only a dictionary that never closes
    // is read to the end of its head.
    span t = tree_dict(v, entry);
    if (!t.p)
        t = tree_head(v, entry);
    if (!t.p || (!every && !may_name_type(t)))
        return kind_other;
    const key page = "/Page";
    for (int64_t k = find_name_top(t, 0); k >= 0; k = find_name_top(t, k + 1)) {
        // Key and value as a reader reads them, escapes decoded: /T#79pe
        // is /Type and /Page#73 is /Pages.
        int64_t q = past_name_at(t, k, "Type");
        if (q < 0)
            continue;
        const token v = token_next(t, skip_ws(t, q));
        if (v.kind != tok_name)
            continue;
        if (name_token_is(t, v, "Page"))
            return kind_page;
        if (name_token_is(t, v, "Pages"))
            return kind_node;
        // Another type that spells /Page first (/PageLabel) ends the
        // search, as it always has; any other type is passed over.
        if (v.to - v.from >= page.n && memcmp(t.p + v.from, page.p, (size_t)page.n) == 0)
            return kind_other;
    }
    return kind_other;
}

} // namespace

int obj_type(const doc *d, const obj_entry *entry) { return type_in({d, nullptr, nullptr, nullptr}, entry); }

int obj_type_reading_every(const doc *d, const obj_entry *entry)
{
    return type_in({d, nullptr, nullptr, nullptr}, entry, true);
}

namespace {

// Capacity of a node's kids buffer: a quarter of its text plus 4096.
int64_t kids_capacity(const obj_entry *e) { return obj_length(e) / 4 + 4096; }

enum { read_ok = 0, read_inline_dict = -2 };

// The first "[" that opens the value of a /Kids in t, or -1.
int64_t kids_array(span t)
{
    for (int64_t k = find_name(t, 0, "Kids"); k >= 0; k = find_name(t, k + 1, "Kids")) {
        int64_t v = skip_ws(t, past_name_at(t, k, "Kids"));
        if (v < t.n && t.p[v] == '[')
            return v;
    }
    return -1;
}

// What a reader makes of an object met in the tree: its /Type decides
// where it says /Page or /Pages, and otherwise (no /Type, a misspelt one,
// /Type /Annot) a dictionary is a node when it has a /Kids array and a page
// when it has none, as readers take it, which show such a page and run its
// actions. An object without a dictionary is neither.
int tree_kind(const tree_view &v, const obj_entry *e)
{
    int k = type_in(v, e);
    if (k != kind_other)
        return k;
    span t = tree_head(v, e);
    if (!t.p)
        return kind_other;
    return kids_array(t) >= 0 ? kind_node : kind_page;
}

// Reads the node's /Kids array onto the stack as a new frame. A page
// dictionary written inline in the array is a page to a reader (qpdf
// shows it): it goes to v.inline_pages, and the kids after it are read on.
// Only one inside the node's own dictionary, which the edits read and can
// rewrite, is taken so; one past it (an array that never closed there), or
// in a node whose dictionary never closes, makes the node passed over.
// Returns read_ok (the frame may hold 0 kids), read_inline_dict, or -1
// when memory runs out.
int push_kids(ref_stack *st, const tree_view &v, const obj_entry *e)
{
    int64_t count = 0;
    span t = tree_head(v, e);
    int64_t cap = std::max<int64_t>(kids_capacity(e), t.n / 4 + 4096);
    span own = {nullptr, 0}; // the node's dictionary, read when an inline page needs it
    kids_cursor c;
    if (t.p && kids_begin(t, &c)) {
        c.budget = v.inline_budget ? *v.inline_budget : INT64_MAX;
        struct give_back { // what the cursor took, whichever way the array ends
            const tree_view &v;
            const kids_cursor &c;
            ~give_back()
            {
                if (v.inline_budget)
                    *v.inline_budget = c.budget;
            }
        } back{v, c};
        int64_t n = 0, from = 0, to = 0;
        for (int k; (k = kids_next(&c, &n, &from, &to)) != kid_end;) {
            if (k == kid_number) {
                if (n > 0 && count < cap) {
                    if (!ref_stack_reserve(st, count + 1))
                        return -1;
                    st->nums.end()[count++] = n;
                }
                continue;
            }
            if (k == kid_dict && !own.p)
                own = tree_dict(v, e);
            if (k == kid_open_dict || !own.p || t.p + from < own.p || t.p + to > own.p + own.n)
                return read_inline_dict;
            if (v.inline_pages && !v.inline_pages->push({e->num, {t.p + from, to - from}}))
                return -1;
        }
    }
    work_add(work_numbers_pushed, (uint64_t)count);
    return ref_stack_open(st, count) ? read_ok : -1;
}

// Enters node num (already known to be a page-tree node). As readers do,
// a node reached again (a cycle, or a node listed twice) is
// passed over, and so is one whose array holds an inline page no edit
// could rewrite; the walk goes on with the next kid. 0 when entered, 1 when
// passed over, -1 when memory ran out.
int64_t enter_node(ref_stack *st, const tree_view &v, const obj_entry *e, unsigned char *visited)
{
    if (visited[e->num])
        return 1;
    visited[e->num] = 1;
    if (v.nodes && !v.nodes->push(e->num))
        return -1; // counted: the load fails

    int r = push_kids(st, v, e);
    return r == read_ok ? 0 : r == read_inline_dict ? 1 : -1;
}

} // namespace

namespace {

int64_t resolve_in(const tree_view &v, int64_t num, pagevec *pages, unsigned char *visited)
{
    const doc *d = v.d;
    const objvec *objs = &d->objs;
    int64_t max_num = d->max_num;
    const obj_entry *top = objs_find(objs, num);
    if (!top)
        return -1;
    int kind = tree_kind(v, top);
    if (kind == kind_page) {
        pages->push(num);
        return 1;
    }
    if (kind != kind_node || num > max_num)
        return -1;
    ref_stack st;
    memset(&st, 0, sizeof st);
    // Kinds seen so far, by number (0: not yet); without them every kid is
    // classified afresh, with the same result.
    mem_owner<unsigned char[]> kinds((unsigned char *)mem_calloc_spare((size_t)max_num + 1, 1));
    int64_t result = enter_node(&st, v, top, visited) < 0 ? -1 : 0;
    while (result >= 0 && st.frames.count > 0) {
        bool empty = false;
        int64_t kid = ref_stack_next(&st, &empty);
        if (kid < 0) {
            // A node that named no kid returns 0 to its parent, which goes
            // on either way; only the top's result is ever reported.
            if (st.frames.count == 0)
                result = empty ? 0 : pages->count;
            continue;
        }
        // A kid that names no object is passed over, as readers pass it.
        const obj_entry *e = objs_find(objs, kid);
        if (!e)
            continue;
        // A kid listed many times is classified once: its kind depends on
        // its bytes alone, and a long dictionary would be read again for
        // every listing.
        int k;
        if (kinds && kid <= max_num && kinds[kid])
            k = kinds[kid] - 1;
        else {
            k = tree_kind(v, e);
            if (kinds && kid <= max_num)
                kinds[kid] = (unsigned char)(k + 1);
        }
        if (k == kind_page)
            pages->push(kid);
        else if (k == kind_node && kid <= max_num && enter_node(&st, v, e, visited) < 0)
            result = -1; // out of memory: the walk ends
    }
    ref_stack_free(&st);
    return result;
}

// The catalog's /Pages: the last of its own entries whose value is a
// number above 0, as a reader takes it (a /Pages in a private dictionary of
// the catalog names no tree of its); where it has none, the first /Pages
// searched from its dictionary to the end of its body whose value is one,
// so that a catalog a walk cannot read still has its pages.
int64_t catalog_pages(const tree_view &v, const obj_entry *cat)
{
    // Only a catalog with a dictionary (a member: any text) names one.
    span head = tree_head(v, cat);
    if (!head.p)
        return -1;
    const int64_t own = dict_get(view_at(head, 0), "Pages").last.key;
    if (own >= 0) {
        int64_t p = skip_ws(head, past_name_at(head, own, "Pages"));
        int64_t n = parse_int_at(head, &p);
        if (n > 0)
            return n;
    }
    span t = tree_body(v, cat);
    for (int64_t k = find_name(t, 0, "Pages"); k >= 0; k = find_name(t, k + 1, "Pages")) {
        int64_t p = skip_ws(t, past_name(k, "Pages"));
        int64_t n = parse_int_at(t, &p);
        if (n > 0)
            return n;
    }
    return -1;
}

void read_tree(const tree_view &v, pagevec *out)
{
    const doc *d = v.d;
    const obj_entry *cat = objs_find(&d->objs, d->root);
    if (!cat)
        return;
    int64_t top = type_in(v, cat) == kind_node ? d->root : catalog_pages(v, cat);
    if (top < 0)
        return;
    unsigned char *visited = (unsigned char *)mem_calloc((size_t)d->max_num + 1, 1);
    if (!visited)
        return;
    resolve_in(v, top, out, visited);
    mem_free(visited);
    // Nodes whose texts nest can read one array, and so one inline page,
    // more than once: each is kept once, by where its bytes stand.
    if (inline_pagevec *inl = v.inline_pages) {
        std::sort(inl->begin(), inl->end(),
                  [](const inline_page &a, const inline_page &b) { return std::less<const char *>()(a.text.p, b.text.p); });
        inl->count = std::unique(inl->begin(), inl->end(),
                                 [](const inline_page &a, const inline_page &b) { return a.text.p == b.text.p; }) -
                     inl->begin();
    }
}

} // namespace

bool kids_begin(span t, kids_cursor *c)
{
    int64_t open = kids_array(t);
    if (open < 0)
        return false;
    c->t = t;
    c->p = skip_ws(t, open + 1);
    c->budget = INT64_MAX;
    return true;
}

int kids_next(kids_cursor *c, int64_t *n, int64_t *from, int64_t *to)
{
    const span t = c->t;
    const unsigned char *u = (const unsigned char *)t.p;
    while (c->p < t.n && u[c->p] != ']') {
        int64_t p = c->p;
        if (u[p] == '<' && p + 1 < t.n && u[p + 1] == '<') {
            // What the skip steps is charged, whether it finds the close or not.
            const int64_t room = t.n - p < c->budget ? t.n : p + c->budget;
            int64_t end = skip_pdf_value(span_first(t, room), p);
            c->budget -= (end > p ? end : room) - p;
            if (end <= p)
                return kid_open_dict;
            *from = p;
            *to = end;
            c->p = skip_ws(t, end);
            return kid_dict;
        }
        if (is_digit(u[p])) {
            *n = read_ref_adv(t, &p);
            c->p = skip_ws(t, p);
            return kid_number;
        }
        if (u[p] == '(' || u[p] == '<') {
            // A literal or hex string is one element, and no kid: its
            // digits are no object number. One that never ends holds the
            // rest of the text, so the array has nothing more.
            int64_t end = u[p] == '(' ? literal_end(t, p) : skip_pdf_value(t, p);
            if (end <= p) {
                c->p = t.n;
                return kid_end;
            }
            c->p = skip_ws(t, end);
            continue;
        }
        c->p = skip_ws(t, p + 1); // any other byte
    }
    return kid_end;
}

int64_t resolve_pages(const doc *d, int64_t num, pagevec *pages, unsigned char *visited)
{
    return resolve_in({d, nullptr, nullptr, nullptr}, num, pages, visited);
}

void read_page_tree(doc *d)
{
    int64_t budget = 2 * d->size + (1 << 20);
    read_tree({d, &d->inline_pages, &d->nodes, &budget}, &d->pages);
}

} // namespace quarlen
