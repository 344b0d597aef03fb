// The page tree: from the catalog's /Pages node down, every /Kids array in
// order, collecting the page object numbers. The walk keeps its own stack
// of nodes so that a tree nested a hundred thousand levels deep cannot
// exhaust the call stack; the order of pages and the failure rules are
// those of a plain depth-first recursion.
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"
#include "load/load.h"
#include "load/load_testing.h"

namespace quarlen {

namespace {

enum { kind_other = 0, kind_page = 1, kind_node = 2 };

// The bytes an entry's dictionary occupies: an object-stream member's text,
// or a file object's dictionary up to its stream keyword or its end.
bool entry_range(const char *data, int64_t size, const obj_entry *e, const char *otext,
                 int64_t otext_len, const char **base, int64_t *from, int64_t *to)
{
    if (e->in_objstm) {
        *base = otext;
        *from = 0;
        *to = otext_len;
        return otext != nullptr;
    }
    if (e->dict_off < 0)
        return false;
    *base = data;
    *from = e->dict_off;
    *to = e->stream_kw_off > 0 ? e->stream_kw_off : e->endobj_off > 0 ? e->endobj_off : size;
    return true;
}

} // namespace

int obj_type(const char *data, int64_t size, const obj_entry *entry, const char *text,
             int64_t text_len)
{
    const char *t;
    int64_t from, to;
    if (!entry_range(data, size, entry, text, text_len, &t, &from, &to))
        return kind_other;
    const unsigned char *u = (const unsigned char *)t;
    for (int64_t k = find_name_top(t, to, from, to); k >= 0;
         k = find_name_top(t, to, k + 1, to)) {
        int64_t q = k + 5;
        while (q < to && is_pdf_ws(u[q]))
            q++;
        if (to - q < 5 || memcmp(t + q, "/Page", 5) != 0)
            continue;
        int64_t r = q + 5; // the byte after /Page
        if (r >= to || !is_alnum(u[r]))
            return kind_page;
        if (u[r] != 's')
            return kind_other;
        return (r + 1 >= to || !is_alnum(u[r + 1])) ? kind_node : kind_other;
    }
    return kind_other;
}

namespace {

int entry_kind(const char *data, int64_t size, const obj_entry *e)
{
    return obj_type(data, size, e, e->text, e->text_len);
}

// Capacity of a node's kids buffer: a quarter of its text plus 4096.
int64_t kids_capacity(const obj_entry *e)
{
    if (e->in_objstm)
        return e->text_len / 4 + 4096;
    return e->endobj_off > e->hdr_off ? (e->endobj_off - e->hdr_off) / 4 + 4096 : 4096;
}

enum { read_ok = 0, read_inline_dict = -2 };

// Reads the node's /Kids array onto the stack as a new frame. Returns
// read_ok (the frame may hold 0 kids), read_inline_dict, or -1 when memory
// runs out.
int push_kids(ref_stack *st, const char *data, int64_t size, const obj_entry *e)
{
    const char *t;
    int64_t from, to;
    int64_t count = 0;
    int64_t cap = kids_capacity(e);
    if (entry_range(data, size, e, e->text, e->text_len, &t, &from, &to)) {
        const unsigned char *u = (const unsigned char *)t;
        int64_t p = -1;
        for (int64_t k = find_name(t, to, from, to, "Kids"); k >= 0;
             k = find_name(t, to, k + 1, to, "Kids")) {
            int64_t v = skip_ws(t, k + 5, to);
            if (v < to && u[v] == '[') {
                p = v + 1;
                break;
            }
        }
        if (p >= 0) {
            p = skip_ws(t, p, to);
            while (p < to && u[p] != ']') {
                if (u[p] == '<' && p + 1 < to && u[p + 1] == '<')
                    return read_inline_dict;
                if (is_digit(u[p])) {
                    int64_t n = parse_int_at(t, to, &p);
                    if (n > 0 && count < cap) {
                        if (!ref_stack_reserve(st, count + 1))
                            return -1;
                        st->nums.end()[count++] = n;
                    }
                    p = skip_ws(t, p, to);
                    if (p < to && is_digit(u[p]))
                        parse_int_at(t, to, &p);
                    p = skip_ws(t, p, to);
                    if (p < to && u[p] == 'R')
                        p++;
                } else {
                    p++;
                }
                p = skip_ws(t, p, to);
            }
        }
    }
    return ref_stack_open(st, count) ? read_ok : -1;
}

// Enters node num (already known to be a page-tree node). -1 when the walk
// must end here.
int64_t enter_node(ref_stack *st, const char *data, int64_t size, const obj_entry *e,
                   unsigned char *visited)
{
    if (visited[e->num])
        return -1; // a cycle, or a node reached twice
    visited[e->num] = 1;
    int r = push_kids(st, data, size, e);
    return r == read_ok ? 0 : r;
}

} // namespace

int64_t resolve_pages(const char *data, int64_t size, const objvec *objs, int64_t num,
                      int64_t max_num, pagevec *pages, unsigned char *visited)
{
    const obj_entry *top = objs_find(objs, num);
    if (!top)
        return -1;
    int kind = entry_kind(data, size, top);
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
    unsigned char *kinds = (unsigned char *)mem_calloc_spare((size_t)max_num + 1, 1);
    int64_t result = enter_node(&st, data, size, top, visited);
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
        const obj_entry *e = objs_find(objs, kid);
        if (!e) {
            result = -1;
            break;
        }
        // A kid listed many times is classified once: its kind depends on
        // its bytes alone, and a long dictionary would be read again for
        // every listing.
        int k;
        if (kinds && kid <= max_num && kinds[kid])
            k = kinds[kid] - 1;
        else {
            k = entry_kind(data, size, e);
            if (kinds && kid <= max_num)
                kinds[kid] = (unsigned char)(k + 1);
        }
        if (k == kind_page)
            pages->push(kid);
        else if (k == kind_node && (kid > max_num || enter_node(&st, data, size, e, visited) < 0))
            result = -1; // a failing kid fails every node above it
    }
    ref_stack_free(&st);
    mem_free(kinds);
    return result;
}

void read_page_tree(doc *d)
{
    const obj_entry *cat = objs_find(&d->objs, d->root);
    if (!cat)
        return;
    int64_t top = -1;
    if (entry_kind(d->data, d->size, cat) == kind_node) {
        top = d->root;
    } else {
        const char *t;
        int64_t from, to;
        if (cat->in_objstm) {
            t = cat->text;
            from = 0;
            to = cat->text_len;
            if (!t)
                return;
        } else {
            if (cat->dict_off < 0)
                return;
            t = d->data;
            from = cat->dict_off;
            to = cat->endobj_off > 0 ? cat->endobj_off : d->size;
        }
        for (int64_t k = find_name(t, to, from, to, "Pages"); k >= 0;
             k = find_name(t, to, k + 1, to, "Pages")) {
            int64_t p = skip_ws(t, k + 6, to);
            int64_t v = parse_int_at(t, to, &p);
            if (v > 0) {
                top = v;
                break;
            }
        }
        if (top < 0)
            return;
    }
    unsigned char *visited = (unsigned char *)mem_calloc((size_t)d->max_num + 1, 1);
    if (!visited)
        return;
    resolve_pages(d->data, d->size, &d->objs, top, d->max_num, &d->pages, visited);
    mem_free(visited);
}

} // namespace quarlen
