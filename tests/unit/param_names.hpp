// Readable names for table-driven tests whose cases carry a `name` ("a seek during a seek: ...").
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace unit {

// The words of the case's name before the colon, run together: ASeekDuringASeek.
template <typename Case>
std::string name_of(const testing::TestParamInfo<Case>& info) {
    std::string id;
    bool start = true;
    for (const char* c = info.param.name; *c != '\0' && *c != ':'; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c))) {
            start = true;
            continue;
        }
        id += start ? static_cast<char>(std::toupper(*c)) : *c;
        start = false;
    }
    return id;
}

}  // namespace unit
