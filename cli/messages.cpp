/*
 * Puts the program's text on its two output streams. Help and the version go to stdout through
 * stdio, result lines go to stdout through the separate buffer behind out_line, and errors go to
 * stderr. Because the two routes to stdout are buffered apart, text sent by both would need a
 * flush in between to keep its order. Result lines and errors met during the work take the
 * caller's progress object, since a display on the same terminal has to be cleared before other
 * text lands there. A failed write is not reported here; it has to be picked up later, as main
 * does before it exits.
 */
#include "messages.h"

#include "out.h"

#include <cstdio>
#include <unistd.h>

#ifndef QUARLEN_VERSION
// Used when the build defines no version. Whatever defines it must give a quoted string literal,
// because print_version joins it to another literal at compile time.
#define QUARLEN_VERSION "unknown"
#endif

namespace cli {

namespace {

const char k_help[] = R"(Usage: quarlen scan [OPTIONS] FILE...
       quarlen sanitize [MODE] IN OUT
       quarlen sanitize [MODE] [OPTIONS] -o DIR FILE...
       quarlen --help | --version

Inspect PDF files for active content and write disarmed copies.

scan      Print the report of each FILE as one line of JSON, in the order
          given, each line naming its file, however many there are:
            {"file":"a.pdf","javascript":true,"embedded_files":0,...}
          A file that cannot be scanned gets a line with its message:
            {"file":"b.pdf","error":"cannot open b.pdf: No such file or directory"}
          Control characters, quotes and backslashes in a name are escaped;
          bytes that are not valid UTF-8 appear as \ufffd. FILE '-' is
          standard input.

sanitize  Write a copy of IN to OUT with active content removed; OUT may
          name IN to sanitize it in place. With -o, write each FILE into DIR
          under its own name; an output that would replace one of the
          inputs, or a second input of the same name, is refused and the
          other files are still written. An output appears only once it is
          complete: a failed run leaves an existing file as it was. A named
          pipe with no reader as an output is refused, not waited on.

Modes:
  --full          JavaScript, attachments, automatic actions and forms (default)
  --js            JavaScript only
  --attachments   embedded files and file attachments only
  --actions       automatic actions (open actions, additional actions) only

Options:
  -o, --output-dir DIR   the batch form of sanitize (DIR made as needed)
  -r, --recursive        take the files under each directory FILE, in sorted
                         path order (names ending in .pdf, in any case;
                         links to directories are not followed); with -o the
                         layout under the directory is kept under DIR
  --all-files            with -r, every file, not only *.pdf
  --files-from LIST      also take the names in LIST, one a line ('-': stdin)
  -0, --null             the names in LIST end with NUL (find -print0);
                         without it a LIST holding NUL is refused
  -j, --jobs N           N worker processes (0: one per processor; default 1)
  -i, --infected         scan: print only the lines of files that are not
                         clean (active content, or failed)
  --summary              after the lines, one line of totals on stderr
  --format json|text     scan: JSON lines (default), or "FILE: what was found"
  --explain              scan: each line also lists the findings behind its
                         counts ("findings":[...]; with --format text, one
                         indented line each): kind, trigger, action type,
                         file name, object number, page
  --fail-on KINDS        scan: exit 1 only for files with findings of these
                         kinds (comma-separated; "-KIND" leaves one out):
                         any, javascript, embedded_files, forms, xfa,
                         auto_actions, open_action, open_action_goto,
                         rich_media, unknown, or an action type (launch,
                         uri, submitform, importdata, gotor, named...).
                         A mail gateway: --fail-on any,-open_action_goto
  -q, --quiet            no progress display
  -h, --help             show this help and exit
  -V, --version          show the version and exit
  --                     end of options; later arguments are files

Short options may be run together: -rq, -rj4, -0r, -ro DIR.

A batch of several files shows its progress on stderr when that is a
terminal. Errors go to stderr as "quarlen: <message>". A directory FILE
without -r is refused.

Exit status:
  0  success; for scan, no file has active content (under --fail-on, none
     has findings of its kinds)
  1  scan only: some file has active content (under --fail-on, of its kinds)
  2  usage error, or some file could not be scanned or sanitized
  130, 143, 129  stopped by SIGINT, SIGTERM, SIGHUP (nothing half-written left;
                 the lines already finished are written out)
)";

} // namespace

// fputs does no formatting, so a percent sign in the text would need no escaping, and it adds no
// newline: the text ends with its own.
void print_help() { fputs(k_help, stdout); }

void print_version() { puts("quarlen " QUARLEN_VERSION); }

// Takes no progress object because main calls it when parsing fails, before any command runs. The
// problem is passed as an argument and not as the format, so a percent sign copied from the
// command line prints as itself.
void print_usage_error(const std::string &problem)
{
    fprintf(stderr, "quarlen: %s; try 'quarlen --help'\n", problem.c_str());
}

void print_error(progress &p, const std::string &message)
{
    // Done whatever stdout is, unlike in print_line: the message shares stderr with the display.
    progress_clear(p);
    fprintf(stderr, "quarlen: %s\n", message.c_str());
}

void print_line(progress &p, const std::string &line)
{
    // With stdout redirected the line cannot land on the display, which is on stderr, so the
    // display can stay up.
    if (isatty(STDOUT_FILENO))
        progress_clear(p);
    out_line(line);
    // out_line writes at once only on a terminal. With stdout redirected, this flush keeps the
    // lines in step with the progress shown; without a display they gather in the buffer and go
    // out in larger writes. The result can be ignored because the first failure is remembered
    // until the end.
    if (p.on)
        out_flush();
}

} // namespace cli
