#include "bulk_x86.h"

#ifdef VST_X86_KERNELS

#include <bit>
#include <cpuid.h>
#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#include "line_masks.h"

// This file is built for the baseline, SSE2; each function that may use
// wider instructions says which. So every inline function from a header is
// compiled for the baseline here as everywhere else, and the linker can
// never keep an AVX copy of one that a baseline caller then runs.
#define VST_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt")))
#define VST_TARGET_AVX512 \
	__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512cd,avx2,bmi,bmi2,popcnt,lzcnt")))
// Small helpers take on the instructions of the function they land in.
#define VST_INLINE inline __attribute__((always_inline))
// A wide kernel is its width's functions inlined into the one driver.
#define VST_FLATTEN __attribute__((flatten))

namespace {

// A read takes at most this many bytes, the newline included.
constexpr std::size_t read_unit = 11;

// ---- SSE2: one line at a time, the digits converted 16 bytes at once.

// Loads reach this far ahead of a block's end.
constexpr std::size_t sse2_reach_ahead = 16;

// Newlines come 64 bytes at a time as a bit mask, so finding the next line
// never waits on the one before.
std::size_t sse2_lines(const char *buf, std::size_t pos, std::size_t len,
    int32_t *values, std::size_t *n, std::size_t limit)
{
	if (pos < bulk_reach_behind)
		return pos;
	std::size_t count = *n;
	std::size_t s = pos;
	for (std::size_t block = pos; block + 64 + sse2_reach_ahead <= len; block += 64) {
		for (uint64_t newlines = byte_mask64(buf + block, '\n'); newlines != 0;
		     newlines &= newlines - 1) {
			const std::size_t e = block + static_cast<std::size_t>(std::countr_zero(newlines));
			const std::size_t chars = e - s;
			if (chars > read_unit || count + 2 > limit)
				goto stop;
			const bool neg = buf[s] == '-';
			// s always follows a newline, so an empty line has no CR.
			const bool cr = buf[e - 1] == '\r';
			const std::size_t k = chars - neg - cr;
			const uint32_t want = ((uint32_t{1} << (chars - cr)) - 1) & ~uint32_t{neg};
			if (k == 0 || k > 10 || (digit_mask16(buf + s) & want) != want)
				goto stop;
			const uint64_t magnitude = digits_value(buf + e - cr, k);
			if (magnitude > INT32_MAX)
				goto stop; // saturation, and INT32_MIN itself: rare
			const auto v = static_cast<int32_t>(magnitude);
			// The slot after is written unconditionally: cheaper than a
			// branch that one line in seven mispredicts, and the next
			// entry overwrites it while the line is still in cache.
			values[count] = neg ? -v : v;
			values[count + 1] = 0;
			count += 1 + (chars == read_unit);
			s = e + 1;
		}
		// Twelve or more characters without a newline: a long line,
		// which only the exact reads split right.
		if (block + 64 - s > read_unit)
			break;
	}
stop:
	*n = count;
	return s;
}

// ---- The wide kernels: a group of four lines at a time.
//
// Each line's last 16 bytes before its newline go into a lane, reversed, so
// that byte j of a lane is the j-th byte back from the newline; bit j of a
// lane's 16 bits in the masks below is that byte. A line of c characters is
// then bytes 0 to c - 1 of its lane and the newline before it byte c, since
// every line taken follows a newline.

// The newlines of the last, partial block, byte by byte.
VST_INLINE uint64_t tail_newlines(const char *p, std::size_t size)
{
	uint64_t mask = 0;
	for (std::size_t i = 0; i < size; i++)
		mask |= uint64_t{p[i] == '\n'} << i;
	return mask;
}

// Each lane's bytes that are newlines, digits, minus signs and CRs.
struct lane_masks {
	uint64_t newline;
	uint64_t digit;
	uint64_t minus;
	uint64_t cr;
};

struct lane_verdict {
	uint64_t bad;    // any bit in a lane: that line is not common
	uint64_t digits; // the line's digits
	uint64_t minus;  // bit 15 of a lane: the line is negative
	uint64_t line;   // the line's bytes; bit 10 of a lane: 11 characters
	uint64_t cr;     // bit 0 of a lane: the line ends in CR
};

constexpr uint64_t lane_bit0 = 0x0001000100010001;
constexpr uint64_t lane_bit10 = 0x0400040004000400;
constexpr uint64_t lane_bit15 = 0x8000800080008000;
constexpr uint64_t lane_below15 = 0x7FFF7FFF7FFF7FFF;
constexpr uint64_t lane_from11 = 0xF800F800F800F800;

VST_INLINE lane_verdict judge_lanes(const lane_masks &m)
{
	// The line is what lies below each lane's lowest newline. A lane with
	// none gets bit 15, which makes it too long and keeps the subtraction
	// from borrowing across lanes.
	const uint64_t stops = m.newline | lane_bit15;
	const uint64_t line = (stops - lane_bit0) & ~stops;
	// A CR may only end the line, a minus only start it, and nothing
	// fits from byte 11 on: the line would be too long.
	const uint64_t fits = ((m.digit | (m.minus & (m.newline >> 1))) & ~lane_from11) |
	    (m.cr & lane_bit0);
	const uint64_t digits = line & m.digit;
	// Adding 0x7FFF to a lane's 15 low bits carries into bit 15 unless
	// they are all clear.
	const uint64_t no_digit = ~(digits + lane_below15) & lane_bit15;
	// 11 characters that are all digits: byte 0 and byte 10 both digits.
	const uint64_t eleven_digits = digits & (m.digit << 10) & lane_bit10;
	lane_verdict v{};
	v.bad = (line & ~fits) | eleven_digits | no_digit;
	v.digits = digits;
	v.minus = ((line & m.minus) + lane_below15) & lane_bit15;
	v.line = line;
	v.cr = m.cr & lane_bit0;
	return v;
}

// Bit i of the result: bit 16 i + 10 of x, the lanes' 11-character flags
// side by side. One multiply puts each at bit 48 + i, with no carries.
VST_INLINE unsigned eleven_flags(uint64_t x)
{
	constexpr uint64_t gather = (uint64_t{1} << 48) | (uint64_t{1} << 33) |
	    (uint64_t{1} << 18) | (uint64_t{1} << 3);
	return static_cast<unsigned>((((x >> 10) & lane_bit0) * gather) >> 48) & 0xF;
}

// Where four lines' entries go among 8 slots, for each combination of
// 11-character lines: each line's value, then a 0 after an 11-character
// line; the slots after the last entry get 0 too. from[] names the dword of
// the wide register that holds each line's value, or one known to be 0.
struct slot_plan {
	alignas(32) int32_t from[16][8];
	unsigned count[16];
};

constexpr slot_plan make_slot_plan(int32_t l0, int32_t l1, int32_t l2, int32_t l3, int32_t zero)
{
	slot_plan p{};
	const int32_t where[4] = {l0, l1, l2, l3};
	for (unsigned e = 0; e < 16; e++) {
		unsigned k = 0;
		for (unsigned line = 0; line < 4; line++) {
			p.from[e][k++] = where[line];
			if ((e >> line) & 1)
				p.from[e][k++] = zero;
		}
		p.count[e] = k;
		while (k < 8)
			p.from[e][k++] = zero;
	}
	return p;
}

// A group converted: which lines are not common, which have 11
// characters, and the entries in their slots, zeros after.
struct line_group {
	uint64_t bad;    // any bit in lane i: line i is not common
	unsigned eleven; // bit i: line i has 11 characters
	__m256i out;
};

// Blocks whose newlines are listed before their lines are converted: enough
// to keep the loop over lines busy, few enough that an early stop wastes
// little.
constexpr std::size_t blocks_ahead = 4;
// Positions for blocks_ahead blocks, plus up to 3 left from the groups
// before and the 16 a block may write past its last, some always set: the
// leftovers are copied three at a time.
constexpr std::size_t positions_room = 64 * blocks_ahead + 3 + 16;
// Positions are counted from the call's first line in 32 bits: a call
// looks no further than this.
constexpr std::size_t span_max = std::size_t{1} << 30;

// The entries of a group whose lines are all common: 8 slots written, the
// ones past its entries with zeros, which later entries overwrite.
VST_TARGET_AVX2 inline void store_group(int32_t *to, const line_group &g)
{
	_mm256_storeu_si256(reinterpret_cast<__m256i *>(to), g.out);
}

// A group with a line that is not common: the lines before it are stored,
// exactly, and the start of the first one left is returned (start when it
// is the group's first line).
VST_TARGET_AVX2 inline std::size_t take_group_head(uint64_t bad, const line_group &g,
    const uint32_t *e, std::size_t pos, std::size_t start, int32_t *values, std::size_t *count)
{
	const unsigned good = static_cast<unsigned>(_tzcnt_u64(bad)) / 16;
	const auto slots = static_cast<int>(good + static_cast<unsigned>(_mm_popcnt_u32(g.eleven & ((1U << good) - 1))));
	const __m256i store = _mm256_cmpgt_epi32(_mm256_set1_epi32(slots),
	    _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
	_mm256_maskstore_epi32(values + *count, store, g.out);
	*count += static_cast<std::size_t>(slots);
	return good > 0 ? pos + e[good - 1] + 1 : start;
}

// Where group g's first line starts: after the newline before it, or where
// the first line not taken yet starts.
VST_INLINE std::size_t group_start(const uint32_t *ends, std::size_t g, std::size_t pos,
    std::size_t first)
{
	return g > 0 ? pos + ends[4 * g - 1] + 1 : first;
}

// Lanes past the last real line of a padded group, marked as failing.
constexpr uint64_t past_lines(std::size_t lines)
{
	return lines >= 4 ? 0 : ~uint64_t{0} << (16 * lines);
}

// The one driver of the wide kernels, written once: it lists the newlines
// of a few blocks, then converts their lines a group at a time until a line
// is not common, the storage runs short or the buffer ends. W is a width:
//
//   W::constants          made once a call, outside the loops
//   W::newlines(p, size, base, out, c)
//                         the offsets (base + i) of the newlines in the
//                         block [p, p + size), size <= 64, into out; may
//                         write up to 16 past them; returns their number
//   W::convert(behind, e, c)
//                         the group whose newlines are at behind + e[i] + 16
//   W::slots              where the group's entries go
//
// The driver holds no vector of its own: each width's functions are
// inlined into it where it is instantiated, under that width's target.
template <typename W>
inline std::size_t wide_lines(const char *buf, std::size_t pos, std::size_t len,
    int32_t *values, std::size_t *n, std::size_t limit)
{
	if (pos < bulk_reach_behind)
		return pos;
	if (len - pos > span_max)
		len = pos + span_max;
	const typename W::constants c = W::make_constants();
	// Newlines as offsets from pos; the bytes before one start 16 before.
	const char *const behind = buf + pos - 16;
	std::size_t count = *n;
	std::size_t s = pos; // the first line not taken yet
	uint32_t ends[positions_room];
	std::size_t have = 0;
	std::size_t block = pos;
	for (;;) {
		for (std::size_t b = 0; b < blocks_ahead && block < len; b++, block += 64) {
			const std::size_t size = len - block < 64 ? len - block : 64;
			have += W::newlines(buf + block, size, static_cast<uint32_t>(block - pos),
			    ends + have, c);
		}
		// The three after the last are always set.
		ends[have] = ends[have + 1] = ends[have + 2] = 0;
		const bool last = block >= len;
		const std::size_t groups = last ? (have + 3) / 4 : have / 4;
		// The last lines, fewer than four, make a group padded with
		// copies of the last of them.
		for (std::size_t i = have; i < 4 * groups; i++)
			ends[i] = ends[have - 1];
		std::size_t room = 0; // groups that surely fit, 8 slots each
		for (std::size_t g = 0; g < groups; g++) {
			const uint32_t *e = ends + 4 * g;
			if (g == room) {
				room = g + (count + 8 <= limit ? (limit - count) / 8 : 0);
				if (g == room) {
					s = group_start(ends, g, pos, s);
					goto stop;
				}
			}
			const line_group r = W::convert(behind, e, c);
			const uint64_t bad = r.bad | past_lines(have - 4 * g);
			if (bad != 0) {
				s = take_group_head(bad, r, e, pos, group_start(ends, g, pos, s), values, &count);
				goto stop;
			}
			// A plain store: a masked one here halves the speed.
			store_group(values + count, r);
			count += W::slots.count[r.eleven];
		}
		if (groups > 0)
			s = pos + ends[4 * groups - 1] + 1;
		if (last)
			break;
		// Up to three lines left over start the next blocks: three are
		// copied whatever their number, without a branch.
		for (std::size_t k = 0; k < 3; k++)
			ends[k] = ends[4 * groups + k];
		have -= 4 * groups;
	}
stop:
	*n = count;
	return s;
}

// ---- AVX2: a group in two 256-bit registers, two lines in each.

// The 16 bytes before each of two newlines, behind + e0 + 16 and behind +
// e1 + 16.
VST_TARGET_AVX2 VST_INLINE __m256i avx2_two_lines(const char *behind, uint32_t e0, uint32_t e1)
{
	const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(behind + e0));
	const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(behind + e1));
	return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

VST_TARGET_AVX2 VST_INLINE uint64_t avx2_mask(__m256i lo, __m256i hi)
{
	return static_cast<uint32_t>(_mm256_movemask_epi8(lo)) |
	    uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hi))} << 32;
}

