// A byte-level file that reaches up into the loader.
#include "load/load.h"
