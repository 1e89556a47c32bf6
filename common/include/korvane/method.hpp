// Methods of widget classes as plain CPython vectorcall functions.
//
// A widget method is a C++ function taking `py::handle`s (self first, then each parameter in
// order; a `**options` parameter arrives as a dict) and returning void or a py::object. It is
// exposed with a Python signature: names, defaults, the interpreter's own TypeError messages
// for missing, surplus and unexpected arguments. Calls cost what a call of a builtin costs,
// which matters for handlers that run on every pointer motion.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvane {

namespace py = pybind11;

// One parameter: its name and, when it is optional, its default.
struct Param {
    Param(const char* name) : name(name) {}
    Param(const char* name, py::object default_value)
        : name(name), default_value(std::move(default_value)) {}
    const char* name;
    py::object default_value;  // null when required
};

struct Signature {
    std::string qualname;        // "RailSlider.set", for the messages
    std::vector<Param> params;   // self first
    bool var_keywords = false;   // a trailing **options
    std::vector<py::object> interned;  // the parameter names as interned strings
};

namespace detail {

// Fills `out` (params.size() + var_keywords slots) from a vectorcall; false with a TypeError set.
// Slots hold borrowed references, except the **options dict, which is returned in `options`.
bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** out, py::object& options);

const Signature& signature_of(PyObject* capsule);

// Turns the C++ exception in flight into the Python error it stands for.
void restore_error();

template <typename Result>
PyObject* to_python(Result&& result) {
    if constexpr (std::is_convertible_v<Result, py::object>)
        return py::object(std::forward<Result>(result)).release().ptr();
    else
        return py::cast(std::forward<Result>(result)).release().ptr();
}

template <typename Function, std::size_t... I>
PyObject* invoke(Function function, PyObject** slots, std::index_sequence<I...>) {
    using Result = decltype(function(py::handle(slots[I])...));
    if constexpr (std::is_void_v<Result>) {
        function(py::handle(slots[I])...);
        Py_RETURN_NONE;
    } else {
        return to_python(function(py::handle(slots[I])...));
    }
}

template <typename>
struct arity;
template <typename Result, typename... Args>
struct arity<Result (*)(Args...)> : std::integral_constant<std::size_t, sizeof...(Args)> {};

template <auto Function>
PyObject* trampoline(PyObject* capsule, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) {
    constexpr std::size_t count = arity<decltype(Function)>::value;
    PyObject* slots[count > 0 ? count : 1];
    py::object options;
    try {
        if (!bind_arguments(signature_of(capsule), args, nargs, kwnames, slots, options))
            return nullptr;
        return invoke(Function, slots, std::make_index_sequence<count>());
    } catch (...) {
        restore_error();
        return nullptr;
    }
}

using Trampoline = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
py::object make_function(Signature signature, Trampoline function);

}  // namespace detail

// A method object for a class namespace: binds to the instance like a function defined in
// Python. `Function` is a function pointer; its parameter count must match `params`
// (plus one for **options).
template <auto Function>
py::object method(std::string qualname, std::vector<Param> params, bool var_keywords = false) {
    static_assert(std::is_pointer_v<decltype(Function)>, "a function pointer");
    if (detail::arity<decltype(Function)>::value != params.size() + (var_keywords ? 1 : 0))
        throw std::logic_error("parameter names do not match the function: " + qualname);
    return detail::make_function(Signature{std::move(qualname), std::move(params), var_keywords, {}},
                                 &detail::trampoline<Function>);
}

}  // namespace korvane
