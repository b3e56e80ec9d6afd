// The processor's features, asked once.
#include "coding/vector_forms.hpp"

namespace velkarn::coding::detail {

bool avx2_available() {
#ifdef VELKARN_HAVE_X86_FORMS
    // A function-local static runs its initializer on the first call only, even when threads race
    // to it; later calls read the stored answer.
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
#ifdef VELKARN_HAVE_X86_FORMS
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("ssse3") != 0;
    }();
    return available;
#else
    return false;
#endif
}

bool avx512_available() {
#ifdef VELKARN_HAVE_X86_FORMS
    static const bool available = [] {
        __builtin_cpu_init();
        // These six are the features VELKARN_WIDE_TARGET compiles for, so the two lists must
        // change together: an instruction the processor lacks would stop the program.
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
