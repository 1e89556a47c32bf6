#include "widget.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvane/class_builder.hpp"
#include "korvane/fast.hpp"
#include "korvane/number.hpp"
#include "korvane/properties.hpp"
#include "korvane/python.hpp"
#include "korvane/stacking.hpp"
#include "paths.hpp"
#include "picture_size.hpp"
#include "tile_size.hpp"

namespace image_tile {

namespace fast = korvane::fast;
using namespace pybind11::literals;
using korvane::truth;

namespace {

// What a tile showing a picture decoded smaller than its own size needs to read it again as it
// grows, by the tile's address. Each entry holds a weak reference to its tile whose callback
// removes the entry when the tile goes. Kept outside the tile, so that the host sees neither an
// attribute nor a Qt property of ours, and needs no hash of the tile.
struct Reduced {
    py::object watch;  // weakref.ref(tile, callback)
    py::object full_path;
    Size own;
    Size decoded;
    py::object cache_key;  // of the pixmap shown
};
// What the methods use from the module and from Qt, looked up once at load. Never freed: the
// class refers to it for the life of the process.
struct Bound {
    py::module_ module;
    py::object label_init;     // QLabel.__init__
    py::object label_release;  // QLabel.mouseReleaseEvent, the base's own handling
    py::object pixmap;         // QPixmap
    py::object image_reader;   // QImageReader
    py::object size;           // QSize
    py::object file_info;      // QFileInfo
    py::object pixmap_cache;   // QPixmapCache
    py::object application;    // QApplication
    py::object left_button;    // Qt.LeftButton
    py::object index;          // operator.index: a number as Qt's integer arguments take it
    std::unordered_map<PyObject*, Reduced> reduced;
    // The suffixes Qt's reader appends to a missing name without one, in its order; asked once
    // a QApplication has loaded the image plug-ins.
    std::optional<std::vector<std::string>> image_suffixes;
    py::dict kept_keys;  // exact str -> the keys of its path (keys_of)
};
Bound* bound = nullptr;

// A picture's own length along an axis, as far as a cached pixmap decoded as long as the tile
// tells: at least that.
constexpr int kUnknownLength = std::numeric_limits<int>::max();

// "background-color: <colour>;border: 0px solid black;", made on every property write
// (bench/tile.py, "set_property image/imageName").
py::object background_style(py::handle color) {
    return fast::concat(fast::concat(KORVANE_NAME("background-color: "), fast::text_of(color)),
                        KORVANE_NAME(";border: 0px solid black;"));
}

// On every press and release (bench/tile.py, "press + release (Qt dispatch)").
bool is_left_button(py::handle event) {
    return fast::call_method(event, KORVANE_NAME("button")).equal(bound->left_button);
}

bool have_application() {
    return py::isinstance(bound->application.attr("instance")(), bound->application);
}

// A widget, a pixmap or a scaled picture made without a QApplication (before the first one or
// after it is gone) makes Qt abort the whole process.
void require_application(const char* message) {
    if (!have_application()) throw std::runtime_error(message);
}

// A width or height beyond the tile's bound raises the ValueError; Qt would clamp it to its own
// limit and crash at the next paint. A value that is no integer is left to Qt's TypeError.
void check_length(py::handle length) {
    if (!py::hasattr(py::type::handle_of(length), "__index__")) return;
    py::object integer = bound->index(length);
    // The interpreter's integers have no bound: clamped to 64 bits, they compare as they are.
    using limits = std::numeric_limits<std::int64_t>;
    const korvane::Number number(integer);
    const std::int64_t clamped = number > korvane::Number(py::int_(limits::max())) ? limits::max()
                                 : number < korvane::Number(py::int_(limits::min()))
                                     ? limits::min()
                                     : integer.cast<std::int64_t>();
    if (too_long(clamped))
        throw py::value_error(too_long_message(py::str(length).cast<std::string>()));
}

// -- construction, style and picture -----------------------------------------------------------

void init(py::handle self, py::handle parent, py::handle id, py::handle back_color,
          py::handle fore_color, py::handle font_color_opacity, py::handle bg_image_name,
          py::handle pos_x, py::handle pos_y, py::handle type, py::handle width, py::handle height,
          py::handle z_index, py::handle row_col) {
    require_application("ImageTile needs a QApplication: create one before the first tile");
    check_length(width);
    check_length(height);
    // By keyword: passed by position, a str parent would pick QLabel's (text) overload and make
    // a top-level label showing that text instead of failing as a wrong parent should.
    bound->label_init(self, "parent"_a = parent);

    py::object utils = bound->module.attr("utils");
    self.attr("id") = id;
    self.attr("back_color") = utils.attr("color_to_rgba")(back_color);
    self.attr("fore_color") = utils.attr("color_to_rgba")(fore_color);
    self.attr("pos_x") = pos_x;
    self.attr("pos_y") = pos_y;
    self.attr("type") = type;
    self.attr("width") = width;
    self.attr("height") = height;
    self.attr("bgImageName") = bg_image_name;
    self.attr("font_color_opacity") = font_color_opacity;
    self.attr("zIndex") = z_index;
    self.attr("rowCol") = row_col;
    py::dict image("enabled"_a = false, "imageName"_a = "", "imageAlign"_a = "", "width"_a = width,
                   "height"_a = height);
    self.attr("properties") =
        py::dict("id"_a = self.attr("id"), "width"_a = width, "height"_a = height,
                 "backColor"_a = back_color, "posX"_a = pos_x, "posY"_a = pos_y, "image"_a = image,
                 "background"_a = false, "bgImageName"_a = bg_image_name);

    self.attr("setFixedSize")(width, height);
    self.attr("setGeometry")(pos_x, pos_y, width, height);
    self.attr("setAutoFillBackground")(true);
    self.attr("setStyleSheet")(background_style(self.attr("back_color")));
    self.attr("update_image")(bg_image_name);
}

// Every property write runs it (bench/tile.py, "set_property image/imageName").
void update_styles(py::handle self) {
    fast::call_method(self, KORVANE_NAME("setStyleSheet"), KORVANE_NAME(""));
    py::object color = fast::get(self, KORVANE_NAME("properties"))[KORVANE_NAME("backColor")];
    fast::call_method(self, KORVANE_NAME("setStyleSheet"), background_style(color));
}

Size size_of(py::handle qsize) {
    return {qsize.attr("width")().cast<int>(), qsize.attr("height")().cast<int>()};
}

// The device pixels the tile covers; the label stretches its picture over all of them.
Size shown_size(py::handle self) {
    const Size logical = size_of(self.attr("size")());
    const double ratio = self.attr("devicePixelRatioF")().cast<double>();
    return {device_pixels(logical.width, ratio), device_pixels(logical.height, ratio)};
}

void forget(PyObject* address) {
    auto found = bound->reduced.find(address);
    if (found == bound->reduced.end()) return;
    Reduced gone = std::move(found->second);  // released after the entry is out of the table
    bound->reduced.erase(found);
}

void remember(py::handle self, py::handle full_path, Size own, Size decoded, py::handle pixmap) {
    if (decoded == own) {
        forget(self.ptr());
        return;
    }
    py::object cache_key = pixmap.attr("cacheKey")();
    auto found = bound->reduced.find(self.ptr());
    if (found == bound->reduced.end()) {
        PyObject* address = self.ptr();
        py::cpp_function gone([address](py::object /*the dead reference*/) { forget(address); });
        py::weakref watch(self, gone);
        found = bound->reduced.emplace(address, Reduced{std::move(watch), {}, {}, {}, {}}).first;
    }
    found->second.full_path = py::reinterpret_borrow<py::object>(full_path);
    found->second.own = own;
    found->second.decoded = decoded;
    found->second.cache_key = std::move(cache_key);
}

// How a picture's file is found before it is read.
struct Source {
    bool readable;          // false: nothing to read, the load fails
    py::object path;        // what the reader opens
    std::string cache_key;  // where its pixmaps are cached; empty: not cached
};

const std::vector<std::string>& image_suffixes() {
    std::optional<std::vector<std::string>>& suffixes = bound->image_suffixes;
    if (!suffixes) {
        suffixes.emplace();
        for (py::handle format : bound->image_reader.attr("supportedImageFormats")())
            suffixes->push_back(py::bytes(format.attr("data")()).cast<std::string>());
    }
    return *suffixes;
}

// A file on disk is found here, as Qt's reader would find it, and read only when it is a plain
// file: Qt opens whatever the name names, and a FIFO with no writer never answers. A plain file
// is cached by its absolute name, modification time and size, so that a changed file is read
// again. Qt's resource paths (":/...") are left to Qt.
Source find_source(py::handle full_path) {
    if (!py::isinstance<py::str>(full_path))
        return {true, py::reinterpret_borrow<py::object>(full_path), {}};
    std::string name;
    try {
        name = py::str(full_path).cast<std::string>();
    } catch (py::cast_error&) {  // lone surrogates have no UTF-8 form and name no file Qt opens
        return {false, {}, {}};
    }
    if (!name.empty() && name.front() == ':') {
        py::object info = bound->file_info(full_path);
        const bool readable = truth(info.attr("exists")()) || !truth(info.attr("completeSuffix")());
        return {readable, py::reinterpret_borrow<py::object>(full_path), {}};
    }
    const PictureFile file = find_picture_file(name, image_suffixes());
    if (file.kind != PictureFile::Kind::regular) return {false, {}, {}};
    std::string key = "korvane.ImageTile:";
    if (file.path.front() != '/') {
        char directory[4096];
        if (::getcwd(directory, sizeof directory) == nullptr) return {true, py::str(file.path), {}};
        key.append(directory).push_back('/');
    }
    key.append(file.path);
    key += ':' + std::to_string(file.status.st_mtim.tv_sec) + '.' +
           std::to_string(file.status.st_mtim.tv_nsec) + ':' + std::to_string(file.status.st_size);
    return {true, py::str(file.path), std::move(key)};
}

void show(py::handle self, py::handle full_path, Size own, Size decoded, py::handle pixmap) {
    self.attr("setPixmap")(pixmap);
    self.attr("setScaledContents")(true);
    remember(self, full_path, own, decoded, pixmap);
}

// Reads the picture at `full_path`, decoded no larger than the tile shows it, and shows it.
// False, with nothing changed, for a picture that cannot be read or declares more pixels than
// the limit; such a picture is refused from its header, before anything is decoded.
bool show_picture(py::handle self, py::handle full_path) {
    require_application("ImageTile needs a QApplication to load a picture");
    Source source = find_source(full_path);
    if (!source.readable) return false;
    const Size shown = shown_size(self);
    py::object key;
    if (!source.cache_key.empty()) {
        source.cache_key += ':' + std::to_string(shown.width) + 'x' + std::to_string(shown.height);
        key = py::str(source.cache_key);
        py::object pixmap = bound->pixmap_cache.attr("find")(key);
        if (!pixmap.is_none()) {
            // Decoded for this size: an axis as long as the tile may have more to read.
            const Size decoded = size_of(pixmap.attr("size")());
            const Size own{decoded.width < shown.width ? decoded.width : kUnknownLength,
                           decoded.height < shown.height ? decoded.height : kUnknownLength};
            show(self, full_path, own, decoded, pixmap);
            return true;
        }
    }

    py::object reader = bound->image_reader(source.path);
    Size own = size_of(reader.attr("size")());
    if (too_many_pixels(own)) return false;
    const bool declared = own.width > 0 && own.height > 0;
    // A file that is missing or no picture: reading would only look for it again.
    if (!declared && !reader.attr("error")().equal(bound->image_reader.attr("UnknownError")))
        return false;
    Size decoded = own;
    if (declared) {
        decoded = decode_size(own, shown);
        if (!(decoded == own))
            reader.attr("setScaledSize")(bound->size(decoded.width, decoded.height));
    }
    py::object image = reader.attr("read")();
    if (truth(image.attr("isNull")())) return false;
    if (!declared) {  // a format that tells its size only by decoding: at least keep none too big
        own = decoded = size_of(image.attr("size")());
        if (too_many_pixels(own)) return false;
    }
    py::object pixmap = bound->pixmap.attr("fromImage")(image);
    if (truth(pixmap.attr("isNull")())) return false;
    if (key) bound->pixmap_cache.attr("insert")(key, pixmap);
    show(self, full_path, own, decoded, pixmap);
    return true;
}

void update_image(py::handle self, py::handle image_path) {
    py::object directory = bound->module.attr("utils").attr("RESOURCES_DIR");
    py::object full_image_path =
        bound->module.attr("os").attr("path").attr("join")(directory, image_path);
    if (!show_picture(self, full_image_path))
        korvane::print_line("Error: Could not load image from "_s + py::str(full_image_path));
}

// After a change of size: a picture decoded smaller than the tile now shows it is read again
// from its file, so that a tile that grows looks as sharp as one made at that size. A tile that
// shrinks keeps what it has. The file may have gone since: the picture shown stays.
void follow_size(py::handle self) {
    auto found = bound->reduced.find(self.ptr());
    if (found == bound->reduced.end()) return;
    const Size own = found->second.own, decoded = found->second.decoded;
    if (!have_application() || !worth_reading_again(own, decoded, shown_size(self))) return;
    // A pixmap the host set itself is the host's: it is not replaced by the file.
    py::object pixmap = self.attr("pixmap")();
    found = bound->reduced.find(self.ptr());  // the calls above may have run the host's code
    if (found == bound->reduced.end()) return;
    if (pixmap.is_none() || !pixmap.attr("cacheKey")().equal(found->second.cache_key)) {
        forget(self.ptr());
        return;
    }
    py::object full_path = found->second.full_path;
    show_picture(self, full_path);
}

// -- mouse ---------------------------------------------------------------------------------------

// The handlers run on every press and release Qt dispatches to the tile (bench/tile.py,
// "press + release (Qt dispatch)").

void mouse_press(py::handle self, py::handle event) {
    if (is_left_button(event)) fast::call_method(self, KORVANE_NAME("setFocus"));
}

void mouse_release(py::handle self, py::handle event) {
    py::object rect = fast::call_method(self, KORVANE_NAME("rect"));
    py::object position = fast::call_method(event, KORVANE_NAME("pos"));
    if (!truth(fast::call_method(rect, KORVANE_NAME("contains"), position))) return;
    if (is_left_button(event) && truth(fast::call_method(self, KORVANE_NAME("hasFocus"))))
        fast::call_method(fast::get(self, KORVANE_NAME("clicked")), KORVANE_NAME("emit"));
    fast::call(bound->label_release, self, event);
}

// -- properties and stacking ---------------------------------------------------------------------

// The tile's property operations are its own, not the common trio: it has no hook, "id" is an
// ordinary name, a path creates its missing levels and a read that misses names the whole path.

// `name.split("/")` as a tuple: the keys of a property path, a plain name being a path of one
// key. A host reads and writes the same few names at its polling rate (bench/tile.py,
// "set_property image/imageName", "get_property image/enabled"): the keys of an exact str are
// kept in a bounded table rather than split and allocated afresh at each call, without which the
// write fell from 1.07 to 0.99. Anything else (a str subclass may split otherwise) is split
// each time.
py::tuple keys_of(py::handle name) {
    if (!fast::is_exact_str(name))
        return py::tuple(fast::call_method(name, KORVANE_NAME("split"), KORVANE_NAME("/")));
    py::dict& kept = bound->kept_keys;
    constexpr std::size_t kKeptNames = 256;
    if (std::optional<py::object> found = fast::dict_find(kept, name))
        return py::reinterpret_steal<py::tuple>(found->release());
    py::tuple keys(fast::call_method(name, KORVANE_NAME("split"), KORVANE_NAME("/")));
    if (kept.size() >= kKeptNames) kept.clear();
    kept[name] = keys;
    return keys;
}

// Writes run at a host's polling rate (bench/tile.py, "set_property image/imageName"): the
// keys, the store and the style refresh go through the fast calls.
void set_property(py::handle self, py::handle name, py::handle value) {
    py::tuple keys = keys_of(name);
    py::object level = fast::get(self, KORVANE_NAME("properties"));
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        if (!korvane::contains(level, keys[i])) level[keys[i]] = py::dict();
        level = level[keys[i]];
    }
    level[keys[py::int_(-1)]] = value;

