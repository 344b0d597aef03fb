/*
 * Builds PDFs in memory, runs them through the library and lets tests look at the results. Bodies
 * pass through obj and pdf to become a whole file, which either goes to disk through write_temp or
 * straight to the loader through load_bytes, scan_bytes or counted_run. Paths come from temp_path,
 * which numbers them inside one directory per process that is removed at exit. The reader_
 * functions judge a text by walking the library's tokens with their own name decoding and nesting
 * rules. Static state (directory, name counter, copy count) is kept without locks.
 */
#include "fixture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <sstream>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "api/buffers.h"
#include "base/base.h"
#include "base/work.h"
#include "rules/rules.h"
#include "scan/scan.h"
#include "quarlen.h"
#include "output/output.h"
#include "sanitize/sanitize.h"
#include "sanitize/sanitize_testing.h"

namespace fx {

std::string obj(int64_t num, const std::string &body)
{
    return std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
}

// /Length counts the data alone: the line break put before endstream is not part of it. The dict
// text goes in without its brackets.
std::string stream_body(const std::string &dict, const std::string &data)
{
    return "<<" + dict + " /Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
           "\nendstream";
}

// Offsets are taken from the growing string, so nothing may be put in front of it later. The
// header is 15 bytes long, so the first object gets the entry "0000000015 00000 n". The trailer is
// written as given, without a /Size being added or checked.
std::string pdf(const std::vector<std::pair<int64_t, std::string>> &objs,
                const std::string &trailer)
{
    std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    int64_t max = 0;
    // The last object given under a number is the one its entry names.
    std::map<int64_t, size_t> offs;
    for (auto &o : objs) {
        // Both bodies stay in the file when a number is given twice, but the table points at the
        // later one.
        offs[o.first] = out.size();
        if (o.first > max)
            max = o.first;
        out += obj(o.first, o.second);
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(max + 1) + "\n0000000000 65535 f \n";
    // Every number from 1 to the highest gets a line, since the section header promises max + 1
    // entries in a row. With objects 1 and 3 only, 2 is written as a free entry.
    for (int64_t n = 1; n <= max; n++) {
        auto at = offs.find(n);
        bool found = at != offs.end();
        size_t off = found ? at->second : 0;
        char line[32];
        // An entry must be exactly 20 bytes, which is why a space stands before the line break: 10
        // digits, space, 5 digits, space, letter, space, newline.
        snprintf(line, sizeof line, "%010zu %05d %c \n", found ? off : 0, found ? 0 : 65535,
                 found ? 'n' : 'f');
        out += line;
    }
    out += "trailer\n" + trailer + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Objects 1 to 3 are taken by the catalog, the page tree and the page. An object in `more` under
// one of these numbers comes later, so pdf makes it the one in force. The extra texts land inside
// the dictionaries, right after the last value.
std::string simple_doc(const std::string &catalog_extra, const std::string &page_extra,
                       const std::vector<std::pair<int64_t, std::string>> &more)
{
    std::vector<std::pair<int64_t, std::string>> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R" + catalog_extra + " >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + page_extra + " >>"},
    };
    for (auto &m : more)
        objs.push_back(m);
    return pdf(objs);
}

// The test process's directory goes when the process ends, so that runs
// do not pile up their fixtures (the hostile ones are tens of megabytes);
// QUARLEN_KEEP_TEST_TMP=1 keeps it for a look after a failure. Only the
// process that made it removes it: a forked child that exits must not.
struct tmp_dir_remover {
    std::string dir;
    // Set together with dir, once the directory exists; an empty dir means there is nothing to
    // remove.
    pid_t owner = 0;
    ~tmp_dir_remover()
    {
        const char *keep = getenv("QUARLEN_KEEP_TEST_TMP");
        // An empty value or "0" counts as not asking to keep the directory.
        if (dir.empty() || getpid() != owner || (keep && *keep && strcmp(keep, "0") != 0))
            return;
        // The overload with an error code is used because an exception leaving a destructor would
        // end the process.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// A directory of this test process's own, made fresh: a name built from
// the process id alone could be one an earlier run (whose process had the
// same id) left files in.
static std::string tmp_dir()
{
    static std::string dir;
    static tmp_dir_remover remover;
    // Later calls return the same directory, also in a forked child, which inherits the static.
    if (!dir.empty())
        return dir;
    const char *env = getenv("QUARLEN_TEST_TMP");
    std::string base = env && *env ? env : "/tmp/quarlen-tests";
    // The result is not looked at, since the base is often there already. Only the last path
    // component is made, so the parent must exist.
    mkdir(base.c_str(), 0755);
    std::string pattern = base + "/" + std::to_string(getpid()) + "-XXXXXX";
    // mkdtemp writes the chosen letters over the X's, so it needs a writable, terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // On failure dir stays empty: the files go straight into the base, the next call tries again,
    // and the remover leaves the shared base alone.
    if (!mkdtemp(name.data()))
        return base;
    chmod(name.data(), 0755); // children that drop privileges must reach it
    dir = name.data();
    remover.dir = dir;
    remover.owner = getpid();
    return dir;
}

// Only makes up a path; nothing is created. The counter keeps two calls with the same name apart
// within the process.
std::string temp_path(const std::string &name)
{
    static int counter = 0;
    return tmp_dir() + "/" + std::to_string(counter++) + "-" + name;
}

// With QUARLEN_KEEP_FIXTURES=DIR every file the tests write is also copied
// into DIR, so that tests/equivalence/ can compare two builds on the inputs
// the tests build. The name (program, test, count within the test, name
// given) is the same on every run, whether ctest runs one test per process
// or the program runs them all.
static void keep_copy(const std::string &name, const std::string &bytes)
{
    const char *dir = getenv("QUARLEN_KEEP_FIXTURES");
    if (!dir || !*dir)
        return;
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = t ? std::string(t->test_suite_name()) + "." + t->name() : "none";
    static std::string last;
    static int seq = 0;
    // The count starts again at 0 when the running test changes, so a file's number does not
    // depend on which tests ran before it.
    if (test != last) {
        last = test;
        seq = 0;
    }
    std::string file = std::string(program_invocation_short_name) + "." + test + "." +
                       std::to_string(seq++) + "-" + name;
    // Names of parameterized tests hold slashes, which would otherwise be read as directories:
    // "Sizes/Flate.Runs/2" becomes "Sizes_Flate.Runs_2".
    for (char &c : file) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                     (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!plain)
            c = '_';
    }
    std::ofstream f(std::string(dir) + "/" + file, std::ios::binary);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

// The stream is closed on return, so the caller finds the bytes flushed to the file.
std::string write_temp(const std::string &name, const std::string &bytes)
{
    std::string path = temp_path(name);
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), (std::streamsize)bytes.size());
    keep_copy(name, bytes);
    return path;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Returns an empty string when the generator fails, for instance where Python is missing, so
// callers must check for that before using the input. The size must not be empty, as its last
// character is read.
std::string hostile_input(const std::string &name, const std::string &size)
{
    std::string dir = temp_path("hostile-" + name + "-" + size);
    std::string cmd = "/usr/bin/python3 '" QUARLEN_SOURCE_DIR "/bench/gen_hostile.py' --out '" + dir +
                      "' --size " + size + " " + name + " 2>/dev/null";
    if (system(cmd.c_str()) != 0)
        return "";
    // The generator names its file after the size in bytes.
    int64_t bytes = size.back() == 'K' ? std::stoll(size) << 10 : std::stoll(size);
    return read_file(dir + "/" + name + "@" + std::to_string(bytes) + ".pdf");
}

// stat follows symbolic links, so a link whose target is gone counts as absent.
bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string deflate(const std::string &data, int level)
{
    // cap goes in as the room in the buffer and comes back as the bytes written, which is what the
    // string is then cut to.
    uLongf cap = compressBound(data.size());
    std::string out(cap, '\0');
    compress2((Bytef *)out.data(), &cap, (const Bytef *)data.data(), data.size(), level);
    out.resize(cap);
    return out;
}

// Bytes loaded from memory are kept as if written (QUARLEN_KEEP_FIXTURES),
// so that the comparison of two builds still sees every input.
int load_bytes(const std::string &bytes, quarlen::doc *d, const std::string &name)
{
    keep_copy(name, bytes);
    // A result of 0 means the document is loaded and the caller has to free it, as ~loaded does.
    return quarlen::doc_load_buffer(bytes.data(), (int64_t)bytes.size(), name.c_str(), d);
}

std::string scan_bytes(const std::string &bytes)
{
    keep_copy("scan.pdf", bytes);
    // Read before the load, so that a failure during the load also comes after the mark handed to
    // scan_report.
    unsigned long failures = quarlen::mem_failures();
    quarlen::doc d;
    if (quarlen::doc_load_buffer(bytes.data(), (int64_t)bytes.size(), "scan.pdf", &d) != 0)
        return "";
    quarlen::doc_guard free_d(&d);
    const char *r = quarlen::scan_report(&d, failures);
    // The report is copied into the returned string before free_d releases the document. A missing
    // report and a failed load both come back as an empty string.
    return r ? r : "";
}

// The reset comes before the load, so load, scan and sanitize all fall after it. The sanitize
// result is dropped and the output file removed, as only the work done matters here.
void counted_run(const std::string &bytes)
{
    const std::string out = temp_path("counted-out.pdf");
    quarlen::work_reset();
    quarlen::doc d;
    if (quarlen::doc_load_buffer(bytes.data(), (int64_t)bytes.size(), "in.pdf", &d) == 0) {
        quarlen::scan_counts sc;
        quarlen::scan_document(&d, &sc);
        (void)quarlen::sanitize_doc(&d, "in.pdf", out.c_str(), quarlen::MODE_FULL, quarlen::mem_failures());
        quarlen::doc_free(&d);
    }
    std::remove(out.c_str());
}

page_edits edit_pages_of(const quarlen::doc *d, int mode, bool plain)
{
    quarlen::decisions dec(d->max_num);
    quarlen::edit_pages_with(d, mode, &dec, plain);
    page_edits r;
    for (int64_t n = 0; n <= d->max_num; n++) {
        const char *t = dec.text_of(n);
        r.texts.push_back(t ? t : "<none>");
        r.blank.push_back(dec.mark_of(n));
    }
    return r;
}

bool have_tool(const std::string &name)
{
    std::string cmd = "command -v " + name + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// The heap block is exactly as long as the text, with no NUL after it, so a read one byte past the
// end leaves the block and a memory checker can report it. An empty text still gets one byte, as
// malloc(0) may return null.
exact::exact(const std::string &s)
    : p((char *)malloc(s.size() ? s.size() : 1)), n((int64_t)s.size())
{
    if (n)
        memcpy(p, s.data(), s.size());
}

exact::~exact() { free(p); }

loaded::loaded(const std::string &bytes) { rc = load_bytes(bytes, &d); }

loaded::~loaded()
{
    // After a failed load there is no document to free here.
    if (rc == 0)
        quarlen::doc_free(&d);
}

const quarlen::obj_entry *loaded::find(int64_t n) const { return quarlen::objs_find(&d.objs, n); }

std::string loaded::text(int64_t n) const
{
    const quarlen::obj_entry *e = find(n);
    if (!e)
        return "<none>";
    if (!e->in_objstm)
        return "<file>";
    return std::string(e->text, (size_t)e->text_len);
}

// Like text, but an object outside an object stream gives the file's own bytes from hdr_off up to
// obj_end_off.
std::string loaded::body(int64_t n) const
{
    const quarlen::obj_entry *e = find(n);
    if (!e)
        return "<none>";
    if (e->in_objstm)
        return std::string(e->text, (size_t)e->text_len);
    return std::string(d.data + e->hdr_off, (size_t)(obj_end_off(e) - e->hdr_off));
}

std::vector<int64_t> loaded::pages() const
{
    return std::vector<int64_t>(d.pages.items, d.pages.items + d.pages.count);
}

std::vector<int64_t> loaded::nums() const
{
    std::vector<int64_t> v;
    for (int32_t i = 0; i < d.objs.count; i++)
        v.push_back(d.objs.items[i].num);
    return v;
}

// The redirection is added to the end of the command, so in a list or pipeline it covers the last
// command only. The status is what pclose gives, a wait status: an exit code of 3 shows as 768. It
// is -1 if the command could not be started.
command_result run_command(const std::string &cmd)
{
    command_result r{-1, ""};
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char chunk[4096];
    size_t n;
    // Read to the end before pclose, as a child with much output would otherwise block on a full
    // pipe.
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0)
        r.out.append(chunk, n);
    r.status = pclose(p);
    return r;
}

// Compares whole names after decoding, so "/J#53" matches "JS" (hex 53 is S) while "/JSX" does
// not.
bool reader_names(const char *text, const char *name)
{
    const quarlen::span s = {text, (int64_t)strlen(text)};
    auto hex = [](char c) { return isxdigit((unsigned char)c) != 0; };
    for (int64_t p = 0; p < s.n;) {
        quarlen::token k = quarlen::token_next(s, p);
        if (k.kind == quarlen::tok_name) {
            std::string decoded;
            for (int64_t i = k.from + 1; i < k.to; i++) {
                // Both digits must lie inside the token; a '#' without them is kept as it is.
                if (s.p[i] == '#' && i + 2 < k.to && hex(s.p[i + 1]) && hex(s.p[i + 2])) {
                    decoded += (char)std::stoi(std::string(s.p + i + 1, 2), nullptr, 16);
                    i += 2;
                } else {
                    decoded += s.p[i];
                }
            }
            if (decoded == name)
                return true;
        }
        p = k.to;
    }
    return false;
}

namespace {

// A plain parse for reader_runs_js: the tokens, white space left out.
struct js_parse {
    quarlen::span s;
    std::vector<quarlen::token> toks;
    // The one cursor shared by value, array and dict; each leaves it after what it has read.
    size_t at = 0;
    // Set by a dictionary at any depth and never cleared.
    bool runs = false;
    // Set when the brackets do not pair up or nest too deep; it stops the loops, and the caller
    // then ignores runs.
    bool broken = false;

