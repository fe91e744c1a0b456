// Layer I and Layer II conformance vectors against their 16-bit references.
#include <gtest/gtest.h>

#include "support/conformance.h"

namespace {

using zeb_test::length_rule;
using zeb_test::vector_case;

class l12_vectors : public ::testing::TestWithParam<vector_case> {};

TEST_P(l12_vectors, matches_reference) { zeb_test::check_vector(GetParam()); }

INSTANTIATE_TEST_SUITE_P(all, l12_vectors,
                         ::testing::Values(vector_case{"l1-fl1", length_rule::reference_padded, 384, 2},
                                           vector_case{"l1-fl2", length_rule::reference_padded, 384, 2},
                                           vector_case{"l1-fl4", length_rule::reference_padded, 384, 1},
                                           vector_case{"l1-fl6", length_rule::reference_padded, 384, 2},
                                           vector_case{"l2-fl10", length_rule::reference_padded, 1152, 2},
                                           vector_case{"l2-fl11", length_rule::reference_padded, 1152, 2},
                                           vector_case{"l2-fl13", length_rule::reference_padded, 1152, 1},
                                           vector_case{"l2-fl14", length_rule::reference_padded, 1152, 2},
                                           vector_case{"l2-test32", length_rule::exact, 1152, 2}),
                         [](const ::testing::TestParamInfo<vector_case>& info) {
                             // GoogleTest rejects hyphens in parameter names, so "l1-fl1" is
                             // registered as "l1_fl1".
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (ch == '-') ch = '_';
                             }
                             return name;
                         });

}  // namespace