// A 64-bit mask back to bytes: 0xFF where the bit is set; half 0 gives
// bits 0 to 31, half 1 bits 32 to 63.
VST_TARGET_AVX2 VST_INLINE __m256i avx2_bytes(__m256i spread, int half)
{
	const __m256i pick = half == 0
	    ? _mm256_setr_epi64x(0, 0x0101010101010101, 0x0202020202020202, 0x0303030303030303)
	    : _mm256_setr_epi64x(0x0404040404040404, 0x0505050505050505, 0x0606060606060606,
	          0x0707070707070707);
	const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201));
	return _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(spread, pick), bit), bit);
}

// Each lane's digits, reversed and one per byte, to its magnitude in both
// of the lane's quadwords: pairs, then fours, so that dwords 0 to 3 hold
// digits 0-3, 4-7, 8-11 and 12-15 (ignored: byte 15 may hold anything);
// two multiplies weigh them by 1, 10^4, 10^8 and 0 in 64 bits, and the
// lane's two quadwords are added.
VST_TARGET_AVX2 VST_INLINE __m256i avx2_magnitude(__m256i digits)
{
	const __m256i fours = _mm256_madd_epi16(_mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x0A01)),
	    _mm256_set1_epi32(0x00640001));
	const __m256i even = _mm256_mul_epu32(fours, _mm256_setr_epi64x(1, 100000000, 1, 100000000));
	const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(fours, 32),
	    _mm256_setr_epi64x(10000, 0, 10000, 0));
	const __m256i halves = _mm256_add_epi64(even, odd);
	return _mm256_add_epi64(halves, _mm256_shuffle_epi32(halves, _MM_SHUFFLE(1, 0, 3, 2)));
}

