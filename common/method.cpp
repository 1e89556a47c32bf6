/*
 * Implements a Python callable type that wraps a C++ vectorcall function and binds like a Python
 * function, together with the argument binding such functions need. make_method checks a parameter
 * list once, derives its counts and interned names into a Signature, and hands that Signature to
 * the new method object, which frees it on deallocation. On a call, bind_arguments relies on those
 * derived values to turn the vectorcall arguments into one slot per parameter, so a Signature must
 * have been through describe_parameters first. Binding failures are reported as a set Python error
 * and a false result, while restore_error turns C++ exceptions into Python errors at the C
 * boundary.
 */
#include "korvane/method.hpp"

#include <structmember.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace korvane::detail {

namespace {

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'": the interpreter's list of missing names.
std::string quoted_list(const std::vector<const char*>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Two names get a bare space here and "and " from the next line; with three, the last name
        // gets ", " and then "and ", which gives the comma before "and".
        if (i > 0) text += names.size() > 2 ? ", " : " ";
        if (i > 0 && i + 1 == names.size()) text += "and ";
        text += "'";
        text += names[i];
        text += "'";
    }
    return text;
}

// The constant false lets a caller set the error and report failure in one return statement.
bool type_error(const std::string& message) {
    PyErr_SetString(PyExc_TypeError, message.c_str());
    return false;
}

// The "s" goes on the very end, so the noun phrase must finish with the word to be counted. Zero
// takes the plural: "0 positional arguments".
std::string counted(std::size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// "f() missing 2 required keyword-only arguments: 'c' and 'd'".
bool missing_error(const Signature& signature, const char* kind,
                   const std::vector<const char*>& names) {
    return type_error(signature.qualname + "() missing " +
                      counted(names.size(), std::string("required ") + kind + " argument") + ": " +
                      quoted_list(names));
}

// "f() takes from 2 to 3 positional arguments but 4 positional arguments (and 1 keyword-only
// argument) were given", keyword-only arguments named only when some were given.
bool too_many_error(const Signature& signature, std::size_t given, std::size_t keyword_only) {
    const std::size_t count = signature.positional;
    std::string message = signature.qualname + "() takes ";
    // Defaults make the accepted count a range: with required 2 and positional 3 the text is "from
    // 2 to 3 positional arguments". Without defaults the two counts are equal and a single number
    // is given.
    message += signature.required < count ? "from " + std::to_string(signature.required) + " to " +
                                                std::to_string(count) + " positional arguments"
                                          : counted(count, "positional argument");
    message += " but ";
    if (keyword_only == 0)
        message += std::to_string(given) + (given == 1 ? " was given" : " were given");
    else
        message += counted(given, "positional argument") + " (and " +
                   counted(keyword_only, "keyword-only argument") + ") were given";
    return type_error(message);
}

// The names of *args and **options are interned along with the rest, but a keyword must not fill
// their slots. A keyword spelled like one of them is handled as an unknown name.
bool takes_keyword(const Param& param) {
    return param.kind == ParamKind::positional || param.kind == ParamKind::keyword_only;
}

// The slot of the parameter a keyword names, params.size() when none does, -1 with an error
// set. The names are interned: identity first, as the interpreter looks them up.
Py_ssize_t keyword_slot(const Signature& signature, PyObject* key) {
    const std::size_t count = signature.params.size();
    for (std::size_t i = 0; i < count; ++i)
        if (key == signature.interned[i].ptr() && takes_keyword(signature.params[i]))
            return static_cast<Py_ssize_t>(i);
    // A key that equals a name without being the same object, such as a string built at run time,
    // misses the identity pass and is found here by equality. The comparison can fail, hence the
    // separate negative result.
    for (std::size_t i = 0; i < count; ++i) {
        if (!takes_keyword(signature.params[i])) continue;
        const int equal = PyObject_RichCompareBool(key, signature.interned[i].ptr(), Py_EQ);
        if (equal < 0) return -1;
        if (equal) return static_cast<Py_ssize_t>(i);
    }
    return static_cast<Py_ssize_t>(count);
}

}  // namespace

