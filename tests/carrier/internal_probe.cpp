// A carrier's source that includes one of the library's own headers.
#include "console/console.h"
