#pragma once
// TQAUI_API marks what libtqaui.so exports; everything else is hidden.
#include "tqaui_export.h"
