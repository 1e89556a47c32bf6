// Evaluating a Tcl command from our own handlers, which run inside other Tcl commands (an
// `update`, a `destroy`, a redraw), whose result must stay as it was.
#pragma once

#include <tcl.h>

#include <initializer_list>
#include <optional>
#include <string>

namespace video {

// Runs `body`, the interpreter's result and error state kept as they were before.
template <typename Body>
void preserving(Tcl_Interp* interp, Body&& body) {
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    body();
    Tcl_RestoreInterpState(interp, state);
}

// Evaluates the words (at most eight) as one command; true when it succeeded (its result is
// then the interpreter's result).
inline bool eval_words(Tcl_Interp* interp, std::initializer_list<const char*> words) {
    Tcl_Obj* objv[8];
    int count = 0;
    for (const char* word : words) {
        objv[count] = Tcl_NewStringObj(word, -1);
        Tcl_IncrRefCount(objv[count]);
        ++count;
    }
    const bool ok = Tcl_EvalObjv(interp, count, objv, TCL_EVAL_GLOBAL) == TCL_OK;
    for (int i = 0; i < count; ++i) Tcl_DecrRefCount(objv[i]);
    return ok;
}

// The result of the command the words make, the interpreter's own left as it was; none when it
// failed.
inline std::optional<std::string> eval_result(Tcl_Interp* interp,
                                              std::initializer_list<const char*> words) {
    std::optional<std::string> result;
    preserving(interp, [&] {
        if (eval_words(interp, words)) result = Tcl_GetStringResult(interp);
    });
    return result;
}

}  // namespace video
