// The older spelling of the fast paths (korvane/fast.hpp), until every binding has moved to
// pybind11's idiom or to fast.hpp.
#pragma once

#include <initializer_list>
#include <stdexcept>

#include "korvane/fast.hpp"

namespace korvane {

namespace py = pybind11;

using fast::call;
using fast::call_method;
using fast::checked;
using fast::concat;
using fast::decode_utf8;
using fast::get;
using fast::set;
using fast::text_of;

inline py::object call_method_kw(py::handle object, py::handle name, py::handle keywords,
                                 std::initializer_list<py::handle> values) {
    PyObject* stack[16];
    if (values.size() >= 16 ||
        PyTuple_GET_SIZE(keywords.ptr()) != static_cast<Py_ssize_t>(values.size()))
        throw std::logic_error("one value for each keyword, at most 15");
    stack[0] = object.ptr();
    std::size_t i = 1;
    for (py::handle value : values) stack[i++] = value.ptr();
    return checked(PyObject_VectorcallMethod(name.ptr(), stack, 1, keywords.ptr()));
}

}  // namespace korvane
