/* SPDX-License-Identifier: MIT */
/* A strict C99 host: the public header compiles alone and the calls link. */
#include <zeb_mp3/mp3_api.h>

#include <stdio.h>

int main(void) {
    mp3_decoder* d = mp3_create(0);
    unsigned char in[16] = {0};
    double out[64];
    mp3_buffers io;
    int rc;
    if (d == NULL || mp3_get_outbits() != 64) return 1;
    io.in_data = in;
    io.in_size = (int32_t)sizeof in;
    io.out_data = out;
    io.out_size = (int32_t)sizeof out;
    rc = mp3_decode(d, &io);
    /* Sixteen zero bytes hold no header: eight are skipped, eight kept for later. */
    if (rc != 0 || io.in_used != 8 || io.out_used != 0) {
        fprintf(stderr, "rc=%d in_used=%d out_used=%d\n", rc, (int)io.in_used, (int)io.out_used);
        return 1;
    }
    mp3_flush(d);
    mp3_destroy(d);
    mp3_destroy(NULL);
    mp3_flush(NULL);
    return 0;
}
