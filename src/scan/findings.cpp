// The sink a scan records its findings in, and the details read for them:
// an action's type, a file's name. Details only describe; no count depends
// on them, and reading them is bounded by a budget of bytes like the one for
// set-aside definitions, so that a million pages naming one large /AA
// object cost their bytes once over, not once per page.
#include <cstdio>
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"
#include "scan/scan.h"

namespace quarlen {

namespace {

inline constexpr key UF = "UF";
inline constexpr key F = "F";

// Copies the name token's bytes after its slash, as far as they fit.
void copy_name(span t, const token &k, char *out, size_t cap)
{
    size_t n = 0;
    for (int64_t i = k.from + 1; i < k.to && n + 1 < cap; i++)
        out[n++] = t.p[i];
    out[n] = 0;
}

// Appends code point c as UTF-8 when it fits in out[0 .. cap - 1).
bool put_utf8(char *out, size_t cap, size_t *n, uint32_t c)
{
    char b[4];
    size_t k;
    if (c < 0x80) {
        b[0] = (char)c;
        k = 1;
    } else if (c < 0x800) {
        b[0] = (char)(0xC0 | (c >> 6));
        b[1] = (char)(0x80 | (c & 0x3F));
        k = 2;
    } else if (c < 0x10000) {
        b[0] = (char)(0xE0 | (c >> 12));
        b[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        b[2] = (char)(0x80 | (c & 0x3F));
        k = 3;
    } else {
        b[0] = (char)(0xF0 | (c >> 18));
        b[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        b[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        b[3] = (char)(0x80 | (c & 0x3F));
        k = 4;
    }
    if (*n + k + 1 > cap)
        return false;
    memcpy(out + *n, b, k);
    *n += k;
    return true;
}

// The bytes of a literal or hex string token, escapes resolved, at most
// cap of them.
size_t string_bytes(span t, const token &k, unsigned char *out, size_t cap)
{
    size_t n = 0;
    if (k.kind == tok_hex) {
        int hi = -1;
        for (int64_t i = k.from + 1; i < k.to && n < cap; i++) {
            const int h = hex_value((unsigned char)t.p[i]);
            if (h < 0)
                continue;
            if (hi < 0) {
                hi = h;
            } else {
                out[n++] = (unsigned char)(hi << 4 | h);
                hi = -1;
            }
        }
        if (hi >= 0 && n < cap)
            out[n++] = (unsigned char)(hi << 4); // an odd digit is followed by 0
        return n;
    }
    const int64_t end = k.to - 1; // the closing parenthesis, or the end of t
    for (int64_t i = k.from + 1; i < end && i < t.n && n < cap; i++) {
        unsigned char c = (unsigned char)t.p[i];
        if (c != '\\') {
            out[n++] = c;
            continue;
        }
        if (++i >= end)
            break;
        c = (unsigned char)t.p[i];
        static const char from[] = "nrtbf";
        static const char to[] = "\n\r\t\b\f";
        if (const char *m = c ? strchr(from, c) : nullptr) {
            out[n++] = (unsigned char)to[m - from];
        } else if (c >= '0' && c <= '7') {
            int v = c - '0';
            for (int d = 1; d < 3 && i + 1 < end && t.p[i + 1] >= '0' && t.p[i + 1] <= '7'; d++)
                v = v * 8 + (t.p[++i] - '0');
            out[n++] = (unsigned char)v;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < end && t.p[i + 1] == '\n')
                i++; // a line continued: no byte
        } else {
            out[n++] = c; // \( \) \\ and any other: the byte itself
        }
    }
    return n;
}

// The object's dictionary text, charged to the budget; null past it.
char *budget_text(findings *f, const doc *d, int64_t n)
{
    if (n < 1 || n > d->max_num)
        return nullptr;
    const obj_entry *e = objs_find(&d->objs, n);
    const span t = e ? obj_dict(d, e) : span{nullptr, 0};
    if (!t.p || t.n > f->budget)
        return nullptr;
    f->budget -= t.n;
    return get_obj_dict_text(d, e);
}

// The /S of an action's dictionary text into x->action.
void action_of_text(span a, finding *x)
{
    const int64_t s = dict_get(view_at(a, 0), pdf::S).last.key;
    if (s < 0)
        return;
    const int64_t past = past_name_at(a, s, pdf::S);
    if (past < 0)
        return;
    const token v = token_next(a, token_skip_space(a, past));
    if (v.kind == tok_name)
        copy_name(a, v, x->action, sizeof x->action);
}

} // namespace

void findings_init(findings *f, const doc *d)
{
    memset(f, 0, sizeof *f);
    f->budget = d->size * 2 + (1 << 20);
}

void findings_free(findings *f) { f->items.release(); }

finding *findings_add(findings *f, uint8_t kind, int64_t count)
{
    if (f->items.count >= max_findings) {
        f->omitted[kind] += count;
        return nullptr;
    }
    finding x;
    memset(&x, 0, sizeof x);
    x.count = count;
    x.kind = kind;
    x.page = -1;
    if (!f->items.push(x))
        return nullptr; // counted: the scan reports out of memory
    return &f->items.items[f->items.count - 1];
}

void findings_keep(findings *f, int32_t mark, const int64_t *omitted_then, const int64_t *keep)
{
    int64_t left[fk_kinds];
    memcpy(left, keep, sizeof left);
    int32_t w = mark;
    for (int32_t i = mark; i < f->items.count; i++) {
        finding x = f->items.items[i];
        int64_t &l = left[x.kind];
        if (l >= 0) {
            if (l == 0)
                continue;
            if (x.count > l)
                x.count = l;
            l -= x.count;
        }
        f->items.items[w++] = x;
    }
    f->items.count = w;
    for (int k = 0; k < fk_kinds; k++) {
        if (left[k] < 0)
            continue;
        const int64_t since = f->omitted[k] - omitted_then[k];
        f->omitted[k] = omitted_then[k] + (since < left[k] ? since : left[k]);
    }
}

void finding_action_type(findings *f, const doc *d, span t, int64_t v, finding *x)
{
    if (v < 0 || v >= t.n)
        return;
    if (t.p[v] == '[') {
        snprintf(x->action, sizeof x->action, "destination");
        return;
    }
    dict_text a;
    if (t.p[v] == '<') {
        a.reset(dict_text_at(t, v));
    } else if (is_digit((unsigned char)t.p[v])) {
        int64_t c = v;
        const int64_t n = parse_int_at(t, &c);
        a.reset(budget_text(f, d, n));
        if (!a && n > 0 && n <= d->max_num) {
            // An object that is an array is a destination too.
            const obj_entry *e = objs_find(&d->objs, n);
            const span b = e && !obj_dict(d, e).p ? obj_body(d, e) : span{nullptr, 0};
            const int64_t p = b.p ? skip_ws(b, 0) : -1;
            if (p >= 0 && p < b.n && b.p[p] == '[')
                snprintf(x->action, sizeof x->action, "destination");
        }
    }
    if (!a)
        return;
    action_of_text({a.get(), (int64_t)strlen(a.get())}, x);
}

void finding_spec_name(span t, finding *x)
{
    const obj_view spec = view_at(t, 0);
    int64_t k = dict_get(spec, UF).last.key;
    int64_t past = k >= 0 ? past_name_at(t, k, UF) : -1;
    if (past < 0) {
        k = dict_get(spec, F).last.key;
        past = k >= 0 ? past_name_at(t, k, F) : -1;
    }
    if (past >= 0)
        pdf_string_utf8(t, token_skip_space(t, past), x->name, sizeof x->name);
}

void finding_file_name(findings *f, const doc *d, int64_t filespec, finding *x)
{
    const dict_text s(budget_text(f, d, filespec));
    if (!s)
        return;
    finding_spec_name({s.get(), (int64_t)strlen(s.get())}, x);
}

void pdf_string_utf8(span t, int64_t at, char *out, size_t cap)
{
    out[0] = 0;
    if (at < 0 || at >= t.n || cap < 2)
        return;
    const token k = token_next(t, at);
    if (k.kind != tok_string && k.kind != tok_hex)
        return;
    unsigned char raw[2 * sizeof(finding::name)];
    const size_t n = string_bytes(t, k, raw, sizeof raw);
    size_t w = 0;
    if (n >= 2 && raw[0] == 0xFE && raw[1] == 0xFF) {
        for (size_t i = 2; i + 1 < n; i += 2) {
            uint32_t c = (uint32_t)raw[i] << 8 | raw[i + 1];
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
                const uint32_t lo = (uint32_t)raw[i + 2] << 8 | raw[i + 3];
                if (lo >= 0xDC00 && lo < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                    i += 2;
                }
            }
            if (c >= 0xD800 && c < 0xE000)
                c = 0xFFFD; // a lone surrogate
            if (!put_utf8(out, cap, &w, c))
                break;
        }
    } else {
        for (size_t i = 0; i < n; i++)
            if (!put_utf8(out, cap, &w, raw[i]))
                break;
    }
    out[w] = 0;
}

void findings_aa_entries(findings *f, const doc *d, span t, int64_t v, int entries, const finding &proto)
{
    int listed = 0;
    dict_text aa;
    if (v >= 0 && v < t.n && t.p[v] == '<') {
        aa.reset(dict_text_at(t, v));
    } else if (v >= 0 && v < t.n) {
        int64_t c = v;
        aa.reset(budget_text(f, d, parse_int_at(t, &c)));
    }
    if (aa) {
        // The names count_aa_dict_entries counts, in its order: each a key
        // (the trigger), with the type of the action its value gives.
        const span a = {aa.get(), (int64_t)strlen(aa.get())};
        int64_t depth = 0;
        for (int64_t p = 0; p < a.n && listed < entries;) {
            const token k = token_next(a, p);
            p = k.to;
            if (k.kind == tok_dict_open)
                depth++;
            else if (k.kind == tok_dict_close)
                depth--;
            if (k.kind != tok_name || depth != 1 || k.to <= k.from + 1 ||
                !is_alnum((unsigned char)a.p[k.from + 1]))
                continue;
            listed++;
            finding *x = findings_add(f, proto.kind, 1);
            if (!x)
                continue;
            const uint8_t kind = x->kind;
            *x = proto;
            x->kind = kind;
            x->count = 1;
            copy_name(a, k, x->key, sizeof x->key);
            const int64_t val = token_skip_space(a, p);
            if (val < a.n && a.p[val] != '/')
                finding_action_type(f, d, a, val, x);
        }
    }
    if (listed < entries) {
        finding *x = findings_add(f, proto.kind, entries - listed);
        if (x) {
            const int64_t count = x->count;
            *x = proto;
            x->count = count;
        }
    }
}

} // namespace quarlen
