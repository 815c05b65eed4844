// What this x86 processor and its system can run, asked once: kept apart
// from the kernels, which only read the answer.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// The SSE2 kernel: the floor of every x86-64, and found at start-up on
// 32-bit x86, whose baseline (Debian's i386) lacks it.
#define VST_X86_KERNELS 1
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// AVX2 and wider: their kernels count on 64-bit registers.
#define VST_X86_WIDE 1
#endif

#ifdef VST_X86_KERNELS

struct x86_features {
	bool sse2;   // always on x86-64
	bool avx2;   // x86-64-v3: AVX2, BMI1, BMI2, POPCNT, LZCNT
	bool avx512; // x86-64-v4: AVX-512 F, BW, CD, DQ, VL, on top of avx2
	bool vbmi2;  // AVX-512 VBMI and VBMI2 (Ice Lake, Zen 4), on top of avx512
};

// cpuid for the instructions, xgetbv for whether the system saves the wide
// registers across a context switch, without which they must not be used.
x86_features x86_detect();

#endif
