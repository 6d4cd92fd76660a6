// Listed, but reaches no higher now.
#include "eval/value.h"
