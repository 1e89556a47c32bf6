// Methods of widget classes as CPython vectorcall objects of our own type.
//
// A widget method is a C++ function taking `py::handle`s (self first, then each parameter in
// order; a `**options` parameter arrives as a dict) and returning void or a py::object. It is
// exposed with a Python signature: names, defaults, the interpreter's own TypeError messages
// for missing, surplus and unexpected arguments.
//
// The method object behaves like a function defined in Python: found on the instance it binds
// (getattr gives a bound method, which is also what toolkits' override lookups call), found on
// the class it is the plain function. It is flagged as a method descriptor, so that
// `obj.name(...)` is called with the instance as the first argument and no bound method is made
// in between, as the interpreter does for Python functions; this matters for handlers that run
// on every pointer motion and for the cheapest property calls.
#pragma once

#include <pybind11/pybind11.h>

#include <stdexcept>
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

// `name=None`.
inline Param none_default(const char* name) {
    return {name, py::none()};
}

struct Signature {
    std::string qualname;              // "RailSlider.set", for the messages
    std::vector<Param> params;         // self first
    bool var_keywords = false;         // a trailing **options
    std::vector<py::object> interned;  // the parameter names as interned strings
    std::string doc;                   // its __doc__; None when empty
};

namespace detail {

// The method object. `signature` is owned; `module` is its __module__ (None until a class
// builder names it). It is not tracked by the garbage collector: it refers only to its
// parameters' names and defaults (constants such as None and numbers), so it is in no cycle.
struct MethodObject {
    PyObject ob_base;
    vectorcallfunc vectorcall;
    Signature* signature;
    PyObject* module;
    PyObject* weak_references;  // as a function's, for weakref.WeakMethod of a bound method
};

inline const Signature& signature_of(PyObject* method) {
    return *reinterpret_cast<MethodObject*>(method)->signature;
}

// Fills `out` (params.size() + var_keywords slots) from a vectorcall; false with a TypeError set.
// Slots hold borrowed references, except the **options dict, which is returned in `options`.
bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** out, py::object& options);

// Turns the C++ exception in flight into the Python error it stands for.
void restore_error();

// A null object is a result with the interpreter's error set (fast::raised()), handed on as is.
template <typename Result>
PyObject* to_python(Result&& result) {
    if constexpr (std::is_convertible_v<Result, py::object>)
        return py::object(std::forward<Result>(result)).release().ptr();
    else
        return py::cast(std::forward<Result>(result)).release().ptr();
}

template <typename Function, std::size_t... I>
PyObject* invoke(Function function, PyObject* const* slots, std::index_sequence<I...>) {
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

// The vectorcall entry of a method object calling `Function`.
template <auto Function>
PyObject* trampoline(PyObject* method, PyObject* const* args, std::size_t nargsf,
                     PyObject* kwnames) {
    constexpr std::size_t count = arity<decltype(Function)>::value;
    constexpr auto sequence = std::make_index_sequence<count>();
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    const Signature& signature = signature_of(method);
    try {
        // Every argument by position: the interpreter's array is the argument list.
        if (kwnames == nullptr && static_cast<std::size_t>(nargs) == count &&
            !signature.var_keywords)
            return invoke(Function, args, sequence);
        PyObject* slots[count > 0 ? count : 1];
        py::object options;
        if (!bind_arguments(signature, args, nargs, kwnames, slots, options)) return nullptr;
        return invoke(Function, slots, sequence);
    } catch (...) {
        restore_error();
        return nullptr;
    }
}

py::object make_method(Signature signature, vectorcallfunc function);

}  // namespace detail

// A method object for a class namespace (see above). `Function` is a function pointer; its
// parameter count must match `params` (plus one for **options). Outside a class the object is
// a plain callable, a module-level function for instance.
template <auto Function>
py::object method(std::string qualname, std::vector<Param> params, bool var_keywords = false,
                  std::string doc = {}) {
    static_assert(std::is_pointer_v<decltype(Function)>, "a function pointer");
    if (detail::arity<decltype(Function)>::value != params.size() + (var_keywords ? 1 : 0))
        throw std::logic_error("parameter names do not match the function: " + qualname);
    return detail::make_method(
        Signature{std::move(qualname), std::move(params), var_keywords, {}, std::move(doc)},
        &detail::trampoline<Function>);
}

// Sets the __module__ of a method object.
void set_method_module(py::handle method, py::handle module_name);

}  // namespace korvane
