// libFuzzer target: the bare-boolean scanner against a plain reference that reads the text one
// byte at a time, remembering only whether it is inside a string and after a backslash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "plot_panel/booleans.hpp"

namespace {

// Bytes from 0x80 up count as parts of words, so a literal that touches a UTF-8 multibyte
// character is not bare.
bool word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c >= 0x80;
}

// Gives the offsets in ascending order. A string that is never closed hides everything after it.
std::vector<std::size_t> reference(std::string_view text) {
    std::vector<std::size_t> found;
    bool in_string = false, escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (in_string) {
            // An escape covers one byte only: in "\\" the second backslash is used up here, so the
            // quote after it closes the string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            continue;
        }
        if (i > 0 && word_byte(static_cast<unsigned char>(text[i - 1]))) continue;
        for (std::string_view literal : {std::string_view("True"), std::string_view("False")}) {
            const std::size_t end = i + literal.size();
            // Near the end substr gives a shorter piece, which cannot match. The test of end
            // against the size must come first, as text[end] would lie outside the text.
            if (text.substr(i, literal.size()) == literal &&
                (end == text.size() || !word_byte(static_cast<unsigned char>(text[end])))) {
                found.push_back(i);
            }
        }
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::size_t> offsets = plot_panel::bare_boolean_offsets(text);
    if (offsets != reference(text)) std::abort();
    const std::string lowered = plot_panel::lower_bare_booleans(text);
    // Must come before the loop, which indexes both texts with the same i.
    if (lowered.size() != text.size()) std::abort();
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Walks the ascending offsets beside the text: the byte at each offset must differ, and
        // every other byte must be the same.
        const bool changed = next < offsets.size() && offsets[next] == i;
        if (changed) ++next;
        if ((lowered[i] != text[i]) != changed) std::abort();
    }
    return 0;
}