    fast::call_method(self, KORVANE_NAME("update_styles"));
    using korvane::name_is;
    if (name_is(name, "width") || name_is(name, "height")) {
        py::object properties = self.attr("properties");
        py::object width = properties["width"], height = properties["height"];
        check_length(width);
        check_length(height);
        self.attr("setFixedSize")(width, height);
        follow_size(self);
    } else if (name_is(name, "posX") || name_is(name, "posY")) {
        py::object properties = self.attr("properties");
        self.attr("move")(properties["posX"], properties["posY"]);
    } else if (name_is(name, "zIndex")) {
        py::object sheet = self.attr("styleSheet")();
        self.attr("setStyleSheet")(sheet + "z-index: "_s + py::str(value) + ";"_s);
    } else if (name_is(name, "bgImageName")) {
        self.attr("update_image")(value);
    }
}

// Sets the tile's KeyError for a read that missed, as `raise` inside `except KeyError` would:
// the original error stays reachable as its context.
void set_not_found(py::handle name) {
    py::error_already_set missing;  // takes the original error
    py::object message = fast::concat(fast::concat(KORVANE_NAME("Property '"), fast::text_of(name)),
                                      KORVANE_NAME("' not found in properties."));
    py::object error = fast::call(PyExc_KeyError, message);
    if (missing.trace()) missing.value().attr("__traceback__") = missing.trace();
    error.attr("__context__") = missing.value();
    fast::set_raised(PyExc_KeyError, error);
}

// Reads run at a host's polling rate, of present and of missing keys (bench/tile.py,
// "get_property image/enabled" and "get_property missing key"). A miss leaves without a C++
// throw, which alone costs some 4 us against the plain tile's 1.1 us for the whole read: the
// error is set and the empty result is what the method object hands back as raised.
py::object get_property(py::handle self, py::handle name) {
    py::tuple keys = keys_of(name);
    py::object value = fast::get(self, KORVANE_NAME("properties"));
    for (py::handle key : keys) {
        py::object next = fast::item_or_raised(value, key);
        if (!next) {
            if (fast::raised_matches(PyExc_KeyError)) set_not_found(name);
            return fast::raised();
        }
        value = std::move(next);
    }
    return value;
}

// The common walk among the tile's Qt siblings, ranked by the tile's zIndex.
void set_zindex(py::handle self) {
    korvane::restack(*korvane::qt_siblings(self), self);
}

const char* const kClassDoc =
    "A Qt label (QLabel) showing one picture from the host's resources directory, stretched\n"
    "over the whole tile, on a background colour. Tiles are made and pictures loaded while a\n"
    "QApplication exists (RuntimeError otherwise); the tile is shown when the host shows it.\n"
    "\n"
    "Arguments (by position in this order or by keyword; only rowCol may be left out):\n"
    "  parent              the Qt parent widget, or None for a top-level label\n"
    "  id                  the widget's id, also the \"id\" entry of properties\n"
    "  back_color          the background colour, as utils.color_to_rgba accepts it\n"
    "  fore_color          converted by utils.color_to_rgba and kept for the host\n"
    "  font_color_opacity  kept for the host\n"
    "  bgImageName         the picture's file name, relative to utils.RESOURCES_DIR\n"
    "  pos_x, pos_y        the top-left corner in the parent, in pixels\n"
    "  type                kept for the host\n"
    "  width, height       the tile's fixed size, in pixels, at most 32767 (ValueError)\n"
    "  zIndex              the rank set_zindex restacks by\n"
    "  rowCol              kept for the host; the tile is never placed in a grid cell\n"
    "Each but parent is kept as a member of that name (back_color and fore_color converted).\n"
    "\n"
    "Properties: self.properties holds \"id\", \"width\", \"height\", \"backColor\", \"posX\",\n"
    "\"posY\", \"image\" (a dictionary of \"enabled\", \"imageName\", \"imageAlign\", \"width\",\n"
    "\"height\"), \"background\" and \"bgImageName\"; set_property and get_property reach any\n"
    "entry by a path such as \"image/enabled\". Writing \"width\" or \"height\" resizes the tile,\n"
    "\"posX\" or \"posY\" moves it, \"backColor\" recolours it, \"bgImageName\" loads that "
    "picture.\n"
    "\n"
    "Signal clicked(): emitted, without arguments, for a left press on the tile followed by a\n"
    "left release inside it while it still holds keyboard focus.";

const char* const kUpdateStylesDoc =
    "Rebuilds the background style sheet from properties[\"backColor\"].\n"
    "\n"
    "The sheet is cleared, then set to \"background-color: <colour>;border: 0px solid black;\"\n"
    "with the colour as stored, not converted (the first sheet, at construction, used the\n"
    "converted member back_color). Every set_property runs it. Returns None.";

const char* const kUpdateImageDoc =
    "Loads the picture image_path and shows it stretched over the tile.\n"
    "\n"
    "image_path is joined to utils.RESOURCES_DIR as os.path.join joins (an absolute path\n"
    "stands alone). The picture is decoded no larger than the tile shows it, and read again\n"
    "when set_property of \"width\" or \"height\" makes the tile larger. A picture that cannot\n"
    "be loaded (missing, no plain file (a FIFO, a device or a directory is never opened), not\n"
    "one Qt reads, or declaring more than 100 million pixels) is\n"
    "reported as the line \"Error: Could not load image from <path>\" on sys.stdout, and the\n"
    "picture shown before stays; nothing is raised for it. TypeError for an image_path that\n"
    "os.path.join refuses, RuntimeError without a QApplication. properties and the member\n"
    "bgImageName are not changed. Returns None.";

const char* const kPressDoc =
    "Qt's press handler: a left press gives the tile keyboard focus.\n"
    "\n"
    "Other buttons do nothing, and QLabel's own press handling is not called. Qt calls it\n"
    "with the QMouseEvent.";

const char* const kReleaseDoc =
    "Qt's release handler: emits clicked for a left release on the focused tile.\n"
    "\n"
    "A release outside the tile's rect() is dropped at once. Otherwise clicked is emitted when\n"
    "the button is the left one and the tile has keyboard focus, and then QLabel's own release\n"
    "handling runs, whether or not it was emitted. Qt calls it with the QMouseEvent.";

const char* const kSetPropertyDoc =
    "Stores value at the path property_name in self.properties and applies it.\n"
    "\n"
    "The path is split at every \"/\"; missing levels are created as dictionaries. Then the\n"
    "style sheet is rebuilt from \"backColor\" (update_styles), and the whole name acts:\n"
    "\"width\" or \"height\" fixes the size at the stored width and height, \"posX\" or \"posY\"\n"
    "moves to the stored position, \"zIndex\" appends \"z-index: <value>;\" to the style sheet,\n"
    "\"bgImageName\" calls update_image(value). No name is refused and the members (width,\n"
    "zIndex, ...) never change. TypeError for a path through a value that is no dictionary\n"
    "(levels created before stay, nothing is restyled); a stored size or position Qt refuses\n"
    "raises its TypeError after the store and the restyle, and a stored width or height above\n"
    "32767 the ValueError \"ImageTile: width and height are at most 32767, got <value>\" with\n"
    "the size unchanged. A property_name that is no text\n"
    "fails at its split (AttributeError for a number), before anything changes. Returns None.";

const char* const kGetPropertyDoc =
    "Returns the value at the path property_name in self.properties.\n"
    "\n"
    "The path is split at every \"/\" and each level indexed in turn; the stored object itself\n"
    "is returned (for \"image\", the live dictionary). KeyError(\"Property '<property_name>' not\n"
    "found in properties.\") when a level lacks the key. Any other failure (indexing a number,\n"
    "splitting a property_name that is no text) is raised as it is.";

const char* const kSetZindexDoc =
    "Restacks the tile among its Qt sibling widgets by the member zIndex.\n"
    "\n"
    "The parent's child widgets are first stacked by y(), the smallest on top (equal y keeps\n"
    "their order); then every sibling with a zIndex greater than the tile's goes directly\n"
    "below the tile, in order of decreasing y. Without a parent it does nothing. An error\n"
    "comparing the y values or the ranks is raised; one among the ranks (or a tile without\n"
    "zIndex) leaves the stacking by y done. Returns None.";

}  // namespace

