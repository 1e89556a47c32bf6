#include "paths.hpp"

namespace image_tile {

bool has_suffix(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find('.');
    return dot != std::string_view::npos && dot + 1 < name.size();
}

namespace {

// A name with a NUL cannot name a file; the system would read it only up to the NUL.
bool found(const std::string& name, PictureFile& file) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    if (::stat(name.c_str(), &file.status) != 0) return false;
    file.kind =
        S_ISREG(file.status.st_mode) ? PictureFile::Kind::regular : PictureFile::Kind::other;
    file.path = name;
    return true;
}

}  // namespace

PictureFile find_picture_file(const std::string& name, const std::vector<std::string>& suffixes) {
    PictureFile file;
    if (name.empty() || found(name, file) || has_suffix(name) ||
        name.find('\0') != std::string::npos)
        return file;
    for (const std::string& suffix : suffixes)
        if (found(name + '.' + suffix, file)) return file;
    return file;
}

}  // namespace image_tile
