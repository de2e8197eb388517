// The processor's features as the C library recorded them when the program started: asking the
// processor itself (cpuid) costs a trap on a virtual machine, and the record is already there.
#pragma once

#if defined(__x86_64__)
// The C library's header is written for C, whose boolean type clang's C++ does not know.
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#endif
