// SPDX-License-Identifier: MIT
// Native instruction counts of one function of a program, on the processor
// at hand: any kernel tier, AVX-512 too, which valgrind cannot run (and this
// machine's virtual processor has no hardware counters). The program runs
// under ptrace at full speed with an int3 on the function's entry; each call
// is then counted from its first instruction through its return, callees
// included (callgrind's inclusive count), and the int3 is set again for the
// next call. Linux on x86-64; single-threaded programs (only the thread that
// starts is traced).
//
// Two ways, which count alike (the tests hold them to it):
// - --step single-steps every instruction (PTRACE_SINGLESTEP): it needs no
//   knowledge of the code, but costs a trap each, some 16 us in this virtual
//   machine (half an hour for 100 M instructions, alone on a core);
// - the default walk steps each instruction once, to learn its length, and
//   puts an int3 on every instruction that may not fall through (told by
//   its opcode). Straight code then runs at full speed from stop to stop;
//   at each stop a direct jump, conditional jump, call or return is carried
//   out here from the registers, and the rest (indirect transfers, the
//   comparing string instructions) is stepped: 0.2-0.4 us an instruction
//   here, a quarter of a minute to two and a half minutes for a 30-s file.
// The counter keeps itself and the program on the processor it starts on:
// they hand over at every stop, five times faster there than across two.
// To choose the processor, start it pinned (taskset -c N).
//
// Usage: zeb_insn_count [--step] [--function NAME] [--output FILE] [--] PROGRAM [ARGS...]
//   NAME: a function of PROGRAM's own file (not of its shared libraries), by
//   its symbol or its unqualified C++ name (default decode_zeb, the call
//   around the five calls in zeb_decode_bench); every function of that name
//   is counted. The report goes to FILE (default standard error); PROGRAM's
//   own output passes through:
//     function NAME calls C instructions I steps S
//   I counts a repeated string instruction (rep stos, rep movs) once, as
//   the processor retires it. The processor traps after each iteration, so
//   S counts each iteration, as callgrind does (which counts one more for
//   the final test of the count when there was an iteration).
//   bench/ptrace_per_value.sh gives the instructions per output value of
//   zeb_decode_bench.
// Exit status: PROGRAM's when it fails, 1 when the function was never called
// or the trace failed, 2 for a usage error, 77 when this system does not
// allow ptrace (containers often refuse it).
#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int exit_unsupported = 77;

[[noreturn]] void fail(int status, const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "zeb_insn_count: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::exit(status);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(1, "cannot read the program", path + ": " + std::strerror(errno));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The name matches a symbol itself, or a demangled C++ name whose last
// component before the parameters is the name ("(anonymous namespace)::f(int)"
// for "f"). Clones ("f(int) [clone .isra.0]") are functions of that name too.
bool name_matches(const char* symbol, const std::string& want) {
    if (want == symbol) return true;
    int status = 0;
    char* demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    if (status != 0 || demangled == nullptr) return false;
    const std::string d(demangled);
    std::free(demangled);
    for (size_t at = d.find(want + '('); at != std::string::npos; at = d.find(want + '(', at + 1)) {
        if (at == 0 || (at >= 2 && d.compare(at - 2, 2, "::") == 0)) return true;
    }
    return false;
}

// Addresses (relative to the load address) of the function symbols of that
// name in an ELF64 file: the full symbol table, else the dynamic one.
struct symbols {
    std::vector<uint64_t> addresses;
    bool position_independent = false;
};

symbols find_function(const std::vector<uint8_t>& elf, const std::string& want) {
    symbols found;
    if (elf.size() < sizeof(Elf64_Ehdr) || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0 ||
        elf[EI_CLASS] != ELFCLASS64) {
        fail(1, "the program is not a 64-bit ELF file");
    }
    Elf64_Ehdr eh;
    std::memcpy(&eh, elf.data(), sizeof eh);
    found.position_independent = eh.e_type == ET_DYN;
    auto section = [&](size_t i) {
        Elf64_Shdr sh{};
        const size_t at = eh.e_shoff + i * sizeof(Elf64_Shdr);
        if (eh.e_shentsize == sizeof(Elf64_Shdr) && at + sizeof sh <= elf.size()) std::memcpy(&sh, elf.data() + at, sizeof sh);
        return sh;
    };
    for (const uint32_t kind : {uint32_t(SHT_SYMTAB), uint32_t(SHT_DYNSYM)}) {
        for (size_t i = 0; i < eh.e_shnum; ++i) {
            const Elf64_Shdr sh = section(i);
            if (sh.sh_type != kind || sh.sh_entsize != sizeof(Elf64_Sym) || sh.sh_offset + sh.sh_size > elf.size()) continue;
            const Elf64_Shdr strings = section(sh.sh_link);
            if (strings.sh_offset + strings.sh_size > elf.size() || strings.sh_size == 0) continue;
            const char* names = reinterpret_cast<const char*>(elf.data() + strings.sh_offset);
            for (size_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
                Elf64_Sym sym;
                std::memcpy(&sym, elf.data() + sh.sh_offset + k * sizeof sym, sizeof sym);
                if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 || sym.st_shndx == SHN_UNDEF ||
                    sym.st_name >= strings.sh_size || names[strings.sh_size - 1] != 0) {
                    continue;
                }
                if (!name_matches(names + sym.st_name, want)) continue;
                bool seen = false;
                for (const uint64_t a : found.addresses) seen = seen || a == sym.st_value;
                if (!seen) found.addresses.push_back(sym.st_value);
            }
        }
        if (!found.addresses.empty()) break;
    }
    return found;
}

