// Which sanitizer the tests are built with: g++ says so by __SANITIZE_*__,
// clang by __has_feature.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define TORVEX_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TORVEX_TSAN_BUILD 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TORVEX_ASAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVEX_ASAN_BUILD 1
#endif
#endif

#if defined(TORVEX_TSAN_BUILD) || defined(TORVEX_ASAN_BUILD)
#define TORVEX_SANITIZED_BUILD 1
#endif
