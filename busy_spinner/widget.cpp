#include "widget.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "korvane/calls.hpp"
#include "korvane/class_builder.hpp"
#include "korvane/method.hpp"
#include "korvane/properties.hpp"
#include "korvane/stacking.hpp"

namespace busy_spinner {

using korvane::call_method;
using korvane::call_method_kw;
using korvane::checked;
using korvane::get;
using korvane::set;

#define NAME KORVANE_NAME

namespace {

PyObject* g_module = nullptr;

py::object borrow(py::handle h) {
    return py::reinterpret_borrow<py::object>(h);
}

void init(py::handle self, py::handle frame, py::handle /*id*/, py::handle /*image_path*/,
          py::handle /*type*/, py::handle pos_x, py::handle pos_y, py::handle width,
          py::handle height, py::handle loader_type, py::handle z_index, py::handle row_col) {
    py::object factory = get(g_module, NAME("create_loader"));
    py::object loader = korvane::call(factory, frame, loader_type, width, height, row_col);
    set(self, NAME("loader"), loader);
    set(loader, NAME("pos_x"), pos_x);
    set(loader, NAME("pos_y"), pos_y);
    set(loader, NAME("width"), width);
    set(loader, NAME("height"), height);
    set(loader, NAME("rowCol"), row_col);
    // The canvas carries the rank, so that its own walk and its siblings' walks order it.
    set(loader, NAME("zIndex"), z_index);
    call_method(loader, NAME("start"));
    set(self, NAME("frame"), frame);
    py::object container_bg = borrow(frame)[NAME("bg")];
    call_method_kw(loader, NAME("config"), KORVANE_KEYWORDS("bg", "highlightthickness"),
                   {container_bg, py::int_(0)});
}

void place(py::handle self, py::handle options) {
    py::object place = get(get(self, NAME("loader")), NAME("place"));
    py::object no_args = checked(PyTuple_New(0));
    checked(PyObject_Call(place.ptr(), no_args.ptr(), options.ptr()));
    call_method(self, NAME("set_zindex"));
}

// The walk runs on the spinner's only Tk window, ranked by the rank that window carries.
void set_zindex(py::handle self) {
    py::object loader = get(self, NAME("loader"));
    korvane::restack(*korvane::tk_siblings(loader), loader);
}

// -- properties ---------------------------------------------------------------------------------

enum class Read { store, member };

struct NamedProperty {
    std::string_view name;
    const char* member;  // the class's private field, by the interpreter's name mangling
    Read read;
};

constexpr NamedProperty kNamed[] = {
    {"value", nullptr, Read::store},
    {"loaderStyle", "_BusySpinner__loader_style", Read::member},
    {"gifImage", "_BusySpinner__gif_image", Read::member},
    {"type", "_BusySpinner__type", Read::member},
    {"posX", "_BusySpinner__pos_x", Read::member},
    {"posY", "_BusySpinner__pos_y", Read::member},
    {"width", "_BusySpinner__width", Read::store},
    {"height", "_BusySpinner__height", Read::store},
    {"zIndex", "_BusySpinner__zIndex", Read::store},
};

bool write_named(py::handle self, py::handle name, py::handle value) {
    const NamedProperty* named = korvane::find_named(kNamed, name);
    if (named == nullptr) return false;
    if (named->member == nullptr)
        korvane::write_value_variable(self, value);  // the spinner has no `value`: AttributeError
    else
        set(self, py::str(named->member), value);
    korvane::call_hook(self, name, value);
    return true;
}

void set_property(py::handle self, py::handle name, py::handle value) {
    korvane::set_property_frame(
        self, name, value, [&](py::handle n, py::handle v) { return write_named(self, n, v); });
}

py::object get_property(py::handle self, py::handle name) {
    return korvane::get_property_frame(self, name, [&](py::handle n) -> std::optional<py::object> {
        const NamedProperty* named = korvane::find_named(kNamed, n);
        if (named != nullptr && named->read == Read::member)
            return get(self, py::str(named->member));
        return std::nullopt;
    });
}

}  // namespace

void define_widget(py::module_ module) {
    g_module = module.ptr();
    korvane::ClassBuilder(module, "BusySpinner", py::tuple())
        .def<&init>("__init__", {"self",
                                 "frame",
                                 "id",
                                 "image_path",
                                 "type",
                                 "pos_x",
                                 "pos_y",
                                 "width",
                                 "height",
                                 "loader_type",
                                 "zIndex",
                                 {"rowCol", py::none()}})
        .def<&place>("place", {"self"}, true)
        .def<&set_zindex>("set_zindex", {"self"})
        .def<&korvane::process_set_property>(
            "process_set_property",
            {"self", "property_name", "value", {"sub_property", py::none()}})
        .def<&set_property>("set_property", {"self", "property_name", "value"})
        .def<&get_property>("get_property", {"self", "property_name"})
        .build();
}

}  // namespace busy_spinner