// Where the kernel put a position-independent program: the start of the
// mapping of its first bytes.
uint64_t load_address(pid_t pid, const std::string& exe) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long start = 0, end = 0, offset = 0;
        int path_at = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %*s %*s %n", &start, &end, perms, &offset, &path_at) < 4) continue;
        if (offset == 0 && path_at > 0 && line.compare(static_cast<size_t>(path_at), std::string::npos, exe) == 0) return start;
    }
    fail(1, "the program's mapping was not found");
}

// The traced program's memory, by address, through /proc/PID/mem.
class memory {
public:
    explicit memory(pid_t pid) : fd_(open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDWR | O_CLOEXEC)) {
        if (fd_ < 0) fail(exit_unsupported, "ptrace is not permitted here (the program's memory)", std::strerror(errno));
    }
    ~memory() { close(fd_); }
    memory(const memory&) = delete;
    memory& operator=(const memory&) = delete;
    size_t read(uint64_t address, void* to, size_t n) const {
        const ssize_t got = pread(fd_, to, n, static_cast<off_t>(address));
        return got < 0 ? 0 : static_cast<size_t>(got);
    }
    void write(uint64_t address, const void* from, size_t n) const {
        if (pwrite(fd_, from, n, static_cast<off_t>(address)) != static_cast<ssize_t>(n)) {
            fail(1, "writing the program's memory failed", std::strerror(errno));
        }
    }
    uint64_t word(uint64_t address) const {
        uint64_t w = 0;
        if (read(address, &w, sizeof w) != sizeof w) fail(1, "reading the program's stack failed");
        return w;
    }

private:
    int fd_;
};

// int3 bytes over the program's code, each with the byte it replaced.
class breakpoints {
public:
    explicit breakpoints(const memory& m) : mem_(m) {}
    bool has(uint64_t a) const { return original_.count(a) != 0; }
    void insert(uint64_t a) {
        if (has(a)) return;
        uint8_t byte = 0;
        if (mem_.read(a, &byte, 1) != 1) fail(1, "reading the program's code failed");
        original_[a] = byte;
        const uint8_t int3 = 0xCC;
        mem_.write(a, &int3, 1);
    }
    void remove(uint64_t a) {
        const auto it = original_.find(a);
        if (it == original_.end()) return;
        mem_.write(a, &it->second, 1);
        original_.erase(it);
    }
    void remove_all() {
        for (const auto& [a, byte] : original_) mem_.write(a, &byte, 1);
        original_.clear();
    }
    // The code as the program has it, without the int3 bytes.
    size_t read_code(uint64_t a, uint8_t* to, size_t n) const {
        const size_t got = mem_.read(a, to, n);
        for (size_t k = 0; k < got; ++k) {
            const auto it = original_.find(a + k);
            if (it != original_.end()) to[k] = it->second;
        }
        return got;
    }

private:
    const memory& mem_;
    std::unordered_map<uint64_t, uint8_t> original_;
};

