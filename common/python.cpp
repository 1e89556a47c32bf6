#include "korvane/python.hpp"

namespace korvane {

bool truth(py::handle value) {
    const int result = PyObject_IsTrue(value.ptr());
    if (result < 0) throw py::error_already_set();
    return result != 0;
}

std::optional<py::object> lookup_attr(py::handle object, py::handle name) {
    // The interpreter's own lookup for hasattr: a missing attribute makes no exception object.
    // Raising and catching one cost a restack of 31 siblings without ranks a quarter of its
    // time (bench/swatch.py, "set_zindex (31 siblings)"). The lookup is public from 3.13 on;
    // before, it is the private function of the same work, used here alone.
    PyObject* value = nullptr;
#if PY_VERSION_HEX >= 0x030D0000
    const int found = PyObject_GetOptionalAttr(object.ptr(), name.ptr(), &value);
#else
    const int found = _PyObject_LookupAttr(object.ptr(), name.ptr(), &value);
#endif
    if (found < 0) throw py::error_already_set();
    if (value == nullptr) return std::nullopt;
    return py::reinterpret_steal<py::object>(value);
}

std::optional<py::object> lookup_attr(py::handle object, const char* name) {
    return lookup_attr(object, py::str(name));
}

void raise(py::handle type, py::handle message) {
    if (message)
        PyErr_SetObject(type.ptr(), message.ptr());
    else
        PyErr_SetNone(type.ptr());
    throw py::error_already_set();
}

bool contains(py::handle container, py::handle key) {
    const int found = PySequence_Contains(container.ptr(), key.ptr());
    if (found < 0) throw py::error_already_set();
    return found != 0;
}

std::string type_name(py::handle value) {
    return Py_TYPE(value.ptr())->tp_name;
}

std::optional<long long> exact_int(py::handle value) {
    if (!PyLong_CheckExact(value.ptr())) return std::nullopt;
    int overflow = 0;
    const long long integer = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0) return std::nullopt;
    return integer;
}

bool signal_raised() {
    return PyErr_CheckSignals() != 0;
}

void print_line(py::handle text) {
    // Imported once: an import for every line costs several times the printing itself. The
    // function is looked up at every line, as Python's name lookup would.
    static const py::handle builtins = py::module_::import("builtins").release();
    builtins.attr("print")(text);
}

}  // namespace korvane
