// SPDX-License-Identifier: MIT
// isatty and fileno under their POSIX names, also where the C runtime
// spells them with a leading underscore.
#pragma once

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif
