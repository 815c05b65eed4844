// The few aarch64 Advanced SIMD operations the NEON kernel uses that
// 32-bit ARM does not have, made of the ones it has, so that one source
// serves both. On aarch64 this is arm_neon.h and nothing else.
#pragma once

#include <arm_neon.h>

#include <cstdint>

#if defined(__arm__)

// 32-bit ARM has NEON only as an option: what uses it is built for it, and
// run only where the system says it is there.
#pragma GCC target("fpu=neon")

// Table lookups over 16 to 64 bytes: AArch32 looks up 8 bytes at a time in
// at most 32; the rest of a longer table is an extension lookup of the
// index less 32, which leaves the bytes whose index it does not cover.
inline uint8x8x4_t vst_low_table(const uint8x16x4_t &t)
{
	return {{vget_low_u8(t.val[0]), vget_high_u8(t.val[0]), vget_low_u8(t.val[1]),
	    vget_high_u8(t.val[1])}};
}

inline uint8x16_t vqtbl4q_u8(const uint8x16x4_t &t, uint8x16_t idx)
{
	const uint8x8x4_t lo = vst_low_table(t);
	const uint8x8x4_t hi = {{vget_low_u8(t.val[2]), vget_high_u8(t.val[2]), vget_low_u8(t.val[3]),
	    vget_high_u8(t.val[3])}};
	const uint8x16_t up = vsubq_u8(idx, vdupq_n_u8(32));
	return vcombine_u8(vtbx4_u8(vtbl4_u8(lo, vget_low_u8(idx)), hi, vget_low_u8(up)),
	    vtbx4_u8(vtbl4_u8(lo, vget_high_u8(idx)), hi, vget_high_u8(up)));
}

inline uint8x16_t vqtbl3q_u8(const uint8x16x3_t &t, uint8x16_t idx)
{
	const uint8x8x4_t lo = {{vget_low_u8(t.val[0]), vget_high_u8(t.val[0]), vget_low_u8(t.val[1]),
	    vget_high_u8(t.val[1])}};
	const uint8x8x2_t hi = {{vget_low_u8(t.val[2]), vget_high_u8(t.val[2])}};
	const uint8x16_t up = vsubq_u8(idx, vdupq_n_u8(32));
	return vcombine_u8(vtbx2_u8(vtbl4_u8(lo, vget_low_u8(idx)), hi, vget_low_u8(up)),
	    vtbx2_u8(vtbl4_u8(lo, vget_high_u8(idx)), hi, vget_high_u8(up)));
}

inline uint8x16_t vqtbl1q_u8(uint8x16_t t, uint8x16_t idx)
{
	const uint8x8x2_t tab = {{vget_low_u8(t), vget_high_u8(t)}};
	return vcombine_u8(vtbl2_u8(tab, vget_low_u8(idx)), vtbl2_u8(tab, vget_high_u8(idx)));
}

inline uint8x16x4_t vld1q_u8_x4(const uint8_t *p)
{
	return {{vld1q_u8(p), vld1q_u8(p + 16), vld1q_u8(p + 32), vld1q_u8(p + 48)}};
}

inline uint8x16x3_t vld1q_u8_x3(const uint8_t *p)
{
	return {{vld1q_u8(p), vld1q_u8(p + 16), vld1q_u8(p + 32)}};
}

inline uint8x16x2_t vld1q_u8_x2(const uint8_t *p)
{
	return {{vld1q_u8(p), vld1q_u8(p + 16)}};
}

inline void vst1q_u8_x2(uint8_t *p, uint8x16x2_t v)
{
	vst1q_u8(p, v.val[0]);
	vst1q_u8(p + 16, v.val[1]);
}

inline uint64x2_t vzip1q_u64(uint64x2_t a, uint64x2_t b)
{
	return vcombine_u64(vget_low_u64(a), vget_low_u64(b));
}

inline uint64x2_t vzip2q_u64(uint64x2_t a, uint64x2_t b)
{
	return vcombine_u64(vget_high_u64(a), vget_high_u64(b));
}

inline uint32x4_t vuzp2q_u32(uint32x4_t a, uint32x4_t b)
{
	return vuzpq_u32(a, b).val[1];
}

inline uint16x8_t vpaddq_u16(uint16x8_t a, uint16x8_t b)
{
	return vcombine_u16(vpadd_u16(vget_low_u16(a), vget_high_u16(a)),
	    vpadd_u16(vget_low_u16(b), vget_high_u16(b)));
}

inline uint32_t vaddvq_u32(uint32x4_t v)
{
	const uint32x2_t half = vpadd_u32(vget_low_u32(v), vget_high_u32(v));
	return vget_lane_u32(vpadd_u32(half, half), 0);
}

inline uint32_t vmaxvq_u32(uint32x4_t v)
{
	const uint32x2_t half = vpmax_u32(vget_low_u32(v), vget_high_u32(v));
	return vget_lane_u32(vpmax_u32(half, half), 0);
}

inline uint32x4_t vcltzq_s32(int32x4_t v)
{
	return vcltq_s32(v, vdupq_n_s32(0));
}

inline uint32x4_t vcgezq_s32(int32x4_t v)
{
	return vcgeq_s32(v, vdupq_n_s32(0));
}

inline uint32x4_t vmovl_high_u16(uint16x8_t v)
{
	return vmovl_u16(vget_high_u16(v));
}

// A lane number the caller writes as a constant, in either half.
#define vdupq_laneq_u8(v, lane)                                              \
	((lane) < 8 ? vdupq_lane_u8(vget_low_u8(v), (lane) < 8 ? (lane) : 0) \
	            : vdupq_lane_u8(vget_high_u8(v), (lane) < 8 ? 0 : (lane) - 8))

inline uint64_t __rbitll(uint64_t v)
{
	uint32_t lo = static_cast<uint32_t>(v);
	uint32_t hi = static_cast<uint32_t>(v >> 32);
	asm("rbit %0, %0" : "+r"(lo));
	asm("rbit %0, %0" : "+r"(hi));
	return uint64_t{lo} << 32 | hi;
}

#endif
