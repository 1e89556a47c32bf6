/*
 * Reads Python floats, ints and bools as C++ doubles and refuses every other value, other
 * subclasses of float and int included.
 */
#include "korvane/number.hpp"

namespace korvane {

namespace {
// Integers up to 2^52 in magnitude survive the sums and differences of two of them exactly.
constexpr long long kExactIntLimit = 1LL << 52;
}  // namespace

std::optional<double> plain_double(py::handle value) {
    PyObject* object = value.ptr();
    if (PyFloat_CheckExact(object)) return PyFloat_AS_DOUBLE(object);
    if (PyLong_CheckExact(object) || PyBool_Check(object)) {
        int overflow = 0;
        const long long integer = PyLong_AsLongLongAndOverflow(object, &overflow);
        // An int too large for long long sets overflow without raising, so there is no Python
        // error to clear.
        if (overflow != 0 || integer > kExactIntLimit || integer < -kExactIntLimit)
            return std::nullopt;
        return static_cast<double>(integer);
    }
    return std::nullopt;
}

// On false, out already holds the values before the refused one.
bool plain_doubles(std::initializer_list<py::handle> values, double* out) {
    for (py::handle value : values) {
        std::optional<double> plain = plain_double(value);
        if (!plain) return false;
        *out++ = *plain;
    }
    return true;
}

}  // namespace korvane
