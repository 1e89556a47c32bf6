#include "widget.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvane/calls.hpp"
#include "korvane/class_builder.hpp"
#include "korvane/path.hpp"
#include "korvane/properties.hpp"
#include "korvane/stacking.hpp"
#include "paths.hpp"
#include "picture_size.hpp"

namespace image_tile {

using korvane::call;
using korvane::call_method;
using korvane::checked;
using korvane::concat;
using korvane::decode_utf8;
using korvane::get;
using korvane::set;
using korvane::text_of;

#define NAME KORVANE_NAME

namespace {

// The module and the Qt objects the methods use, alive as long as the process: the class
// refers to them.
PyObject* g_module = nullptr;
PyObject* g_label_init = nullptr;     // QLabel.__init__
PyObject* g_label_release = nullptr;  // QLabel.mouseReleaseEvent, the base's own handling
PyObject* g_pixmap = nullptr;         // QPixmap
PyObject* g_image_reader = nullptr;   // QImageReader
PyObject* g_size = nullptr;           // QSize
PyObject* g_file_info = nullptr;      // QFileInfo
PyObject* g_pixmap_cache = nullptr;   // QPixmapCache
PyObject* g_application = nullptr;    // QApplication
PyObject* g_left_button = nullptr;    // Qt.LeftButton

constexpr long kUnknownError = 0;  // QImageReader.UnknownError: no error so far
// A picture's own length along an axis, as far as a cached pixmap decoded as long as the tile
// tells: at least that.
constexpr int kUnknownLength = std::numeric_limits<int>::max();

// A reference kept for the life of the process.
PyObject* keep(py::object object) {
    return object.release().ptr();
}

bool truth(py::handle value) {
    const int result = PyObject_IsTrue(value.ptr());
    if (result < 0) throw py::error_already_set();
    return result != 0;
}

bool equal(py::handle a, py::handle b) {
    const int result = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (result < 0) throw py::error_already_set();
    return result != 0;
}

// "background-color: <colour>;border: 0px solid black;"
py::object background_style(py::handle color) {
    return concat(concat(NAME("background-color: "), text_of(color)),
                  NAME(";border: 0px solid black;"));
}

// `name.split("/")` as a tuple: the keys of a property path, a plain name being a path of one
// key.
py::object split_keys(py::handle name) {
    if (std::optional<std::string_view> text = korvane::exact_text(name)) {
        if (text->find('/') == std::string_view::npos) return py::make_tuple(name);
        std::vector<std::string_view> segments = korvane::split_path(*text);
        py::tuple keys(segments.size());
        for (std::size_t i = 0; i < segments.size(); ++i)
            PyTuple_SET_ITEM(keys.ptr(), i, decode_utf8(segments[i]).release().ptr());
        return std::move(keys);
    }
    py::tuple keys = checked(PySequence_Tuple(call_method(name, NAME("split"), NAME("/")).ptr()));
    if (keys.empty()) {  // only a str subclass with a split of its own gets here
        PyErr_SetString(PyExc_IndexError, "list index out of range");
        throw py::error_already_set();
    }
    return std::move(keys);
}

// A host reads and writes the same few names again and again: their keys are split once and
// kept, with their hashes, in a bounded table.
PyObject* g_keys_of_name = nullptr;  // dict: exact str -> tuple of keys
constexpr Py_ssize_t kKeptNames = 256;

py::object keys_of(py::handle name) {
    if (!PyUnicode_CheckExact(name.ptr())) return split_keys(name);
    if (PyObject* kept = PyDict_GetItemWithError(g_keys_of_name, name.ptr()))
        return py::reinterpret_borrow<py::object>(kept);
    if (PyErr_Occurred()) throw py::error_already_set();
    py::object keys = split_keys(name);
    if (PyDict_GET_SIZE(g_keys_of_name) >= kKeptNames) PyDict_Clear(g_keys_of_name);
    if (PyDict_SetItem(g_keys_of_name, name.ptr(), keys.ptr()) < 0) throw py::error_already_set();
    return keys;
}

// container[key], a new reference or null with the interpreter's error set; the generic route
// raises the KeyError of a dictionary that lacks the key.
PyObject* item(PyObject* container, PyObject* key) {
    if (PyDict_CheckExact(container)) {
        PyObject* found = PyDict_GetItemWithError(container, key);
        if (found != nullptr) {
            Py_INCREF(found);
            return found;
        }
        if (PyErr_Occurred()) return nullptr;
    }
    return PyObject_GetItem(container, key);
}

// The names whose writes act on the label, in the order they are tested.
enum class Effect { none, size, position, z_index, image };

Effect effect_of(py::handle name) {
    if (std::optional<std::string_view> text = korvane::exact_text(name)) {
        if (*text == "width" || *text == "height") return Effect::size;
        if (*text == "posX" || *text == "posY") return Effect::position;
        if (*text == "zIndex") return Effect::z_index;
        if (*text == "bgImageName") return Effect::image;
        return Effect::none;
    }
    using korvane::name_is;
    if (name_is(name, "width") || name_is(name, "height")) return Effect::size;
    if (name_is(name, "posX") || name_is(name, "posY")) return Effect::position;
    if (name_is(name, "zIndex")) return Effect::z_index;
    if (name_is(name, "bgImageName")) return Effect::image;
    return Effect::none;
}

bool is_left_button(py::handle event) {
    return equal(call_method(event, NAME("button")), g_left_button);
}

// print(text): the line goes wherever sys.stdout points at the time.
void print_line(py::handle text) {
    PyObject* builtins = PyEval_GetBuiltins();  // borrowed
    PyObject* print = builtins ? PyDict_GetItemWithError(builtins, NAME("print").ptr()) : nullptr;
    if (print == nullptr) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_NameError, "name 'print' is not defined");
        throw py::error_already_set();
    }
    call(print, text);
}

