#pragma once
#include "worksheet/region.h"
