// Scenario files shipped precompiled: "OSB", a version byte, a zero byte,
// then the blocks and labels as counted records of 32-bit little-endian
// numbers and length-prefixed, zero-terminated strings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/label_map.h"
#include "foundation/script_block.h"

// True when the bytes are the compiled form: the magic and a zero at offset
// 4. Anything else (also a file shorter than 5 bytes) is scenario text.
bool isCompiledScript(const char* data, size_t size);

// Appends the tags of a compiled file to `blocks` and its labels to
// `labels` (a label names the index of the next tag). Reading never goes
// past `size`: a count or a length that the remaining bytes cannot hold ends
// the file, and the entry it cut short is dropped. True on failure: the
// file ended early that way (what was read before stays appended).
[[nodiscard]] bool appendCompiledScript(const char* data, size_t size, std::vector<CScriptBlock>& blocks,
                                        CLabelMap& labels);
