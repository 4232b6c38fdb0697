// Names for the cases of parameterised GoogleTest suites.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace zevrin::test {

// Names each case after its table row's `name` field:
//   INSTANTIATE_TEST_SUITE_P(All, Suite, ::testing::ValuesIn(kCases), CaseName());
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& row) const {
        return std::string(row.param.name);
    }
};

}  // namespace zevrin::test