bool have_application() {
    py::object application = call_method(g_application, NAME("instance"));
    const int is_application = PyObject_IsInstance(application.ptr(), g_application);
    if (is_application < 0) throw py::error_already_set();
    return is_application != 0;
}

// A widget, a pixmap or a scaled picture made without a QApplication (before the first one or
// after it is gone) makes Qt abort the whole process.
void require_application(const char* message) {
    if (have_application()) return;
    PyErr_SetString(PyExc_RuntimeError, message);
    throw py::error_already_set();
}

// -- construction, style and picture -----------------------------------------------------------

void init(py::handle self, py::handle parent, py::handle id, py::handle back_color,
          py::handle fore_color, py::handle font_color_opacity, py::handle bg_image_name,
          py::handle pos_x, py::handle pos_y, py::handle type, py::handle width, py::handle height,
          py::handle z_index, py::handle row_col) {
    require_application("ImageTile needs a QApplication: create one before the first tile");
    // By keyword: passed by position, a str parent would pick QLabel's (text) overload and make
    // a top-level label showing that text instead of failing as a wrong parent should.
    PyObject* label_args[] = {self.ptr(), parent.ptr()};
    checked(PyObject_Vectorcall(g_label_init, label_args, 1, KORVANE_KEYWORDS("parent").ptr()));

    py::object color_to_rgba = get(get(g_module, NAME("utils")), NAME("color_to_rgba"));
    set(self, NAME("id"), id);
    set(self, NAME("back_color"), call(color_to_rgba, back_color));
    set(self, NAME("fore_color"), call(color_to_rgba, fore_color));
    set(self, NAME("pos_x"), pos_x);
    set(self, NAME("pos_y"), pos_y);
    set(self, NAME("type"), type);
    set(self, NAME("width"), width);
    set(self, NAME("height"), height);
    set(self, NAME("bgImageName"), bg_image_name);
    set(self, NAME("font_color_opacity"), font_color_opacity);
    set(self, NAME("zIndex"), z_index);
    set(self, NAME("rowCol"), row_col);

    py::dict image;
    image[NAME("enabled")] = py::bool_(false);
    image[NAME("imageName")] = NAME("");
    image[NAME("imageAlign")] = NAME("");
    image[NAME("width")] = width;
    image[NAME("height")] = height;
    py::dict properties;
    properties[NAME("id")] = get(self, NAME("id"));
    properties[NAME("width")] = width;
    properties[NAME("height")] = height;
    properties[NAME("backColor")] = back_color;
    properties[NAME("posX")] = pos_x;
    properties[NAME("posY")] = pos_y;
    properties[NAME("image")] = image;
    properties[NAME("background")] = py::bool_(false);
    properties[NAME("bgImageName")] = bg_image_name;
    set(self, NAME("properties"), properties);

    call_method(self, NAME("setFixedSize"), width, height);
    call_method(self, NAME("setGeometry"), pos_x, pos_y, width, height);
    call_method(self, NAME("setAutoFillBackground"), py::bool_(true));
    call_method(self, NAME("setStyleSheet"), background_style(get(self, NAME("back_color"))));
    call_method(self, NAME("update_image"), bg_image_name);
}

void update_styles(py::handle self) {
    call_method(self, NAME("setStyleSheet"), NAME(""));
    py::object color = korvane::properties_of(self)[NAME("backColor")];
    call_method(self, NAME("setStyleSheet"), background_style(color));
}

// os.path.join(directory, name), on plain text when both are exact strs.
py::object join_resource_path(py::handle directory, py::handle name) {
    if (std::optional<std::string_view> dir = korvane::exact_text(directory))
        if (std::optional<std::string_view> file = korvane::exact_text(name))
            return decode_utf8(join_path(*dir, *file));
    py::object join = get(get(get(g_module, NAME("os")), NAME("path")), NAME("join"));
    return call(join, directory, name);
}

int int_of(py::handle number) {
    const long value = PyLong_AsLong(number.ptr());
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    return static_cast<int>(std::clamp<long>(value, -1, std::numeric_limits<int>::max()));
}

Size size_of(py::handle qsize) {
    return {int_of(call_method(qsize, NAME("width"))), int_of(call_method(qsize, NAME("height")))};
}

// The device pixels the tile covers; the label stretches its picture over all of them.
Size shown_size(py::handle self) {
    const Size logical = size_of(call_method(self, NAME("size")));
    const double ratio = PyFloat_AsDouble(call_method(self, NAME("devicePixelRatioF")).ptr());
    if (ratio == -1 && PyErr_Occurred()) throw py::error_already_set();
    return {device_pixels(logical.width, ratio), device_pixels(logical.height, ratio)};
}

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
std::unordered_map<PyObject*, Reduced>* g_reduced = nullptr;

void forget(py::handle self) {
    auto found = g_reduced->find(self.ptr());
    if (found == g_reduced->end()) return;
    Reduced gone = std::move(found->second);  // released after the entry is out of the table
    g_reduced->erase(found);
}

void remember(py::handle self, py::handle full_path, Size own, Size decoded, py::handle pixmap) {
    if (decoded == own) {
        forget(self);
        return;
    }
    py::object cache_key = call_method(pixmap, NAME("cacheKey"));
    auto found = g_reduced->find(self.ptr());
    if (found == g_reduced->end()) {
        PyObject* address = self.ptr();
        py::cpp_function gone([address](py::object /*the dead reference*/) {
            auto entry = g_reduced->find(address);
            if (entry == g_reduced->end()) return;
            Reduced record = std::move(entry->second);
            g_reduced->erase(entry);
        });
        py::object watch = checked(PyWeakref_NewRef(self.ptr(), gone.ptr()));
        found = g_reduced->emplace(address, Reduced{std::move(watch), {}, {}, {}, {}}).first;
    }
    found->second.full_path = py::reinterpret_borrow<py::object>(full_path);
    found->second.own = own;
    found->second.decoded = decoded;
    found->second.cache_key = std::move(cache_key);
}

