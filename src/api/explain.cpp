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
#include "model/model.h"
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

void write_finding(writer &w, const finding &x)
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
    if (scan_failed(failures))
        return nullptr;
    char report[256];
    const int n = format_report(report, sizeof report, counts);
    g_explain.count = 0;
    writer w{&g_explain, true};
    w.raw(report, (size_t)n - 1); // all but its "}"
    w.str(",\"findings\":[");
    for (int32_t i = 0; i < sink.f.items.count; i++) {
        if (i > 0)
            w.str(",");
        write_finding(w, sink.f.items.items[i]);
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
    if (!w.ok) {
        set_error("out of memory");
        return nullptr;
    }
    return g_explain.items;
}

void explain_release() { g_explain.release(); }

} // namespace quarlen
