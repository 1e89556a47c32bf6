// What a picture's name says, on plain text.
#pragma once

#include <string_view>

namespace image_tile {

// Whether the last segment of `path` has a suffix: something after its first ".". Qt's
// loading looks for a missing file without one under each image suffix appended to the name.
bool has_suffix(std::string_view path);

}  // namespace image_tile
