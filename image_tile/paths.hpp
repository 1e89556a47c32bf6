// Joining the resources directory with a picture's name, and what the name says, on plain
// text.
#pragma once

#include <string>
#include <string_view>

namespace image_tile {

// The POSIX path join of two texts: `name` when it is absolute, `directory` + `name` when the
// directory is empty or already ends with "/", otherwise the two with one "/" between them.
// So an empty `name` gives the directory with a trailing "/".
std::string join_path(std::string_view directory, std::string_view name);

// Whether the last segment of `path` has a suffix: something after its first ".". Qt's
// loading looks for a missing file without one under each image suffix appended to the name.
bool has_suffix(std::string_view path);

}  // namespace image_tile
