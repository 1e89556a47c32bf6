// How a keyword of the frame's `place` becomes a switch of Tk's placer: plain text, no Python.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace swatch_picker {

// The switch for `keyword` as tkinter spells it ("x" gives "-x", "in_" gives "-in": one trailing
// underscore lets a keyword dodge a Python reserved word). nullopt for the keywords that tkinter
// treats otherwise, "cnf" (a whole dictionary of options) and the empty keyword, which the
// direct route must leave to tkinter.
inline std::optional<std::string> placer_switch(std::string_view keyword) {
    if (keyword.empty() || keyword == "cnf") return std::nullopt;
    if (keyword.back() == '_') keyword.remove_suffix(1);
    std::string tcl_switch = "-";
    tcl_switch += keyword;
    return tcl_switch;
}

}  // namespace swatch_picker