// How a picture's file is found before it is read.
struct Source {
    bool readable;          // false: nothing to read, the load fails
    std::string cache_key;  // where its pixmaps are cached; empty: not cached
};

// What QPixmap's own loading tests first: a name with a suffix is read only when the file
// exists; only a name without one is looked for with each image suffix appended. A plain file
// name that exists is cached by its absolute name, modification time and size, so that a
// changed file is read again. Other names (Qt's resource paths among them) are left to Qt.
Source find_source(py::handle full_path) {
    if (std::optional<std::string_view> text = korvane::exact_text(full_path)) {
        if (text->empty()) return {false, {}};
        if (text->front() != ':' && text->find('\0') == std::string_view::npos) {
            const std::string name(*text);
            struct stat status;
            if (::stat(name.c_str(), &status) != 0) return {!has_suffix(name), {}};
            std::string key = "korvane.ImageTile:";
            if (name.front() != '/') {
                char directory[4096];
                if (::getcwd(directory, sizeof directory) == nullptr) return {true, {}};
                key.append(directory).push_back('/');
            }
            key.append(name);
            key += ':' + std::to_string(status.st_mtim.tv_sec) + '.' +
                   std::to_string(status.st_mtim.tv_nsec) + ':' + std::to_string(status.st_size);
            return {true, std::move(key)};
        }
    }
    py::object info = call(g_file_info, full_path);
    const bool readable = truth(call_method(info, NAME("exists"))) ||
                          !truth(call_method(info, NAME("completeSuffix")));
    return {readable, {}};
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
        key = decode_utf8(source.cache_key);
        py::object pixmap = call_method(g_pixmap_cache, NAME("find"), key);
        if (!pixmap.is_none()) {
            // Decoded for this size: an axis as long as the tile may have more to read.
            const Size decoded = size_of(call_method(pixmap, NAME("size")));
            const Size own{decoded.width < shown.width ? decoded.width : kUnknownLength,
                           decoded.height < shown.height ? decoded.height : kUnknownLength};
            call_method(self, NAME("setPixmap"), pixmap);
            call_method(self, NAME("setScaledContents"), py::bool_(true));
            remember(self, full_path, own, decoded, pixmap);
            return true;
        }
    }

    py::object reader = call(g_image_reader, full_path);
    Size own = size_of(call_method(reader, NAME("size")));
    if (too_many_pixels(own)) return false;
    const bool declared = own.width > 0 && own.height > 0;
    // A file that is missing or no picture: reading would only look for it again.
    if (!declared && int_of(call_method(reader, NAME("error"))) != kUnknownError) return false;
    Size decoded = own;
    if (declared) {
        decoded = decode_size(own, shown);
        if (!(decoded == own))
            call_method(reader, NAME("setScaledSize"),
                        call(g_size, py::int_(decoded.width), py::int_(decoded.height)));
    }
    py::object image = call_method(reader, NAME("read"));
    if (truth(call_method(image, NAME("isNull")))) return false;
    if (!declared) {  // a format that tells its size only by decoding: at least keep none too big
        own = decoded = size_of(call_method(image, NAME("size")));
        if (too_many_pixels(own)) return false;
    }
    py::object pixmap = call_method(g_pixmap, NAME("fromImage"), image);
    if (truth(call_method(pixmap, NAME("isNull")))) return false;
    if (key) call_method(g_pixmap_cache, NAME("insert"), key, pixmap);
    call_method(self, NAME("setPixmap"), pixmap);
    call_method(self, NAME("setScaledContents"), py::bool_(true));
    remember(self, full_path, own, decoded, pixmap);
    return true;
}

