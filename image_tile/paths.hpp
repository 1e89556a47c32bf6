// What a picture's name says, and which file it names, free of Python and Qt.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

namespace image_tile {

// Whether the last segment of `path` has a suffix: something after its first ".". Qt's
// loading looks for a missing file without one under each image suffix appended to the name.
bool has_suffix(std::string_view path);

// The file a picture name reads, looked up as Qt's image reader looks it up: the name itself
// when it exists, else, for a name without a suffix, the name with each of `suffixes` appended
// after a ".", in their order; the first that exists is the one.
struct PictureFile {
    enum class Kind {
        missing,  // nothing by that name: the load fails
        regular,  // a plain file: safe to read
        other,    // a FIFO, a device, a socket or a directory: opening it may block without
                  // end (a FIFO with no writer) or read without end (a device), so it is no picture
    };
    Kind kind = Kind::missing;
    std::string path;       // the name found
    struct stat status {};  // its status, where found
};
PictureFile find_picture_file(const std::string& name, const std::vector<std::string>& suffixes);

}  // namespace image_tile
