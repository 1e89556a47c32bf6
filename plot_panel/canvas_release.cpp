#include "canvas_release.hpp"

#include "korvane/calls.hpp"
#include "korvane/method.hpp"
#include "korvane/properties.hpp"

namespace plot_panel {

using korvane::call;
using korvane::call_method;
using korvane::checked;
using korvane::get;

#define NAME KORVANE_NAME

namespace {

// Canvases made here whose Tk widget is alive:
// (interpreter address, canvas path) -> (toplevel, ((sequence, script, commands), ...), widget).
PyObject* g_pending = nullptr;
// release(interpreter, path), bound to an interpreter's address as that interpreter's command.
PyObject* g_release = nullptr;

// The last bind tag of every canvas made here, and the command its "<Destroy>" binding runs.
#define RELEASE_TAG NAME("KorvanePlotPanelCanvas")
#define RELEASE_COMMAND NAME("korvane_plot_panel_release")

py::handle sequence(std::size_t i) {
    return i == 0 ? NAME("<MouseWheel>") : NAME("<Destroy>");
}

py::object tcl_call(py::handle widget) {
    return get(get(widget, NAME("tk")), NAME("call"));
}

Py_ssize_t length(py::handle value) {
    const Py_ssize_t size = PyObject_Length(value.ptr());
    if (size < 0) throw py::error_already_set();
    return size;
}

// The names of the Tcl commands the widget registered (tkinter deletes them with the widget).
std::optional<py::object> registered(py::handle widget) {
    std::optional<py::object> commands = korvane::lookup_attr(widget, NAME("_tclCommands"));
    if (commands && commands->is_none()) return std::nullopt;
    return commands;
}

bool contains(py::handle container, py::handle item) {
    const int found = PySequence_Contains(container.ptr(), item.ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

// Offset of `part` in `whole`, or -1.
Py_ssize_t find(py::handle whole, py::handle part) {
    const Py_ssize_t at = PyUnicode_Find(whole.ptr(), part.ptr(), 0, PY_SSIZE_T_MAX, 1);
    if (at == -2) throw py::error_already_set();
    return at;
}

// The script appended to `before` to give `after`, or nothing when `after` is not `before` plus
// a script (the binding was replaced, or left alone).
std::optional<py::object> appended(py::handle before, py::handle after) {
    const Py_ssize_t old_size = length(before);
    const Py_ssize_t new_size = length(after);
    if (new_size <= old_size) return std::nullopt;
    const Py_ssize_t prefix = PyUnicode_Tailmatch(after.ptr(), before.ptr(), 0, old_size, -1);
    if (prefix < 0) throw py::error_already_set();
    if (prefix == 0) return std::nullopt;
    // Tk joins an appended script to the ones before it with a newline.
    Py_ssize_t start = old_size;
    if (old_size > 0 && PyUnicode_ReadChar(after.ptr(), start) == '\n') ++start;
    return checked(PyUnicode_Substring(after.ptr(), start, new_size));
}

// Takes `script` and the newline joining it to its neighbours out of the toplevel's binding.
void remove_script(py::handle toplevel, py::handle sequence, py::handle script) {
    py::object tcl = tcl_call(toplevel);
    py::object path = get(toplevel, NAME("_w"));
    py::object current;
    try {
        current = korvane::text_of(call(tcl, NAME("bind"), path, sequence));
    } catch (py::error_already_set& error) {
        // The toplevel is gone, and its bindings with it.
        static PyObject* const tcl_error =
            py::object(py::module_::import("_tkinter").attr("TclError")).release().ptr();
        if (!error.matches(tcl_error)) throw;
        return;
    }
    const Py_ssize_t at = find(current, script);
    if (at < 0) return;
    const Py_ssize_t size = length(current);
    Py_ssize_t start = at;
    Py_ssize_t end = at + length(script);
    if (start > 0 && PyUnicode_ReadChar(current.ptr(), start - 1) == '\n')
        --start;
    else if (end < size && PyUnicode_ReadChar(current.ptr(), end) == '\n')
        ++end;
    py::object head = checked(PyUnicode_Substring(current.ptr(), 0, start));
    py::object tail = checked(PyUnicode_Substring(current.ptr(), end, size));
    call(tcl, NAME("bind"), path, sequence, korvane::concat(head, tail));
}

// The "<Destroy>" binding of the canvas's last tag: by now the toplevel's own "<Destroy>" scripts
// have seen the canvas go, so removing them and deleting their commands is safe.
void release(py::handle interpreter, py::handle path) {
    py::tuple key = py::make_tuple(interpreter, path);
    PyObject* found = PyDict_GetItemWithError(g_pending, key.ptr());
    if (found == nullptr) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return;
    }
    py::object held = py::reinterpret_borrow<py::object>(found);
    if (PyDict_DelItem(g_pending, key.ptr()) < 0) throw py::error_already_set();
    cancel_pending_callbacks(held[py::int_(2)]);
    py::object toplevel = held[py::int_(0)];
    for (py::handle entry : held[py::int_(1)]) {
        py::object sequence = entry[py::int_(0)];
        remove_script(toplevel, sequence, entry[py::int_(1)]);
        for (py::handle command : entry[py::int_(2)]) {
            std::optional<py::object> commands = registered(toplevel);
            if (commands && contains(*commands, command))
                call_method(toplevel, NAME("deletecommand"), command);
        }
    }
}

// Makes the release command and the tag's binding in the widget's interpreter, once.
py::object release_interpreter(py::handle widget) {
    py::object tk = get(widget, NAME("tk"));
    py::object tcl = get(tk, NAME("call"));
    py::object interpreter = call_method(tk, NAME("interpaddr"));
    const int present =
        PyObject_IsTrue(call(tcl, NAME("info"), NAME("commands"), RELEASE_COMMAND).ptr());
    if (present < 0) throw py::error_already_set();
    if (present) return interpreter;
    // A new interpreter, perhaps at the address of one that has gone without destroying its
    // windows: what that one left can never be released.
    py::list stale;
    for (auto item : py::reinterpret_borrow<py::dict>(g_pending)) {
        py::handle key = item.first;
        if (PyObject_RichCompareBool(key[py::int_(0)].ptr(), interpreter.ptr(), Py_EQ) == 1)
            stale.append(key);
    }
    for (py::handle key : stale)
        if (PyDict_DelItem(g_pending, key.ptr()) < 0) throw py::error_already_set();
    // Bound to the address only: holding the interpreter here would keep it alive for ever.
    py::object command = checked(PyMethod_New(g_release, interpreter.ptr()));
    call_method(tk, NAME("createcommand"), RELEASE_COMMAND, command);
    py::object script = checked(PyUnicode_FromFormat("%U %%W", RELEASE_COMMAND.ptr()));
    call(tcl, NAME("bind"), RELEASE_TAG, NAME("<Destroy>"), script);
    return interpreter;
}

}  // namespace

std::optional<ToplevelBindings> toplevel_bindings(py::handle parent) {
    std::optional<py::object> toplevel_of = korvane::lookup_attr(parent, NAME("winfo_toplevel"));
    if (!toplevel_of) return std::nullopt;
    try {
        ToplevelBindings before;
        before.toplevel = call(*toplevel_of);
        py::object tcl = tcl_call(before.toplevel);
        py::object path = get(before.toplevel, NAME("_w"));
        for (std::size_t i = 0; i < 2; ++i)
            before.scripts[i] = korvane::text_of(call(tcl, NAME("bind"), path, sequence(i)));
        std::optional<py::object> commands = registered(before.toplevel);
        before.commands = commands ? length(*commands) : 0;
        return before;
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        return std::nullopt;
    }
}

void release_on_destroy(py::handle widget, const ToplevelBindings& before) {
    py::handle toplevel = before.toplevel;
    py::object tcl = tcl_call(toplevel);
    py::object path = get(toplevel, NAME("_w"));
    py::list fresh;
    if (std::optional<py::object> commands = registered(toplevel))
        fresh = checked(PySequence_List(
            checked(PySequence_GetSlice(commands->ptr(), before.commands, PY_SSIZE_T_MAX)).ptr()));

    py::list entries;
    for (std::size_t i = 0; i < 2; ++i) {
        py::object after = korvane::text_of(call(tcl, NAME("bind"), path, sequence(i)));
        std::optional<py::object> script = appended(before.scripts[i], after);
        if (!script) continue;
        // tkinter's script calls its command as "[name %# ...]".
        py::list commands;
        for (py::handle command : fresh) {
            py::object call_of = checked(PyUnicode_FromFormat("[%S ", command.ptr()));
            if (find(*script, call_of) >= 0) commands.append(command);
        }
        entries.append(py::make_tuple(sequence(i), *script, py::tuple(commands)));
    }

    py::object interpreter = release_interpreter(widget);
    py::object widget_path = get(widget, NAME("_w"));
    py::object value = py::make_tuple(toplevel, py::tuple(entries), widget);
    if (PyDict_SetItem(g_pending, py::make_tuple(interpreter, widget_path).ptr(), value.ptr()) < 0)
        throw py::error_already_set();
    py::object widget_tcl = tcl_call(widget);
    py::object tags = call(get(get(widget, NAME("tk")), NAME("splitlist")),
                           call(widget_tcl, NAME("bindtags"), widget_path));
    py::object last = py::make_tuple(RELEASE_TAG);
    call(widget_tcl, NAME("bindtags"), widget_path,
         checked(PySequence_Concat(tags.ptr(), last.ptr())));
}

void cancel_pending_callbacks(py::handle window) {
    std::optional<py::object> commands = korvane::lookup_attr(window, NAME("_tclCommands"));
    if (!commands || commands->is_none()) return;
    py::object tk = get(window, NAME("tk"));
    py::object tcl = get(tk, NAME("call"));
    py::object split = get(tk, NAME("splitlist"));
    for (py::handle id : call(split, call(tcl, NAME("after"), NAME("info")))) {
        py::object info = call(split, call(tcl, NAME("after"), NAME("info"), id));
        const int ours = PySequence_Contains(commands->ptr(), info[py::int_(0)].ptr());
        if (ours < 0) throw py::error_already_set();
        if (ours) call(tcl, NAME("after"), NAME("cancel"), id);
    }
}

void init_canvas_release() {
    g_pending = PyDict_New();
    if (g_pending == nullptr) throw py::error_already_set();
    py::object method = korvane::method<&release>("PlotPanel.release", {"interpreter", "path"});
    g_release = method.release().ptr();  // callable as a plain function; PyMethod_New binds it
}

}  // namespace plot_panel
