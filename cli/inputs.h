// The files a command works on: its operands, the names read from
// --files-from, and with -r the files of the directories among them.
#ifndef QUARLEN_CLI_INPUTS_H
#define QUARLEN_CLI_INPUTS_H

#include <string>
#include <vector>

#include "args.h"

namespace cli {

struct input {
    std::string path;    // as given, or the directory operand joined with rel
    std::string rel;     // for -o DIR: where under DIR the output goes
    std::string problem; // set when the input is refused before any work
    std::string open_as; // when set, the name the library opens instead of path
};

// What scan reads for the operand "-": standard input, copied to a file the
// library can open by name. The file has no name left once it is open
// (the library opens it as /proc/self/fd/N), so nothing stays behind
// whatever stops the program; where /proc is missing it keeps its name in
// $TMPDIR until stdin_input_done().
void stdin_input_done();

// The operands in order, then the listed names in order; each directory
// among them replaced (with -r) by the files under it in sorted path order,
// or (without) refused. Returns an empty text, or why the list of names
// could not be read.
std::string collect_inputs(const options &opts, const char *verb, std::vector<input> &out);

// True for a name that -r takes without --all-files: it ends in .pdf, in
// any mix of cases.
bool has_pdf_suffix(const std::string &name);

} // namespace cli

#endif