// Every line's newline position in a block, written 12 at a time whether
// there are that many or not (out has room), so that the usual block needs
// no branch. Returns how many there are. The BMI forms, defined for 0 and
// opaque to the compiler, keep it from branching out once the mask runs
// dry, which costs a misprediction a block.
VST_TARGET_AVX2 VST_INLINE std::size_t newline_positions(uint32_t *out, uint64_t m,
    uint32_t base)
{
	const auto count = static_cast<std::size_t>(_mm_popcnt_u64(m));
	for (std::size_t i = 0; i < 12; i++) {
		out[i] = base + static_cast<uint32_t>(_tzcnt_u64(m));
		m = _blsr_u64(m);
	}
	for (std::size_t i = 12; m != 0; i++) {
		out[i] = base + static_cast<uint32_t>(_tzcnt_u64(m));
		m = _blsr_u64(m);
	}
	return count;
}

// Line i's value is dword {0, 4, 1, 5}[i] once the two halves are
// interleaved; dword 2 is line 0's high half, 0 when line 0 is taken.
constexpr slot_plan avx2_slots = make_slot_plan(0, 4, 1, 5, 2);

VST_TARGET_AVX2 VST_INLINE line_group avx2_convert(const char *behind, const uint32_t *e)
{
	const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
	    1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
	const __m256i newline = _mm256_set1_epi8('\n');
	// Lines 0 and 1 in lo, 2 and 3 in hi, each lane reversed.
	const __m256i lo = _mm256_shuffle_epi8(avx2_two_lines(behind, e[0], e[1]), reverse);
	const __m256i hi = _mm256_shuffle_epi8(avx2_two_lines(behind, e[2], e[3]), reverse);
	const __m256i cr_lo = _mm256_cmpeq_epi8(lo, _mm256_set1_epi8('\r'));
	const __m256i cr_hi = _mm256_cmpeq_epi8(hi, _mm256_set1_epi8('\r'));
	// Digits are the bytes that land on 118..127 once 0x46 is added: the
	// only signed range that needs one compare.
	const __m256i shift = _mm256_set1_epi8(0x46);
	const __m256i floor = _mm256_set1_epi8(0x75);
	lane_masks lm{};
	lm.newline = avx2_mask(_mm256_cmpeq_epi8(lo, newline), _mm256_cmpeq_epi8(hi, newline));
	lm.digit = avx2_mask(_mm256_cmpgt_epi8(_mm256_add_epi8(lo, shift), floor),
	    _mm256_cmpgt_epi8(_mm256_add_epi8(hi, shift), floor));
	lm.minus = avx2_mask(_mm256_cmpeq_epi8(lo, _mm256_set1_epi8('-')),
	    _mm256_cmpeq_epi8(hi, _mm256_set1_epi8('-')));
	lm.cr = avx2_mask(cr_lo, cr_hi);
	const lane_verdict v = judge_lanes(lm);

	// The digits kept, the sign riding in byte 15, which the conversion
	// ignores.
	const __m256i spread = _mm256_set1_epi64x(static_cast<long long>(v.digits | v.minus));
	const __m256i keep_lo = avx2_bytes(spread, 0);
	const __m256i keep_hi = avx2_bytes(spread, 1);
	const __m256i zero_char = _mm256_set1_epi8('0');
	__m256i x_lo = _mm256_and_si256(_mm256_sub_epi8(lo, zero_char), keep_lo);
	__m256i x_hi = _mm256_and_si256(_mm256_sub_epi8(hi, zero_char), keep_hi);
	// A line that ends in CR has its last digit in byte 1. A file has CRs
	// on every line or on none: the branch holds.
	if (__builtin_expect(v.cr != 0, 0)) {
		const __m256i byte0 = _mm256_setzero_si256();
		x_lo = _mm256_blendv_epi8(x_lo, _mm256_bsrli_epi128(x_lo, 1), _mm256_shuffle_epi8(cr_lo, byte0));
		x_hi = _mm256_blendv_epi8(x_hi, _mm256_bsrli_epi128(x_hi, 1), _mm256_shuffle_epi8(cr_hi, byte0));
	}
	__m256i m_lo = avx2_magnitude(x_lo);
	__m256i m_hi = avx2_magnitude(x_hi);
	const __m256i int_max = _mm256_set1_epi64x(INT32_MAX);
	const uint64_t too_big = avx2_mask(_mm256_cmpgt_epi64(m_lo, int_max),
	    _mm256_cmpgt_epi64(m_hi, int_max));
	const __m256i byte15 = _mm256_set1_epi8(15);
	const __m256i sign_lo = _mm256_shuffle_epi8(keep_lo, byte15);
	const __m256i sign_hi = _mm256_shuffle_epi8(keep_hi, byte15);
	m_lo = _mm256_sub_epi32(_mm256_xor_si256(m_lo, sign_lo), sign_lo);
	m_hi = _mm256_sub_epi32(_mm256_xor_si256(m_hi, sign_hi), sign_hi);

	line_group g{};
	g.bad = v.bad | too_big;
	g.eleven = eleven_flags(v.line);
	const __m256i from = _mm256_load_si256(reinterpret_cast<const __m256i *>(avx2_slots.from[g.eleven]));
	g.out = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi32(m_lo, m_hi), from);
	return g;
}

