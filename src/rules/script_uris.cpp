// URIs that run a script: a URI action whose URI has the scheme
// "javascript:" hands its text to the reader's script engine (or a
// browser's) when it is followed, so it is JavaScript as much as a
// JavaScript action is. The URI is read as a reader hands it on: a literal
// string with its escapes decoded, or a hex string, or an object that is
// one; then as a URL parser reads it, with the C0 controls and spaces before
// it dropped, TAB, LF and CR dropped wherever they stand, and the scheme
// compared without regard to case.
#include "base/base.h"
#include "base/work.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"

namespace quarlen {

namespace {

// The scheme's bytes as a URL parser compares them, fed one decoded byte
// of the string at a time.
struct scheme_match {
    static constexpr key want = "javascript:";
    int64_t got = 0;   // bytes of want matched so far
    bool failed = false;

    // False once the answer is known (matched, or failed).
    bool feed(unsigned char c)
    {
        if (c == '\t' || c == '\n' || c == '\r')
            return true; // removed from anywhere in the URL
        if (got == 0 && c <= ' ')
            return true; // leading C0 controls and spaces are stripped
        unsigned char lower = is_alpha(c) ? (unsigned char)(c | 0x20) : c;
        if (lower != (unsigned char)want.p[got]) {
            failed = true;
            return false;
        }
        return ++got < want.n;
    }
    bool matched() const { return !failed && got == want.n; }
};

// The octal value of an escape's digits at p (one to three), with *p
// stepped past them.
unsigned char octal_at(span t, int64_t *p)
{
    unsigned v = 0;
    for (int k = 0; k < 3 && *p < t.n && t.p[*p] >= '0' && t.p[*p] <= '7'; k++)
        v = v * 8 + (unsigned)(t.p[(*p)++] - '0');
    return (unsigned char)v;
}

// The literal string whose "(" is at open, decoded into m until it knows;
// where the reading stopped.
int64_t feed_literal(span t, int64_t open, scheme_match *m)
{
    int64_t nest = 1;
    int64_t p = open + 1;
    while (p < t.n) {
        unsigned char c = (unsigned char)t.p[p++];
        if (c == '(') {
            nest++;
        } else if (c == ')') {
            if (--nest == 0)
                return p;
        } else if (c == '\\') {
            if (p >= t.n)
                return p;
            unsigned char e = (unsigned char)t.p[p];
            if (e >= '0' && e <= '7') {
                c = octal_at(t, &p);
            } else {
                p++;
                switch (e) {
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case '\r':
                    if (p < t.n && t.p[p] == '\n')
                        p++;
                    continue; // a line continued: no byte
                case '\n':
                    continue;
                default: c = e; // "\(", "\)", "\\", and an unknown escape's byte
                }
            }
        }
        if (!m->feed(c))
            return p;
    }
    return p;
}

// The hex string whose "<" is at open: pairs of digits, white space
// passed over, a last lone digit taken with a 0 after it; where the
// reading stopped.
int64_t feed_hex(span t, int64_t open, scheme_match *m)
{
    int hi = -1;
    int64_t p = open + 1;
    for (; p < t.n && t.p[p] != '>'; p++) {
        int v = hex_value((unsigned char)t.p[p]);
        if (v < 0)
            continue; // white space (anything else makes the string bad; its digits still read)
        if (hi < 0) {
            hi = v;
            continue;
        }
        if (!m->feed((unsigned char)(hi * 16 + v)))
            return p;
        hi = -1;
    }
    if (hi >= 0)
        m->feed((unsigned char)(hi * 16));
    return p;
}

// Whether the string value at v of t has the scheme.
bool string_is_script(span t, int64_t v)
{
    scheme_match m;
    int64_t to = v;
    if (t.p[v] == '(')
        to = feed_literal(t, v, &m);
    else if (t.p[v] == '<' && (v + 1 >= t.n || t.p[v + 1] != '<'))
        to = feed_hex(t, v, &m);
    work_add(work_bytes_stepped, (uint64_t)(to - v));
    return m.matched();
}

} // namespace

void uri_memo_free(uri_memo *m)
{
    mem_free(m->known);
    m->known = nullptr;
}

namespace {

enum : unsigned char { uri_unknown = 0, uri_plain = 1, uri_script = 2 };

// Whether object n's body is a string with the scheme.
bool object_is_script(const doc *d, int64_t n)
{
    const obj_entry *e = objs_find(&d->objs, n);
    span body = e ? obj_body(d, e) : span{nullptr, 0};
    if (!body.p)
        return false;
    int64_t at = skip_ws(body, 0);
    return at < body.n && string_is_script(body, at);
}

} // namespace

bool script_uri_value(const doc *d, span t, int64_t v, uri_memo *m)
{
    if (v < 0 || v >= t.n)
        return false;
    if (!is_digit((unsigned char)t.p[v]))
        return string_is_script(t, v);
    // A reader resolves a reference to the string.
    int64_t c = v;
    const int64_t n = parse_int_at(t, &c);
    if (n < 1 || n > d->max_num)
        return false;
    if (m && !m->known)
        m->known = (unsigned char *)mem_calloc_spare((size_t)d->max_num + 1, 1);
    unsigned char *slot = m && m->known ? &m->known[n] : nullptr;
    if (slot && *slot != uri_unknown)
        return *slot == uri_script;
    const bool script = object_is_script(d, n);
    if (slot)
        *slot = script ? uri_script : uri_plain;
    return script;
}

namespace {

// Just past the value at v that script_uri_value read: a string, or the
// three tokens of a reference ("12 0 R"), or -1.
int64_t script_value_end(span t, int64_t v)
{
    token k = token_next(t, v);
    if (k.kind == tok_string || k.kind == tok_hex)
        return k.to;
    if (k.kind != tok_number)
        return -1;
    token g = token_next(t, token_skip_space(t, k.to));
    if (g.kind != tok_number)
        return -1;
    token r = token_next(t, token_skip_space(t, g.to));
    return r.kind == tok_keyword && r.to - r.from == 1 && t.p[r.from] == 'R' ? r.to : -1;
}

} // namespace

int64_t next_script_uri(const doc *d, span t, int64_t from, int64_t *end, uri_memo *m)
{
    // The byte search finds every /URI name token, and more (one in a
    // string or a comment); a hit is judged by its value first, which rules
    // out nearly every one, and one that would run a script counts only
    // when the tokens before it make it a name. The tokens are walked once,
    // forward from `from` (a token's start), however many hits there are.
    int64_t walked = from, searched = t.n;
    int64_t found = -1;
    for (int64_t a = find_name(t, from, pdf::URI); a >= 0; a = find_name(t, a + 1, pdf::URI)) {
        const int64_t past = past_name_at(t, a, pdf::URI);
        const int64_t v = past < 0 ? t.n : skip_ws(t, past);
        if (v >= t.n || !script_uri_value(d, t, v, m))
            continue;
        while (walked < a) {
            token k = token_next(t, walked);
            if (k.kind == tok_end)
                break;
            walked = k.to;
        }
        if (walked != a)
            continue; // inside a string, a comment or a longer token
        token k = token_next(t, a);
        walked = k.to;
        if (k.kind != tok_name || !name_token_is(t, k, pdf::URI))
            continue;
        *end = script_value_end(t, v);
        if (*end > v) {
            found = a;
            searched = *end;
            break;
        }
    }
    work_add(work_bytes_stepped, (uint64_t)(searched - from));
    return found;
}

namespace {

// Whether the bytes hold a /URI name anywhere, its escapes decoded: only a
// slash before a "U" or a "#" can begin one, which one fast search finds.
bool bytes_name_uri(span b)
{
    static const char second[] = {'U', '#'};
    for (int64_t at = find_pair_of(b, 0, '/', second, 2); at >= 0; at = find_pair_of(b, at + 1, '/', second, 2))
        if (name_is(b, at, pdf::URI))
            return true;
    return false;
}

// Whether any object can name /URI at all: most files name none, and are
// then not read object by object. An object's bytes outside stream data
// are searched (a stream's data, most of a large file, is no dictionary),
// while their sum stays within twice the file: objects whose bytes hold
// one another could make it more, and are then read object by object.
bool doc_names_uri(const doc *d)
{
    int64_t budget = 2 * d->size + (1 << 20);
    for (int32_t i = 0; i < d->objs.count; i++) {
        const obj_entry *e = &d->objs.items[i];
        const span t = e->in_objstm ? member_text(e) : e->has_stream ? obj_head(d, e) : obj_body(d, e);
        if (!t.p)
            continue;
        if (t.n > budget)
            return true;
        budget -= t.n;
        if (bytes_name_uri(t))
            return true;
    }
    return false;
}

} // namespace

bool script_uri_objects(const doc *d, unsigned char *marks, unsigned char bit)
{
    if (!doc_names_uri(d))
        return false;
    static const char *const keys[] = {pdf::URI.p};
    name_finder nf;
    name_finder_init(&nf, d, keys, 1);
    uri_memo memo;
    bool any = false;
    for (int32_t i = 0; i < d->objs.count; i++) {
        const obj_entry *e = &d->objs.items[i];
        uint32_t found;
        if (!obj_names(&nf, d, e, &found) || !found)
            continue;
        dict_text_ref r;
        if (!dict_text_lend(d, e, &r))
            continue;
        int64_t end;
        const bool holds = next_script_uri(d, ref_span(r), 0, &end, &memo) >= 0;
        dict_text_return(&r);
        if (!holds)
            continue;
        any = true;
        if (!marks)
            break;
        if (e->num >= 1 && e->num <= d->max_num)
            marks[e->num] |= bit;
    }
    name_finder_free(&nf);
    uri_memo_free(&memo);
    return any;
}

} // namespace quarlen
