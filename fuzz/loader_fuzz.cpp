// Fuzz target for the loader: any bytes as a list file, through the real
// chunked stream layer, checked against the reading rule written out
// plainly below. Two leading bytes choose how the stream is cut:
//
//   byte 0: bits 0-3 the chunk size (small, odd, or large enough for the
//           two-thread path), bit 6 a read error, bit 7 the text repeated
//           past 12 KiB so that large chunks really split;
//   byte 1: the most bytes a read hands out, and where the error strikes.
//
// Built with libFuzzer under clang (VST_FUZZ=ON), and always as a replay
// program over the seed corpus, so that it is run and never rots.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "list_loader.h"

namespace {

// The reading rule, plainly: reads of at most 11 bytes that end after a
// newline; each read is a number by atoi's rules, saturated to 32 bits;
// the first is the count (negative: none), then entries until the count is
// reached or the input ends.
int32_t plain_atoi(const char *s, std::size_t n)
{
	std::size_t i = 0;
	while (i < n && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
		i++;
	bool negative = false;
	if (i < n && (s[i] == '+' || s[i] == '-'))
		negative = s[i++] == '-';
	long long v = 0;
	for (; i < n && s[i] >= '0' && s[i] <= '9'; i++)
		if (v <= 10000000000LL)
			v = v * 10 + (s[i] - '0');
	v = negative ? -v : v;
	if (v > INT32_MAX)
		return INT32_MAX;
	if (v < INT32_MIN)
		return INT32_MIN;
	return static_cast<int32_t>(v);
}

struct reference {
	std::vector<int32_t> values;
	bool full; // as many entries as declared: reading must stop there
};

reference plain_reading(const std::string &text)
{
	reference ref{{}, false};
	long long declared = -1;
	for (std::size_t pos = 0; pos < text.size();) {
		std::size_t n = 0;
		while (n < 11 && pos + n < text.size()) {
			if (text[pos + n++] == '\n')
				break;
		}
		const int32_t v = plain_atoi(text.data() + pos, n);
		pos += n;
		if (declared < 0) {
			declared = v < 0 ? 0 : v;
		} else {
			ref.values.push_back(v);
		}
		if (static_cast<long long>(ref.values.size()) == declared)
			break;
	}
	ref.full = declared >= 0 && static_cast<long long>(ref.values.size()) == declared;
	return ref;
}

struct memory_source {
	const std::string *text;
	std::size_t at;
	std::size_t piece;
	std::size_t fail_at; // SIZE_MAX: never
};

ssize_t memory_read(void *context, char *to, std::size_t size)
{
	auto *m = static_cast<memory_source *>(context);
	if (m->at >= m->fail_at) {
		errno = EIO;
		return -1;
	}
	std::size_t n = m->text->size() - m->at;
	n = n < size ? n : size;
	n = n < m->piece ? n : m->piece;
	std::copy_n(m->text->data() + m->at, n, to);
	m->at += n;
	return static_cast<ssize_t>(n);
}

constexpr std::size_t chunk_sizes[16] = {
    1, 2, 3, 5, 7, 11, 12, 13, 17, 64, 97, 4096, 4097, 6000, 8192, 65536};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
	if (size < 2)
		return 0;
	const uint8_t how = data[0];
	const uint8_t cut = data[1];
	std::string text(reinterpret_cast<const char *>(data) + 2, size - 2);
	if ((how & 0x80) != 0 && !text.empty()) {
		const std::string once = text;
		while (text.size() < std::size_t{12} * 1024)
			text += once;
	}
	const reference want = plain_reading(text);

	int_list list{};
	if (list_load_buffer(&list, text.data(), text.size()) != load_ok ||
	    std::vector<int32_t>(list.values, list.values + list.length) != want.values)
		std::abort();
	list_free(&list);

	const bool inject = (how & 0x40) != 0;
	memory_source m{&text, 0, static_cast<std::size_t>(cut % 64) + 1 + (cut >= 128 ? 5000 : 0),
	    inject ? text.size() * cut / 255 : SIZE_MAX};
	const byte_source source{memory_read, &m};
	const load_status status = list_load_source(&list, &source, chunk_sizes[how & 0x0F]);
	const std::vector<int32_t> got(list.values, list.values + list.length);
	list_free(&list);
	if (status == load_alloc_error)
		std::abort();
	// A failed read is reported as such; a success is the whole truth,
	// and with an error injected it is only possible if the list filled
	// before the error was met.
	if (status == load_read_error && !inject)
		std::abort();
	if (status == load_ok && (got != want.values || (inject && !want.full)))
		std::abort();
	return 0;
}