struct avx2_width {
	struct constants {};
	static constexpr const slot_plan &slots = avx2_slots;

	static constants make_constants() { return {}; }

	VST_TARGET_AVX2 static std::size_t newlines(const char *p, std::size_t size, uint32_t base,
	    uint32_t *out, const constants & /*c*/)
	{
		uint64_t m = 0;
		if (size == 64) {
			const auto *v = reinterpret_cast<const __m256i *>(p);
			const __m256i newline = _mm256_set1_epi8('\n');
			m = avx2_mask(_mm256_cmpeq_epi8(_mm256_loadu_si256(v), newline),
			    _mm256_cmpeq_epi8(_mm256_loadu_si256(v + 1), newline));
		} else {
			m = tail_newlines(p, size);
		}
		return newline_positions(out, m, base);
	}

	VST_TARGET_AVX2 static line_group convert(const char *behind, const uint32_t *e,
	    const constants & /*c*/)
	{
		return avx2_convert(behind, e);
	}
};

VST_TARGET_AVX2 VST_FLATTEN std::size_t avx2_lines(const char *buf, std::size_t pos,
    std::size_t len, int32_t *values, std::size_t *n, std::size_t limit)
{
	return wide_lines<avx2_width>(buf, pos, len, values, n, limit);
}

// ---- AVX-512BW: a group in one 512-bit register.

