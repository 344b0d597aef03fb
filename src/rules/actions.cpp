// The one judge of what a dictionary's /OpenAction and /AA values run: the
// scan counts and flags with it, and every sanitize mode decides with it
// what to take out, so the two can never disagree about a file.
//
// Every occurrence of the key is judged, however many stand before the one
// a reader takes: a sender cannot hide an action behind a row of decoys.
// The cost stays bounded by the bytes: an object named as a value is read
// once per document (the verdict is kept by number), and the bytes of
// inline values are probed for JavaScript at most once per call (a value
// nested in one already found clean is clean too).
#include <climits>
#include <cstring>

#include "base/base.h"
#include "base/owner.h"
#include "base/work.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"

namespace quarlen {

namespace {

// A verdict kept in doc.verdicts, two halves of one word. The low half
// judges the object as an action value: 0 unseen, else v_known with the
// bits below and the entry count above them. The high half counts its
// automatic triggers as an /AA dictionary: 0 unseen, else 1 + the count. A
// count too large for its half is never kept (such an object is judged
// each time, with the same answer).
const uint32_t v_known = 1, v_dict = 2, v_js = 4;
const int v_shift = 3;
const int64_t v_max_entries = (int64_t)(UINT32_MAX >> v_shift);
const int64_t v_max_triggers = (int64_t)UINT32_MAX - 1;

struct object_verdict {
    bool dict;   // the object has a dictionary
    bool js;     // its dictionary carries JavaScript (names_js)
    int entries; // the names at its own level (count_aa_dict_entries)
};

uint64_t *verdict_slot(const doc *d, int64_t n, bool remember)
{
    if (!remember || n < 1 || n > d->max_num)
        return nullptr;
    // Spare: the table only saves work, and every answer is the same
    // without it.
    if (!d->verdicts)
        d->verdicts = (uint64_t *)mem_calloc_spare((size_t)d->max_num + 1, sizeof(uint64_t));
    return d->verdicts ? &d->verdicts[n] : nullptr;
}

object_verdict judge_text(span text)
{
    work_add(work_bytes_stepped, (uint64_t)text.n);
    return {true, names_js(text), count_aa_dict_entries(text)};
}

object_verdict judge_object(const doc *d, int64_t n, bool remember)
{
    uint64_t *slot = verdict_slot(d, n, remember);
    const uint32_t low = slot ? (uint32_t)*slot : 0;
    if (low)
        return {(low & v_dict) != 0, (low & v_js) != 0, (int)(low >> v_shift)};
    object_verdict v = {false, false, 0};
    const view_obj o(d, n);
    if (o.ok())
        v = judge_text(o.v.t);
    if (slot && v.entries <= v_max_entries)
        *slot |= v_known | (v.dict ? v_dict : 0) | (v.js ? v_js : 0) | ((uint32_t)v.entries << v_shift);
    return v;
}

// Releases a skip memo on every way out.
struct skip_memo_owner {
    skip_memo m;
    explicit skip_memo_owner(span t) { skip_memo_init(&m, t); }
    ~skip_memo_owner() { skip_memo_free(&m); }
    skip_memo_owner(const skip_memo_owner &) = delete;
    skip_memo_owner &operator=(const skip_memo_owner &) = delete;
};

// The count of the first /AA among the dictionary's own entries that gives
// a dictionary holding names (each an action); *closed says whether the
// walk of those entries reached the dictionary's close, so that no own
// entry can have been missed; *at where the value that gave the count
// begins.
int own_aa_count(const doc *d, span t, bool remember, bool *closed, int64_t *at)
{
    int count = 0;
    *closed = dict_each(view_at(t, 0), pdf::AA, [&](const view_entry &e) {
        object_verdict o = {false, false, 0};
        const int64_t n = view_ref_num(t, e.value);
        if (n >= 0) {
            o = judge_object(d, n, remember);
        } else if (e.kind == vk_dict) {
            const dict_text copy(dict_text_copy({t.p + e.value, e.end - e.value}));
            if (copy)
                o = judge_text({copy.get(), (int64_t)strlen(copy.get())});
        }
        if (o.dict && o.entries > 0) {
            *at = e.value;
            count = o.entries;
            return false;
        }
        return true;
    });
    return count;
}

// The values of every /k in t. With count set, the count is the first own
// /AA's that gives a dictionary holding names: an /AA nested in another
// entry (an annotation written inline in /Annots, private data) is no
// action of this dictionary, though it is judged for JavaScript. Where the
// walk of the own entries cannot reach the close, the first /AA the byte
// search finds, outside a value already counted, stands in, erring
// towards a report.
action_verdict judge_values(const doc *d, span t, key k, bool count, bool remember, judge_need need,
                            ref_vec *all_js = nullptr)
{
    action_verdict r = {0, false, -1};
    if (need == need_js)
        count = false; // not asked
    if (count) {
        bool closed;
        r.entries = own_aa_count(d, t, remember, &closed, &r.counted);
        if (r.entries > 0 || closed) {
            count = false; // settled by the own entries
            if (need == need_count)
                return r;
        }
    }
    skip_memo_owner skips(t);
    int64_t own_after = 0; // occurrences before this lie in a value already counted
    int64_t clean_to = 0;  // inline bytes from clean_from to here hold no JavaScript
    int64_t clean_from = 0;
    int64_t going_to = 0; // occurrences before this lie in a value found to go
    for (int64_t a = find_name(t, 0, k); a >= 0; a = find_name(t, a + 1, k)) {
        r.found = true;
        const int64_t v = value_at(t, a, k);
        if (v < 0 || (all_js && a < going_to))
            continue;
        const bool own = a >= own_after;
        object_verdict o = {false, false, 0};
        if (is_digit((unsigned char)t.p[v])) {
            int64_t c = v;
            if (!own && r.first_js >= 0 && !all_js)
                continue; // nothing left to learn from it
            o = judge_object(d, parse_int_at(t, &c), remember);
        } else if (t.p[v] == '<') {
            const int64_t e = skip_pdf_value_memo(&skips.m, v);
            // Where the value never ends, a reader may take any of the
            // rest of the text for it.
            const span bytes = {t.p + v, (e > v ? e : t.n) - v};
            const bool is_dict = e > v && v + 1 < t.n && t.p[v + 1] == '<';
            const bool covered = v >= clean_from && v + bytes.n <= clean_to;
            bool probed = false;
            if (count && own && r.entries == 0 && is_dict) {
                const dict_text copy(dict_text_copy(bytes));
                if (copy) {
                    o = judge_text({copy.get(), (int64_t)strlen(copy.get())});
                    probed = true;
                }
            }
            if (!probed && !covered && (r.first_js < 0 || all_js)) {
                work_add(work_bytes_stepped, (uint64_t)bytes.n);
                o.js = names_js(bytes);
                probed = true;
            }
            if (probed && !o.js && !covered) {
                clean_from = v;
                clean_to = v + bytes.n;
            }
            if (count && is_dict && own)
                own_after = e;
            if (o.js && e > v)
                going_to = e;
        }
        if (o.js && r.first_js < 0)
            r.first_js = a;
        if (o.js && all_js && !all_js->push(a))
            break; // counted: the run fails
        if (count && own && o.dict && o.entries > 0 && r.entries == 0) {
            r.entries = o.entries;
            r.counted = v;
        }
        // A caller that asks one question has its answer at the first yes.
        if (all_js)
            continue;
        if ((need == need_count && r.entries > 0) || (need == need_js && r.first_js >= 0) ||
            (need == need_all && r.first_js >= 0 && (!count || r.entries > 0)))
            break;
    }
    return r;
}

// The automatic triggers among the own entries of the dictionary whose
// "<<" is at open in t.
int64_t triggers_in(const obj_view &v)
{
    int64_t count = 0;
    view_walk walk;
    view_entry e;
    if (!view_walk_begin(&walk, v))
        return 0;
    while (view_walk_next(&walk, &e))
        count += is_auto_trigger(v.t, e) ? 1 : 0;
    const int64_t open = v.at, stop = walk.w.pos;
    work_add(work_bytes_stepped, (uint64_t)((stop > open ? stop : v.t.n) - open));
    return count;
}

int64_t object_triggers(const doc *d, int64_t n, bool remember)
{
    uint64_t *slot = verdict_slot(d, n, remember);
    if (slot && (*slot >> 32) != 0)
        return (int64_t)(*slot >> 32) - 1;
    int64_t count = 0;
    const view_obj o(d, n);
    if (o.ok())
        count = triggers_in(o.v);
    if (slot && count <= v_max_triggers)
        *slot |= (uint64_t)(count + 1) << 32;
    return count;
}

} // namespace

const name_keys *auto_trigger_keys()
{
    static const char *const keys[] = {pdf::PO.p, pdf::PC.p, pdf::PV.p, pdf::PI.p, pdf::F.p, pdf::C.p};
    static const name_keys k = name_keys_of(keys, 6);
    return &k;
}

bool is_auto_trigger(span t, const dict_entry &e)
{
    return name_token_keys(t, token_next(t, e.key), auto_trigger_keys()) != 0;
}

int64_t annot_auto_triggers(const doc *d, span annot, bool remember)
{
    // Most annotations have no /AA at all: one byte search, and only a
    // text that names it is walked.
    if (find_name(annot, 0, pdf::AA) < 0)
        return 0;
    int64_t most = 0;
    dict_each(view_at(annot, 0), pdf::AA, [&](const view_entry &e) {
        int64_t n = 0;
        if (e.kind == vk_dict)
            n = triggers_in(view_value(annot, e));
        else if (view_ref_num(annot, e.value) >= 0)
            n = object_triggers(d, view_ref_num(annot, e.value), remember);
        most = n > most ? n : most;
        return true;
    });
    return most;
}

action_verdict judge_aa(const doc *d, span t, judge_need need, bool remember)
{
    return judge_values(d, t, pdf::AA, true, remember, need);
}

action_verdict judge_open_action(const doc *d, span t, judge_need need, bool remember)
{
    return judge_values(d, t, pdf::OpenAction, false, remember, need);
}

int64_t js_value_key(const doc *d, span t, key k)
{
    const bool aa = k.n == pdf::AA.n && memcmp(k.p, pdf::AA.p, (size_t)k.n) == 0;
    return (aa ? judge_aa(d, t, need_js) : judge_open_action(d, t, need_js)).first_js;
}

bool js_value_keys(const doc *d, span t, key k, ref_vec *out)
{
    out->count = 0;
    const int64_t failures = (int64_t)mem_failures();
    // Only JavaScript is asked: no count, for /AA or /OpenAction alike.
    judge_values(d, t, k, false, true, need_js, out);
    return (int64_t)mem_failures() == failures;
}

bool value_holds_js(const doc *d, const char *text, key k)
{
    return js_value_key(d, {text, (int64_t)strlen(text)}, k) >= 0;
}

} // namespace quarlen

