// Switches the tests use to reach the lexer's reference forms; the pipeline
// leaves them as they are.
#ifndef QUARLEN_LEX_LEX_TESTING_H
#define QUARLEN_LEX_LEX_TESTING_H

namespace quarlen {

// The file's keyword pass takes 32 offsets at a time where the processor
// can; tests clear this to check the 16-offset walk on the same machine.
extern bool census_wide;

} // namespace quarlen

#endif
