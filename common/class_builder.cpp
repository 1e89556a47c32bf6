/*
 * Assembles a Python class from a namespace filled step by step, and gives widget modules a few
 * shared helpers. The constructor seeds the namespace with the module and class names, add_method
 * and attr add entries, and build() writes the docstring, calls the metaclass and binds the result
 * in the module. Entries must be added before build(), which hands the namespace over to the new
 * class.
 */
#include "korvane/class_builder.hpp"

#include <optional>
#include <string>
#include <vector>

#include "korvane/python.hpp"

namespace korvane {

ClassBuilder::ClassBuilder(py::module_ module, const char* name, py::tuple bases, const char* home)
    : module_(std::move(module)), name_(name), bases_(std::move(bases)) {
    // Read through `module_` because the parameter has already been moved from. add_method copies
    // this entry to each method, so it has to be set first.
    namespace_["__module__"] = home ? py::object(py::str(home)) : module_.attr("__name__");
    namespace_["__qualname__"] = py::str(name_);
}

ClassBuilder& ClassBuilder::add_method(const char* name, py::object method) {
    set_method_module(method, namespace_["__module__"]);
    // Adding a name twice keeps the later value in the earlier one's position.
    namespace_[name] = std::move(method);
    return *this;
}

ClassBuilder& ClassBuilder::attr(const char* name, py::object value) {
    namespace_[name] = std::move(value);
    return *this;
}

namespace {

// The width the docstrings are filled to.
constexpr std::size_t kDocWidth = 88;

// "name(a, b=1, *args, c, **kw)" from an inspect.Signature, filled to kDocWidth and continued
// under the first parameter; `skip_self` leaves out the first parameter.
std::string call_line(const std::string& name, py::handle signature, bool skip_self) {
    py::object kinds = py::module_::import("inspect").attr("Parameter");
    std::vector<std::string> parts;
    bool star = false;  // a `*args` or a bare `*` is written
    for (py::handle parameter : signature.attr("parameters").attr("values")()) {
        if (skip_self) {
            skip_self = false;
            continue;
        }
        py::object kind = parameter.attr("kind");
        star |= kind.equal(kinds.attr("VAR_POSITIONAL"));
        // Keyword-only parameters need one star before them: (a, c) with `c` keyword-only gives
        // "a, *, c", but after `*args` no bare star is added.
        if (kind.equal(kinds.attr("KEYWORD_ONLY")) && !star) {
            parts.push_back("*");
            star = true;
        }
        parts.push_back(py::str(parameter));
    }
    const std::string indent(name.size() + 1, ' ');
    std::string text, line = name + "(";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string part = parts[i] + (i + 1 < parts.size() ? "," : ")");
        // The 1 is the joining space, and `part` already includes its comma or parenthesis. For
        // ClipPlayer the line is 76 characters up to "zIndex,", and "rowCol=None)" would make it
        // 76 + 1 + 12 = 89, so it moves to a second line indented by 11.
        if (i > 0 && line.size() + 1 + part.size() > kDocWidth) {
            text += line + "\n";
            line = indent;
        } else if (i > 0) {
            line += " ";
        }
        line += part;
    }
    if (parts.empty()) line += ")";
    return text + line;
}

}  // namespace

py::object ClassBuilder::build() {
    // Also decides whether `self` is dropped from the call line: a class's own `__init__` is a
    // plain function that lists it, while the signature of a base class already omits it.
    const bool own = namespace_.contains("__init__");
    if (doc_ != nullptr && (own || !bases_.empty())) {
        // The constructor's declaration, the class's own or the one it inherits.
        py::object signature = py::module_::import("inspect").attr("signature")(
            own ? py::object(namespace_["__init__"]) : py::object(bases_[0]));
        namespace_["__doc__"] = py::str(call_line(name_, signature, own) + "\n\n" + doc_);
    } else if (doc_ != nullptr) {
        namespace_["__doc__"] = py::str(doc_);
    }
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
    // Empty while the object has no `id` yet, for example when it is printed early in its
    // construction.
    std::optional<py::object> id = lookup_attr(self, "id");
    // Calls object's version directly, because repr(self) would come straight back here.
    if (!id) return py::module_::import("builtins").attr("object").attr("__repr__")(self);
    return py::str("<{}.{} id={!r}>").format(cls.attr("__module__"), cls.attr("__qualname__"), *id);
}

void describe_module(py::module_ module, const char* doc) {
    module.doc() = doc;
    module.attr("__version__") = KORVANE_VERSION;
}

}  // namespace korvane
