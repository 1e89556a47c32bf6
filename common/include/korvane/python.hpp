// The few Python semantics pybind11 has no one-word idiom for. Every helper raises the
// interpreter's error as py::error_already_set, the one error convention of the bindings.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace korvane {

namespace py = pybind11;

// `bool(value)`: the interpreter's truth test, its errors included (py::bool_ would also accept
// what the truth test refuses to answer).
bool truth(py::handle value);

// `getattr(object, name)`, or nullopt where getattr raises AttributeError, as hasattr answers;
// any other error propagates.
std::optional<py::object> lookup_attr(py::handle object, py::handle name);
std::optional<py::object> lookup_attr(py::handle object, const char* name);

// `raise type(message)` (`raise type` without one), for an exception class pybind11 has no C++
// type for; `message` may also be an instance of `type`, which is then raised as it is.
[[noreturn]] void raise(py::handle type, py::handle message = {});

// `key in container`: the interpreter's containment test (pybind11's contains() calls
// __contains__, which a number lacks where `in` raises TypeError).
bool contains(py::handle container, py::handle key);

// The name of the value's type as the interpreter's own messages give it ("int", "list").
std::string type_name(py::handle value);

// The value of an exact int (no bool, no subclass) that fits in a long long; nullopt otherwise.
std::optional<long long> exact_int(py::handle value);

// Runs the handlers of the signals that arrived (Ctrl-C's KeyboardInterrupt); true when one
// raised, its exception then set for the caller to hand on. Needs the interpreter's lock.
bool signal_raised();

// `print(text)`: one line wherever sys.stdout points at the time (nowhere when it is None).
void print_line(py::handle text);

}  // namespace korvane