    std::string name_of(const quarlen::token &k) const
    {
        std::string decoded;
        for (int64_t i = k.from + 1; i < k.to; i++) {
            if (s.p[i] == '#' && i + 2 < k.to && isxdigit((unsigned char)s.p[i + 1]) &&
                isxdigit((unsigned char)s.p[i + 2])) {
                decoded += (char)std::stoi(std::string(s.p + i + 1, 2), nullptr, 16);
                i += 2;
            } else {
                decoded += s.p[i];
            }
        }
        return decoded;
    }
    bool closes(const quarlen::token &k) const
    {
        return k.kind == quarlen::tok_dict_close || k.kind == quarlen::tok_array_close;
    }
    // One value at toks[at]: a dictionary or an array read to its close.
    void value(int depth)
    {
        // The caller must have checked that a token is left. Anything but an opening bracket is
        // taken as a single token.
        const quarlen::token k = toks[at++];
        if (k.kind == quarlen::tok_dict_open || k.kind == quarlen::tok_array_open) {
            // 255 levels are read; opening the 256th marks the text broken.
            if (depth + 1 > 255) {
                broken = true;
                return;
            }
            if (k.kind == quarlen::tok_dict_open)
                dict(depth + 1);
            else
                array(depth + 1);
        }
    }
    void array(int depth)
    {
        while (!broken && at < toks.size() && !closes(toks[at]))
            value(depth);
        // The loop stops at either kind of close, so "[ 1 >>" is caught here.
        if (at >= toks.size() || toks[at].kind != quarlen::tok_array_close)
            broken = true;
        at++;
    }
    // Pairs keys with values, so a name counts as a key only by its place: in "<< /A /S
    // /JavaScript /B >>" the /S is the value of /A and sets no type.
    void dict(int depth)
    {
        bool typed_js = false, rendition = false, unread = false, script = false;
        while (!broken && at < toks.size() && !closes(toks[at])) {
            const quarlen::token k = toks[at];
            // What is left of a value longer than one token also ends up here and is skipped until
            // the next name.
            if (k.kind != quarlen::tok_name) {
                // No key: passed over, but a dictionary or an array there
                // is read all the same.
                if (k.kind == quarlen::tok_dict_open || k.kind == quarlen::tok_array_open)
                    value(depth);
                else
                    at++;
                continue;
            }
            at++;
            const std::string key = name_of(k);
            // Noted before the check for a value, so a /JS that is the last thing in the
            // dictionary still counts.
            if (key == "JS")
                script = true;
            if (at >= toks.size() || closes(toks[at]))
                break; // a key without a value
            const quarlen::token v = toks[at];
            if (key == "S") {
                const std::string type = v.kind == quarlen::tok_name ? name_of(v) : "";
                typed_js |= type == "JavaScript";
                rendition |= type == "Rendition";
                // A type that is not a name, such as a reference, cannot be judged from this text
                // alone.
                unread |= v.kind != quarlen::tok_name;
            }
            value(depth);
        }
        if (at >= toks.size() || toks[at].kind != quarlen::tok_dict_close)
            broken = true;
        at++;
        // /S /JavaScript is enough by itself. /JS counts only beside a Rendition or an unreadable
        // type: "<< /S 5 0 R /JS (x) >>" runs, "<< /S /URI /JS (x) >>" does not, nor does /JS
        // without any /S.
        runs |= typed_js || (script && (rendition || unread));
    }
};

} // namespace

bool reader_runs_js(const char *text)
{
    js_parse p;
    p.s = {text, (int64_t)strlen(text)};
    for (int64_t pos = 0; pos < p.s.n;) {
        quarlen::token k = quarlen::token_next(p.s, pos);
        // White space is dropped so that the token after a key is its value.
        if (k.kind != quarlen::tok_space)
            p.toks.push_back(k);
        pos = k.to;
    }
    while (!p.broken && p.at < p.toks.size()) {
        // A close with nothing open would otherwise be taken by value as a plain token.
        if (p.closes(p.toks[p.at]))
            p.broken = true;
        else
            p.value(0);
    }
    // Without a sound structure keys and values cannot be told apart, so either name anywhere in
    // the text is taken as a yes.
    if (p.broken)
        return reader_names(text, "JS") || reader_names(text, "JavaScript");
    return p.runs;
}

std::string fresh_dir(const std::string &name)
{
    std::string dir = temp_path(name);
    mkdir(dir.c_str(), 0755);
    return dir;
}

// Counts hidden files and subdirectories too, without going into them. -1 means the directory
// could not be opened, as opposed to 0 for an empty one.
int entries_in(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return -1;
    int n = 0;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            n++;
    closedir(d);
    return n;
}

} // namespace fx