user_regs_struct registers(pid_t pid) {
    user_regs_struct r{};
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &r) != 0) fail(1, "reading the registers failed", std::strerror(errno));
    return r;
}

void set_registers(pid_t pid, const user_regs_struct& r) {
    if (ptrace(PTRACE_SETREGS, pid, nullptr, &r) != 0) fail(1, "writing the registers failed", std::strerror(errno));
}

// Waits for the traced program's next stop; false when it has ended.
bool wait_stop(pid_t pid, int* status) {
    for (;;) {
        if (waitpid(pid, status, 0) == pid) return WIFSTOPPED(*status);
        if (errno != EINTR) fail(1, "waiting for the program failed", std::strerror(errno));
    }
}

// Resumes the program (one step or until a trap) and waits for its SIGTRAP.
void resume(pid_t pid, enum __ptrace_request how) {
    if (ptrace(how, pid, nullptr, nullptr) != 0) fail(1, "resuming the program failed", std::strerror(errno));
    int status = 0;
    if (!wait_stop(pid, &status)) fail(1, "the program ended inside the function");
    if (WSTOPSIG(status) != SIGTRAP) fail(1, "a signal inside the counted function", strsignal(WSTOPSIG(status)));
}

struct counts {
    uint64_t calls = 0;
    uint64_t instructions = 0;
    uint64_t steps = 0;
};

// Where a call ends: its return address, with the stack as before the call.
struct call_end {
    uint64_t rip;
    uint64_t rsp;
    bool reached(const user_regs_struct& r) const { return r.rip == rip && r.rsp == rsp; }
};

// One call stepped instruction by instruction: every step is a trap after one
// instruction, or after one iteration of a repeated string instruction, which
// leaves the instruction pointer where it was. Slow (a trap a step) but has
// no knowledge of the code: the reference for the faster walk below.
void step_call(pid_t pid, user_regs_struct regs, call_end end, counts& c) {
    uint64_t at = regs.rip;
    do {
        resume(pid, PTRACE_SINGLESTEP);
        regs = registers(pid);
        ++c.steps;
        if (regs.rip != at) ++c.instructions;
        at = regs.rip;
    } while (!end.reached(regs));
}

// What the walk knows of an instruction. Straight-line instructions (all but
// those below) run at full speed between stops: their lengths are learnt by
// stepping each once. Every instruction that may not fall through gets an
// int3 and a stop; the direct ones are then carried out here from the
// registers (no step), the others are stepped.
enum class kind : uint8_t { straight, jcc, jmp, call, ret, rep_string, step };

struct insn {
    kind k = kind::straight;
    uint8_t cc = 0;        // jcc's condition code
    uint8_t length = 0;
    uint64_t target = 0;   // jcc, jmp, call
};

