#pragma once
// The kit an example folder belongs to. The kit installs its examples below its prefix
// (TQA_EXAMPLES_DIR, share/tqa/examples with the usual install folders); the kit is then
// that prefix, where its lib/cmake package and bin folder are. An example folder
// anywhere else is taken to lie directly in its kit folder (<kit>/examples), and the kit
// is its parent.

#include <QString>

// The kit folder of an example folder, cleaned, without a trailing slash (but "/").
QString kitFolder(const QString& example);
