// The few Python semantics pybind11 has no one-word idiom for. Every helper raises the
// interpreter's error as py::error_already_set, the one error convention of the bindings.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

namespace korvane {

namespace py = pybind11;

// `bool(value)`: the interpreter's truth test, its errors included (py::bool_ would also accept
// what the truth test refuses to answer).
bool truth(py::handle value);

// `getattr(object, name)`, or nullopt where getattr raises AttributeError, as hasattr answers;
// any other error propagates.
std::optional<py::object> lookup_attr(py::handle object, py::handle name);
std::optional<py::object> lookup_attr(py::handle object, const char* name);

// `print(text)`: one line wherever sys.stdout points at the time (nowhere when it is None).
void print_line(py::handle text);

}  // namespace korvane
