// One sanitize run: load, decide per object number what is written, write,
// release. The edit steps only fill the two tables; the writer alone opens
// the output, and only once the whole file exists in memory.
#include "base/base.h"
#include "load/load.h"
#include "output/output.h"
#include "sanitize/sanitize.h"

namespace quarlen {

void repl_store(const doc *d, char **repl_text, int64_t n, char *text)
{
    if (n < 1 || n > d->max_num) {
        mem_free(text);
        return;
    }
    if (repl_text[n] != text)
        mem_free(repl_text[n]);
    repl_text[n] = text;
}

void sanitize_decide(const doc *d, int mode, char **repl_text, unsigned char *blank)
{
    edit_catalog(d, mode, repl_text);
    edit_pages(d, mode, repl_text, blank);
    sweep_objects(d, mode, blank);
    settle_replacements(d, mode, repl_text, blank);
}

int sanitize_run(const char *in_path, const char *out_path, int mode)
{
    if (!in_path || !out_path) {
        set_error("NULL path argument");
        return 0;
    }
    unsigned long failures = mem_failures();
    doc d;
    if (doc_load(in_path, &d) != 0)
        return 0; // the load set the message and kept nothing

    // One slot per object number 0 .. max_num, however sparse the numbers.
    size_t slots = (size_t)d.max_num + 1;
    char **repl_text = (char **)mem_calloc(slots, sizeof(char *));
    unsigned char *blank = (unsigned char *)mem_calloc(slots, 1);
    if (!repl_text || !blank) {
        set_error("out of memory");
        mem_free(repl_text);
        mem_free(blank);
        doc_free(&d);
        return 0;
    }

    sanitize_decide(&d, mode, repl_text, blank);
    int ok;
    if (mem_failures() != failures) {
        // An object the load could not hold, or an edit skipped for want of
        // memory, would leave active content in a file reported as clean.
        set_error("out of memory");
        ok = 0;
    } else {
        ok = write_output(&d, repl_text, blank, out_path);
    }

    for (size_t i = 0; i < slots; i++)
        mem_free(repl_text[i]);
    mem_free(repl_text);
    mem_free(blank);
    doc_free(&d);
    return ok;
}

} // namespace quarlen
