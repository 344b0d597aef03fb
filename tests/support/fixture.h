// Test helpers: build small PDF texts in a few lines, load them from memory,
// and write them to temporary files for the calls that take paths.
#ifndef QUARLEN_TEST_FIXTURE_H
#define QUARLEN_TEST_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "load/load.h"

namespace fx {

// "N 0 obj\n<body>\nendobj\n"
std::string obj(int64_t num, const std::string &body);
// A stream object body: "<<dict /Length n>>\nstream\n<data>\nendstream".
// dict is the inside of the dictionary, e.g. "/Type /XObject".
std::string stream_body(const std::string &dict, const std::string &data);

// A whole file: header, the objects in the order given, a classic xref
// section (offsets right for the objects given) and a trailer with the given
// dictionary, startxref and %%EOF.
std::string pdf(const std::vector<std::pair<int64_t, std::string>> &objs,
                const std::string &trailer = "<< /Root 1 0 R >>");

// A minimal document: catalog 1, pages 2, one page 3 with the given extra
// page dictionary entries, plus further objects.
std::string simple_doc(const std::string &catalog_extra = "",
                       const std::string &page_extra = "",
                       const std::vector<std::pair<int64_t, std::string>> &more = {});

// A fresh path in the test's temporary directory.
std::string temp_path(const std::string &name);
// A new empty directory there, and how many entries a directory holds
// (-1 when it cannot be read): the tests that show no temporary file is
// left behind count them.
std::string fresh_dir(const std::string &name);
int entries_in(const std::string &dir);
// Writes bytes to a new temporary file and returns its path.
std::string write_temp(const std::string &name, const std::string &bytes);
std::string read_file(const std::string &path);
// One class of bench/gen_hostile.py at one size ("512K", or bytes): its
// bytes, or "" when the generator could not run.
std::string hostile_input(const std::string &name, const std::string &size);
bool file_exists(const std::string &path);

// zlib-compressed form of data (tests only).
std::string deflate(const std::string &data, int level = 9);

// Loads bytes as a document, from memory; returns doc_load_buffer's result.
int load_bytes(const std::string &bytes, quarlen::doc *d, const std::string &name = "in.pdf");

// The scan report of bytes (the scan export's, over the bytes loaded from
// memory), or "" when the scan failed.
std::string scan_bytes(const std::string &bytes);

// Loads, scans and fully sanitizes bytes in this process, from work
// counters set to zero: what the cost tests count (g_work, base/work.h).
void counted_run(const std::string &bytes);

// Whether an external tool is on PATH; in CI a missing one fails the test.
bool have_tool(const std::string &name);

// A key whose bytes are known only at run time, and a NUL-terminated text
// (or null) as a span.
inline quarlen::key key_of(const char *s) { return {s, (int64_t)strlen(s)}; }
inline quarlen::key key_of(const std::string &s) { return {s.data(), (int64_t)s.size()}; }

// Whether the NUL-terminated text names `name` as a reader reads it, said
// plainly: cut into tokens one at a time, each name token decoded and
// compared whole. The references that the library's name searches are
// checked against.
bool reader_names(const char *text, const char *name);
// Whether the text holds a script a reader runs, said plainly: the text is
// parsed into values, one token at a time, and each dictionary judged as a
// whole. One runs a script when some /S of it names the JavaScript type, or
// it has a /JS entry and some /S names the Rendition type or is no name. A
// text whose brackets do not pair, that ends inside a value or nests more
// than 255 deep is judged by its /JS and /JavaScript names (reader_names).
// The reference that the JavaScript predicate is checked against.
bool reader_runs_js(const char *text);
inline quarlen::span text_span(const char *s) { return {s, s ? (int64_t)strlen(s) : 0}; }
// A text for a failure message: quoted, its NUL, LF, CR and FF bytes
// written as escapes.
inline std::string shown(const std::string &s)
{
    std::string o = "\"";
    for (char c : s)
        o += c == 0 ? std::string("\\0") : c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r")
           : c == '\f' ? std::string("\\f") : std::string(1, c);
    return o + "\"";
}

// A copy of s in a block of exactly s.size() bytes (one byte for an empty
// s): any read at or past the end is caught by the address sanitizer.
struct exact {
    char *p;
    int64_t n;
    // Out of line: inlined into a loop that builds s, GCC misjudges the size
    // it may have and warns.
    [[gnu::noinline]] explicit exact(const std::string &s);
    ~exact();
    // The copy as the lexer's range.
    operator quarlen::span() const { return {p, n}; }
    exact(const exact &) = delete;
    exact &operator=(const exact &) = delete;
};

// What the page edits leave in the two tables of a sanitize run, slot by
// slot: each replacement text ("<none>" where there is none) and each
// blank mark. plain as edit_pages_with takes it.
struct page_edits {
    std::vector<std::string> texts;
    std::vector<unsigned char> blank;
};
page_edits edit_pages_of(const quarlen::doc *d, int mode, bool plain);

// A document loaded from bytes, kept for inspection and freed at scope end.
struct loaded {
    quarlen::doc d;
    int rc;
    explicit loaded(const std::string &bytes);
    ~loaded();
    loaded(const loaded &) = delete;
    loaded &operator=(const loaded &) = delete;
    const quarlen::obj_entry *find(int64_t n) const;
    // The member's text, "<file>" for an object of the file, "<none>".
    std::string text(int64_t n) const;
    // The file bytes of an object from its header to its end.
    std::string body(int64_t n) const;
    std::vector<int64_t> pages() const;
    std::vector<int64_t> nums() const;
};

// A shell command's exit status (as pclose gives it) and its standard
// output and error together, for the tests that ask an independent reader.
struct command_result {
    int status;
    std::string out;
};
command_result run_command(const std::string &cmd);

} // namespace fx

#endif
