// Layer III conformance streams against their 16-bit references.
#include <gtest/gtest.h>

#include "support/conformance.h"

namespace {

using zeb_test::length_rule;
using zeb_test::vector_case;

// Runs the listed Layer III streams through check_vector, one parameterised test per vector_case,
// with no state kept between them.
class l3_vectors : public ::testing::TestWithParam<vector_case> {};

TEST_P(l3_vectors, matches_reference) { zeb_test::check_vector(GetParam()); }

// A channel count of 0, as for l3-he_mode, means that it varies per frame. The one_frame_more rows
// are those whose reference lacks the stream's last frame. M2L3_compl24 is the only row with 576
// samples per frame. These rows also stand in vectors_test.cpp and must agree with it.
INSTANTIATE_TEST_SUITE_P(layer3, l3_vectors,
                         ::testing::Values(vector_case{"l3-compl", length_rule::exact, 1152, 1},
                                           vector_case{"l3-he_44khz", length_rule::one_frame_more, 1152, 1},
                                           vector_case{"l3-si", length_rule::one_frame_more, 1152, 1},
                                           vector_case{"l3-si_block", length_rule::one_frame_more, 1152, 1},
                                           vector_case{"l3-si_huff", length_rule::one_frame_more, 1152, 1},
                                           vector_case{"l3-he_mode", length_rule::exact, 1152, 0},
                                           vector_case{"M2L3_compl24", length_rule::exact, 576, 1}),
                         [](const ::testing::TestParamInfo<vector_case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // Test names may not hold hyphens: "l3-si_block" becomes
                                 // "l3_si_block", while "M2L3_compl24" passes unchanged.
                                 if (ch == '-') ch = '_';
                             }
                             return name;
                         });

}  // namespace
