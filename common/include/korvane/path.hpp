// Property paths: plain text, no Python.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Splits a property name at every "/". Segments are kept as they are, empty ones included,
// so "a/" gives {"a", ""} and "/" gives {"", ""}. A name without "/" gives one segment.
std::vector<std::string_view> split_path(std::string_view name);

}  // namespace korvane
