// Builds a widget class at module load the way a `class` statement would: the base's metaclass
// is called with the name, the bases and an ordered namespace of methods.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

#include "korvane/method.hpp"
#include "korvane/properties.hpp"

namespace korvane {

namespace py = pybind11;

class ClassBuilder {
  public:
    // `bases` may be empty, for a plain class. `home` is the class's __module__, where its users
    // import it from, for a class re-exported by a package (null: the module's own name).
    ClassBuilder(py::module_ module, const char* name, py::tuple bases, const char* home = nullptr);

    // Adds the method `name` implemented by `Function` (see method.hpp), "self" first in
    // `params` (which may hold var_positional, keyword_only and var_keyword parameters), with
    // `doc` as its docstring; `var_keywords` ends them with `**options`. Methods keep the order
    // in which they are added.
    template <auto Function>
    ClassBuilder& def(const char* name, std::vector<Param> params, const char* doc,
                      bool var_keywords = false) {
        return add_method(
            name, method<Function>(name_ + "." + name, std::move(params), var_keywords, doc));
    }

    // The class's docstring, after the call line that build() draws from the constructor's
    // declaration: "Name(a, b=1, *args, c, **kw)", wrapped as the docstrings are.
    ClassBuilder& doc(const char* text) {
        doc_ = text;
        return *this;
    }

    // Adds the property trio every widget shares: `process_set_property`, and `set_property`
    // and `get_property` over the common frames (properties.hpp). `WriteNamed(self, name,
    // value)` writes a property the widget names itself and answers whether it did;
    // `ReadNamed(self, name)` reads one, nullopt for a name it does not own.
    // `hook` says where the hook stands among the three, as each widget lists its methods.
    enum class Hook { first, last };
    template <auto WriteNamed, auto ReadNamed, PathHook path_hook = PathHook::call>
    ClassBuilder& properties(Hook hook = Hook::first) {
        if (hook == Hook::first) def_hook();
        def<&set_property<WriteNamed, path_hook>>(
            "set_property", {"self", "property_name", "value"},
            "Writes one property, then calls process_set_property.\n\n"
            "property_name is a name the widget handles itself (applied at once), a path\n"
            "\"key/inner/last\" into the dictionaries of self.properties, or any other key of\n"
            "self.properties. The write takes effect first; the hook usually raises\n"
            "Exception(\"Property <name> is not supported\") afterwards, so catch that\n"
            "exception for an accepted write. KeyError for a missing path level (nothing\n"
            "stored), AttributeError before self.properties is set.");
        def<&get_property<ReadNamed>>(
            "get_property", {"self", "property_name"},
            "Returns one property: a path \"key/inner/last\" into self.properties, a name the\n"
            "widget handles itself, or any other key of self.properties (KeyError when\n"
            "missing, AttributeError before self.properties is set).");
        if (hook == Hook::last) def_hook();
        return *this;
    }

    // Adds a class-level value (a Qt signal, for instance).
    ClassBuilder& attr(const char* name, py::object value);

    // Creates the class and binds it in the module under its name.
    py::object build();

  private:
    void def_hook() {
        def<&process_set_property>(
            "process_set_property",
            {"self", "property_name", "value", none_default("sub_property")},
            "The hook every property write ends in.\n\n"
            "With a true sub_property, stores value under that key of the dictionary held by\n"
            "the attribute \"__\" + property_name; otherwise sets that attribute to value.\n"
            "Raises Exception(\"Property <name> is not supported\") (or \"Sub-property <sub>\n"
            "is not supported for property <name>\") when the attribute is missing, which is\n"
            "how most writes end: the write has taken effect all the same.");
    }
    template <auto WriteNamed, PathHook path_hook>
    static void set_property(py::handle self, py::handle name, py::handle value) {
        set_property_frame(
            self, name, value, [&](py::handle n, py::handle v) { return WriteNamed(self, n, v); },
            path_hook);
    }
    template <auto ReadNamed>
    static py::object get_property(py::handle self, py::handle name) {
        return get_property_frame(self, name, [&](py::handle n) { return ReadNamed(self, n); });
    }

    ClassBuilder& add_method(const char* name, py::object method);

    py::module_ module_;
    std::string name_;
    py::tuple bases_;
    py::dict namespace_;
    const char* doc_ = nullptr;
};

// Imports `utils` from the host package, as every widget module does first at load.
py::object import_host_utils();

// Gives a module its docstring and the project's `__version__`.
void describe_module(py::module_ module, const char* doc);

// `<Module.Class id='the id'>`, or object's own repr while the widget has no `id`.
py::object id_repr(py::handle self);

// The `__repr__` docstring that goes with id_repr.
inline constexpr const char* kIdReprDoc = "The class and the widget's id: <Module.Class id='...'>.";

}  // namespace korvane
