#include "canvas_release.hpp"

#include "bound.hpp"
#include "korvane/method.hpp"
#include "korvane/python.hpp"

namespace plot_panel {

namespace {

// The last bind tag of every canvas made here, and the command its "<Destroy>" binding runs.
constexpr const char* kReleaseTag = "KorvanePlotPanelCanvas";
constexpr const char* kReleaseCommand = "korvane_plot_panel_release";

constexpr const char* kSequences[] = {"<MouseWheel>", "<Destroy>"};

py::dict pending() {
    return bound->pending;
}

// `widget.tk.call`
py::object tcl_of(py::handle widget) {
    return widget.attr("tk").attr("call");
}

// The names of the Tcl commands the widget registered (tkinter deletes them with the widget).
std::optional<py::object> registered(py::handle widget) {
    std::optional<py::object> commands = korvane::lookup_attr(widget, "_tclCommands");
    if (commands && commands->is_none()) return std::nullopt;
    return commands;
}

// The script appended to `before` to give `after`, or nothing when `after` is not `before` plus
// a script (the binding was replaced, or left alone).
std::optional<py::object> appended(const py::str& before, const py::str& after) {
    const py::ssize_t old_size = static_cast<py::ssize_t>(py::len(before));
    if (static_cast<py::ssize_t>(py::len(after)) <= old_size ||
        !korvane::truth(after.attr("startswith")(before)))
        return std::nullopt;
    // Tk joins an appended script to the ones before it with a newline.
    py::ssize_t start = old_size;
    if (old_size > 0 && korvane::truth(after.attr("startswith")("\n", start))) ++start;
    return after[py::slice(start, std::nullopt, std::nullopt)];
}

// Takes `script` and the newline joining it to its neighbours out of the toplevel's binding.
void remove_script(py::handle toplevel, py::handle sequence, py::handle script) {
    py::object tcl = tcl_of(toplevel);
    py::object path = toplevel.attr("_w");
    py::str current;
    try {
        current = py::str(tcl("bind", path, sequence));
    } catch (py::error_already_set& error) {
        // The toplevel is gone, and its bindings with it.
        if (!error.matches(py::module_::import("_tkinter").attr("TclError"))) throw;
        return;
    }
    const py::ssize_t at = current.attr("find")(script).cast<py::ssize_t>();
    if (at < 0) return;
    py::ssize_t start = at;
    py::ssize_t end = at + static_cast<py::ssize_t>(py::len(script));
    if (start > 0 && korvane::truth(current.attr("startswith")("\n", start - 1)))
        --start;
    else if (korvane::truth(current.attr("startswith")("\n", end)))
        ++end;
    py::object head = current[py::slice(std::nullopt, start, std::nullopt)];
    py::object tail = current[py::slice(end, std::nullopt, std::nullopt)];
    tcl("bind", path, sequence, head + tail);
}

// The "<Destroy>" binding of the canvas's last tag: by now the toplevel's own "<Destroy>" scripts
// have seen the canvas go, so removing them and deleting their commands is safe.
void release(py::handle interpreter, py::handle path) {
    py::object held = pending().attr("pop")(py::make_tuple(interpreter, path), py::none());
    if (held.is_none()) return;
    py::object toplevel = held[py::int_(0)];
    py::object entries = held[py::int_(1)];
    py::object widget = held[py::int_(2)];
    cancel_pending_callbacks(widget);
    for (py::handle entry : entries) {
        py::object sequence = entry[py::int_(0)];
        remove_script(toplevel, sequence, entry[py::int_(1)]);
        for (py::handle command : entry[py::int_(2)]) {
            std::optional<py::object> commands = registered(toplevel);
            if (commands && commands->contains(command)) toplevel.attr("deletecommand")(command);
        }
    }
}

// Makes the release command and the tag's binding in the widget's interpreter, once.
py::object release_interpreter(py::handle widget) {
    py::object tk = widget.attr("tk");
    py::object tcl = tk.attr("call");
    py::object interpreter = tk.attr("interpaddr")();
    if (korvane::truth(tcl("info", "commands", kReleaseCommand))) return interpreter;
    // A new interpreter, perhaps at the address of one that has gone without destroying its
    // windows: what that one left can never be released.
    py::list stale;
    for (py::handle key : pending().attr("keys")()) {
        py::object address = key[py::int_(0)];
        if (address.equal(interpreter)) stale.append(key);
    }
    for (py::handle key : stale) pending().attr("pop")(key);
    // Bound to the address only: holding the interpreter here would keep it alive for ever.
    py::object command =
        py::module_::import("types").attr("MethodType")(bound->release, interpreter);
    tk.attr("createcommand")(kReleaseCommand, command);
    tcl("bind", kReleaseTag, "<Destroy>", std::string(kReleaseCommand) + " %W");
    return interpreter;
}

}  // namespace

std::optional<ToplevelBindings> toplevel_bindings(py::handle parent) {
    std::optional<py::object> toplevel_of = korvane::lookup_attr(parent, "winfo_toplevel");
    if (!toplevel_of) return std::nullopt;
    try {
        ToplevelBindings before;
        before.toplevel = (*toplevel_of)();
        py::object tcl = tcl_of(before.toplevel);
        py::object path = before.toplevel.attr("_w");
        for (std::size_t i = 0; i < 2; ++i)
            before.scripts[i] = py::str(tcl("bind", path, kSequences[i]));
        std::optional<py::object> commands = registered(before.toplevel);
        before.commands = commands ? static_cast<Py_ssize_t>(py::len(*commands)) : 0;
        return before;
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        return std::nullopt;
    }
}

void release_on_destroy(py::handle widget, const ToplevelBindings& before) {
    py::handle toplevel = before.toplevel;
    py::object tcl = tcl_of(toplevel);
    py::object path = toplevel.attr("_w");
    py::list fresh;
    if (std::optional<py::object> commands = registered(toplevel))
        fresh = py::list((*commands)[py::slice(before.commands, std::nullopt, std::nullopt)]);

    py::list entries;
    for (std::size_t i = 0; i < 2; ++i) {
        py::str after = py::str(tcl("bind", path, kSequences[i]));
        std::optional<py::object> script = appended(before.scripts[i], after);
        if (!script) continue;
        // tkinter's script calls its command as "[name %# ...]".
        py::list commands;
        for (py::handle command : fresh)
            if (script->contains(py::str("[{} ").format(command))) commands.append(command);
        entries.append(py::make_tuple(kSequences[i], *script, py::tuple(commands)));
    }

    py::object interpreter = release_interpreter(widget);
    py::object widget_path = widget.attr("_w");
    pending()[py::make_tuple(interpreter, widget_path)] =
        py::make_tuple(toplevel, py::tuple(entries), widget);
    py::object widget_tcl = tcl_of(widget);
    py::object tags = widget.attr("tk").attr("splitlist")(widget_tcl("bindtags", widget_path));
    widget_tcl("bindtags", widget_path, tags + py::make_tuple(kReleaseTag));
}

void cancel_pending_callbacks(py::handle window) {
    std::optional<py::object> commands = registered(window);
    if (!commands) return;
    py::object tk = window.attr("tk");
    py::object tcl = tk.attr("call");
    py::object split = tk.attr("splitlist");
    for (py::handle id : split(tcl("after", "info"))) {
        py::object info = split(tcl("after", "info", id));
        if (commands->contains(info[py::int_(0)])) tcl("after", "cancel", id);
    }
}

void init_canvas_release() {
    // Callable as a plain function; MethodType binds it to an interpreter's address.
    bound->release = korvane::method<&release>("PlotPanel.release", {"interpreter", "path"});
}

}  // namespace plot_panel
