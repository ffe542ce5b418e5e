// QUOR_ADDRESS_SANITIZED is 1 in a build with the address sanitizer (and its leak checker), by
// either compiler's way of saying so, and 0 otherwise.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QUOR_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOR_ADDRESS_SANITIZED 1
#endif
#endif
#ifndef QUOR_ADDRESS_SANITIZED
#define QUOR_ADDRESS_SANITIZED 0
#endif

#if QUOR_ADDRESS_SANITIZED
#include <sanitizer/lsan_interface.h>
#endif
