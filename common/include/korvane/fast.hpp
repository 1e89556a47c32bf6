// The interpreter's fast paths, for the few calls a user can feel: a drag stream, the spinner's
// tick, property reads at a host's polling rate. Each use names its benchmark line; everything
// else is written in pybind11's idiom. Names are interned once per call site, calls go through
// vectorcall with their argument arrays sized at compile time, errors are raised as
// py::error_already_set.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace korvane::fast {

namespace py = pybind11;

// An interned Python string, made once per call site and kept for the life of the process.
#define KORVANE_NAME(text)                                                  \
    ([]() -> ::pybind11::handle {                                           \
        static PyObject* const interned = PyUnicode_InternFromString(text); \
        return interned;                                                    \
    }())

// A tuple of interned keyword names, made once per call site.
#define KORVANE_KEYWORDS(...)                                                                 \
    ([]() -> ::pybind11::handle {                                                             \
        static PyObject* const names = ::korvane::fast::detail::keyword_tuple({__VA_ARGS__}); \
        return names;                                                                         \
    }())

namespace detail {
PyObject* keyword_tuple(std::initializer_list<const char*> names);
}

inline py::object checked(PyObject* result) {
    if (result == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

// getattr(object, name)
inline py::object get(py::handle object, py::handle name) {
    return checked(PyObject_GetAttr(object.ptr(), name.ptr()));
}

// setattr(object, name, value)
inline void set(py::handle object, py::handle name, py::handle value) {
    if (PyObject_SetAttr(object.ptr(), name.ptr(), value.ptr()) < 0) throw py::error_already_set();
}

// callable(*args). The arguments are held by the caller for the length of the call.
template <typename... Args>
py::object call(py::handle callable, const Args&... args) {
    std::array<PyObject*, sizeof...(Args) + 1> stack{nullptr, py::handle(args).ptr()...};
    return checked(PyObject_Vectorcall(callable.ptr(), stack.data() + 1,
                                       sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// object.name(*args)
template <typename... Args>
py::object call_method(py::handle object, py::handle name, const Args&... args) {
    std::array<PyObject*, sizeof...(Args) + 1> stack{object.ptr(), py::handle(args).ptr()...};
    return checked(PyObject_VectorcallMethod(
        name.ptr(), stack.data(), (sizeof...(Args) + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// object.name(**dict(zip(keywords, values))), `keywords` from KORVANE_KEYWORDS.
template <typename... Values>
py::object call_method_kw(py::handle object, py::handle name, py::handle keywords,
                          const Values&... values) {
    if (PyTuple_GET_SIZE(keywords.ptr()) != static_cast<Py_ssize_t>(sizeof...(Values)))
        throw std::logic_error("one value for each keyword");
    std::array<PyObject*, sizeof...(Values) + 1> stack{object.ptr(), py::handle(values).ptr()...};
    return checked(PyObject_VectorcallMethod(name.ptr(), stack.data(), 1, keywords.ptr()));
}

// The result of a fast path that has set the interpreter's error instead of throwing; the
// method object hands it on as raised. A C++ throw costs some microseconds, more than a whole
// property read of the plain Python twin (bench/tile.py, "get_property missing key").
inline py::object raised() {
    return py::object();
}

// `container[key]`, or a null object with the interpreter's error set where it raised: a miss
// read at a polling rate costs no C++ throw (bench/tile.py, "get_property missing key").
inline py::object item_or_raised(py::handle container, py::handle key) {
    return py::reinterpret_steal<py::object>(PyObject_GetItem(container.ptr(), key.ptr()));
}

// Whether the error set by a fast path is an instance of `type`.
inline bool raised_matches(py::handle type) {
    return PyErr_ExceptionMatches(type.ptr()) != 0;
}

// Sets `error` (an instance of `type`) as the interpreter's error, for raised().
inline void set_raised(py::handle type, py::handle error) {
    PyErr_SetObject(type.ptr(), error.ptr());
}

// Whether value is a str itself, not of a subclass (whose methods may differ).
inline bool is_exact_str(py::handle value) {
    return PyUnicode_CheckExact(value.ptr());
}

// `dict[key]` of a dict, nullopt for a key it lacks, with no KeyError made; an error of the
// key's hash or comparison propagates.
inline std::optional<py::object> dict_find(py::handle dict, py::handle key) {
    if (PyObject* value = PyDict_GetItemWithError(dict.ptr(), key.ptr()))
        return py::reinterpret_borrow<py::object>(value);
    if (PyErr_Occurred()) throw py::error_already_set();
    return std::nullopt;
}

// str(value)
inline py::object text_of(py::handle value) {
    return checked(PyObject_Str(value.ptr()));
}

// a + b, for two str objects
inline py::object concat(py::handle a, py::handle b) {
    return checked(PyUnicode_Concat(a.ptr(), b.ptr()));
}

// A str from UTF-8 text.
inline py::object decode_utf8(std::string_view text) {
    return checked(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
}

}  // namespace korvane::fast
