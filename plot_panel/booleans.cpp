/*
 * One left-to-right scan collects the offsets of the literals, and the rewrite patches a copy at
 * those offsets, which stay valid because no byte is added or removed.
 */
#include "plot_panel/booleans.hpp"

namespace plot_panel {

namespace {

bool is_word_byte(unsigned char c) {
    // Bytes from 0x80 up include every byte of a multi-byte UTF-8 character, so True touching an
    // accented letter belongs to a longer word.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c >= 0x80;
}

}  // namespace

std::vector<std::size_t> bare_boolean_offsets(std::string_view text) {
    std::vector<std::size_t> offsets;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"') {
            for (++i; i < n; ++i) {
                if (text[i] == '\\') {
                    ++i;  // the escaped byte, whatever it is (past the end is fine: the loop ends)
                } else if (text[i] == '"') {
                    // Steps past the closing quote, which the outer loop would otherwise take as
                    // opening a new string.
                    ++i;
                    break;
                }
            }
        } else if (is_word_byte(c)) {
            const std::size_t start = i;
            while (i < n && is_word_byte(static_cast<unsigned char>(text[i]))) ++i;
            // The whole run is consumed before comparing, so isTrue or True1 never matches in
            // part.
            const std::string_view word = text.substr(start, i - start);
            if (word == "True" || word == "False") offsets.push_back(start);
        } else {
            ++i;
        }
    }
    return offsets;
}

std::string lower_bare_booleans(std::string_view text) {
    std::string result(text);
    // Each offset holds 'T' or 'F', so adding 32 gives the lower-case letter: 84 becomes 116, 't'.
    for (std::size_t offset : bare_boolean_offsets(text)) result[offset] += 'a' - 'A';
    return result;
}

}  // namespace plot_panel
