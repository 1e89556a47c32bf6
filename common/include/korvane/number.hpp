// Numbers as the interpreter computes them, for geometry written once over a number type.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <optional>

namespace korvane {

namespace py = pybind11;

// A Python number with the interpreter's arithmetic: true division, its TypeError for
// operands that do not mix, ZeroDivisionError where Python raises it.
class Number {
  public:
    Number(py::object value) : value_(std::move(value)) {}
    Number(int value) : value_(py::int_(value)) {}
    template <typename Policy>
    Number(const py::detail::accessor<Policy>& value) : value_(value) {}

    const py::object& object() const { return value_; }

    friend Number operator+(const Number& a, const Number& b) { return binary(PyNumber_Add, a, b); }
    friend Number operator-(const Number& a, const Number& b) {
        return binary(PyNumber_Subtract, a, b);
    }
    friend Number operator*(const Number& a, const Number& b) {
        return binary(PyNumber_Multiply, a, b);
    }
    friend Number operator/(const Number& a, const Number& b) {
        return binary(PyNumber_TrueDivide, a, b);
    }
    friend bool operator<(const Number& a, const Number& b) { return compare(a, b, Py_LT); }
    friend bool operator>(const Number& a, const Number& b) { return compare(a, b, Py_GT); }

  private:
    static Number binary(PyObject* (*op)(PyObject*, PyObject*), const Number& a, const Number& b) {
        PyObject* result = op(a.value_.ptr(), b.value_.ptr());
        if (result == nullptr) throw py::error_already_set();
        return Number(py::reinterpret_steal<py::object>(result));
    }
    static bool compare(const Number& a, const Number& b, int op) {
        const int result = PyObject_RichCompareBool(a.value_.ptr(), b.value_.ptr(), op);
        if (result < 0) throw py::error_already_set();
        return result != 0;
    }

    py::object value_;
};

// The value of an exact float, or of an exact int (bool included) small enough that double
// arithmetic on it gives the interpreter's results; nullopt for anything else.
std::optional<double> plain_double(py::handle value);

// Fills `out` with the plain doubles of all `values`; false as soon as one is not plain.
bool plain_doubles(std::initializer_list<py::handle> values, double* out);

}  // namespace korvane
