#pragma once
// A readable table entry ("link that loops") as a GoogleTest case name ("LinkThatLoops"), for
// table tests run as parameterized cases, so that a case that cannot run here is skipped on
// its own and counted as skipped.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace zorvelin::testing {

inline std::string CaseName(const char* text) {
    std::string name;
    bool upper = true;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c)) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
        upper = false;
    }
    return name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for a table whose entries have a `name`.
struct ByCaseName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
        return CaseName(param.param.name);
    }
};

}  // namespace zorvelin::testing