VST_TARGET_AVX512 VST_INLINE __m512i avx512_four_lines(const char *behind, const uint32_t *e)
{
	const auto *p0 = reinterpret_cast<const __m128i *>(behind + e[0]);
	const auto *p1 = reinterpret_cast<const __m128i *>(behind + e[1]);
	const auto *p2 = reinterpret_cast<const __m128i *>(behind + e[2]);
	const auto *p3 = reinterpret_cast<const __m128i *>(behind + e[3]);
	// Two halves side by side, then joined: two inserts deep, not three.
	const __m256i lo = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(p0)),
	    _mm_loadu_si128(p1), 1);
	const __m256i hi = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(p2)),
	    _mm_loadu_si128(p3), 1);
	// The masked form: see avx512_convert.
	return _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(lo), hi, 1);
}

// Line i's value is dword 4 i; dword 1 is line 0's high half, 0 when
// line 0 is taken.
constexpr slot_plan avx512_slots = make_slot_plan(0, 4, 8, 12, 1);

// Made once a call, outside the loops.
struct avx512_constants {
	__m512i reverse;
	__m512i newline;
	__m512i zero_char;
	__m512i ten;
	__m512i minus;
	__m512i cr;
	__m512i tens;
	__m512i hundreds;
	__m512i ones_and_e8;
	__m512i e4_and_none;
};

