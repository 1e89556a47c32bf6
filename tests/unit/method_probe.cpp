// A test-only extension module whose methods declare every kind of parameter, so that the
// contract tests can hold our method objects' binding against functions defined in Python.
// Built with the unit tests, beside the importable tree, never installed.
#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include "korvane/class_builder.hpp"
#include "korvane/method.hpp"

namespace {

namespace py = pybind11;
using korvane::keyword_only;
using korvane::Param;
using korvane::ParamKind;
using korvane::var_keyword;
using korvane::var_positional;

template <std::size_t>
using Handle = py::handle;

template <typename>
struct Echo;
template <std::size_t... I>
struct Echo<std::index_sequence<I...>> {
    // The arguments as the method received them, in the order of its parameters.
    static py::object call(Handle<I>... arguments) { return py::make_tuple(arguments...); }
};

// A function of `count` parameters that answers its arguments.
template <std::size_t count>
constexpr auto echo = &Echo<std::make_index_sequence<count>>::call;

// Declares a method with parameters no Python function could have; the declaration raises.
void misdeclare(py::handle which) {
    const std::string fault = py::str(which);
    const py::object one = py::int_(1);
    std::vector<Param> params;
    if (fault == "order") params = {"self", keyword_only("c"), var_positional("args")};
    if (fault == "star twice") params = {"self", var_positional("args"), var_positional("more")};
    if (fault == "required after default") params = {"self", {"a", one}, "b"};
    if (fault == "named twice") params = {"self", "a", keyword_only("a")};
    if (fault == "star default") params = {"self", "a", {"args", ParamKind::var_positional, one}};
    if (fault == "count") params = {"self", "a"};
    korvane::method<echo<3>>("misdeclared", std::move(params));
}

}  // namespace

PYBIND11_MODULE(method_probe, module) {
    const py::object one = py::int_(1);
    const py::object two = py::int_(2);
    korvane::ClassBuilder(module, "Probe", py::tuple())
        .def<echo<7>>("mixed",
                      {"self",
                       "a",
                       {"b", one},
                       var_positional("args"),
                       keyword_only("c"),
                       keyword_only("d", two),
                       var_keyword("kw")},
                      "Every kind of parameter.")
        .def<echo<5>>("bare", {"self", "a", {"b", one}, keyword_only("c"), keyword_only("d", two)},
                      "Keyword-only parameters without *args.")
        .def<echo<3>>("options", {"self", var_positional("args")}, "*args and **options.", true)
        .build();
    // Keyword-only parameters and no positional one: a plain function, outside the class.
    module.attr("keywords") =
        korvane::method<echo<2>>("keywords", {keyword_only("c"), keyword_only("d")});
    module.attr("misdeclare") = korvane::method<&misdeclare>("misdeclare", {"fault"});
}