// Fills `out`, which must have room for one pointer per parameter, with borrowed references. They
// point into the caller's arguments, the defaults held by the signature, or the tuple and
// dictionary held by `collected`, so all of these must outlive the use of `out`. On false a Python
// error is set and `out` may be only partly filled.
bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** out, Collected& collected) {
    const std::size_t count = signature.params.size();
    const std::size_t given = static_cast<std::size_t>(nargs);
    // Positionals beyond the named parameters are kept out of the slots: with 3 positional
    // parameters and 4 arguments, 3 are copied and the fourth goes to *args or leads to the error
    // further down.
    const std::size_t by_position = std::min(given, signature.positional);
    std::fill(out, out + count, nullptr);
    std::copy(args, args + by_position, out);
    if (signature.var_positional) {
        py::tuple rest(given - by_position);
        // PyTuple_SET_ITEM steals a reference while `args` only lends its own, so each item needs
        // a new one.
        for (std::size_t i = by_position; i < given; ++i)
            PyTuple_SET_ITEM(rest.ptr(), i - by_position, Py_NewRef(args[i]));
        // *args comes straight after the positional parameters, so its slot index is their count.
        // The slot gets a tuple even when nothing is left over, and the pointer stays valid after
        // the move because only ownership changes hands.
        out[signature.positional] = rest.ptr();
        collected.positional = std::move(rest);
    }
    if (signature.var_keyword) {
        collected.keywords = py::dict();
        // **options can only be the last parameter, which describe_parameters enforces.
        out[count - 1] = collected.keywords.ptr();
    }

    // Keywords first: the interpreter reports a bad keyword before surplus positionals.
    if (kwnames != nullptr) {
        const Py_ssize_t keywords = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < keywords; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            // In the vectorcall layout the keyword values follow the positional ones in the same
            // array, in the order of `kwnames`.
            PyObject* value = args[nargs + k];
            const Py_ssize_t slot = keyword_slot(signature, key);
            if (slot < 0) return false;
            if (static_cast<std::size_t>(slot) == count) {
                if (!signature.var_keyword) {
                    // Formatted from the str object, as the interpreter does: a name such as a
                    // lone surrogate has no UTF-8 form.
                    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'",
                                 signature.qualname.c_str(), key);
                    return false;
                }
                if (PyDict_SetItem(collected.keywords.ptr(), key, value) < 0) return false;
                continue;
            }
            // A filled slot means the parameter already has a value, from a position or an earlier
            // keyword: f(1, a=2) ends here when `a` is the first parameter.
            if (out[slot] != nullptr)
                return type_error(signature.qualname + "() got multiple values for argument '" +
                                  signature.params[slot].name + "'");
            out[slot] = value;
        }
    }

    // The two flags count as 0 or 1 and step over the variadic slots. For f(a, b, *args, c,
    // **options) there are 5 slots and the range runs from 3 up to but excluding 4, which is just
    // `c`.
    PyObject** const keyword_only = out + signature.positional + signature.var_positional;
    PyObject** const keyword_only_end = out + count - signature.var_keyword;
    // This must come after the keywords are placed and before any defaults are filled in, since
    // the message counts the non-null keyword-only slots as arguments the caller gave.
    if (given > signature.positional && !signature.var_positional)
        return too_many_error(signature, given,
                              std::count_if(keyword_only, keyword_only_end,
                                            [](PyObject* slot) { return slot != nullptr; }));

    std::vector<const char*> missing;
    for (std::size_t i = 0; i < signature.required; ++i)
        if (out[i] == nullptr) missing.push_back(signature.params[i].name);
    // Missing positional arguments are reported on their own; keyword-only ones are looked at only
    // once this list is empty, which is why the vector can be reused below.
    if (!missing.empty()) return missing_error(signature, "positional", missing);
    // Each parameter in this range has a default, because describe_parameters rejects a required
    // positional after an optional one.
    for (std::size_t i = signature.required; i < signature.positional; ++i)
        if (out[i] == nullptr) out[i] = signature.params[i].default_value.ptr();

    // Keyword-only parameters may mix required and optional ones in any order, so each is tested
    // for a default instead of relying on a count.
    for (PyObject** slot = keyword_only; slot < keyword_only_end; ++slot) {
        if (*slot != nullptr) continue;
        const Param& param = signature.params[slot - out];
        if (param.default_value)
            *slot = param.default_value.ptr();
        else
            missing.push_back(param.name);
    }
    if (!missing.empty()) return missing_error(signature, "keyword-only", missing);
    return true;
}

