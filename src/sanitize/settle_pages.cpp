// The edits decide on the pages that the input's page tree names, and on
// the annotations those pages list. Taking an entry out can change what is
// read: a catalog whose bytes after its dictionary name a type of their
// own reads as a tree node until its dictionary alone is written; a node's
// /Kids, or a page's /Annots, that an action dictionary broke lists its
// objects once the action is gone. The written copy would then hold pages
// or annotations that no edit looked at. So the decisions are laid over
// the document and it is read again, and while it shows pages or
// annotations the edits have not seen, the edits run again over the
// decided document.
#include <cstring>

#include "base/base.h"
#include "base/growable.h"
#include "base/owner.h"
#include "lex/lex.h"
#include "load/load.h"
#include "model/model.h"
#include "rules/rules.h"
#include "output/output.h"
#include "sanitize/sanitize.h"

namespace quarlen {

namespace {

// Rounds of edits over a decided document before the run gives up: each
// one must find a page or an annotation no earlier round saw, so a real
// file needs none and a hostile one that reveals one per round is refused
// early.
const int max_rounds = 4;

struct saved_entry {
    int32_t pos;
    obj_entry was;
};

// The decisions laid over d: every object with a replacement or a blank
// reads as that text, as an object-stream member does, until the view is
// dropped. The entries keep their places, so the number index stays true.
struct decided_view {
    doc *d;
    growable<saved_entry, int64_t, 64> saved;
    bool ok = true;

    decided_view(doc *doc_, char *const *repl_text, const unsigned char *blank) : d(doc_)
    {
        saved = {};
        for (int64_t n = 1; n <= d->max_num && ok; n++) {
            const char *text = decided_text(d, repl_text, blank, n);
            if (!text)
                continue;
            obj_entry *e = const_cast<obj_entry *>(objs_find(&d->objs, n));
            if (!e)
                continue;
            if (!saved.push({(int32_t)(e - d->objs.items), *e})) {
                ok = false; // counted: the run fails
                break;
            }
            *e = member_entry(e->num, text);
        }
    }
    ~decided_view() { drop(); }
    void drop()
    {
        for (const saved_entry &s : saved)
            d->objs.items[s.pos] = s.was;
        saved.release();
    }
    decided_view(const decided_view &) = delete;
    decided_view &operator=(const decided_view &) = delete;
};

// The edits of one more round, over the decided document with its own
// pages (and pages written inline), laid over the decisions so far: a
// newer text replaces an older one (it was made from it), and a blank
// stays.
bool decide_again(doc *d, int mode, const pagevec &pages, const inline_pagevec &inl, char **repl_text,
                  unsigned char *blank, unsigned char *looked_at)
{
    size_t slots = (size_t)d->max_num + 1;
    mem_owner<char *[]> more((char **)mem_calloc(slots, sizeof(char *)));
    mem_owner<unsigned char[]> more_blank((unsigned char *)mem_calloc(slots, 1));
    if (!more || !more_blank)
        return false;
    {
        decided_view view(d, repl_text, blank);
        if (!view.ok)
            return false;
        pagevec input_pages = d->pages;
        inline_pagevec input_inline = d->inline_pages;
        d->pages = pages;
        d->inline_pages = inl;
        decide_once(d, mode, more.get(), more_blank.get(), looked_at);
        d->pages = input_pages;
        d->inline_pages = input_inline;
    } // the view goes before the texts it points at may be replaced
    for (int64_t n = repl_next(more.get(), 0, d->max_num); n <= d->max_num;
         n = repl_next(more.get(), n + 1, d->max_num))
        repl_store(d, repl_text, n, more[n]);
    // A stream kept with its data keeps them whatever a later round says.
    for (size_t n = 0; n < slots; n++)
        if (more_blank[n] && blank[n] != BLANK_KEEP_DATA)
            blank[n] = more_blank[n];
    return true;
}

// Whether a page the decisions edited (its text is now theirs) lists an
// annotation that no edit looked at. Pages left as they were list what
// they listed, less what an edit took out of an array they share; an array
// object a list names is read as the input has it, since a rewritten one
// holds only what stayed.
bool edited_page_lists_unseen(const doc *d, const pagevec &pages, char *const *repl_text,
                              const unsigned char *blank, const unsigned char *looked_at)
{
    // Each page once, however often the tree lists it, and each array
    // object once, however many pages name it: a list of half the file
    // named by every page must not be read once per page.
    enum : unsigned char { page_read = 1, array_read = 2 };
    mem_owner<unsigned char[]> read((unsigned char *)mem_calloc((size_t)d->max_num + 1, 1));
    if (!read)
        return false; // counted: the run fails
    ref_vec refs{};
    span_vec inl{};
    bool unseen = false;
    for (int64_t p : pages) {
        const char *text = decided_text(d, repl_text, blank, p);
        if (!text || (read[p] & page_read))
            continue;
        read[p] |= page_read;
        const span t = {text, (int64_t)strlen(text)};
        for (int64_t at = find_name(t, 0, pdf::Annots); at >= 0 && !unseen;
             at = find_name(t, at + 1, pdf::Annots)) {
            const int64_t holder = ref_list_holder(d, t, at, pdf::Annots);
            if (holder > 0) {
                if (read[holder] & array_read)
                    continue;
                read[holder] |= array_read;
            }
            collect_annots(d, t, at, &refs, &inl);
            for (int64_t x : refs)
                unseen |= x > 0 && x <= d->max_num && !looked_at[x] && objs_find(&d->objs, x);
        }
        if (unseen)
            break;
    }
    refs.release();
    inl.release();
    return unseen;
}

} // namespace

bool settle_page_tree(doc *d, int mode, char **repl_text, unsigned char *blank,
                      unsigned char *looked_at)
{
    mem_owner<unsigned char[]> seen((unsigned char *)mem_calloc((size_t)d->max_num + 1, 1));
    if (!seen)
        return false;
    // Nodes holding pages written inline are marked apart: such a node
    // whose inline pages no edit has seen calls for a round, as a page does.
    enum : unsigned char { page_seen = 1, node_seen = 2 };
    auto mark = [&](const pagevec &p) {
        for (int64_t n : p)
            if (n > 0 && n <= d->max_num)
                seen[n] |= page_seen;
    };
    auto mark_nodes = [&](const inline_pagevec &inl) {
        for (const inline_page &ip : inl)
            if (ip.node > 0 && ip.node <= d->max_num)
                seen[ip.node] |= node_seen;
    };
    mark(d->pages);
    mark_nodes(d->inline_pages);
    for (int round = 0;; round++) {
        // The check reads the decided texts where the tree stands, without
        // laying them over the document: on a real file it is all there is
        // to do, and a view would save an entry for every edited object.
        pagevec now = {};
        inline_pagevec now_inline = {};
        read_page_tree_over(d, repl_text, blank, &now, &now_inline);
        bool unseen = false;
        for (int64_t n : now)
            unseen |= n > 0 && n <= d->max_num && !(seen[n] & page_seen);
        for (const inline_page &ip : now_inline)
            unseen |= ip.node > 0 && ip.node <= d->max_num && !(seen[ip.node] & node_seen);
        if (!unseen)
            unseen = edited_page_lists_unseen(d, now, repl_text, blank, looked_at);
        if (!unseen || round == max_rounds) {
            now.release();
            now_inline.release();
            return !unseen;
        }
        mark(now);
        mark_nodes(now_inline);
        bool ok = decide_again(d, mode, now, now_inline, repl_text, blank, looked_at);
        now.release();
        now_inline.release();
        if (!ok)
            return false;
    }
}

} // namespace quarlen
