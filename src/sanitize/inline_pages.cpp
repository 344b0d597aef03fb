// Pages written inline in a node's /Kids: each is edited as a page, in
// its place in the node's text, and the node stored once when one changed.
#include <cstring>

#include "base/base.h"
#include "base/owner.h"
#include "base/work.h"
#include "lex/lex.h"
#include "load/load.h"
#include "model/model.h"
#include "output/output.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"

namespace quarlen {

namespace {

// An edited page in a node's text: the bytes [from, to) it replaces.
struct kid_edit {
    int64_t from, to;
    char *text;
};
using kid_edits = growable<kid_edit, int64_t, 4>;

// The node's text t with each edit's bytes replaced by its text: a new
// text, or null without memory.
char *with_edits(span t, const kid_edits &edits)
{
    size_t room = (size_t)t.n + 1;
    for (const kid_edit &k : edits)
        room += strlen(k.text);
    char *out = (char *)mem_malloc(room);
    if (!out)
        return nullptr;
    char *q = out;
    int64_t copied = 0;
    for (const kid_edit &k : edits) {
        memcpy(q, t.p + copied, (size_t)(k.from - copied));
        q += k.from - copied;
        size_t n = strlen(k.text);
        memcpy(q, k.text, n);
        q += n;
        copied = k.to;
    }
    memcpy(q, t.p + copied, (size_t)(t.n - copied));
    q[t.n - copied] = 0;
    return out;
}

// Node n's /Kids holds pages written inline: each is edited as a page and
// written back in its place, and the node stored when one changed. The
// array is read with the page tree's own cursor, over the node's
// dictionary, where the tree takes inline pages from.
void edit_inline_kids(const doc *d, int mode, decisions *dec, page_work *w,
                      int64_t n, const unsigned char *nodes, bool plain)
{
    // A node an earlier edit emptied (listed as an annotation that goes)
    // stays empty, inline pages and all: a replacement would win over the
    // blank and bring back what the drop took out.
    if (dec->mark_of(n))
        return;
    // A node that holds other such nodes is read as its own text (each
    // nested one as a reference): nodes nested one in the next must not be
    // copied, edited and stored once per node that holds them.
    dict_text_ref stored;
    dict_text node;
    if (stored_text(d, dec, n, &stored)) {
        node.reset(stored.copy);
    } else {
        const obj_entry *e = objs_find(&d->objs, n);
        node.reset(nodes ? obj_own_dict_text(d, e, nodes) : nullptr);
        if (!node)
            node.reset(get_obj_dict_text(d, e));
    }
    if (!node)
        return;
    const span t = {node.get(), (int64_t)strlen(node.get())};
    kid_edits edits = {};
    bool failed = false;
    kids_cursor c;
    int64_t num = 0, from = 0, to = 0;
    bool more = kids_begin(t, &c);
    for (int k; more && (k = kids_next(&c, &num, &from, &to)) != kid_end && k != kid_open_dict;) {
        if (k != kid_dict)
            continue;
        int changed = 0;
        char *pg = dict_text_copy({t.p + from, to - from});
        pg = pg ? edit_page_text(d, mode, dec, w, pg, &changed, plain) : nullptr;
        if (!pg)
            failed = true; // counted: the run fails
        else if (!changed || !edits.push({from, to, pg}))
            mem_free(pg);
    }
    if (!failed && edits.count > 0) {
        if (char *text = with_edits(t, edits))
            dec->store(n, text);
    }
    for (const kid_edit &k : edits)
        mem_free(k.text);
    edits.release();
}

} // namespace

void edit_inline_pages(const doc *d, int mode, decisions *dec, page_work *w, bool plain)
{
    if (d->inline_pages.count == 0)
        return;
    // Every such node is marked first: each is edited once, and reads the
    // others nested in it as references (without the marks, each is read
    // whole, and may be edited more than once, with the same result).
    enum : unsigned char { holds = 1, done = 2 };
    mem_owner<unsigned char[]> nodes((unsigned char *)mem_calloc_spare((size_t)d->max_num + 1, 1));
    if (nodes)
        for (const inline_page &ip : d->inline_pages)
            if (ip.node >= 1 && ip.node <= d->max_num)
                nodes[ip.node] = holds;
    for (const inline_page &ip : d->inline_pages) {
        if (ip.node < 1 || ip.node > d->max_num)
            continue;
        if (nodes && (nodes[ip.node] & done))
            continue;
        edit_inline_kids(d, mode, dec, w, ip.node, nodes.get(), plain);
        if (nodes)
            nodes[ip.node] |= done;
    }
}

} // namespace quarlen
