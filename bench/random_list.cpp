#include "random_list.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

uint64_t splitmix64(uint64_t *state)
{
	uint64_t z = (*state += 0x9e3779b97f4a7c15ULL);
	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
	z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
	return z ^ (z >> 31);
}

namespace {

int64_t draw_value(uint64_t *state)
{
	const uint64_t r = splitmix64(state);
	if (r % 2 == 1)
		return static_cast<int32_t>(static_cast<uint32_t>(r >> 32));
	const int digits = static_cast<int>((r >> 8) % 10) + 1;
	int64_t low = 1;
	for (int i = 1; i < digits; i++)
		low *= 10;
	if (digits == 1)
		low = 0;
	int64_t high = digits == 10 ? INT32_MAX : low * 10 - 1;
	if (digits == 1)
		high = 9;
	const auto span = static_cast<uint64_t>(high - low + 1);
	const int64_t magnitude = low + static_cast<int64_t>((r >> 16) % span);
	return (r >> 12) & 1 ? -magnitude : magnitude;
}

// ---- Shapes.

constexpr std::size_t shape_line_max = 24; // the longest line a shape draws
constexpr int draws_max = 1000;             // before a shape is deemed to hold absent
constexpr uint32_t mix_run = 20;            // min_in_mix: one -2147483648 in so many lines
constexpr std::size_t unit_chars = 11;      // the longest read of the default rule

constexpr line_shape_name shape_names[] = {
    {"int32_min", line_shape::int32_min},
    {"digits11", line_shape::digits11},
    {"chars14", line_shape::chars14},
    {"blank", line_shape::blank},
    {"min_in_mix", line_shape::min_in_mix},
    {"plus", line_shape::plus},
    {"uniform", line_shape::uniform},
};

constexpr uint64_t power_of_ten(int k)
{
	uint64_t p = 1;
	for (int i = 0; i < k; i++)
		p *= 10;
	return p;
}

// v in exactly width digits, zeros in front.
std::size_t put_padded(char *p, uint64_t v, std::size_t width)
{
	for (std::size_t i = width; i-- > 0;) {
		p[i] = static_cast<char>('0' + v % 10);
		v /= 10;
	}
	return width;
}

// v in decimal, as printf's %d writes it.
std::size_t put_int(char *p, int64_t v)
{
	std::size_t n = 0;
	uint64_t m = static_cast<uint64_t>(v);
	if (v < 0) {
		p[n++] = '-';
		m = 0 - m;
	}
	char digits[20];
	std::size_t k = 0;
	do {
		digits[k++] = static_cast<char>('0' + m % 10);
		m /= 10;
	} while (m != 0);
	while (k > 0)
		p[n++] = digits[--k];
	return n;
}

// atoi's rules over [s, end), saturated at the int32_t bounds: what the
// tool makes of a read. Written here again rather than taken from the
// loader, so that the lists do not lean on the code they measure.
int64_t read_value(const char *s, const char *end)
{
	while (s < end && (*s == ' ' || (*s >= '\t' && *s <= '\r')))
		s++;
	bool negative = false;
	if (s < end && (*s == '-' || *s == '+'))
		negative = *s++ == '-';
	int64_t m = 0;
	for (; s < end && *s >= '0' && *s <= '9'; s++)
		if (m <= INT32_MAX)
			m = m * 10 + (*s - '0');
	if (m > int64_t{INT32_MAX} + negative)
		m = int64_t{INT32_MAX} + negative;
	return negative ? -m : m;
}

// The reads of the default rule in a line of len characters and its
// newline: at most unit_chars bytes each.
int64_t unit_reads(std::size_t len)
{
	return static_cast<int64_t>((len + unit_chars) / unit_chars);
}

// Whether a read of the line, under either rule, gives v.
bool line_gives(const char *line, std::size_t len, int64_t v)
{
	if (read_value(line, line + len) == v)
		return true;
	for (std::size_t at = 0; at <= len; at += unit_chars) {
		const std::size_t end = at + unit_chars < len ? at + unit_chars : len;
		if (read_value(line + at, line + end) == v)
			return true;
	}
	return false;
}

struct shape_draw {
	line_shape shape;
	uint64_t state;
	int32_t absent;
	uint32_t line;   // lines drawn
	uint32_t min_at; // min_in_mix: the place of -2147483648 in this run
};

// One line of the shape, without its newline, in line; its length.
std::size_t draw_shape_line(shape_draw *d, char *line)
{
	static constexpr char int32_min_text[] = "-2147483648";
	constexpr std::size_t int32_min_chars = sizeof int32_min_text - 1;
	uint64_t r = 0;
	switch (d->shape) {
	case line_shape::int32_min:
		std::memcpy(line, int32_min_text, int32_min_chars);
		return int32_min_chars;
	case line_shape::digits11:
		r = splitmix64(&d->state);
		return put_int(line, static_cast<int64_t>(power_of_ten(10) + r % (9 * power_of_ten(10))));
	case line_shape::chars14:
		r = splitmix64(&d->state);
		if (r & 1) {
			line[0] = '-';
			return 1 + put_padded(line + 1, (r >> 1) % power_of_ten(13), 13);
		}
		return put_padded(line, (r >> 1) % power_of_ten(14), 14);
	case line_shape::blank:
		return 0;
	case line_shape::min_in_mix:
		if (d->line % mix_run == d->min_at) {
			std::memcpy(line, int32_min_text, int32_min_chars);
			return int32_min_chars;
		}
		return put_int(line, draw_value(&d->state));
	case line_shape::plus:
		r = splitmix64(&d->state);
		line[0] = '+';
		return 1 + put_padded(line + 1, r % power_of_ten(7), 7);
	case line_shape::uniform:
		r = splitmix64(&d->state);
		return put_int(line, static_cast<int32_t>(static_cast<uint32_t>(r >> 32)));
	}
	return 0;
}

void start_shape(shape_draw *d, line_shape shape, uint64_t seed, int32_t absent)
{
	*d = shape_draw{shape, seed, absent, 0, 0};
}

// The next line, drawn again while a read of it gives absent; false when
// draws_max draws all did.
bool next_shape_line(shape_draw *d, char *line, std::size_t *len)
{
	if (d->shape == line_shape::min_in_mix && d->line % mix_run == 0)
		d->min_at = static_cast<uint32_t>(splitmix64(&d->state) % mix_run);
	for (int i = 0; i < draws_max; i++) {
		*len = draw_shape_line(d, line);
		if (!line_gives(line, *len, d->absent)) {
			d->line++;
			return true;
		}
	}
	return false;
}

} // namespace

