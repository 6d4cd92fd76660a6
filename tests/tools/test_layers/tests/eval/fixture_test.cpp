// Reaches above its layer through a shared fixture whose source starts the
// program.
#include "tests/support/start.h"
