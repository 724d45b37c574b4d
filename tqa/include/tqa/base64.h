#pragma once
// Standard Base64 text for binary data carried inside text documents: lines of 76
// characters separated by CR LF, always ending in CR LF.

#include <string>

#include "tqa/export.h"

namespace tqa {

// Encodes count bytes; noLineBreaks true writes one line (still ending in CR LF).
TQA_API std::string Base64Encode(const unsigned char* data, unsigned int count, bool noLineBreaks);

// Number of bytes Base64Decode writes from text given enough room. Reading stops at the
// first NUL; characters outside the alphabet and '=' are skipped; an incomplete last group
// of one to three characters is ignored.
TQA_API unsigned int Base64DecodedSize(std::string text);

// Decodes text into output; a group that does not fit into the remaining capacity ends
// decoding there.
TQA_API void Base64Decode(std::string text, unsigned char* output, unsigned int capacity);

}  // namespace tqa
