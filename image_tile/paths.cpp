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

bool has_suffix(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find('.');
    return dot != std::string_view::npos && dot + 1 < name.size();
}

}  // namespace image_tile