VST_TARGET_AVX512 VST_INLINE avx512_constants avx512_make_constants()
{
	avx512_constants c{};
	c.reverse = _mm512_set4_epi32(0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F);
	c.newline = _mm512_set1_epi8('\n');
	c.zero_char = _mm512_set1_epi8('0');
	c.ten = _mm512_set1_epi8(10);
	c.minus = _mm512_set1_epi8('-');
	c.cr = _mm512_set1_epi8('\r');
	c.tens = _mm512_set1_epi16(0x0A01);
	c.hundreds = _mm512_set1_epi32(0x00640001);
	c.ones_and_e8 = _mm512_set_epi64(100000000, 1, 100000000, 1, 100000000, 1, 100000000, 1);
	c.e4_and_none = _mm512_set_epi64(0, 10000, 0, 10000, 0, 10000, 0, 10000);
	return c;
}

// The four lines whose newlines are at behind + e[i] + 16.
VST_TARGET_AVX512 VST_INLINE line_group avx512_convert(const char *behind, const uint32_t *e,
    const avx512_constants &c)
{
	const __m512i r = _mm512_shuffle_epi8(avx512_four_lines(behind, e), c.reverse);
	const __m512i d = _mm512_sub_epi8(r, c.zero_char);
	lane_masks lm{};
	lm.newline = _mm512_cmpeq_epi8_mask(r, c.newline);
	lm.digit = _mm512_cmplt_epu8_mask(d, c.ten);
	lm.minus = _mm512_cmpeq_epi8_mask(r, c.minus);
	lm.cr = _mm512_cmpeq_epi8_mask(r, c.cr);
	const lane_verdict v = judge_lanes(lm);

	__m512i x = _mm512_maskz_mov_epi8(v.digits, d);
	// A line that ends in CR has its last digit in byte 1. A file has CRs
	// on every line or on none: the branch holds.
	if (__builtin_expect(v.cr != 0, 0))
		x = _mm512_mask_mov_epi8(x, v.cr * 0xFFFF, _mm512_bsrli_epi128(x, 1));
	// Pairs of digits, then fours: dwords 0 to 3 of a lane hold its
	// digits 0-3, 4-7, 8-11 and 12-15 (none in a line taken), which two multiplies
	// weigh by 1, 10^4, 10^8 and 0 in 64 bits; the lane's two quadwords
	// added make its magnitude. Masked forms with every bit set: GCC 12
	// takes the unmasked ones' undefined pass-through for uninitialized.
	const __m512i fours = _mm512_madd_epi16(_mm512_maddubs_epi16(x, c.tens), c.hundreds);
	const __m512i even = _mm512_maskz_mul_epu32(0xFF, fours, c.ones_and_e8);
	const __m512i odd = _mm512_maskz_mul_epu32(0xFF, _mm512_maskz_srli_epi64(0xFF, fours, 32),
	    c.e4_and_none);
	const __m512i halves = _mm512_add_epi64(even, odd);
	__m512i magnitude = _mm512_add_epi64(halves, _mm512_maskz_shuffle_epi32(0xFFFF, halves,
	    _MM_PERM_BADC));
	// Past INT32_MAX, a quadword has a bit from 31 on: shifted down, its
	// low byte is not 0, and that byte's bit falls inside its lane.
	const __m512i high = _mm512_maskz_srli_epi64(0xFF, magnitude, 31);
	const uint64_t too_big = _mm512_test_epi8_mask(high, high);
	// Every processor with AVX-512 has a fast pext and pdep (unlike some
	// with AVX2 only).
	const auto negative = static_cast<__mmask16>(
	    _pdep_u32(static_cast<unsigned>(_pext_u64(v.minus, lane_bit15)), 0x1111));
	magnitude = _mm512_mask_sub_epi32(magnitude, negative, _mm512_setzero_si512(), magnitude);

	line_group g{};
	g.bad = v.bad | too_big;
	g.eleven = static_cast<unsigned>(_pext_u64(v.line, lane_bit10));
	const __m512i from = _mm512_castsi256_si512(
	    _mm256_load_si256(reinterpret_cast<const __m256i *>(avx512_slots.from[g.eleven])));
	g.out = _mm512_maskz_extracti64x4_epi64(0xF, _mm512_maskz_permutexvar_epi32(0xFFFF, from, magnitude), 0);
	return g;
}

