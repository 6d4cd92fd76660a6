#include "tests/support/start.h"

#include "app/program.h"