void update_image(py::handle self, py::handle image_path) {
    py::object directory = get(get(g_module, NAME("utils")), NAME("RESOURCES_DIR"));
    py::object full_image_path = join_resource_path(directory, image_path);
    if (!show_picture(self, full_image_path))
        print_line(concat(NAME("Error: Could not load image from "), text_of(full_image_path)));
}

// After a change of size: a picture decoded smaller than the tile now shows it is read again
// from its file, so that a tile that grows looks as sharp as one made at that size. A tile that
// shrinks keeps what it has. The file may have gone since: the picture shown stays.
void follow_size(py::handle self) {
    auto found = g_reduced->find(self.ptr());
    if (found == g_reduced->end()) return;
    const Size own = found->second.own, decoded = found->second.decoded;
    if (!have_application() || !worth_reading_again(own, decoded, shown_size(self))) return;
    // A pixmap the host set itself is the host's: it is not replaced by the file.
    py::object pixmap = call_method(self, NAME("pixmap"));
    found = g_reduced->find(self.ptr());  // the calls above may have run the host's code
    if (found == g_reduced->end()) return;
    if (pixmap.is_none() ||
        !equal(call_method(pixmap, NAME("cacheKey")), found->second.cache_key)) {
        forget(self);
        return;
    }
    py::object full_path = found->second.full_path;
    show_picture(self, full_path);
}

// -- mouse ---------------------------------------------------------------------------------------

void mouse_press(py::handle self, py::handle event) {
    if (is_left_button(event)) call_method(self, NAME("setFocus"));
}

void mouse_release(py::handle self, py::handle event) {
    py::object position = call_method(event, NAME("pos"));
    if (!truth(call_method(call_method(self, NAME("rect")), NAME("contains"), position))) return;
    if (is_left_button(event) && truth(call_method(self, NAME("hasFocus"))))
        call_method(get(self, NAME("clicked")), NAME("emit"));
    call(g_label_release, self, event);
}

// -- properties and stacking ---------------------------------------------------------------------

void set_property(py::handle self, py::handle name, py::handle value) {
    py::object keys = keys_of(name);
    const Py_ssize_t count = PyTuple_GET_SIZE(keys.ptr());
    py::object level = korvane::properties_of(self);
    for (Py_ssize_t i = 0; i + 1 < count; ++i) {
        PyObject* key = PyTuple_GET_ITEM(keys.ptr(), i);
        const int present = PySequence_Contains(level.ptr(), key);
        if (present < 0) throw py::error_already_set();
        if (!present && PyObject_SetItem(level.ptr(), key, py::dict().ptr()) < 0)
            throw py::error_already_set();
        level = checked(item(level.ptr(), key));
    }
    if (PyObject_SetItem(level.ptr(), PyTuple_GET_ITEM(keys.ptr(), count - 1), value.ptr()) < 0)
        throw py::error_already_set();

    call_method(self, NAME("update_styles"));
    switch (effect_of(name)) {
        case Effect::size: {
            py::object properties = korvane::properties_of(self);
            call_method(self, NAME("setFixedSize"), properties[NAME("width")],
                        properties[NAME("height")]);
            follow_size(self);
            break;
        }
        case Effect::position: {
            py::object properties = korvane::properties_of(self);
            call_method(self, NAME("move"), properties[NAME("posX")], properties[NAME("posY")]);
            break;
        }
        case Effect::z_index: {
            py::object sheet = call_method(self, NAME("styleSheet"));
            py::object declaration = concat(concat(NAME("z-index: "), text_of(value)), NAME(";"));
            call_method(self, NAME("setStyleSheet"), concat(sheet, declaration));
            break;
        }
        case Effect::image:
            call_method(self, NAME("update_image"), value);
            break;
        case Effect::none:
            break;
    }
}

