#include "korvane/method.hpp"

#include <structmember.h>

#include <cstddef>
#include <memory>

namespace korvane::detail {

namespace {

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'": the interpreter's list of missing names.
std::string quoted_list(const std::vector<const char*>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += names.size() > 2 ? ", " : " ";
        if (i > 0 && i + 1 == names.size()) text += "and ";
        text += "'";
        text += names[i];
        text += "'";
    }
    return text;
}

bool type_error(const std::string& message) {
    PyErr_SetString(PyExc_TypeError, message.c_str());
    return false;
}

std::size_t required_count(const Signature& signature) {
    std::size_t count = 0;
    for (const Param& param : signature.params)
        if (!param.default_value) ++count;
    return count;
}

}  // namespace

bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** out, py::object& options) {
    const std::size_t count = signature.params.size();
    if (static_cast<std::size_t>(nargs) > count) {
        const std::size_t required = required_count(signature);
        std::string takes =
            required == count ? std::to_string(count)
                              : "from " + std::to_string(required) + " to " + std::to_string(count);
        return type_error(signature.qualname + "() takes " + takes + " positional argument" +
                          (count == 1 && required == count ? "" : "s") + " but " +
                          std::to_string(nargs) + (nargs == 1 ? " was" : " were") + " given");
    }
    for (std::size_t i = 0; i < count; ++i)
        out[i] = i < static_cast<std::size_t>(nargs) ? args[i] : nullptr;

    if (kwnames != nullptr) {
        const Py_ssize_t keywords = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < keywords; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            PyObject* value = args[nargs + k];
            std::size_t slot = count;
            for (std::size_t i = 0; i < count && slot == count; ++i)
                if (key == signature.interned[i].ptr()) slot = i;
            for (std::size_t i = 0; i < count && slot == count; ++i) {
                const int equal = PyObject_RichCompareBool(key, signature.interned[i].ptr(), Py_EQ);
                if (equal < 0) return false;
                if (equal) slot = i;
            }
            if (slot == count) {
                if (!signature.var_keywords) {
                    // Formatted from the str object, as the interpreter does: a name such as a
                    // lone surrogate has no UTF-8 form.
                    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'",
                                 signature.qualname.c_str(), key);
                    return false;
                }
                if (!options) options = py::dict();
                if (PyDict_SetItem(options.ptr(), key, value) < 0) return false;
                continue;
            }
            if (out[slot] != nullptr)
                return type_error(signature.qualname + "() got multiple values for argument '" +
                                  signature.params[slot].name + "'");
            out[slot] = value;
        }
    }

    std::vector<const char*> missing;
    for (std::size_t i = 0; i < count; ++i) {
        if (out[i] != nullptr) continue;
        if (signature.params[i].default_value)
            out[i] = signature.params[i].default_value.ptr();
        else
            missing.push_back(signature.params[i].name);
    }
    if (!missing.empty())
        return type_error(signature.qualname + "() missing " + std::to_string(missing.size()) +
                          " required positional argument" + (missing.size() == 1 ? "" : "s") +
                          ": " + quoted_list(missing));
    if (signature.var_keywords) {
        if (!options) options = py::dict();
        out[count] = options.ptr();
    }
    return true;
}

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

MethodObject* as_method(PyObject* self) {
    return reinterpret_cast<MethodObject*>(self);
}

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
    return PyMethod_New(self, instance);
}

PyObject* method_repr(PyObject* self) {
    return PyUnicode_FromFormat("<function %s at %p>", signature_of(self).qualname.c_str(), self);
}

PyObject* method_name(PyObject* self, void*) {
    const std::string& qualname = signature_of(self).qualname;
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
    try {
        const Signature& signature = signature_of(self);
        py::module_ inspect = py::module_::import("inspect");
        py::object parameter = inspect.attr("Parameter");
        py::object positional = parameter.attr("POSITIONAL_OR_KEYWORD");
        py::list parameters;
        for (const Param& param : signature.params) {
            if (param.default_value)
                parameters.append(
                    parameter(param.name, positional, py::arg("default") = param.default_value));
            else
                parameters.append(parameter(param.name, positional));
        }
        if (signature.var_keywords)
            parameters.append(parameter("options", parameter.attr("VAR_KEYWORD")));
        return inspect.attr("Signature")(parameters).release().ptr();
    } catch (...) {
        restore_error();
        return nullptr;
    }
}

PyGetSetDef method_getset[] = {
    {"__name__", method_name, nullptr, nullptr, nullptr},
    {"__qualname__", method_qualname, nullptr, nullptr, nullptr},
    {"__doc__", method_doc, nullptr, nullptr, nullptr},
    {"__signature__", method_signature, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef method_members[] = {
    {"__module__", T_OBJECT, offsetof(MethodObject, module), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// One type per extension module (the library is linked into each), readied on first use.
PyTypeObject* method_type() {
    static PyTypeObject type{};
    if (type.tp_flags & Py_TPFLAGS_READY) return &type;
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = "korvane.method";
    type.tp_doc = "A widget method implemented in C++; binds like a Python function.";
    type.tp_basicsize = sizeof(MethodObject);
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR |
                    Py_TPFLAGS_DISALLOW_INSTANTIATION;
    type.tp_dealloc = method_dealloc;
    type.tp_vectorcall_offset = offsetof(MethodObject, vectorcall);
    type.tp_weaklistoffset = offsetof(MethodObject, weak_references);
    type.tp_call = PyVectorcall_Call;
    type.tp_repr = method_repr;
    type.tp_descr_get = method_get;
    type.tp_members = method_members;
    type.tp_getset = method_getset;
    if (PyType_Ready(&type) < 0) throw py::error_already_set();
    return &type;
}

}  // namespace

py::object make_method(Signature signature, vectorcallfunc function) {
    for (const Param& param : signature.params) {
        PyObject* name = PyUnicode_InternFromString(param.name);
        if (name == nullptr) throw py::error_already_set();
        signature.interned.push_back(py::reinterpret_steal<py::object>(name));
    }
    PyTypeObject* type = method_type();
    auto owned = std::make_unique<Signature>(std::move(signature));
    MethodObject* method = PyObject_New(MethodObject, type);
    if (method == nullptr) throw py::error_already_set();
    method->vectorcall = function;
    method->signature = owned.release();
    method->module = Py_NewRef(Py_None);
    method->weak_references = nullptr;
    return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(method));
}

}  // namespace korvane::detail

namespace korvane {

void set_method_module(py::handle method, py::handle module_name) {
    if (Py_TYPE(method.ptr()) != detail::method_type())
        throw std::invalid_argument("not a method object");
    detail::MethodObject* object = detail::as_method(method.ptr());
    PyObject* previous = object->module;
    object->module = Py_NewRef(module_name.ptr());
    Py_XDECREF(previous);
}

}  // namespace korvane
