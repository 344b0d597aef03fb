// The report of findings: the scan's report with, for each thing it
// counted, what it was and where. It is written into one buffer that grows
// as needed; the sink holds at most max_findings findings and each of them
// has bounded fields, so the buffer stays below a few megabytes whatever
// the file, and a report that could not hold them all says so
// ("truncated") with the counts of those left out ("omitted").
#include <cstdio>
#include <cstring>

#include "api/buffers.h"
#include "base/base.h"
#include "base/growable.h"
#include "filter/filter.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"
#include "scan/scan.h"

namespace quarlen {

namespace {

using text_buf = growable<char, int64_t, 4096>;

text_buf g_explain;

struct writer {
    text_buf *b;
    bool ok;
    void raw(const char *p, size_t n)
    {
        if (!ok || !b->reserve(b->count + (int64_t)n + 1)) {
            ok = false;
            return;
        }
        memcpy(b->items + b->count, p, n);
        b->count += (int64_t)n;
        b->items[b->count] = 0;
    }
    void str(const char *p) { raw(p, strlen(p)); }
    void num(int64_t v)
    {
        char t[24];
        raw(t, (size_t)snprintf(t, sizeof t, "%lld", (long long)v));
    }
    // A JSON string of UTF-8 text; a byte that is no part of valid text
    // (names may hold any byte) is taken as Latin-1.
    void quoted(const char *p)
    {
        static const char hex[] = "0123456789abcdef";
        raw("\"", 1);
        for (const unsigned char *c = (const unsigned char *)p; *c; c++) {
            size_t len = *c < 0x80 ? 1 : (*c & 0xE0) == 0xC0 ? 2 : (*c & 0xF0) == 0xE0 ? 3 : (*c & 0xF8) == 0xF0 ? 4 : 0;
            for (size_t i = 1; i < len; i++)
                if ((c[i] & 0xC0) != 0x80)
                    len = 0;
            if (*c == '"' || *c == '\\') {
                const char e[2] = {'\\', (char)*c};
                raw(e, 2);
            } else if (*c < 0x20 || len == 0) {
                const char e[6] = {'\\', 'u', '0', '0', hex[*c >> 4], hex[*c & 15]};
                raw(e, 6);
            } else {
                raw((const char *)c, len);
                c += len - 1;
            }
        }
        raw("\"", 1);
    }
    void field(const char *name, const char *value)
    {
        str(",\"");
        str(name);
        str("\":");
        quoted(value);
    }
};

const char *const kind_names[fk_kinds] = {"javascript", "embedded_file", "auto_action", "form",
                                          "rich_media"};
// The report's names for the omitted counts, as its fields are named.
const char *const count_names[fk_kinds] = {"javascript", "embedded_files", "auto_actions", "forms",
                                           "rich_media"};

struct key_trigger {
    const char *key, *trigger;
};
const key_trigger document_keys[] = {{"WC", "document_close"}, {"WS", "document_save"},
                                     {"DS", "document_saved"}, {"WP", "document_print"},
                                     {"DP", "document_printed"}};
const key_trigger page_keys[] = {{"O", "page_open"}, {"C", "page_close"}};

const char *trigger_name(const finding &x)
{
    switch (x.trigger) {
    case ft_open_action:
        return "document_open";
    case ft_document_aa:
        for (const key_trigger &k : document_keys)
            if (strcmp(x.key, k.key) == 0)
                return k.trigger;
        return "document_action";
    case ft_page_aa:
        for (const key_trigger &k : page_keys)
            if (strcmp(x.key, k.key) == 0)
                return k.trigger;
        return "page_action";
    case ft_annotation:
        return "annotation";
    case ft_name_tree:
        return "name_tree";
    case ft_associated_files:
        return "associated_files";
    case ft_acroform:
        return "acroform";
    case ft_annotation_aa:
        return "annotation_automatic";
    default:
        return "object";
    }
}


// ---- the size of an embedded file --------------------------------------
//
// What a reader would extract: the stream's /Params /Size when it is sane,
// else the length of its data decoded, else (filters this library does not
// decode, or a decode past the budget) the length of the data as stored.
// The dictionaries read are charged to the sink's budget, the decoding to
// one of its own of twice the file (and a floor for small files), so that
// no file costs more than a constant per byte however many findings name
// its streams; a stream already sized is sized again from a memo.

enum size_source : uint8_t { size_unknown, size_params, size_decoded, size_stored };
const char *const size_names[] = {"", "params", "decoded", "length"};

struct file_size {
    int64_t bytes;
    uint8_t from;
};

inline constexpr key Params = "Params";
inline constexpr key Size = "Size";

// A /Size above this is no size a reader could extract and is not exact in
// JSON's numbers either.
const int64_t max_sane_size = ((int64_t)1 << 53) - 1;
// Streams remembered with their sizes, for findings naming one again.
const int memo_slots = 64;

struct sizer {
    const doc *d;
    findings *f;
    int64_t decode_budget;
    int64_t memo_num[memo_slots];
    file_size memo_size[memo_slots];
    int memo_count, memo_next;
};

// The dictionary text of object n, charged to the sink's budget; null past
// it or when n has none.
char *charged_text(sizer &z, int64_t n, const obj_entry **entry)
{
    if (n < 1 || n > z.d->max_num)
        return nullptr;
    const obj_entry *e = objs_find(&z.d->objs, n);
    const span t = e ? obj_dict(z.d, e) : span{nullptr, 0};
    if (!t.p || t.n > z.f->budget)
        return nullptr;
    z.f->budget -= t.n;
    if (entry)
        *entry = e;
    return get_obj_dict_text(z.d, e);
}

// The dictionary the value of k in t gives: inline (a copy of bytes
// already charged) or a referenced object's, charged.
char *value_text(sizer &z, span t, key k)
{
    const int64_t a = dict_get(view_at(t, 0), k).last.key;
    const int64_t v = a >= 0 ? value_at(t, a, k) : -1;
    if (v < 0 || v >= t.n)
        return nullptr;
    if (t.p[v] == '<')
        return dict_text_at(t, v);
    if (!is_digit((unsigned char)t.p[v]))
        return nullptr;
    int64_t c = v;
    return charged_text(z, parse_int_at(t, &c), nullptr);
}

// /Params /Size of the stream's dictionary text s, or -1.
int64_t params_size(sizer &z, span s)
{
    const dict_text p(value_text(z, s, Params));
    if (!p)
        return -1;
    const span t = {p.get(), (int64_t)strlen(p.get())};
    const int64_t a = dict_get(view_at(t, 0), Size).last.key;
    int64_t v = a >= 0 ? value_at(t, a, Size) : -1;
    int64_t n = -1;
    if (v >= 0 && v < t.n && is_digit((unsigned char)t.p[v])) {
        n = parse_int_at(t, &v);
        // A real number, or a reference, is no size.
        if (v < t.n && (t.p[v] == '.' || is_digit((unsigned char)t.p[v])))
            n = -1;
        const int64_t after = skip_ws(t, v);
        if (after < t.n && is_digit((unsigned char)t.p[after]))
            n = -1;
    }
    return n;
}

// The length of data decoded through chain, within the decode budget; -1
// when the budget cannot pay for it. A run writes at most its capacity per
// stage (what it writes is charged, a stage that ran out of room at the
// whole capacity), so the capacity is what the budget left can pay for. A
// first try at eight times the data serves most streams; one that does not
// fit is tried once more with all the budget can pay for, not grown step by
// step, which would spend the budget on the steps.
int64_t decoded_length(sizer &z, const filter_chain &chain, span data)
{
    if (chain.count == 0)
        return data.n; // data without filters are what a reader extracts
    auto affordable = [&] {
        const int64_t c = z.decode_budget / chain.count;
        return c < FILTER_MAX_OUTPUT ? c : FILTER_MAX_OUTPUT;
    };
    int64_t cap = data.n * 8 + 64 < affordable() ? data.n * 8 + 64 : affordable();
    for (int tries = 0; tries < 2 && cap > 0; tries++) {
        mem_owner<unsigned char[]> out((unsigned char *)mem_malloc((size_t)cap));
        if (!out)
            return -1; // counted: the report fails for want of memory
        int64_t len = 0, produced = 0;
        const int r = filter_chain_run(&chain, (const unsigned char *)data.p, data.n, out.get(),
                                       cap, &len, &produced);
        z.decode_budget -= data.n + produced;
        if (r == 0)
            return len;
        const int64_t more = affordable();
        if (more <= cap)
            return -1;
        cap = more;
    }
    return -1;
}

file_size stream_size(sizer &z, int64_t n)
{
    for (int i = 0; i < z.memo_count; i++)
        if (z.memo_num[i] == n)
            return z.memo_size[i];
    file_size r = {0, size_unknown};
    const obj_entry *e = nullptr;
    const dict_text s(charged_text(z, n, &e));
    if (!s)
        return r;
    const span st = {s.get(), (int64_t)strlen(s.get())};
    const span data = obj_stream_data(z.d, e);
    filter_chain chain;
    const bool decodable = filter_chain_parse(s.get(), st.n, &chain) == 0;
    const int64_t declared = params_size(z, st);
    if (declared >= 0 && declared <= max_sane_size &&
        !(data.p && decodable && chain.count == 0 && declared != data.n)) {
        // Data without filters are what a reader extracts: a /Size that
        // differs from their length is not believed.
        r = {declared, size_params};
    } else if (data.p) {
        const int64_t len = decodable ? decoded_length(z, chain, data) : -1;
        r = len >= 0 ? file_size{len, size_decoded} : file_size{data.n, size_stored};
    }
    z.memo_num[z.memo_next] = n;
    z.memo_size[z.memo_next] = r;
    z.memo_next = (z.memo_next + 1) % memo_slots;
    if (z.memo_count < memo_slots)
        z.memo_count++;
    return r;
}

// The embedded file stream a file specification's text t names in /EF.
int64_t ef_stream(sizer &z, span t)
{
    int64_t refs[max_ef_refs];
    const int64_t n = ef_stream_refs(z.d, t, refs, max_ef_refs);
    for (int64_t i = 0; i < n; i++) {
        const obj_entry *e = refs[i] <= z.d->max_num ? objs_find(&z.d->objs, refs[i]) : nullptr;
        if (e && e->has_stream)
            return refs[i];
    }
    return -1;
}

// The size of the file a finding's object gives: a file specification
// (its /EF), an annotation (its /FS), or the embedded file stream itself.
file_size finding_size(sizer &z, int64_t object)
{
    const obj_entry *e = nullptr;
    dict_text t(charged_text(z, object, &e));
    if (!t)
        return {0, size_unknown};
    span ts = {t.get(), (int64_t)strlen(t.get())};
    int64_t stream = find_name(ts, 0, pdf::EF) >= 0 ? ef_stream(z, ts) : -1;
    if (stream < 0 && find_name(ts, 0, pdf::FS) >= 0) {
        if (const dict_text fs{value_text(z, ts, pdf::FS)})
            stream = ef_stream(z, {fs.get(), (int64_t)strlen(fs.get())});
    }
    if (stream < 0 && e->has_stream &&
        (find_name(ts, 0, pdf::EmbeddedFile) >= 0 || find_name(ts, 0, Params) >= 0))
        stream = object;
    t.reset(); // before the stream's own text is read
    return stream > 0 ? stream_size(z, stream) : file_size{0, size_unknown};
}

using size_list = growable<file_size, int32_t, 64>;

// The sizes of f's findings, one per finding (unknown but for embedded
// files), within the budgets.
bool finding_sizes(const doc *d, findings *f, size_list *out)
{
    sizer z;
    memset(&z, 0, sizeof z);
    z.d = d;
    z.f = f;
    z.decode_budget = d->size * 2 + (1 << 20);
    if (!out->reserve(f->items.count))
        return false;
    for (int32_t i = 0; i < f->items.count; i++) {
        const finding &x = f->items.items[i];
        file_size s = {0, size_unknown};
        if (x.kind == fk_embedded_file && x.object > 0 && x.count == 1)
            s = finding_size(z, x.object);
        out->items[out->count++] = s;
    }
    return true;
}

void write_finding(writer &w, const finding &x, file_size size)
{
    w.str("{\"kind\":");
    w.quoted(kind_names[x.kind]);
    w.field("trigger", trigger_name(x));
    if (x.key[0])
        w.field("key", x.key);
    if (x.action[0])
        w.field("action", x.action);
    if (x.name[0])
        w.field("name", x.name);
    if (x.xfa)
        w.str(",\"xfa\":true");
    if (x.object > 0) {
        w.str(",\"object\":");
        w.num(x.object);
    }
    if (size.from != size_unknown) {
        w.str(",\"size\":");
        w.num(size.bytes);
        w.field("size_from", size_names[size.from]);
    }
    if (x.page >= 0) {
        w.str(",\"page\":");
        w.num(x.page);
    }
    if (x.count != 1) {
        w.str(",\"count\":");
        w.num(x.count);
    }
    if (x.again)
        w.str(",\"again\":true");
    if (x.aside)
        w.str(",\"unused_definition\":true");
    w.str("}");
}

} // namespace

// Releases the sink on every way out.
struct findings_owner {
    findings f;
    explicit findings_owner(const doc *d) { findings_init(&f, d); }
    ~findings_owner() { findings_free(&f); }
    findings_owner(const findings_owner &) = delete;
    findings_owner &operator=(const findings_owner &) = delete;
};

const char *explain_report(const doc *d, unsigned long failures)
{
    findings_owner sink(d);
    scan_counts counts;
    scan_explain(d, &counts, &sink.f);
    size_list sizes;
    memset(&sizes, 0, sizeof sizes);
    const bool sized = finding_sizes(d, &sink.f, &sizes);
    if (scan_failed(failures) || !sized) {
        sizes.release();
        return nullptr;
    }
    char report[256];
    const int n = format_report(report, sizeof report, counts);
    g_explain.count = 0;
    writer w{&g_explain, true};
    w.raw(report, (size_t)n - 1); // all but its "}"
    w.str(",\"findings\":[");
    for (int32_t i = 0; i < sink.f.items.count; i++) {
        if (i > 0)
            w.str(",");
        write_finding(w, sink.f.items.items[i], sizes.items[i]);
    }
    bool truncated = false;
    for (int64_t o : sink.f.omitted)
        truncated = truncated || o > 0;
    w.str(truncated ? "],\"truncated\":true,\"omitted\":{" : "],\"truncated\":false");
    for (int k = 0; truncated && k < fk_kinds; k++) {
        w.str(k ? ",\"" : "\"");
        w.str(count_names[k]);
        w.str("\":");
        w.num(sink.f.omitted[k]);
    }
    w.str(truncated ? "}}" : "}");
    sizes.release();
    if (!w.ok) {
        set_error("out of memory");
        return nullptr;
    }
    return g_explain.items;
}

void explain_release() { g_explain.release(); }

} // namespace quarlen
