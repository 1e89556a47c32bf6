#include "paths.hpp"

namespace image_tile {

std::string join_path(std::string_view directory, std::string_view name) {
    if (!name.empty() && name.front() == '/') return std::string(name);
    std::string joined;
    joined.reserve(directory.size() + 1 + name.size());
    joined.append(directory);
    if (!directory.empty() && directory.back() != '/') joined.push_back('/');
    joined.append(name);
    return joined;
}

}  // namespace image_tile
