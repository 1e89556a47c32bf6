// Property access by path and the common hook, with Python's own errors at Python's steps.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/python.hpp"

namespace korvane {

namespace py = pybind11;

// A property name that holds "/": the top-level key and the keys below it (at least one).
struct PropertyPath {
    py::object parent;
    std::vector<py::object> keys;
};

// `"/" in name`, then `name.split("/")`: nullopt for a plain name. A name that is no container
// raises the interpreter's TypeError, as the `in` test would.
std::optional<PropertyPath> split_property_path(py::handle name);

// The UTF-8 text of an exact str; nullopt for anything else (subclasses included) and for a
// str without a UTF-8 form (lone surrogates).
std::optional<std::string_view> exact_text(py::handle object);

// `name == text`, by the interpreter's equality (a fast byte compare for exact strings).
bool name_is(py::handle name, const char* text);

// `self.properties`
py::object properties_of(py::handle self);

// Writes `value` at the path in self.properties by plain indexing (no level is created).
void write_path(py::handle self, const PropertyPath& path, py::handle value);

// Reads the entry at the path in self.properties by plain indexing.
py::object read_path(py::handle self, const PropertyPath& path);

// The hook every write ends with: sets the "__" + name attribute (or stores in it under
// `sub_property` when it is a dictionary), otherwise raises Exception with the contract's text.
// `sub_property` is tested by truth, so none, "" and 0 take the plain branch.
void process_set_property(py::handle self, py::handle name, py::handle value,
                          py::handle sub_property);

// `self.process_set_property(name, value[, sub_property])`, looked up on the instance so that a
// host's replacement is honoured.
void call_hook(py::handle self, py::handle name, py::handle value);
void call_hook(py::handle self, py::handle name, py::handle value, py::handle sub_property);

// Whether a path write ends in the hook (every widget but the chart).
enum class PathHook { call, skip };

// The common frame of set_property: "id" is ignored, a path is written into the store, a named
// property goes to `named` (which returns false for names it does not own and calls the hook
// itself otherwise), any other name is stored in the store and passed to the hook.
template <typename Named>
void set_property_frame(py::handle self, py::handle name, py::handle value, Named&& named,
                        PathHook path_hook = PathHook::call) {
    if (name_is(name, "id")) return;
    if (auto path = split_property_path(name)) {
        write_path(self, *path, value);
        if (path_hook == PathHook::call) call_hook(self, path->parent, value, path->keys.back());
        return;
    }
    if (named(name, value)) return;
    properties_of(self)[name] = value;
    call_hook(self, name, value);
}

// The common frame of get_property: a path reads the store, a named property comes from
// `named` (nullopt for names it does not own), any other name reads the store.
template <typename Named>
py::object get_property_frame(py::handle self, py::handle name, Named&& named) {
    if (auto path = split_property_path(name)) return read_path(self, *path);
    if (std::optional<py::object> result = named(name)) return std::move(*result);
    return properties_of(self)[name];
}

// For widgets without named properties (the signatures ClassBuilder::properties takes).
inline bool no_named_write(py::handle /*self*/, py::handle /*name*/, py::handle /*value*/) {
    return false;
}
inline std::optional<py::object> no_named_read(py::handle /*self*/, py::handle /*name*/) {
    return std::nullopt;
}

// The value-variable route: `self.value.set(value)` and `self.value.get()`.
void write_value_variable(py::handle self, py::handle value);
py::object read_value_variable(py::handle self);

// The entry of a widget's table of named properties (entries with a `std::string_view name`)
// whose name equals `name` by the interpreter's equality; null when there is none. Exact strings
// are compared as bytes; anything else goes through ==, as a Python comparison would.
template <typename Entry, std::size_t N>
const Entry* find_named(const Entry (&table)[N], py::handle name) {
    if (std::optional<std::string_view> text = exact_text(name)) {
        for (const Entry& entry : table)
            if (entry.name == *text) return &entry;
        return nullptr;
    }
    for (const Entry& entry : table)
        if (name_is(name, std::string(entry.name).c_str())) return &entry;
    return nullptr;
}

}  // namespace korvane
