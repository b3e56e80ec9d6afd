// The processor's features, asked once.
#include "coding/vector_forms.hpp"

namespace velkarn::coding::detail {

bool avx2_available() {
#ifdef VELKARN_HAVE_X86_FORMS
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

}  // namespace velkarn::coding::detail
