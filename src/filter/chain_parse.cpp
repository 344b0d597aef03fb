// /Filter and /DecodeParms of a stream dictionary, read as readers read
// them: a name or an array of names, the full names or their
// abbreviations, escapes decoded; parameters as one dictionary, an array of
// dictionaries and nulls, or nothing.
//
// A lone parameter dictionary belongs to a chain of one filter (written as
// a name or a one-element array); beside a longer chain it names no filter
// and is passed over. A predictor other than 2 and 10 to 15 counts as none,
// so the data still show; parameters a predictor cannot work with make the
// chain one this layer cannot decode.
#include "filter/filter.h"
#include "lex/lex.h"

namespace quarlen {

namespace {

// A parameter written as an indirect reference: its value is unknown.
constexpr int64_t UNRESOLVED = INT64_MIN;

struct filter_name {
    key full;
    key abbrev;
    filter_id id;
};

constexpr filter_name FILTER_NAMES[] = {
    {"FlateDecode", "Fl", FILTER_FLATE},       {"ASCIIHexDecode", "AHx", FILTER_ASCIIHEX},
    {"ASCII85Decode", "A85", FILTER_ASCII85},  {"LZWDecode", "LZW", FILTER_LZW},
    {"RunLengthDecode", "RL", FILTER_RUNLENGTH},
};

// The filter a name token names, its escapes decoded as lex decodes every
// name: /Fl#61teDecode is /FlateDecode to a reader.
bool filter_of(span t, const token &name, filter_id *id)
{
    for (const filter_name &f : FILTER_NAMES)
        if (name_token_is(t, name, f.full) || name_token_is(t, name, f.abbrev)) {
            *id = f.id;
            return true;
        }
    return false;
}

// The entries of one dictionary's own level (lex's dict_entries): each key
// with the offset of its value's first byte. A value that does not end
// inside the text ends the walk after its entry, so a run of unclosed
// arrays or strings is read once, not once per byte.
struct entry_walk {
    dict_entries w;
};
bool walk_begin(entry_walk *w, span t, int64_t at)
{
    return dict_entries_begin(&w->w, t, skip_ws(t, at));
}
bool walk_next(entry_walk *w, token *k, int64_t *value)
{
    const span t = w->w.t;
    if (w->w.value >= 0) {
        // Past the last value: one that never ends ends the walk for good
        // (it is not skipped again); a token that begins no value ("{", a
        // lone ")") is passed over.
        const int64_t v = w->w.value;
        int64_t end = value_end(t, v);
        if (end < 0)
            end = t.p[v] == '(' || t.p[v] == '<' || t.p[v] == '[' ? t.n : token_next(t, v).to;
        dict_entries_past(&w->w, end);
    }
    dict_entry e;
    if (!dict_entries_key(&w->w, &e))
        return false;
    *k = token_next(t, e.key);
    *value = e.value;
    return true;
}

// An integer value at `at`: 1 with *v, 0 when the value is no integer, -1
// when it is an indirect reference (which this layer cannot follow).
int walk_int(span t, int64_t at, int64_t *v)
{
    at = skip_ws(t, at);
    int64_t end = value_end(t, at);
    if (end < 0)
        return 0;
    if (t.p[end - 1] == 'R' && end - at > 1)
        return -1; // "n g R": the value lies elsewhere
    int64_t cursor = at;
    int64_t value = read_int_adv(span_first(t, end), &cursor);
    if (cursor != end)
        return 0; // a real number, a keyword, a string...
    *v = value;
    return 1;
}

// The parameters as written, before they are checked against the filter.
struct raw_parms {
    int64_t predictor = 1, colors = 1, bits = 8, columns = 1, early_change = 1;
};

void read_parm(span t, int64_t at, int64_t *field)
{
    int64_t v;
    int r = walk_int(t, at, &v);
    if (r > 0)
        *field = v;
    else if (r < 0)
        *field = UNRESOLVED;
}

raw_parms parms_dict(span t, int64_t at)
{
    raw_parms p;
    entry_walk w;
    if (!walk_begin(&w, t, at))
        return p;
    token k;
    int64_t v;
    while (walk_next(&w, &k, &v)) {
        if (name_token_is(t, k, "Predictor"))
            read_parm(t, v, &p.predictor);
        else if (name_token_is(t, k, "Colors"))
            read_parm(t, v, &p.colors);
        else if (name_token_is(t, k, "BitsPerComponent"))
            read_parm(t, v, &p.bits);
        else if (name_token_is(t, k, "Columns"))
            read_parm(t, v, &p.columns);
        else if (name_token_is(t, k, "EarlyChange"))
            read_parm(t, v, &p.early_change);
    }
    return p;
}

bool is_ref(span t, int64_t at)
{
    int64_t v;
    return walk_int(t, at, &v) < 0;
}

bool starts_dict(span t, int64_t at)
{
    return at + 1 < t.n && t.p[at] == '<' && t.p[at + 1] == '<';
}

// The parameters of each filter of the chain, from the /DecodeParms value
// at `at` (-1: none). false when the value is an indirect reference.
bool read_parms(span t, int64_t at, int count, raw_parms *out)
{
    if (at < 0)
        return true;
    if (starts_dict(t, at)) {
        if (count == 1)
            out[0] = parms_dict(t, at);
        return true;
    }
    if (t.p[at] != '[')
        return !is_ref(t, at);
    int64_t q = at + 1;
    for (int i = 0;; ++i) {
        q = skip_ws(t, q);
        if (q >= t.n || t.p[q] == ']')
            return true;
        if (i < count && starts_dict(t, q))
            out[i] = parms_dict(t, q);
        else if (i < count && is_ref(t, q))
            return false;
        int64_t end = value_end(t, q);
        if (end < 0)
            return true; // the array breaks off; what came before stands
        q = end;
    }
}

bool is_bit_depth(int64_t b)
{
    return b == 1 || b == 2 || b == 4 || b == 8 || b == 16;
}

// The checked parameters of a filter; false when its predictor cannot work.
bool settle_parms(filter_id id, const raw_parms *r, filter_parms *p)
{
    *p = filter_default_parms();
    if (id == FILTER_LZW) {
        if (r->early_change == UNRESOLVED)
            return false;
        p->early_change = r->early_change == 0 ? 0 : 1;
    }
    if (id != FILTER_FLATE && id != FILTER_LZW)
        return true; // the others take no parameters
    if (r->predictor == UNRESOLVED)
        return false;
    bool png = r->predictor >= 10 && r->predictor <= 15;
    if (r->predictor != 2 && !png)
        return true;
    if (r->colors < 1 || r->colors > FILTER_MAX_COLORS || !is_bit_depth(r->bits) ||
        r->columns < 1 || r->columns > FILTER_MAX_COLUMNS)
        return false;
    p->predictor = (int32_t)r->predictor;
    p->colors = (int32_t)r->colors;
    p->bits = (int32_t)r->bits;
    p->columns = (int32_t)r->columns;
    return true;
}

// The filters of the /Filter value at `at` into chain->steps.
int read_filters(span t, int64_t at, filter_chain *chain)
{
    token name = token_next(t, at);
    if (name.kind == tok_name) {
        if (!filter_of(t, name, &chain->steps[0].id))
            return -1;
        chain->count = 1;
        return 0;
    }
    if (name.kind == tok_keyword && name.to - name.from == 4 && kw_at(t, at, "null"))
        return 0;
    if (name.kind != tok_array_open)
        return -1;
    int64_t q = name.to;
    for (;;) {
        token k = token_next(t, q);
        if (k.kind == tok_space)
            k = token_next(t, k.to);
        if (k.kind == tok_end)
            return -1; // an array that never closes
        if (k.kind == tok_array_close)
            return 0;
        if (k.kind != tok_name || chain->count == FILTER_MAX_CHAIN)
            return -1;
        if (!filter_of(t, k, &chain->steps[chain->count].id))
            return -1;
        chain->count++;
        q = k.to;
    }
}

int cannot_decode(filter_chain *chain)
{
    chain->count = 0;
    return -1;
}

} // namespace

int filter_chain_parse(const char *dict, int64_t len, filter_chain *chain)
{
    chain->count = 0;
    const span t = {dict, len};
    int64_t filter_at = -1, parms_at = -1;
    entry_walk w;
    if (!walk_begin(&w, t, 0))
        return 0; // no dictionary, so no filter either
    token k;
    int64_t v;
    while (walk_next(&w, &k, &v)) {
        if (name_token_is(t, k, "Filter"))
            filter_at = v;
        else if (name_token_is(t, k, "DecodeParms"))
            parms_at = v;
    }
    if (filter_at < 0 || filter_at >= len)
        return 0;
    raw_parms raw[FILTER_MAX_CHAIN];
    if (parms_at >= len)
        parms_at = -1;
    if (read_filters(t, filter_at, chain) != 0 || !read_parms(t, parms_at, chain->count, raw))
        return cannot_decode(chain);
    for (int i = 0; i < chain->count; ++i)
        if (!settle_parms(chain->steps[i].id, &raw[i], &chain->steps[i].parms))
            return cannot_decode(chain);
    return 0;
}

} // namespace quarlen
