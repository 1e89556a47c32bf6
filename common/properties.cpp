/*
 * Reads and writes a host object's properties, either along a slash-separated path into the
 * containers under its properties attribute or through a member whose name starts with two
 * underscores. split_property_path turns a name into a parent and keys, which write_path and
 * read_path then follow. process_set_property takes the other route, while call_hook calls the
 * method of that name on the object itself, so a Python override is honoured.
 */
#include "korvane/properties.hpp"

#include "korvane/fast.hpp"
#include "korvane/path.hpp"

namespace korvane {

// Property reads and writes run at a host's polling rate: they go through the fast paths
// (bench/slider.py and bench/swatch.py, "set_property ..." and "get_property ...").
using fast::call_method;
using fast::checked;
using fast::concat;
using fast::decode_utf8;
using fast::get;
using fast::set;
using fast::text_of;

// The view points into the UTF-8 buffer cached inside the str, so it is valid only while object
// lives.
std::optional<std::string_view> exact_text(py::handle object) {
    if (!PyUnicode_CheckExact(object.ptr())) return std::nullopt;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object.ptr(), &size);
    if (data == nullptr) {  // lone surrogates have no UTF-8 form: the generic route handles them
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string_view(data, static_cast<std::size_t>(size));
}

// A name without a slash is no path and gives nullopt. "image/enabled" gives the parent "image"
// and the one key "enabled".
std::optional<PropertyPath> split_property_path(py::handle name) {
    if (auto text = exact_text(name)) {
        if (text->find('/') == std::string_view::npos) return std::nullopt;
        std::vector<std::string_view> segments = split_path(*text);
        PropertyPath path{decode_utf8(segments[0]), {}};
        path.keys.reserve(segments.size() - 1);
        for (std::size_t i = 1; i < segments.size(); ++i)
            path.keys.push_back(decode_utf8(segments[i]));
        return path;
    }
    // Everything but an exact str with a UTF-8 form comes here, where the object's own containment
    // test and split decide; an object that has neither raises.
    if (!contains(name, KORVANE_NAME("/"))) return std::nullopt;
    py::object parts = call_method(name, KORVANE_NAME("split"), KORVANE_NAME("/"));
    const Py_ssize_t count = PySequence_Size(parts.ptr());
    if (count < 0) throw py::error_already_set();
    PropertyPath path{parts[py::int_(0)], {}};
    for (Py_ssize_t i = 1; i < count; ++i) path.keys.push_back(parts[py::int_(i)]);
    return path;
}

// An exact str is compared as UTF-8 text; anything else goes through Python's ==, which can run
// its own code and raise.
bool name_is(py::handle name, const char* text) {
    if (auto exact = exact_text(name)) return *exact == text;
    const int equal = PyObject_RichCompareBool(name.ptr(), py::str(text).ptr(), Py_EQ);
    if (equal < 0) throw py::error_already_set();
    return equal != 0;
}

py::object properties_of(py::handle self) {
    return get(self, KORVANE_NAME("properties"));
}

namespace {

// Stops one level short, leaving the last key to the caller: the parent "a" with keys "b" and "c"
// gives properties["a"]["b"]. Missing levels are not created here.
py::object descend(py::handle self, const PropertyPath& path) {
    py::object level = properties_of(self)[path.parent];
    for (std::size_t i = 0; i + 1 < path.keys.size(); ++i) level = level[path.keys[i]];
    return level;
}

}  // namespace

// path.keys must not be empty, since the last key names the entry to store.
void write_path(py::handle self, const PropertyPath& path, py::handle value) {
    descend(self, path)[path.keys.back()] = value;
}

py::object read_path(py::handle self, const PropertyPath& path) {
    return descend(self, path)[path.keys.back()];
}

void process_set_property(py::handle self, py::handle name, py::handle value,
                          py::handle sub_property) {
    // Judged by truth, so an empty string counts as no sub-property, just as None does.
    const bool has_sub = truth(sub_property);
    // Interned, as setattr would make it: the lookups then hit the type's attribute cache
    // instead of walking the class hierarchy.
    PyObject* attribute_name = concat(KORVANE_NAME("__"), text_of(name)).release().ptr();
    // Interning may replace the pointer with another str and release the first, so ownership is
    // taken only afterwards.
    PyUnicode_InternInPlace(&attribute_name);
    py::object attribute = py::reinterpret_steal<py::object>(attribute_name);
    if (has_sub) {
        std::optional<py::object> store = lookup_attr(self, attribute);
        // Only an existing dict takes a sub-property; a missing attribute and one of another type
        // end in the same error.
        if (store && PyDict_Check(store->ptr())) {
            (*store)[sub_property] = value;
            return;
        }
        raise(PyExc_Exception,
              concat(concat(concat(KORVANE_NAME("Sub-property "), text_of(sub_property)),
                            KORVANE_NAME(" is not supported for property ")),
                     text_of(name)));
    }
    // The attribute must exist already, so an unknown name raises instead of creating a new
    // member.
    if (lookup_attr(self, attribute)) {
        set(self, attribute, value);
        return;
    }
    raise(PyExc_Exception, concat(concat(KORVANE_NAME("Property "), text_of(name)),
                                  KORVANE_NAME(" is not supported")));
}

// Leaves sub_property out of the call altogether, so the hook's own default for it applies.
void call_hook(py::handle self, py::handle name, py::handle value) {
    call_method(self, KORVANE_NAME("process_set_property"), name, value);
}

void call_hook(py::handle self, py::handle name, py::handle value, py::handle sub_property) {
    call_method(self, KORVANE_NAME("process_set_property"), name, value, sub_property);
}

void write_value_variable(py::handle self, py::handle value) {
    call_method(get(self, KORVANE_NAME("value")), KORVANE_NAME("set"), value);
}

py::object read_value_variable(py::handle self) {
    return call_method(get(self, KORVANE_NAME("value")), KORVANE_NAME("get"));
}

}  // namespace korvane
