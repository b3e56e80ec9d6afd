// SPDX-License-Identifier: GPL-3.0-or-later
// The processor's features, asked once. A build may leave the wider forms out
// (VELKARN_WIDEST_FORMS_LEVEL: 0 the table forms only, 1 AVX2 with 128-bit carry-less
// multiplication, 2 AVX2 with 256-bit, 3 all), so that the narrower ones can be
// measured on a processor that has the wider.
#include "coding/vector_forms.hpp"

#ifndef VELKARN_WIDEST_FORMS_LEVEL
#define VELKARN_WIDEST_FORMS_LEVEL 3
#endif

namespace velkarn::coding::detail {

bool avx2_available() {
#if defined(VELKARN_HAVE_X86_FORMS) && VELKARN_WIDEST_FORMS_LEVEL >= 1
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
#else
    return false;
#endif
}

bool clmul_available() {
#if defined(VELKARN_HAVE_X86_FORMS) && VELKARN_WIDEST_FORMS_LEVEL >= 1
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("ssse3") != 0;
    }();
    return available;
#else
    return false;
#endif
}

bool clmul256_available() {
#if defined(VELKARN_HAVE_X86_FORMS) && VELKARN_WIDEST_FORMS_LEVEL >= 2
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("vpclmulqdq") != 0 &&
               __builtin_cpu_supports("pclmul") != 0;
    }();
    return available;
#else
    return false;
#endif
}

bool avx512_available() {
#if defined(VELKARN_HAVE_X86_FORMS) && VELKARN_WIDEST_FORMS_LEVEL >= 3
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
               __builtin_cpu_supports("avx512vl") != 0 &&
               __builtin_cpu_supports("avx512vbmi") != 0 &&
               __builtin_cpu_supports("vpclmulqdq") != 0 && __builtin_cpu_supports("pclmul") != 0;
    }();
    return available;
#else
    return false;
#endif
}

}  // namespace velkarn::coding::detail
