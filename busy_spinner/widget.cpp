#include "widget.hpp"

#include <optional>
#include <string_view>

#include "korvane/class_builder.hpp"
#include "korvane/properties.hpp"
#include "korvane/stacking.hpp"

namespace busy_spinner {

using namespace pybind11::literals;

namespace {

// The module, alive as long as the process: `create_loader` is looked up at each use.
py::handle g_module;

void init(py::handle self, py::handle frame, py::handle /*id*/, py::handle /*image_path*/,
          py::handle /*type*/, py::handle pos_x, py::handle pos_y, py::handle width,
          py::handle height, py::handle loader_type, py::handle z_index, py::handle row_col) {
    self.attr("loader") =
        g_module.attr("create_loader")(frame, loader_type, width, height, row_col);
    py::object loader = self.attr("loader");
    loader.attr("pos_x") = pos_x;
    loader.attr("pos_y") = pos_y;
    loader.attr("width") = width;
    loader.attr("height") = height;
    loader.attr("rowCol") = row_col;
    loader.attr("start")();
    self.attr("frame") = frame;
    py::object container_bg = frame["bg"];
    loader.attr("config")("bg"_a = container_bg, "highlightthickness"_a = 0);
    // The canvas carries the rank, so that its own walk and its siblings' walks order it.
    loader.attr("zIndex") = z_index;
}

void place(py::handle self, py::handle options) {
    self.attr("loader").attr("place")(**options);
    self.attr("set_zindex")();
}

// The walk runs on the spinner's only Tk window, ranked by the rank that window carries.
void set_zindex(py::handle self) {
    py::object loader = self.attr("loader");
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
        self.attr(named->member) = value;
    korvane::call_hook(self, name, value);
    return true;
}

std::optional<py::object> read_named(py::handle self, py::handle name) {
    const NamedProperty* named = korvane::find_named(kNamed, name);
    if (named == nullptr || named->read == Read::store) return std::nullopt;
    return py::object(self.attr(named->member));
}

}  // namespace

void define_widget(py::module_ module) {
    g_module = module;
    korvane::ClassBuilder(module, "BusySpinner", py::tuple())
        .def<&init>("__init__",
                    {"self", "frame", "id", "image_path", "type", "pos_x", "pos_y", "width",
                     "height", "loader_type", "zIndex", korvane::none_default("rowCol")})
        .def<&place>("place", {"self"}, true)
        .def<&set_zindex>("set_zindex", {"self"})
        .properties<&write_named, &read_named>()
        .build();
}

}  // namespace busy_spinner
