#pragma once
// File identity across file systems: declared with the public headers, since the format
// library's extraction asks it too.

#include "tqa/samefile.h"
