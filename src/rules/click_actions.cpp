// The actions a click runs that a full sanitize takes away: those that
// start a program, send the form or fetch data from elsewhere, open another
// document (where a network path gives the reader's credentials away), and
// scripts, a URI that runs one among them. They are judged by the entries of the action's own level, since a
// chain of actions nests the next one inside it.
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"

namespace quarlen {

namespace {

bool click_type_name(span t, int64_t slash)
{
    static const key types[] = {pdf::Launch, pdf::SubmitForm, pdf::ImportData,
                                pdf::GoToR,  pdf::GoToE,      pdf::JavaScript};
    for (const key &k : types)
        if (name_is(t, slash, k))
            return true;
    return false;
}

// The type an /S value gives: a name, or an object that is one (a reader
// resolves the reference).
bool click_type(const doc *d, span t, int64_t v)
{
    if (t.p[v] == '/')
        return click_type_name(t, v);
    if (!is_digit((unsigned char)t.p[v]))
        return false;
    int64_t c = v;
    const obj_entry *e = objs_find(&d->objs, parse_int_at(t, &c));
    if (!e)
        return false;
    span body = obj_body(d, e);
    if (!body.p)
        return false;
    int64_t at = skip_ws(body, 0);
    return at < body.n && body.p[at] == '/' && click_type_name(body, at);
}

} // namespace

bool click_entry(const doc *d, span t, const dict_entry &e, uri_memo *m)
{
    if (name_is(t, e.key, pdf::URI))
        return script_uri_value(d, t, e.value, m);
    return name_is(t, e.key, pdf::JS) || (name_is(t, e.key, pdf::S) && click_type(d, t, e.value));
}

bool click_action(const doc *d, span t, int64_t open, uri_memo *m)
{
    // Every /S counts, since readers differ in which of a repeated key they
    // take.
    bool found = false;
    view_entries({t, open, view_kind_at(t, open)}, [&](const view_entry &e) {
        found = click_entry(d, t, e, m);
        return !found;
    });
    return found;
}

bool click_action_obj(const doc *d, int64_t n, uri_memo *m)
{
    const view_obj o(d, n);
    return o.ok() ? click_action(d, o.v.t, 0, m) : false;
}

} // namespace quarlen