// The instruction's class from its bytes: legacy prefixes, REX, then the
// opcode. VEX and EVEX forms (C4, C5, 62 in 64-bit code) are all straight.
insn classify(uint64_t at, const uint8_t* b, size_t n) {
    insn i;
    size_t p = 0;
    bool rep = false, addr32 = false, op16 = false;
    for (; p < n && p < 14; ++p) {
        const uint8_t x = b[p];
        if (x == 0xF2 || x == 0xF3) {
            rep = true;
        } else if (x == 0x67) {
            addr32 = true;
        } else if (x == 0x66) {
            op16 = true;
        } else if (x != 0xF0 && x != 0x26 && x != 0x2E && x != 0x36 && x != 0x3E && x != 0x64 && x != 0x65) {
            break;
        }
    }
    if (p < n && (b[p] & 0xF0) == 0x40) ++p;  // REX
    if (p + 6 > n) {
        i.k = kind::step;
        return i;
    }
    const uint8_t op = b[p];
    auto rel8 = [&](size_t len) {
        i.length = static_cast<uint8_t>(len);
        i.target = at + len + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(b[p + 1])));
    };
    auto rel32 = [&](size_t at_rel) {
        int32_t r = 0;
        std::memcpy(&r, b + at_rel, 4);
        i.length = static_cast<uint8_t>(at_rel + 4);
        i.target = at + at_rel + 4 + static_cast<uint64_t>(static_cast<int64_t>(r));
    };
    if (op >= 0x70 && op <= 0x7F) {
        i.k = kind::jcc;
        i.cc = op & 15;
        rel8(p + 2);
    } else if (op == 0x0F && b[p + 1] >= 0x80 && b[p + 1] <= 0x8F) {
        i.k = op16 ? kind::step : kind::jcc;
        i.cc = b[p + 1] & 15;
        rel32(p + 2);
    } else if (op == 0xEB) {
        i.k = kind::jmp;
        rel8(p + 2);
    } else if (op == 0xE9 || op == 0xE8) {
        i.k = op16 ? kind::step : op == 0xE9 ? kind::jmp : kind::call;
        rel32(p + 1);
    } else if (op == 0xC3) {
        i.k = kind::ret;
    } else if ((op >= 0xE0 && op <= 0xE3) || op == 0xC2 || op == 0xCA || op == 0xCB || (op >= 0xCC && op <= 0xCF) ||
               op == 0x9A || op == 0xEA || (op >= 0x6C && op <= 0x6F) ||
               (op == 0xFF && ((b[p + 1] >> 3) & 7) >= 2 && ((b[p + 1] >> 3) & 7) <= 5) ||
               ((op == 0xC6 || op == 0xC7) && b[p + 1] == 0xF8)) {
        i.k = kind::step;  // loops, far and indirect transfers, interrupts, port strings, transactions
    } else if (rep && (op == 0xA4 || op == 0xA5 || op == 0xAA || op == 0xAB || op == 0xAC || op == 0xAD)) {
        // movs, stos, lods: exactly rcx iterations (the comparing forms stop early).
        i.k = addr32 ? kind::step : kind::rep_string;
        i.length = static_cast<uint8_t>(p + 1);
    } else if (rep && (op == 0xA6 || op == 0xA7 || op == 0xAE || op == 0xAF)) {
        i.k = kind::step;
    }
    return i;
}

bool condition(uint8_t cc, uint64_t flags) {
    const bool cf = flags & 0x1, pf = flags & 0x4, zf = flags & 0x40, sf = flags & 0x80, of = flags & 0x800;
    bool r = false;
    switch (cc >> 1) {
        case 0: r = of; break;
        case 1: r = cf; break;
        case 2: r = zf; break;
        case 3: r = cf || zf; break;
        case 4: r = sf; break;
        case 5: r = pf; break;
        case 6: r = sf != of; break;
        default: r = zf || sf != of; break;
    }
    return (cc & 1) ? !r : r;
}

// One call walked from stop to stop: runs of straight-line code at full
// speed up to the next int3, each branch, call and return carried out from
// the registers, the rest stepped. Counts the same as step_call (the tests
// compare the two), in a fraction of the traps.
class walker {
public:
    walker(pid_t pid, const memory& mem, breakpoints& points) : pid_(pid), mem_(mem), points_(points) {}

