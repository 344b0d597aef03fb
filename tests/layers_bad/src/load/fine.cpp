// Allowed: the loader uses the lexer.
#include "lex/lex.h"
