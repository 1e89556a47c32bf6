/*
 * Makes the keyword-name tuples for vectorcalls; each new string's reference passes to the tuple,
 * so none is released here.
 */
#include "korvane/fast.hpp"

namespace korvane::fast::detail {

PyObject* keyword_tuple(std::initializer_list<const char*> names) {
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(names.size()));
    Py_ssize_t i = 0;
    for (const char* name : names) PyTuple_SET_ITEM(tuple, i++, PyUnicode_InternFromString(name));
    return tuple;
}

}  // namespace korvane::fast::detail
