// SPDX-License-Identifier: MIT
// Every conformance vector against its 16-bit reference: one manifest, one check
// (the count rules follow the references' known length quirks).
#include <gtest/gtest.h>

#include <string>

#include "support/conformance.h"

namespace {

using zeb_test::length_rule;
using zeb_test::vector_case;

class Vectors : public ::testing::TestWithParam<vector_case> {};

TEST_P(Vectors, matches_reference) { zeb_test::check_vector(GetParam()); }

// name, count rule, samples per frame, output channels (0: varies per frame).
const vector_case manifest[] = {
    // Layer I and II: references zero-padded past the stream.
    {"l1-fl1", length_rule::reference_padded, 384, 2},
    {"l1-fl2", length_rule::reference_padded, 384, 2},
    {"l1-fl4", length_rule::reference_padded, 384, 1},
    {"l1-fl6", length_rule::reference_padded, 384, 2},
    {"l2-fl10", length_rule::reference_padded, 1152, 2},
    {"l2-fl11", length_rule::reference_padded, 1152, 2},
    {"l2-fl13", length_rule::reference_padded, 1152, 1},
    {"l2-fl14", length_rule::reference_padded, 1152, 2},
    {"l2-test32", length_rule::exact, 1152, 2},
    // Layer III: five references lack the stream's last frame.
    {"l3-compl", length_rule::exact, 1152, 1},
    {"l3-he_44khz", length_rule::one_frame_more, 1152, 1},
    {"l3-si", length_rule::one_frame_more, 1152, 1},
    {"l3-si_block", length_rule::one_frame_more, 1152, 1},
    {"l3-si_huff", length_rule::one_frame_more, 1152, 1},
    // Free format: every frame as long as the distance between headers.
    {"l3-he_free", length_rule::one_frame_more, 1152, 2},
    {"l3-he_mode", length_rule::exact, 1152, 0},
    {"M2L3_compl24", length_rule::exact, 576, 1},
};

INSTANTIATE_TEST_SUITE_P(all, Vectors, ::testing::ValuesIn(manifest),
                         [](const ::testing::TestParamInfo<vector_case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (ch == '-') ch = '_';
                             }
                             return name;
                         });

}  // namespace