// Call this only from inside a catch block, with the interpreter's lock held: the bare `throw`
// rethrows the exception being handled and terminates the program if there is none. The pybind11
// types derive from std::exception, so their handlers must come first or their Python error type
// would be lost as RuntimeError.
void restore_error() {
    try {
        throw;
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (const py::builtin_exception& error) {
        error.set_error();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
    }
}

namespace {

// An unchecked cast: the caller must already know that the object is of method_type().
MethodObject* as_method(PyObject* self) {
    return reinterpret_cast<MethodObject*>(self);
}

// Weak references are cleared first, while the object is still whole, because their callbacks can
// run Python code. Deleting the signature also drops the defaults and interned names, to which
// bound slots may still point, so the method has to stay alive during a call.
void method_dealloc(PyObject* self) {
    MethodObject* method = as_method(self);
    if (method->weak_references != nullptr) PyObject_ClearWeakRefs(self);
    delete method->signature;
    Py_XDECREF(method->module);
    Py_TYPE(self)->tp_free(self);
}

// Found on an instance it binds, as a Python function does; found on the class (or with None
// for the instance) it is itself.
PyObject* method_get(PyObject* self, PyObject* instance, PyObject* /*owner*/) {
    if (instance == nullptr || instance == Py_None) {
        Py_INCREF(self);
        return self;
    }
    // The bound method holds its own references to both objects and passes the instance as the
    // first positional argument.
    return PyMethod_New(self, instance);
}

PyObject* method_repr(PyObject* self) {
    return PyUnicode_FromFormat("<function %s at %p>", signature_of(self).qualname.c_str(), self);
}

PyObject* method_name(PyObject* self, void*) {
    const std::string& qualname = signature_of(self).qualname;
    // The name is what follows the last dot: "A.b" gives "b", and a name without a dot is returned
    // whole.
    const std::size_t dot = qualname.rfind('.');
    return PyUnicode_FromString(qualname.c_str() + (dot == std::string::npos ? 0 : dot + 1));
}

PyObject* method_qualname(PyObject* self, void*) {
    return PyUnicode_FromString(signature_of(self).qualname.c_str());
}

PyObject* method_doc(PyObject* self, void*) {
    const std::string& doc = signature_of(self).doc;
    if (doc.empty()) Py_RETURN_NONE;
    return PyUnicode_FromStringAndSize(doc.data(), static_cast<Py_ssize_t>(doc.size()));
}

// An inspect.Signature, so that inspect.signature() and help() show the parameters.
PyObject* method_signature(PyObject* self, void*) {
    // The interpreter calls this getter through a C function pointer, so no C++ exception may
    // leave it; failures become a Python error and null. The signature object is built anew on
    // each access.
    try {
        py::module_ inspect = py::module_::import("inspect");
        py::object parameter = inspect.attr("Parameter");
        // In the order of ParamKind.
        const char* const kinds[] = {"POSITIONAL_OR_KEYWORD", "VAR_POSITIONAL", "KEYWORD_ONLY",
                                     "VAR_KEYWORD"};
        py::list parameters;
        for (const Param& param : signature_of(self).params) {
            // The enumerator's value is the index into `kinds`, so a reordered ParamKind needs the
            // same change there.
            py::object kind = parameter.attr(kinds[static_cast<int>(param.kind)]);
            if (param.default_value)
                parameters.append(
                    parameter(param.name, kind, py::arg("default") = param.default_value));
            else
                parameters.append(parameter(param.name, kind));
        }
        return inspect.attr("Signature")(parameters).release().ptr();
    } catch (...) {
        restore_error();
        return nullptr;
    }
}

// None of these entries has a setter, so the attributes are read-only from Python.
PyGetSetDef method_getset[] = {
    {"__name__", method_name, nullptr, nullptr, nullptr},
    {"__qualname__", method_qualname, nullptr, nullptr, nullptr},
    {"__doc__", method_doc, nullptr, nullptr, nullptr},
    {"__signature__", method_signature, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Flags of 0 leave `__module__` writable from Python. With T_OBJECT a deleted attribute is stored
// as null and reads as None, which is why the code that releases this field has to accept null.
PyMemberDef method_members[] = {
    {"__module__", T_OBJECT, offsetof(MethodObject, module), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// One type per extension module (the library is linked into each), readied on first use.
PyTypeObject* method_type() {
    static PyTypeObject type{};
    // The ready flag is set by PyType_Ready, so later calls return at once and a failed attempt is
    // tried again on the next call.
    if (type.tp_flags & Py_TPFLAGS_READY) return &type;
    // The static object starts zeroed, without the usual header initializer, so its reference
    // count has to be set by hand.
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = "korvane.method";
    type.tp_doc = "A widget method implemented in C++; binds like a Python function.";
    type.tp_basicsize = sizeof(MethodObject);
    // The method-descriptor flag lets the interpreter skip creating a bound method and pass the
    // instance as the first argument directly. Instantiation from Python is disallowed because an
    // object not built by make_method would lack a function and a signature.
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR |
                    Py_TPFLAGS_DISALLOW_INSTANTIATION;
    type.tp_dealloc = method_dealloc;
    type.tp_vectorcall_offset = offsetof(MethodObject, vectorcall);
    type.tp_weaklistoffset = offsetof(MethodObject, weak_references);
    // Calls that arrive as a tuple and dictionary are converted and sent to the same per-object
    // function pointer as vectorcalls.
    type.tp_call = PyVectorcall_Call;
    type.tp_repr = method_repr;
    type.tp_descr_get = method_get;
    type.tp_members = method_members;
    type.tp_getset = method_getset;
    if (PyType_Ready(&type) < 0) throw py::error_already_set();
    return &type;
}

// Fills in what binding reads from the parameters, after checking that they are in the order
// of a Python signature: positional ones (those with defaults last), at most one *args, the
// keyword-only ones, at most one **options, no name twice.
void describe_parameters(Signature& signature) {
    const auto invalid = [&](const char* what) {
        throw std::logic_error(std::string(what) + ": " + signature.qualname);
    };
    const std::vector<Param>& params = signature.params;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Param& param = params[i];
        const bool variadic =
            param.kind == ParamKind::var_positional || param.kind == ParamKind::var_keyword;
        // The comparison relies on ParamKind being declared in signature order. Neighbours of
        // equal kind are fine except for the variadic kinds, which may occur once. bind_arguments
        // computes its slot positions from this order.
        if (i > 0 &&
            (param.kind < params[i - 1].kind || (variadic && param.kind == params[i - 1].kind)))
            invalid("parameters out of the order of a signature");
        for (std::size_t j = 0; j < i; ++j)
            if (std::strcmp(params[j].name, param.name) == 0) invalid("a parameter named twice");
        if (variadic && param.default_value) invalid("a default for *args or **options");
        // The counts cover only the parameters before this one, so required below positional means
        // an earlier one had a default. For (a, b=1, c) they are 1 and 2 when `c` is reached, and
        // it is rejected.
        if (param.kind == ParamKind::positional && !param.default_value &&
            signature.required < signature.positional)
            invalid("a required parameter after one with a default");

        // Interning lets keyword_slot match most keywords by pointer. One name is appended per
        // parameter, variadic ones included, so that `interned` and `params` share their indices.
        PyObject* name = PyUnicode_InternFromString(param.name);
        if (name == nullptr) throw py::error_already_set();
        signature.interned.push_back(py::reinterpret_steal<py::object>(name));
        if (param.kind == ParamKind::positional) {
            signature.required += !param.default_value;
            ++signature.positional;
        }
        signature.var_positional |= param.kind == ParamKind::var_positional;
        signature.var_keyword |= param.kind == ParamKind::var_keyword;
        // One parameter of another kind clears `plain` for good.
        signature.plain &= param.kind == ParamKind::positional;
    }
}

}  // namespace

py::object make_method(std::string qualname, std::vector<Param> params, std::string doc,
                       vectorcallfunc function) {
    // The unique_ptr owns the signature while the checks and the allocation below can still throw.
    auto signature = std::make_unique<Signature>();
    signature->qualname = std::move(qualname);
    signature->params = std::move(params);
    signature->doc = std::move(doc);
    describe_parameters(*signature);
    MethodObject* method = PyObject_New(MethodObject, method_type());
    if (method == nullptr) throw py::error_already_set();
    // PyObject_New initializes only the object header, so each remaining field must be set before
    // the object can be used or released.
    method->vectorcall = function;
    // Ownership passes to the object here, after the null check, and method_dealloc deletes the
    // signature from then on.
    method->signature = signature.release();
    method->module = Py_NewRef(Py_None);
    method->weak_references = nullptr;
    return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(method));
}

}  // namespace korvane::detail

namespace korvane {

void set_method_module(py::handle method, py::handle module_name) {
    // The type is compared by identity, and each extension module has its own copy, so a method
    // made by another extension module is refused too.
    if (Py_TYPE(method.ptr()) != detail::method_type())
        throw std::invalid_argument("not a method object");
    detail::MethodObject* object = detail::as_method(method.ptr());
    PyObject* previous = object->module;
    // The new value is in place before the old one is released, because the release can run other
    // code that might read this field. `module_name` must not be a null handle.
    object->module = Py_NewRef(module_name.ptr());
    Py_XDECREF(previous);
}

}  // namespace korvane
