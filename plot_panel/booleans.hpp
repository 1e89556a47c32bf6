// Capitalised booleans in a chart options document: plain text, no Python.
//
// Host documents often come from Python's str() of a dictionary and write their booleans as
// True and False. Only those bare literals are rewritten; strings and keys keep their text, so a
// label "False start" or a key "isTrue" arrives as written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plot_panel {

// Byte offsets, in increasing order, of the first letter of every bare True or False: a whole
// word (letters, digits, "_" and any non-ASCII byte make up words) outside every JSON string.
// A string runs from an unescaped '"' to the next unescaped '"', or to the end of the text when
// it is never closed; a backslash escapes the byte after it. Bytes are never interpreted beyond
// that, so any input, malformed UTF-8 included, is scanned safely in one pass.
std::vector<std::size_t> bare_boolean_offsets(std::string_view text);

// `text` with every bare True and False turned into true and false (same length).
std::string lower_bare_booleans(std::string_view text);

}  // namespace plot_panel
