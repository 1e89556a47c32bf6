// Methods of widget classes as CPython vectorcall objects of our own type.
//
// A widget method is a C++ function taking `py::handle`s, one per parameter in the order of its
// Python signature (self first; a `*args` parameter arrives as a tuple, empty when nothing is
// left over, and a `**options` one as a dict), and returning void or a py::object. It is
// exposed with that signature: names, kinds, defaults, and the interpreter's own TypeError
// messages for missing, surplus and unexpected arguments.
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

// How a parameter takes its argument, as inspect.Parameter names the kinds.
enum class ParamKind { positional, var_positional, keyword_only, var_keyword };

// One parameter: its name, its kind and, when it is optional, its default.
struct Param {
    Param(const char* name) : name(name) {}
    Param(const char* name, py::object default_value)
        : name(name), default_value(std::move(default_value)) {}
    Param(const char* name, ParamKind kind, py::object default_value = {})
        : name(name), default_value(std::move(default_value)), kind(kind) {}
    const char* name;
    py::object default_value;  // null when required
    ParamKind kind = ParamKind::positional;
};

// `name=None`.
inline Param none_default(const char* name) {
    return {name, py::none()};
}

// `*name`: the positional arguments beyond the named ones.
inline Param var_positional(const char* name) {
    return {name, ParamKind::var_positional};
}

// A parameter after `*args` (or after a bare `*` when there is none): given by keyword only,
// required unless it has a default.
inline Param keyword_only(const char* name, py::object default_value = {}) {
    return {name, ParamKind::keyword_only, std::move(default_value)};
}

// `**name`: the keywords no other parameter takes.
inline Param var_keyword(const char* name) {
    return {name, ParamKind::var_keyword};
}

struct Signature {
    std::string qualname;       // "RailSlider.set", for the messages
    std::vector<Param> params;  // self first, in the order of a Python signature
    std::string doc;            // its __doc__; None when empty
    // Drawn from the parameters when the method is made:
    std::vector<py::object> interned;  // the parameter names as interned strings
    std::size_t positional = 0;        // the positional parameters, which come first
    std::size_t required = 0;          // of those, the ones without a default (they lead)
    bool var_positional = false;       // a *args slot follows them
    bool var_keyword = false;          // a **options slot ends the list
    // Only positional parameters: an argument array that fills them is the argument list.
    bool plain = true;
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

// The containers binding makes for a call, which its slots refer to.
struct Collected {
    py::object positional;  // the *args tuple
    py::object keywords;    // the **options dict
};

// Fills `out` (params.size() slots) from a vectorcall as the interpreter binds a Python
// function's arguments, its checks in the same order; false with a TypeError set. Slots hold
// borrowed references: the arguments, the defaults and what `collected` holds.
bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** out, Collected& collected);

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
        if (kwnames == nullptr && static_cast<std::size_t>(nargs) == count && signature.plain)
            return invoke(Function, args, sequence);
        PyObject* slots[count > 0 ? count : 1];
        Collected collected;
        if (!bind_arguments(signature, args, nargs, kwnames, slots, collected)) return nullptr;
        return invoke(Function, slots, sequence);
    } catch (...) {
        restore_error();
        return nullptr;
    }
}

// Throws std::logic_error for parameters no Python signature could have.
py::object make_method(std::string qualname, std::vector<Param> params, std::string doc,
                       vectorcallfunc function);

}  // namespace detail

// A method object for a class namespace (see above). `Function` is a function pointer; its
// parameter count must match `params`. `var_keywords` adds a last parameter `**options`.
// Outside a class the object is a plain callable, a module-level function for instance.
template <auto Function>
py::object method(std::string qualname, std::vector<Param> params, bool var_keywords = false,
                  std::string doc = {}) {
    static_assert(std::is_pointer_v<decltype(Function)>, "a function pointer");
    if (var_keywords) params.push_back(var_keyword("options"));
    if (detail::arity<decltype(Function)>::value != params.size())
        throw std::logic_error("parameter names do not match the function: " + qualname);
    return detail::make_method(std::move(qualname), std::move(params), std::move(doc),
                               &detail::trampoline<Function>);
}

// Sets the __module__ of a method object.
void set_method_module(py::handle method, py::handle module_name);

}  // namespace korvane
