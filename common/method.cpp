#include "korvane/method.hpp"

#include <cstring>

namespace korvane::detail {

namespace {

const char* const kCapsuleName = "korvane.method";

struct Record {
    PyMethodDef definition;
    Signature signature;
};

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
        std::string takes = required == count
                                ? std::to_string(count)
                                : "from " + std::to_string(required) + " to " +
                                      std::to_string(count);
        return type_error(signature.qualname + "() takes " + takes + " positional argument" +
                          (count == 1 && required == count ? "" : "s") + " but " +
                          std::to_string(nargs) + (nargs == 1 ? " was" : " were") + " given");
    }
    for (std::size_t i = 0; i < count; ++i) out[i] = i < static_cast<std::size_t>(nargs) ? args[i] : nullptr;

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
                if (!signature.var_keywords)
                    return type_error(signature.qualname +
                                      "() got an unexpected keyword argument '" +
                                      PyUnicode_AsUTF8(key) + "'");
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

const Signature& signature_of(PyObject* capsule) {
    return static_cast<Record*>(PyCapsule_GetPointer(capsule, kCapsuleName))->signature;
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

py::object make_function(Signature signature, Trampoline function) {
    for (const Param& param : signature.params)
        signature.interned.push_back(
            py::reinterpret_steal<py::object>(PyUnicode_InternFromString(param.name)));
    auto* record = new Record{{nullptr, nullptr, METH_FASTCALL | METH_KEYWORDS, nullptr},
                              std::move(signature)};
    const std::string& qualname = record->signature.qualname;
    const std::size_t dot = qualname.rfind('.');
    record->definition.ml_name = qualname.c_str() + (dot == std::string::npos ? 0 : dot + 1);
    record->definition.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));

    PyObject* capsule = PyCapsule_New(record, kCapsuleName, [](PyObject* self) {
        delete static_cast<Record*>(PyCapsule_GetPointer(self, kCapsuleName));
    });
    if (capsule == nullptr) {
        delete record;
        throw py::error_already_set();
    }
    PyObject* callable = PyCFunction_New(&record->definition, capsule);
    Py_DECREF(capsule);
    if (callable == nullptr) throw py::error_already_set();
    PyObject* bound = PyInstanceMethod_New(callable);
    Py_DECREF(callable);
    if (bound == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(bound);
}

}  // namespace korvane::detail
