// SPDX-License-Identifier: GPL-3.0-or-later
// Which vector forms of the coding this processor runs. Each fast path (digits, column
// CRCs, unpacking) has a plain form too, used where the processor lacks the
// instructions; the tests compare the two wherever both run.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELKARN_HAVE_X86_FORMS 1

// The instructions of the AVX-512 forms, where avx512_available().
#define VELKARN_WIDE_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,vpclmulqdq,pclmul")))
// GCC 12's AVX-512 intrinsics pass an undefined register through where no mask is
// given, which its own uninitialized-use warning then reports in its header; code of
// the AVX-512 forms stands between these two. Clang has neither the fault nor the
// warning.
#if defined(__clang__)
#define VELKARN_WIDE_FORMS_BEGIN
#define VELKARN_WIDE_FORMS_END
#else
#define VELKARN_WIDE_FORMS_BEGIN                                                         \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"") \
        _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define VELKARN_WIDE_FORMS_END _Pragma("GCC diagnostic pop")
#endif
#endif

namespace velkarn::coding::detail {

bool avx2_available();   // the digit writing and the unpacking
bool clmul_available();  // carry-less multiplication (and SSSE3), the column CRCs
// AVX2 with carry-less multiplication of 256 bits (VPCLMULQDQ), the column CRCs: two
// products an instruction.
bool clmul256_available();
// AVX-512 with byte permutes and wide carry-less multiplication: a whole line in one
// register, for the digit writing, the column CRCs and the unpacking.
bool avx512_available();

}  // namespace velkarn::coding::detail
