// SPDX-License-Identifier: MIT
// What a test does when the conformance vectors or the standard's tables are
// missing: skip with the message, or fail with it when ZEB_MP3_REQUIRE_TEST_DATA=1.
#pragma once

#include <gtest/gtest.h>

#include "support/test_support.h"

// Returns from the test; `message` may be a chain of << operands.
#define ZEB_MISSING_TEST_DATA(message)                                                  \
    do {                                                                                \
        if (::zeb_test::test_data_required()) {                                         \
            FAIL() << message << " [ZEB_MP3_REQUIRE_TEST_DATA=1: test data required]"; \
        } else {                                                                        \
            GTEST_SKIP() << message;                                                    \
        }                                                                               \
    } while (0)
