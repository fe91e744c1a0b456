// SPDX-License-Identifier: MIT
// The reader's overload look over a frame (integer operations on the values'
// patterns), alone and inside the float conversion, against the plain
// comparison: values at and around the limit, infinities, NaNs of either sign,
// each alone at every place of runs of every length up to past two unrolled
// steps. Run once per reader tier.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "reader_convert.h"

namespace {

TEST(ReaderBeyond, AgreesWithThePlainComparison) {
    constexpr double limit = 8.0;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double cases[] = {limit,
                            -limit,
                            std::nextafter(limit, 0.0),
                            std::nextafter(limit, inf),
                            -std::nextafter(limit, inf),
                            0.0,
                            -0.0,
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max(),
                            inf,
                            -inf,
                            nan,
                            -nan};
    for (const double v : cases) {
        const bool want = !(std::fabs(v) <= limit);
        for (size_t n = 1; n <= 40; ++n) {
            for (size_t at = 0; at < n; ++at) {
                std::vector<double> run(n, 0.5);
                run[at] = v;
                ASSERT_EQ(zeb::reader::any_beyond(run.data(), n, limit), want) << v << " at " << at << " of " << n;
                // The float conversion makes the same look as it goes.
                std::vector<float> f(n + 4, 7.0f);
                ASSERT_EQ(zeb::reader::convert_float_within(run.data(), n, limit, f.data()), !want)
                    << v << " at " << at << " of " << n;
                for (size_t i = n; i < f.size(); ++i) ASSERT_EQ(f[i], 7.0f) << "written past " << n;
                for (size_t i = 0; i < n && !want; ++i) ASSERT_EQ(f[i], static_cast<float>(run[i])) << i;
            }
        }
    }
    EXPECT_FALSE(zeb::reader::any_beyond(nullptr, 0, limit));
}

}  // namespace