bool write_random_list(FILE *out, int32_t count, uint64_t seed, int32_t absent)
{
	uint64_t state = seed;
	if (std::fprintf(out, "%" PRId32 "\n", count) < 0)
		return false;
	for (int32_t entries = 0; entries < count;) {
		const int64_t v = draw_value(&state);
		const bool eleven = v <= -1000000000;
		if (v == absent || (eleven && entries > count - 2))
			continue;
		if (std::fprintf(out, "%" PRId64 "\n", v) < 0)
			return false;
		entries += eleven ? 2 : 1;
	}
	return true;
}

std::string random_list_text(int32_t count, uint64_t seed, int32_t absent)
{
	char *data = nullptr;
	std::size_t size = 0;
	FILE *f = open_memstream(&data, &size);
	if (f == nullptr || !write_random_list(f, count, seed, absent) || std::fclose(f) != 0)
		std::abort();
	std::string text(data, size);
	std::free(data);
	return text;
}

const line_shape_name *line_shape_names(std::size_t *count)
{
	*count = sizeof shape_names / sizeof shape_names[0];
	return shape_names;
}

int64_t shape_list_entries(line_shape shape, int32_t lines, uint64_t seed, int32_t absent)
{
	shape_draw d{};
	start_shape(&d, shape, seed, absent);
	char line[shape_line_max];
	int64_t entries = 0;
	for (int32_t i = 0; i < lines; i++) {
		std::size_t len = 0;
		if (!next_shape_line(&d, line, &len))
			return -1;
		entries += unit_reads(len);
	}
	return entries < INT32_MAX ? entries : INT32_MAX;
}

bool write_shape_list(FILE *out, line_shape shape, int32_t lines, uint64_t seed, int32_t absent)
{
	const int64_t entries = shape_list_entries(shape, lines, seed, absent);
	if (entries < 0 || std::fprintf(out, "%" PRId64 "\n", entries) < 0)
		return false;
	// Drawn again from the seed, the same lines; written in blocks, as
	// a 100-million-line list would take long through fprintf.
	shape_draw d{};
	start_shape(&d, shape, seed, absent);
	char block[1 << 16] = {};
	std::size_t used = 0;
	for (int32_t i = 0; i < lines; i++) {
		if (sizeof block - used < shape_line_max + 1) {
			if (std::fwrite(block, 1, used, out) != used)
				return false;
			used = 0;
		}
		std::size_t len = 0;
		if (!next_shape_line(&d, block + used, &len))
			return false;
		used += len;
		block[used++] = '\n';
	}
	return std::fwrite(block, 1, used, out) == used;
}

std::string shape_list_text(line_shape shape, int32_t lines, uint64_t seed, int32_t absent)
{
	char *data = nullptr;
	std::size_t size = 0;
	FILE *f = open_memstream(&data, &size);
	if (f == nullptr || !write_shape_list(f, shape, lines, seed, absent) || std::fclose(f) != 0)
		std::abort();
	std::string text(data, size);
	std::free(data);
	return text;
}
