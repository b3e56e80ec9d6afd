// Which vector forms of the coding this processor runs. Each fast path (digits, column
// CRCs, unpacking) has a plain form too, used where the processor lacks the
// instructions; the tests compare the two wherever both run.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELKARN_HAVE_X86_FORMS 1
#endif

namespace velkarn::coding::detail {

bool avx2_available();   // the digit writing and the unpacking
bool clmul_available();  // carry-less multiplication (and SSSE3), the column CRCs
// AVX-512 with byte permutes and wide carry-less multiplication: a whole line in one
// register, for the digit writing and the column CRCs.
bool avx512_available();

}  // namespace velkarn::coding::detail