    void walk_call(user_regs_struct regs, call_end end, counts& c) {
        bool dirty = false;  // regs changed here and not yet written back
        while (!end.reached(regs)) {
            const uint64_t at = regs.rip;
            auto known = insns_.find(at);
            if (known == insns_.end()) known = insns_.emplace(at, learn(at)).first;
            const insn i = known->second;
            if (i.k == kind::straight && i.length == 0) {
                // Not yet stepped: its length is where the step ends.
                flush(regs, dirty);
                resume(pid_, PTRACE_SINGLESTEP);
                regs = registers(pid_);
                const uint64_t length = regs.rip - at;
                known = insns_.find(at);
                if (length >= 1 && length <= 15) {
                    known->second.length = static_cast<uint8_t>(length);
                } else {
                    known->second.k = kind::step;  // a transfer the classes above missed
                }
                ++c.instructions;
                ++c.steps;
                continue;
            }
            switch (i.k) {
                case kind::straight: {
                    uint64_t n = 0;
                    const uint64_t stop = run_end(at, &n);
                    // An int3 stays on a transfer; one on code not yet
                    // stepped goes at once, as that step must run the code.
                    const auto s = insns_.find(stop);
                    const bool keep = s != insns_.end() && s->second.k != kind::straight;
                    points_.insert(stop);
                    flush(regs, dirty);
                    resume(pid_, PTRACE_CONT);
                    regs = registers(pid_);
                    if (regs.rip != stop + 1) fail(1, "lost track of the program (a transfer taken for straight code)");
                    if (!keep) points_.remove(stop);
                    regs.rip = stop;
                    dirty = true;
                    c.instructions += n;
                    c.steps += n;
                    continue;  // the stop's own instruction next
                }
                case kind::jcc:
                    regs.rip = condition(i.cc, regs.eflags) ? i.target : at + i.length;
                    break;
                case kind::jmp:
                    regs.rip = i.target;
                    break;
                case kind::call: {
                    const uint64_t back = at + i.length;
                    regs.rsp -= 8;
                    mem_.write(regs.rsp, &back, sizeof back);
                    regs.rip = i.target;
                    break;
                }
                case kind::ret:
                    regs.rip = mem_.word(regs.rsp);
                    regs.rsp += 8;
                    break;
                case kind::rep_string: {
                    // Runs whole to the next instruction: rcx iterations, each
                    // a step (one when rcx is 0).
                    const uint64_t iterations = regs.rcx == 0 ? 1 : regs.rcx;
                    const uint64_t next = at + i.length;
                    const bool had = points_.has(next);
                    points_.remove(at);
                    points_.insert(next);
                    flush(regs, dirty);
                    resume(pid_, PTRACE_CONT);
                    regs = registers(pid_);
                    if (regs.rip != next + 1) fail(1, "lost track of the program (a repeated string instruction)");
                    regs.rip = next;
                    dirty = true;
                    if (!had) points_.remove(next);
                    points_.insert(at);
                    c.instructions += 1;
                    c.steps += iterations;
                    continue;
                }
                case kind::step: {
                    points_.remove(at);
                    flush(regs, dirty);
                    do {
                        resume(pid_, PTRACE_SINGLESTEP);
                        regs = registers(pid_);
                        ++c.steps;
                    } while (regs.rip == at);
                    points_.insert(at);
                    ++c.instructions;
                    continue;
                }
            }
            // Carried out here: one instruction, one step.
            dirty = true;
            ++c.instructions;
            ++c.steps;
        }
        flush(regs, dirty);
    }

private:
    void flush(const user_regs_struct& regs, bool& dirty) {
        if (dirty) set_registers(pid_, regs);
        dirty = false;
    }

    insn learn(uint64_t at) {
        uint8_t code[16] = {};
        const size_t n = points_.read_code(at, code, sizeof code);
        return classify(at, code, n);
    }

    // The end of the straight run from at: the first instruction not known
    // to be straight (a transfer, or one not stepped yet), and the count of
    // those before it.
    uint64_t run_end(uint64_t at, uint64_t* n) {
        const auto cached = runs_.find(at);
        if (cached != runs_.end()) {
            *n = cached->second.count;
            return cached->second.end;
        }
        uint64_t a = at, count = 0;
        for (;;) {
            const auto it = insns_.find(a);
            if (it == insns_.end() || it->second.k != kind::straight || it->second.length == 0) break;
            a += it->second.length;
            ++count;
        }
        // Final only when it ends at a transfer: an unknown end grows once learnt.
        const auto it = insns_.find(a);
        if (it != insns_.end() && it->second.k != kind::straight) runs_[at] = {a, count};
        *n = count;
        return a;
    }

