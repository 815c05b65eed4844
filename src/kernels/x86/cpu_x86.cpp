#include "kernels/x86/cpu_x86.h"

#ifdef VST_X86_KERNELS

#include <cpuid.h>
#include <cstdint>

#ifdef VST_X86_WIDE
namespace {

uint64_t read_xcr0()
{
	uint32_t lo = 0;
	uint32_t hi = 0;
	__asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
	return uint64_t{hi} << 32 | lo;
}

// What AVX2 and wider need: the instructions, and the system saving their
// registers. 64-bit mode only, where their kernels are built.
void detect_wide(unsigned leaf1, x86_features *f)
{
	constexpr unsigned popcnt = 1U << 23;  // leaf 1, ecx
	constexpr unsigned osxsave = 1U << 27; // leaf 1, ecx
	constexpr unsigned avx = 1U << 28;     // leaf 1, ecx
	constexpr unsigned bmi1 = 1U << 3;     // leaf 7, ebx, and the rest
	constexpr unsigned avx2 = 1U << 5;
	constexpr unsigned bmi2 = 1U << 8;
	constexpr unsigned avx512f = 1U << 16;
	constexpr unsigned avx512dq = 1U << 17;
	constexpr unsigned avx512cd = 1U << 28;
	constexpr unsigned avx512bw = 1U << 30;
	constexpr unsigned avx512vl = 1U << 31;
	constexpr unsigned avx512vbmi = 1U << 1; // leaf 7, ecx
	constexpr unsigned avx512vbmi2 = 1U << 6;
	constexpr unsigned lzcnt = 1U << 5; // leaf 0x80000001, ecx
	constexpr uint64_t ymm_state = 0x6;   // SSE and AVX registers
	constexpr uint64_t zmm_state = 0xE6;  // and the mask and upper ZMM registers
	unsigned a = 0;
	unsigned b = 0;
	unsigned c = 0;
	unsigned d = 0;
	if ((leaf1 & osxsave) == 0 || (leaf1 & avx) == 0 || (leaf1 & popcnt) == 0)
		return;
	if (__get_cpuid(0x80000001, &a, &b, &c, &d) == 0 || (c & lzcnt) == 0)
		return;
	if (__get_cpuid_max(0, nullptr) < 7)
		return;
	__cpuid_count(7, 0, a, b, c, d);
	const uint64_t xcr0 = read_xcr0();
	const unsigned v3 = avx2 | bmi1 | bmi2;
	const unsigned v4 = avx512f | avx512dq | avx512cd | avx512bw | avx512vl;
	const unsigned vbmi = avx512vbmi | avx512vbmi2;
	f->avx2 = (b & v3) == v3 && (xcr0 & ymm_state) == ymm_state;
	f->avx512 = f->avx2 && (b & v4) == v4 && (xcr0 & zmm_state) == zmm_state;
	f->vbmi2 = f->avx512 && (c & vbmi) == vbmi;
}

} // namespace
#endif

x86_features x86_detect()
{
	constexpr unsigned sse2 = 1U << 26; // leaf 1, edx
	x86_features f{false, false, false, false};
	unsigned a = 0;
	unsigned b = 0;
	unsigned c = 0;
	unsigned d = 0;
	if (__get_cpuid(1, &a, &b, &c, &d) == 0)
		return f;
	// Every Linux we run on saves the SSE registers where the processor
	// has them.
	f.sse2 = (d & sse2) != 0;
#ifdef VST_X86_WIDE
	detect_wide(c, &f);
#endif
	return f;
}

#endif // VST_X86_KERNELS
