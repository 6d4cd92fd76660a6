// Reaches above its layer directly.
#include "app/view.h"
