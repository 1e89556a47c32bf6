#include "korvane/python.hpp"

#include "korvane/fast.hpp"

namespace korvane {

bool truth(py::handle value) {
    const int result = PyObject_IsTrue(value.ptr());
    if (result < 0) throw py::error_already_set();
    return result != 0;
}

std::optional<py::object> lookup_attr(py::handle object, py::handle name) {
    // The interpreter's own lookup for hasattr: a missing attribute makes no exception object.
    // Raising and catching one cost a restack of 31 siblings without ranks a quarter of its
    // time (bench/swatch.py, "set_zindex (31 siblings)").
    PyObject* value = nullptr;
    if (_PyObject_LookupAttr(object.ptr(), name.ptr(), &value) < 0) throw py::error_already_set();
    if (value == nullptr) return std::nullopt;
    return py::reinterpret_steal<py::object>(value);
}

std::optional<py::object> lookup_attr(py::handle object, const char* name) {
    return lookup_attr(object, py::str(name));
}

void print_line(py::handle text) {
    // Imported once: an import for every line costs several times the printing itself. The
    // function is looked up at every line, as Python's name lookup would.
    static const py::handle builtins = py::module_::import("builtins").release();
    fast::call(fast::get(builtins, KORVANE_NAME("print")), text);
}

}  // namespace korvane
