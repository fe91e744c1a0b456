// SPDX-License-Identifier: MIT
// The synthesis tables: the window prototype as the project's constant and the
// two tables computed from it and from the cosine (table_cos) once per process.
#include "synth/synth_tables.h"


#include "synth/synth.h"
#include "math/table_math.h"

namespace zeb {

// Generated once from the P records (i = 0..256, in order) of the standard's
// synthesis window in text form (tables/synth_window.txt), ten to a line:
//   awk '$1 == "P" { print $3 }' synth_window.txt
// A table test checks every entry against that file.
extern constexpr int32_t window_prototype[257] = {
    0, -1, -1, -1, -1, -1, -1, -2, -2, -2,
    -2, -3, -3, -4, -4, -5, -5, -6, -7, -7,
    -8, -9, -10, -11, -13, -14, -16, -17, -19, -21,
    -24, -26, -29, -31, -35, -38, -41, -45, -49, -53,
    -58, -63, -68, -73, -79, -85, -91, -97, -104, -111,
    -117, -125, -132, -139, -147, -154, -161, -169, -176, -183,
    -190, -196, -202, -208, -213, -218, -222, -225, -227, -228,
    -228, -227, -224, -221, -215, -208, -200, -189, -177, -163,
    -146, -127, -106, -83, -57, -29, 2, 36, 72, 111,
    153, 197, 244, 294, 347, 401, 459, 519, 581, 645,
    711, 779, 848, 919, 991, 1064, 1137, 1210, 1283, 1356,
    1428, 1498, 1567, 1634, 1698, 1759, 1817, 1870, 1919, 1962,
    2001, 2032, 2057, 2075, 2085, 2087, 2080, 2063, 2037, 2000,
    1952, 1893, 1822, 1739, 1644, 1535, 1414, 1280, 1131, 970,
    794, 605, 402, 185, -45, -288, -545, -814, -1095, -1388,
    -1692, -2006, -2330, -2663, -3004, -3351, -3705, -4063, -4425, -4788,
    -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597, -7910, -8209,
    -8491, -8755, -8998, -9219, -9416, -9585, -9727, -9838, -9916, -9959,
    -9966, -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092,
    -7640, -7134, -6574, -5959, -5288, -4561, -3776, -2935, -2037, -1082,
    -70, 998, 2122, 3300, 4533, 5818, 7154, 8540, 9975, 11455,
    12980, 14548, 16155, 17799, 19478, 21189, 22929, 24694, 26482, 28289,
    30112, 31947, 33791, 35640, 37489, 39336, 41176, 43006, 44821, 46617,
    48390, 50137, 51853, 53534, 55178, 56778, 58333, 59838, 61289, 62684,
    64019, 65290, 66494, 67629, 68692, 69679, 70590, 71420, 72169, 72835,
    73415, 73908, 74313, 74630, 74856, 74992, 75038,
};
static_assert(sizeof(window_prototype) / sizeof(window_prototype[0]) == 257);
static_assert(window_prototype[0] == 0 && window_prototype[64] == -213 && window_prototype[128] == 2037);
static_assert(window_prototype[180] == -9966 && window_prototype[192] == -6574);
static_assert(window_prototype[255] == 74992 && window_prototype[256] == 75038);

namespace {

double dct_cos_storage[16 + 8 + 4 + 2 + 1];

}  // namespace

extern const double* const dct_cos[5] = {dct_cos_storage, dct_cos_storage + 16, dct_cos_storage + 24,
                                         dct_cos_storage + 28, dct_cos_storage + 30};

double synth_window[synth_window_size];
alignas(32) double dct_cos_quad[4][16][4];
alignas(32) double dct_cos_mono[4][8][4];
alignas(64) double dct_cos_oct[3][8][8];
double synth_window_quad[synth_window_size][4];
double synth_window_dual[synth_window_size][2];
alignas(64) double synth_window_cols[32][2][16];

void build_synth_tables() {
    constexpr double pi = 3.141592653589793;
    double* entry = dct_cos_storage;
    for (int s = 0; s < 5; ++s) {
        for (int j = 0; j < (16 >> s); ++j) {
            const double x = (j + j + 1.0) * pi / (64 >> s);
            *entry++ = 1.0 / (table_cos(x) * 2.0);
        }
    }
    for (int st = 0; st < 4; ++st) {
        const int n = 32 >> st;
        for (int k = 0; k < 16; ++k) {
            for (int lane = 0; lane < 2; ++lane) {
                const int e = (2 * k + ((lane ^ k) & 1)) % n;
                const double c = e < n / 2 ? dct_cos[st][e] : 0.0;
                dct_cos_quad[st][k][2 * lane] = dct_cos_quad[st][k][2 * lane + 1] = c;
            }
        }
        for (int v = 0; v < 8; ++v) {
            for (int lane = 0; lane < 4; ++lane) {
                const int e = mono_dct_element(v, lane);
                const int lower = e < (e ^ (n - 1)) ? e : e ^ (n - 1);
                dct_cos_mono[st][v][lane] = dct_cos[st][lower % n];
            }
        }
    }

    for (int st = 0; st < 3; ++st) {
        for (int v = 0; v < 8; ++v) {
            for (int h = 0; h < 2; ++h) {
                const int k = 2 * v + ((h ^ v) & 1);
                for (int l = 0; l < 4; ++l) dct_cos_oct[st][v][4 * h + l] = dct_cos_quad[st][k][l];
            }
        }
    }

    // Coefficient i goes to row i mod 32, column i div 32, negated, and twice.
    // Rows 17..31 are never read by the window sum and are not stored. The
    // products are exact: T is an integer below 2^17.
    double sign = -1.0;
    for (int i = 0; i < 512; ++i) {
        const int32_t t = i < 256 ? window_prototype[i] : window_prototype[512 - i];
        const int e = 32 * (i % 32) + i / 32;
        if (e < 528) {
            const double v = t * 0x1p-16 * sign;
            synth_window[e] = v;
            synth_window[e + 16] = v;
        }
        if (i % 64 == 63) sign = -sign;
    }

    // Sign flips are exact, so every tier multiplies by the same magnitudes.
    for (int k = 0; k < 17; ++k) {
        for (int m = 0; m < 32; ++m) {
            const double fwd = (m & 1) ? synth_window[32 * k + m] : -synth_window[32 * k + m];
            const double mir = -synth_window[32 * k + 31 - m];
            double* q = synth_window_quad[32 * k + m];
            q[0] = q[1] = fwd;
            q[2] = q[3] = mir;
            synth_window_dual[32 * k + m][0] = fwd;
            synth_window_dual[32 * k + m][1] = mir;
        }
    }
    for (int m = 0; m < 32; ++m) {
        for (int k = 0; k < 16; ++k) {
            for (int j = 0; j < 2; ++j) synth_window_cols[m][j][k] = synth_window_dual[32 * k + m][j];
        }
    }
}

}  // namespace zeb