void define_class(py::module_ module) {
    py::object label = module.attr("QLabel");
    py::module_ gui = py::module_::import("PyQt5.QtGui");
    py::module_ core = py::module_::import("PyQt5.QtCore");
    py::module_ widgets = py::module_::import("PyQt5.QtWidgets");
    bound = new Bound{module,
                      label.attr("__init__"),
                      label.attr("mouseReleaseEvent"),
                      module.attr("QPixmap"),
                      gui.attr("QImageReader"),
                      core.attr("QSize"),
                      core.attr("QFileInfo"),
                      gui.attr("QPixmapCache"),
                      widgets.attr("QApplication"),
                      module.attr("Qt").attr("LeftButton"),
                      py::module_::import("operator").attr("index"),
                      {},
                      {},
                      {}};

    korvane::ClassBuilder(module, "ImageTile", py::make_tuple(label))
        .doc(kClassDoc)
        .attr("clicked", module.attr("pyqtSignal")())
        .def<&init>("__init__",
                    {"self", "parent", "id", "back_color", "fore_color", "font_color_opacity",
                     "bgImageName", "pos_x", "pos_y", "type", "width", "height", "zIndex",
                     korvane::none_default("rowCol")},
                    "Builds the tile; see the class docstring.")
        .def<&update_styles>("update_styles", {"self"}, kUpdateStylesDoc)
        .def<&update_image>("update_image", {"self", "image_path"}, kUpdateImageDoc)
        .def<&mouse_press>("mousePressEvent", {"self", "event"}, kPressDoc)
        .def<&mouse_release>("mouseReleaseEvent", {"self", "event"}, kReleaseDoc)
        .def<&set_property>("set_property", {"self", "property_name", "value"}, kSetPropertyDoc)
        .def<&get_property>("get_property", {"self", "property_name"}, kGetPropertyDoc)
        .def<&set_zindex>("set_zindex", {"self"}, kSetZindexDoc)
        .def<&korvane::id_repr>("__repr__", {"self"}, korvane::kIdReprDoc)
        .build();
}

}  // namespace image_tile
