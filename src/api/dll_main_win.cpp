// SPDX-License-Identifier: MIT
// Windows entry point of the decoder DLL: the library keeps no per-thread
// state, so it asks for no thread attach and detach notifications, and every
// notification succeeds. The one system call is declared here, with the
// system's own calling convention, instead of through the platform headers,
// which nothing else in the library needs.
#if defined(_WIN32)

extern "C" __declspec(dllimport) int __stdcall DisableThreadLibraryCalls(void* module);

extern "C" int __stdcall DllMain(void* module, unsigned long reason, void* /*reserved*/) {
    constexpr unsigned long process_attach = 1;
    if (reason == process_attach) DisableThreadLibraryCalls(module);
    return 1;
}

#endif