// A missing key becomes the tile's own KeyError, raised as `raise` inside `except KeyError`
// would: the original error stays reachable as its context. Returns null with the error set.
PyObject* not_found(py::handle name) {
    PyObject *type, *original, *traceback;
    PyErr_Fetch(&type, &original, &traceback);
    PyErr_NormalizeException(&type, &original, &traceback);
    if (traceback != nullptr) PyException_SetTraceback(original, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    PyObject* text = PyObject_Str(name.ptr());
    PyObject* message = nullptr;
    if (text != nullptr) {
        message = PyUnicode_FromFormat("Property '%U' not found in properties.", text);
        Py_DECREF(text);
    }
    PyObject* error = message ? PyObject_CallOneArg(PyExc_KeyError, message) : nullptr;
    Py_XDECREF(message);
    if (error == nullptr) {
        Py_XDECREF(original);
        return nullptr;
    }
    PyException_SetContext(error, original);  // steals `original`
    Py_INCREF(PyExc_KeyError);
    PyErr_Restore(PyExc_KeyError, error, nullptr);
    return nullptr;
}

// A read that misses is common enough that its error leaves without a C++ throw: an empty
// result with the error set is what the method trampoline hands back as the raised error.
py::object get_property(py::handle self, py::handle name) {
    py::object keys = keys_of(name);
    PyObject* value = korvane::properties_of(self).release().ptr();
    for (Py_ssize_t i = 0, count = PyTuple_GET_SIZE(keys.ptr()); i < count; ++i) {
        PyObject* next = item(value, PyTuple_GET_ITEM(keys.ptr(), i));
        Py_DECREF(value);
        if (next == nullptr) {
            if (PyErr_ExceptionMatches(PyExc_KeyError)) not_found(name);
            return py::object();
        }
        value = next;
    }
    return py::reinterpret_steal<py::object>(value);
}

// The common walk among the tile's Qt siblings, ranked by the tile's zIndex.
void set_zindex(py::handle self) {
    korvane::restack(*korvane::qt_siblings(self), self);
}

}  // namespace

void define_class(py::module_ module) {
    g_module = module.ptr();
    py::object label = module.attr("QLabel");
    g_label_init = keep(label.attr("__init__"));
    g_label_release = keep(label.attr("mouseReleaseEvent"));
    g_pixmap = keep(module.attr("QPixmap"));
    py::module_ gui = py::module_::import("PyQt5.QtGui");
    g_image_reader = keep(gui.attr("QImageReader"));
    g_pixmap_cache = keep(gui.attr("QPixmapCache"));
    py::module_ core = py::module_::import("PyQt5.QtCore");
    g_size = keep(core.attr("QSize"));
    g_file_info = keep(core.attr("QFileInfo"));
    g_reduced = new std::unordered_map<PyObject*, Reduced>();
    py::module_ widgets = py::module_::import("PyQt5.QtWidgets");
    g_application = keep(widgets.attr("QApplication"));
    g_left_button = keep(module.attr("Qt").attr("LeftButton"));
    g_keys_of_name = keep(py::dict());

    korvane::ClassBuilder(module, "ImageTile", py::make_tuple(label))
        .attr("clicked", call(module.attr("pyqtSignal")))
        .def<&init>("__init__", {"self",
                                 "parent",
                                 "id",
                                 "back_color",
                                 "fore_color",
                                 "font_color_opacity",
                                 "bgImageName",
                                 "pos_x",
                                 "pos_y",
                                 "type",
                                 "width",
                                 "height",
                                 "zIndex",
                                 {"rowCol", py::none()}})
        .def<&update_styles>("update_styles", {"self"})
        .def<&update_image>("update_image", {"self", "image_path"})
        .def<&mouse_press>("mousePressEvent", {"self", "event"})
        .def<&mouse_release>("mouseReleaseEvent", {"self", "event"})
        .def<&set_property>("set_property", {"self", "property_name", "value"})
        .def<&get_property>("get_property", {"self", "property_name"})
        .def<&set_zindex>("set_zindex", {"self"})
        .build();
}

}  // namespace image_tile
