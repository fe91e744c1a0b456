// SPDX-License-Identifier: MIT
// The counted program of the instruction counter's tests: probe_work, code
// written out instruction by instruction, whose count is known (twice, so
// that the breakpoint must be set again), then a decode of the first bytes
// of a file through the five calls (decode_prefix), which the tests count
// both ways, stepped and walked.
//
// Usage: zeb_insn_count_probe FILE BYTES
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "zeb_mp3/mp3_api.h"

// 227 instructions and 565 steps a call: every kind of transfer the counter
// tells apart, in forms that the assembler would otherwise shorten.
extern "C" void probe_work();
asm(R"(
    .text
    .p2align 4
    .type probe_leaf, @function
probe_leaf:
    mov $3, %edx                     # 1
    ret                              # 1
    .size probe_leaf, . - probe_leaf

    .globl probe_work
    .type probe_work, @function
probe_work:
    push %rbx                        # 1
    mov $100, %ecx                   # 1
1:  dec %ecx                         # 100
    jnz 1b                           # 100: jcc rel8, taken and not
    .byte 0x0f, 0x84                 # 1: jz rel32, taken
    .long 2f - 3f
3:  ud2
2:  call probe_leaf                  # 1 + 2
    lea probe_leaf(%rip), %rax       # 1
    call *%rax                       # 1 + 2: indirect
    .byte 0xe9                       # 1: jmp rel32
    .long 4f - 5f
5:  ud2
4:  lea probe_buffer(%rip), %rdi     # 1
    mov $300, %ecx                   # 1
    xor %eax, %eax                   # 1
    rep stosb                        # 1, 300 iterations
    xor %ecx, %ecx                   # 1
    lea probe_buffer(%rip), %rsi     # 1
    lea probe_buffer+512(%rip), %rdi # 1
    rep movsb                        # 1, no iteration: one step
    mov $40, %ecx                    # 1
    lea probe_buffer(%rip), %rsi     # 1
    lea probe_buffer+1024(%rip), %rdi # 1
    repe cmpsb                       # 1, 40 iterations (equal zeros)
    mov $39, %eax                    # 1: getpid
    syscall                          # 1
    pop %rbx                         # 1
    .byte 0xf3, 0xc3                 # 1: rep ret
    .size probe_work, . - probe_work

    .local probe_buffer
    .comm probe_buffer, 2048, 64
)");

namespace {

// The decoder comes from outside: its creation's clearing of the state would
// be most of a short count's steps (one per byte), and slow to step.
[[gnu::noinline]] long long decode_prefix(mp3_decoder* d, const std::vector<uint8_t>& data, std::vector<double>& out) {
    long long values = 0;
    for (size_t pos = 0;;) {
        mp3_buffers io{data.data() + pos, static_cast<int32_t>(data.size() - pos), 0, out.data(),
                       static_cast<int32_t>(out.size() * sizeof(double)), 0};
        mp3_decode(d, &io);
        pos += static_cast<size_t>(io.in_used);
        values += io.out_used / 8;
        if (io.in_used == 0 && io.out_used == 0) break;
    }
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zeb_insn_count_probe FILE BYTES\n");
        return 2;
    }
    probe_work();
    probe_work();
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    data.resize(std::min(data.size(), static_cast<size_t>(std::atol(argv[2]))));
    data.insert(data.end(), 8, 0);  // the end-of-stream margin
    mp3_decoder* d = mp3_create(0);
    if (d == nullptr) return 1;
    std::vector<double> out(1152 * 2 * 4);
    const long long values = decode_prefix(d, data, out);
    mp3_destroy(d);
    std::printf("%lld values\n", values);
    return values > 0 ? 0 : 1;
}
