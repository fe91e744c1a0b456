/* SPDX-License-Identifier: MIT */
/* The README's short host loop, compiled exactly as the README shows it (the
 * build extracts it into readme_loop.inc): usage readme_loop IN OUT. */
#include <stdio.h>
#include <string.h>

#include "zeb_mp3/mp3_api.h"

int main(int argc, char** argv) {
    FILE* in;
    FILE* out;
    if (argc != 3) return 2;
    in = fopen(argv[1], "rb");
    out = fopen(argv[2], "wb");
    if (in == NULL || out == NULL) return 2;
    {
#include "readme_loop.inc"
    }
    fclose(in);
    return fclose(out) != 0;
}