    struct run {
        uint64_t end;
        uint64_t count;
    };
    pid_t pid_;
    const memory& mem_;
    breakpoints& points_;
    std::unordered_map<uint64_t, insn> insns_;
    std::unordered_map<uint64_t, run> runs_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string function = "decode_zeb", output;
    bool step = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--step") {
            step = true;
        } else if ((a == "--function" || a == "--output") && i + 1 < argc) {
            (a == "--function" ? function : output) = argv[++i];
        } else {
            std::fprintf(stderr, "usage: zeb_insn_count [--step] [--function NAME] [--output FILE] [--] PROGRAM [ARGS...]\n");
            return 2;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: zeb_insn_count [--step] [--function NAME] [--output FILE] [--] PROGRAM [ARGS...]\n");
        return 2;
    }
    FILE* report = stderr;
    if (!output.empty() && (report = std::fopen(output.c_str(), "w")) == nullptr) {
        fail(2, "cannot write the report", output + ": " + std::strerror(errno));
    }

    // The child says through the pipe why it could not start: closed unread
    // when the program is running.
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) fail(1, "pipe failed", std::strerror(errno));
    // The counter and the program hand over at every stop: on one processor
    // that costs a fifth of what it does across two. The program inherits it.
    if (const int cpu = sched_getcpu(); cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    const pid_t pid = fork();
    if (pid < 0) fail(1, "fork failed", std::strerror(errno));
    if (pid == 0) {
        close(pipe_fds[0]);
        int why[2] = {0, 0};
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            why[0] = 1;
        } else {
            execvp(argv[i], argv + i);
            why[0] = 2;
        }
        why[1] = errno;
        if (write(pipe_fds[1], why, sizeof why) < 0) _exit(127);
        _exit(127);
    }
    close(pipe_fds[1]);
    int why[2] = {0, 0};
    const ssize_t got = read(pipe_fds[0], why, sizeof why);
    close(pipe_fds[0]);
    int status = 0;
    if (got == static_cast<ssize_t>(sizeof why)) {
        waitpid(pid, &status, 0);
        if (why[0] == 1) fail(exit_unsupported, "ptrace is not permitted here", std::strerror(why[1]));
        fail(1, "cannot run the program", std::string(argv[i]) + ": " + std::strerror(why[1]));
    }
    // The stop after the exec, before the program's first instruction.
    if (!wait_stop(pid, &status) || WSTOPSIG(status) != SIGTRAP) fail(1, "the program did not stop at its start");
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_EXITKILL));

    char exe[4096];
    const ssize_t exe_len = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    if (exe_len <= 0) fail(1, "cannot find the program's file", std::strerror(errno));
    exe[exe_len] = 0;
    const symbols found = find_function(read_file(exe), function);
    if (found.addresses.empty()) {
        kill(pid, SIGKILL);
        fail(1, "no function of that name in the program", function);
    }
    const uint64_t base = found.position_independent ? load_address(pid, exe) : 0;
    const memory mem(pid);
    breakpoints points(mem);
    for (const uint64_t a : found.addresses) points.insert(base + a);
    walker walk(pid, mem, points);

    counts c;
    int pending = 0;
    for (;;) {
        if (ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pending))) != 0) {
            fail(1, "resuming the program failed", std::strerror(errno));
        }
        if (!wait_stop(pid, &status)) break;
        pending = WSTOPSIG(status);
        if (pending != SIGTRAP) continue;
        user_regs_struct regs = registers(pid);
        bool ours = false;
        for (const uint64_t a : found.addresses) ours = ours || regs.rip - 1 == base + a;
        if (!ours) continue;  // the program's own trap
        pending = 0;
        // Back onto the entry with the code as it was, so that the call runs
        // its own first instruction (a recursive call is part of the count).
        regs.rip -= 1;
        set_registers(pid, regs);
        points.remove_all();
        const call_end end{mem.word(regs.rsp), regs.rsp + 8};
        if (step) {
            step_call(pid, regs, end, c);
        } else {
            walk.walk_call(regs, end, c);
        }
        ++c.calls;
        points.remove_all();
        for (const uint64_t a : found.addresses) points.insert(base + a);
    }
    std::fprintf(report, "function %s calls %llu instructions %llu steps %llu\n", function.c_str(),
                 static_cast<unsigned long long>(c.calls), static_cast<unsigned long long>(c.instructions),
                 static_cast<unsigned long long>(c.steps));
    if (report != stderr) std::fclose(report);
    if (WIFSIGNALED(status)) fail(1, "the program was killed by a signal", strsignal(WTERMSIG(status)));
    if (WEXITSTATUS(status) != 0) return WEXITSTATUS(status);
    if (c.calls == 0) fail(1, "the function was never called", function);
    return 0;
}
