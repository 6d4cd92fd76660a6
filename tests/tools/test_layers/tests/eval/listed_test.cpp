// Listed as still to go.
#include "app/view.h"
