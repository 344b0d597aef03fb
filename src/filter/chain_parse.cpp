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
#include "filter/walk.h"

namespace quarlen {

namespace {

// A parameter written as an indirect reference: its value is unknown.
constexpr int64_t UNRESOLVED = INT64_MIN;

struct filter_name {
    const char *full;
    const char *abbrev;
    filter_id id;
};

constexpr filter_name FILTER_NAMES[] = {
    {"FlateDecode", "Fl", FILTER_FLATE},       {"ASCIIHexDecode", "AHx", FILTER_ASCIIHEX},
    {"ASCII85Decode", "A85", FILTER_ASCII85},  {"LZWDecode", "LZW", FILTER_LZW},
    {"RunLengthDecode", "RL", FILTER_RUNLENGTH},
};

bool filter_of(const walk_name *name, filter_id *id)
{
    for (const filter_name &f : FILTER_NAMES)
        if (walk_name_is(name, f.full) || walk_name_is(name, f.abbrev)) {
            *id = f.id;
            return true;
        }
    return false;
}

// The parameters as written, before they are checked against the filter.
struct raw_parms {
    int64_t predictor = 1, colors = 1, bits = 8, columns = 1, early_change = 1;
};

void read_parm(const char *text, int64_t len, int64_t at, int64_t *field)
{
    int64_t v;
    int r = walk_int(text, len, at, &v);
    if (r > 0)
        *field = v;
    else if (r < 0)
        *field = UNRESOLVED;
}

raw_parms parms_dict(const char *text, int64_t len, int64_t at)
{
    raw_parms p;
    dict_walk w;
    if (!walk_begin(&w, text, len, at))
        return p;
    walk_name key;
    int64_t v;
    while (walk_next(&w, &key, &v)) {
        if (walk_name_is(&key, "Predictor"))
            read_parm(text, len, v, &p.predictor);
        else if (walk_name_is(&key, "Colors"))
            read_parm(text, len, v, &p.colors);
        else if (walk_name_is(&key, "BitsPerComponent"))
            read_parm(text, len, v, &p.bits);
        else if (walk_name_is(&key, "Columns"))
            read_parm(text, len, v, &p.columns);
        else if (walk_name_is(&key, "EarlyChange"))
            read_parm(text, len, v, &p.early_change);
    }
    return p;
}

bool is_ref(const char *text, int64_t len, int64_t at)
{
    int64_t v;
    return walk_int(text, len, at, &v) < 0;
}

bool starts_dict(const char *text, int64_t len, int64_t at)
{
    return at + 1 < len && text[at] == '<' && text[at + 1] == '<';
}

// The parameters of each filter of the chain, from the /DecodeParms value
// at `at` (-1: none). false when the value is an indirect reference.
bool read_parms(const char *text, int64_t len, int64_t at, int count, raw_parms *out)
{
    if (at < 0)
        return true;
    if (starts_dict(text, len, at)) {
        if (count == 1)
            out[0] = parms_dict(text, len, at);
        return true;
    }
    if (text[at] != '[')
        return !is_ref(text, len, at);
    int64_t q = at + 1;
    for (int i = 0;; ++i) {
        q = walk_space(text, len, q);
        if (q >= len || text[q] == ']')
            return true;
        if (i < count && starts_dict(text, len, q))
            out[i] = parms_dict(text, len, q);
        else if (i < count && is_ref(text, len, q))
            return false;
        int64_t end = walk_value_end(text, len, q);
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
int read_filters(const char *text, int64_t len, int64_t at, filter_chain *chain)
{
    walk_name name;
    if (text[at] == '/') {
        walk_read_name(text, len, at, &name);
        if (!filter_of(&name, &chain->steps[0].id))
            return -1;
        chain->count = 1;
        return 0;
    }
    if (walk_keyword_at(text, len, at, "null"))
        return 0;
    if (text[at] != '[')
        return -1;
    int64_t q = at + 1;
    for (;;) {
        q = walk_space(text, len, q);
        if (q >= len)
            return -1; // an array that never closes
        if (text[q] == ']')
            return 0;
        if (text[q] != '/' || chain->count == FILTER_MAX_CHAIN)
            return -1;
        q = walk_read_name(text, len, q, &name);
        if (!filter_of(&name, &chain->steps[chain->count].id))
            return -1;
        chain->count++;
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
    int64_t filter_at = -1, parms_at = -1;
    dict_walk w;
    if (!walk_begin(&w, dict, len, 0))
        return 0; // no dictionary, so no filter either
    walk_name key;
    int64_t v;
    while (walk_next(&w, &key, &v)) {
        if (walk_name_is(&key, "Filter"))
            filter_at = v;
        else if (walk_name_is(&key, "DecodeParms"))
            parms_at = v;
    }
    if (filter_at < 0 || filter_at >= len)
        return 0;
    raw_parms raw[FILTER_MAX_CHAIN];
    if (parms_at >= len)
        parms_at = -1;
    if (read_filters(dict, len, filter_at, chain) != 0 ||
        !read_parms(dict, len, parms_at, chain->count, raw))
        return cannot_decode(chain);
    for (int i = 0; i < chain->count; ++i)
        if (!settle_parms(chain->steps[i].id, &raw[i], &chain->steps[i].parms))
            return cannot_decode(chain);
    return 0;
}

} // namespace quarlen