struct avx512_width {
	using constants = avx512_constants;
	static constexpr const slot_plan &slots = avx512_slots;

	VST_TARGET_AVX512 static constants make_constants() { return avx512_make_constants(); }

	VST_TARGET_AVX512 static std::size_t newlines(const char *p, std::size_t size, uint32_t base,
	    uint32_t *out, const constants &c)
	{
		// The last block is loaded masked: the bytes past the end are
		// never touched, not even read.
		const __mmask64 in = size == 64 ? ~__mmask64{0} : (__mmask64{1} << size) - 1;
		const uint64_t m = _mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, p),
		    c.newline);
		// Sixteen bytes at a time, each newline's offset packed to the
		// front.
		const __m512i at = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(base)),
		    _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
		std::size_t have = 0;
		for (unsigned q = 0; q < 4; q++) {
			const auto k = static_cast<__mmask16>(m >> (16 * q));
			_mm512_storeu_si512(out + have, _mm512_maskz_compress_epi32(k,
			    _mm512_add_epi32(at, _mm512_set1_epi32(static_cast<int>(16 * q)))));
			have += static_cast<std::size_t>(_mm_popcnt_u32(k));
		}
		return have;
	}

	VST_TARGET_AVX512 static line_group convert(const char *behind, const uint32_t *e,
	    const constants &c)
	{
		return avx512_convert(behind, e, c);
	}
};

