// The host IDE's calling convention: arguments 1-3 in EAX, EDX, ECX, further
// arguments pushed in declaration order, the callee removes them, a Boolean
// comes back in AL. With GCC on i386 that is regparm(3) + stdcall with the
// stack arguments declared in reverse order. On other targets (the linux unit
// tests) the attribute is empty and the functions are plain C++ functions.
#pragma once

#include <cstdint>

#if defined(__i386__)
#define HOSTCALL __attribute__((regparm(3), stdcall))
#else
#define HOSTCALL
#endif

// The host's progress callback: progress byte (255 = no percentage known), the
// integer 0, and a pointer to a short string with the status text. Three
// register arguments, so the order needs no reversal.
using TProgressCallback = void(HOSTCALL*)(uint32_t progress, uint32_t zero, const void* statusText);