namespace quarlen {

bool form_fields(const doc *d, ref_vec *out)
{
    out->count = 0;
    char *form = nullptr;
    {
        const view_obj cat(d, d->root);
        if (!cat.ok())
            return true;
        const span ct = cat.v.t;
        const int64_t a = own_key(ct, pdf::AcroForm);
        form = a < 0 ? nullptr : value_dict_text(d, ct, value_at(ct, a, pdf::AcroForm));
    }
    if (!form)
        return true;
    // Each field once, by number, however the tree names it: a loop or a
    // field shared by two parents costs nothing more.
    mem_owner<unsigned char[]> seen((unsigned char *)mem_calloc((size_t)d->max_num + 1, 1));
    ref_vec kids{};
    bool ok = seen != nullptr;
    // The numbers of kids not met before go to the end of out.
    auto take = [&]() {
        for (int64_t j = 0; ok && j < kids.count; j++) {
            const int64_t n = kids.items[j];
            if (n < 1 || n > d->max_num || seen[n])
                continue;
            seen[n] = 1;
            ok = out->push(n);
        }
        kids.count = 0;
    };
    const span ft = {form, (int64_t)strlen(form)};
    ok = ok && collect_ref_vec(d, ft, 0, pdf::Fields, &kids) != -2;
    mem_free(form);
    take();
    // Then the kids of each field met, appended in turn: the list is the
    // walk's own queue, so a deep tree costs no call depth.
    for (int64_t i = 0; ok && i < out->count; i++) {
        {
            const view_obj field(d, out->items[i]);
            if (!field.ok())
                continue;
            const span tt = field.v.t;
            const int64_t k = own_key(tt, pdf::Kids);
            if (k >= 0)
                ok = collect_ref_vec(d, through_value(tt, k, pdf::Kids), k, pdf::Kids, &kids) != -2;
            work_add(work_bytes_stepped, (uint64_t)tt.n);
        }
        take();
    }
    kids.release();
    return ok;
}

} // namespace quarlen
