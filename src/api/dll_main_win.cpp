// SPDX-License-Identifier: MIT
// Windows entry point: the library wants no thread attach/detach notifications.
// Declared here rather than through the platform headers, which the build does
// not otherwise need.
#if defined(_WIN32)

extern "C" __declspec(dllimport) int __stdcall DisableThreadLibraryCalls(void* module);

extern "C" int __stdcall DllMain(void* module, unsigned long reason, void* /*reserved*/) {
    constexpr unsigned long process_attach = 1;
    if (reason == process_attach) DisableThreadLibraryCalls(module);
    return 1;
}

#endif
