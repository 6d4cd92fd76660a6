// A fixture beside the test, reaching only a lower layer: allowed.
#include "low_fixture.h"
#include "ui/box.h"
