// What this x86-64 processor and its system can run, asked once: kept apart
// from the kernels, which only read the answer.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VST_X86_KERNELS 1

// SSE2 is the x86-64 floor: every such processor has it.
struct x86_features {
	bool avx2;   // x86-64-v3: AVX2, BMI1, BMI2, POPCNT, LZCNT
	bool avx512; // x86-64-v4: AVX-512 F, BW, CD, DQ, VL, on top of avx2
	bool vbmi2;  // AVX-512 VBMI and VBMI2 (Ice Lake, Zen 4), on top of avx512
};

// cpuid for the instructions, xgetbv for whether the system saves the wide
// registers across a context switch, without which they must not be used.
x86_features x86_detect();

#endif