VST_TARGET_AVX512 VST_FLATTEN std::size_t avx512_lines(const char *buf, std::size_t pos,
    std::size_t len, int32_t *values, std::size_t *n, std::size_t limit)
{
	return wide_lines<avx512_width>(buf, pos, len, values, n, limit);
}

// ---- The choice.

// What this processor and its operating system can run. cpuid tells the
// instructions; xgetbv tells whether the system saves the wide registers
// across a context switch, without which they must not be touched.
struct x86_support {
	bool avx2;
	bool avx512;
};

uint64_t read_xcr0()
{
	uint32_t lo = 0;
	uint32_t hi = 0;
	__asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
	return uint64_t{hi} << 32 | lo;
}

x86_support detect_x86()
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
	constexpr unsigned lzcnt = 1U << 5; // leaf 0x80000001, ecx
	constexpr uint64_t ymm_state = 0x6;   // SSE and AVX registers
	constexpr uint64_t zmm_state = 0xE6;  // and the mask and upper ZMM registers
	x86_support s{false, false};
	unsigned a = 0;
	unsigned b = 0;
	unsigned c = 0;
	unsigned d = 0;
	if (__get_cpuid(1, &a, &b, &c, &d) == 0)
		return s;
	const unsigned leaf1 = c;
	if ((leaf1 & osxsave) == 0 || (leaf1 & avx) == 0 || (leaf1 & popcnt) == 0)
		return s;
	if (__get_cpuid(0x80000001, &a, &b, &c, &d) == 0 || (c & lzcnt) == 0)
		return s;
	if (__get_cpuid_max(0, nullptr) < 7)
		return s;
	__cpuid_count(7, 0, a, b, c, d);
	const unsigned leaf7 = b;
	const uint64_t xcr0 = read_xcr0();
	const unsigned v3 = avx2 | bmi1 | bmi2;
	const unsigned v4 = avx512f | avx512dq | avx512cd | avx512bw | avx512vl;
	s.avx2 = (leaf7 & v3) == v3 && (xcr0 & ymm_state) == ymm_state;
	s.avx512 = s.avx2 && (leaf7 & v4) == v4 && (xcr0 & zmm_state) == zmm_state;
	return s;
}

} // namespace

std::size_t x86_kernels(bulk_kernel *out)
{
	const x86_support s = detect_x86();
	out[0] = {"sse2", sse2_lines, true};
	out[1] = {"avx2", avx2_lines, s.avx2};
	out[2] = {"avx512", avx512_lines, s.avx512};
	return 3;
}

#endif // VST_X86_KERNELS
