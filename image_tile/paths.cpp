#include "paths.hpp"

namespace image_tile {

bool has_suffix(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find('.');
    return dot != std::string_view::npos && dot + 1 < name.size();
}

}  // namespace image_tile
