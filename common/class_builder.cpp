#include "korvane/class_builder.hpp"

#include <optional>

#include "korvane/python.hpp"

namespace korvane {

ClassBuilder::ClassBuilder(py::module_ module, const char* name, py::tuple bases, const char* home)
    : module_(std::move(module)), name_(name), bases_(std::move(bases)) {
    namespace_["__module__"] = home ? py::object(py::str(home)) : module_.attr("__name__");
    namespace_["__qualname__"] = py::str(name_);
}

ClassBuilder& ClassBuilder::add_method(const char* name, py::object method) {
    set_method_module(method, namespace_["__module__"]);
    namespace_[name] = std::move(method);
    return *this;
}

ClassBuilder& ClassBuilder::attr(const char* name, py::object value) {
    namespace_[name] = std::move(value);
    return *this;
}

py::object ClassBuilder::build() {
    PyObject* metaclass = bases_.empty() ? reinterpret_cast<PyObject*>(&PyType_Type)
                                         : reinterpret_cast<PyObject*>(Py_TYPE(bases_[0].ptr()));
    py::object cls = py::handle(metaclass)(py::str(name_), bases_, namespace_);
    module_.attr(name_.c_str()) = cls;
    return cls;
}

py::object import_host_utils() {
    return py::module_::import("korvane.shared.utils");
}

py::object id_repr(py::handle self) {
    py::handle cls = py::type::handle_of(self);
    std::optional<py::object> id = lookup_attr(self, "id");
    if (!id) return py::module_::import("builtins").attr("object").attr("__repr__")(self);
    return py::str("<{}.{} id={!r}>").format(cls.attr("__module__"), cls.attr("__qualname__"), *id);
}

void describe_module(py::module_ module, const char* doc) {
    module.doc() = doc;
    module.attr("__version__") = KORVANE_VERSION;
}

}  // namespace korvane
