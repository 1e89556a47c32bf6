/*
 * Splits a name at each slash into views of the caller's text, which must outlive them.
 */
#include "korvane/path.hpp"

namespace korvane {

// The result is never empty: "" gives one empty segment, and "a//b" gives "a", "", "b".
std::vector<std::string_view> split_path(std::string_view name) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) {
            segments.push_back(name.substr(start));
            return segments;
        }
        segments.push_back(name.substr(start, slash - start));
        start = slash + 1;
    }
}

}  // namespace korvane
