// Fuzz target for the loader: any bytes as a list file, under both reading
// rules, through every way the loader reads (a memory buffer, a mapped file,
// windows of a stream) and every variant of its bulk kernel that the
// processor runs, checked against the plain reference reading; and the list
// check's verdict against the two reference lists. Two leading bytes choose
// how:
//
//   byte 0: bits 0-3 the stream's window (small, odd, or large), bits 4-5 the
//           number of threads (1 to 4), bit 6 a read error in the stream,
//           bit 7 the text repeated past 12 KiB so that parts really split;
//   byte 1: the most bytes a stream read hands out, where the error
//           strikes, how small parts and windows may be, and the bulk
//           kernel of the mapped and stream loads.
//
// Built with libFuzzer under clang (VST_FUZZ=ON), and always as a replay
// program over the seed corpus, so that it is run and never rots.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "kernels/bulk_kernels.h"
#include "loader/list_check.h"
#include "loader/list_loader.h"
#include "reference_reading.h"

namespace {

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

std::vector<int32_t> take(int_list *list)
{
	std::vector<int32_t> got(list->values, list->values + list->length);
	list_free(list);
	return got;
}

// The text as a file in memory, loaded the way the tool loads a file.
bool load_mapped(const std::string &text, const load_options *o, std::vector<int32_t> *got)
{
	const int fd = memfd_create("list", MFD_CLOEXEC);
	if (fd < 0)
		std::abort();
	if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
		std::abort();
	int_list list{};
	const load_status status = list_load_fd(&list, fd, o);
	*got = take(&list);
	if (close(fd) != 0)
		std::abort();
	return status == load_ok;
}

constexpr std::size_t read_windows[16] = {
    1, 2, 3, 5, 7, 11, 12, 13, 17, 64, 97, 4096, 4097, 6000, 8192, 65536};

// Every way of loading the text under one rule, against the reference.
void check_rule(const std::string &text, uint8_t how, uint8_t cut, reading_rule rule)
{
	const reference_list want = reference_read(text.data(), text.size(), rule);

	load_options o{};
	o.rule = rule;
	o.threads = 1U + ((how >> 4) & 3U);
	o.part_min = 16U + cut % 64U;
	o.window = 24U + std::size_t{cut} * 13U;
	// From memory, through every variant of the bulk kernel this
	// processor runs; the other ways, through one of them.
	std::size_t kernels = 0;
	const bulk_kernel *kernel = bulk_kernel_list(&kernels);
	int_list list{};
	for (std::size_t k = 0; k < kernels; k++) {
		if (!kernel[k].supported)
			continue;
		o.kernel = &kernel[k];
		if (list_load_buffer(&list, text.data(), text.size(), &o) != load_ok ||
		    take(&list) != want.values)
			std::abort();
	}
	// The plain kernel is always there.
	o.kernel = kernels > 0 && kernel[cut % kernels].supported ? &kernel[cut % kernels] : nullptr;
	std::vector<int32_t> got;
	if (!load_mapped(text, &o, &got) || got != want.values)
		std::abort();

	const bool inject = (how & 0x40) != 0;
	memory_source m{&text, 0, static_cast<std::size_t>(cut % 64) + 1 + (cut >= 128 ? 5000 : 0),
	    inject ? text.size() * cut / 255 : SIZE_MAX};
	const byte_source source{memory_read, &m};
	o.window = read_windows[how & 0x0F];
	const load_status status = list_load_source(&list, &source, &o);
	got = take(&list);
	if (status == load_alloc_error)
		std::abort();
	// A failed read is reported as such; a success is the whole truth,
	// and with an error injected it is only possible if the list filled
	// before the error was met.
	if (status == load_read_error && !inject)
		std::abort();
	if (status == load_ok && (got != want.values || (inject && !want.full)))
		std::abort();
}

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
	for (const reading_rule rule : {rule_unit, rule_lines})
		check_rule(text, how, cut, rule);

	// The check: its verdict is the two reference lists' own, whole or
	// handed out in pieces.
	const bool same = reference_read(text.data(), text.size(), rule_unit).values ==
	    reference_read(text.data(), text.size(), rule_lines).values;
	list_report report{};
	if (check_buffer(text.data(), text.size(), &report) != load_ok || report.same != same)
		std::abort();
	memory_source m{&text, 0, static_cast<std::size_t>(cut % 64) + 1, SIZE_MAX};
	const byte_source source{memory_read, &m};
	if (check_source(&source, &report) != load_ok || report.same != same)
		std::abort();
	return 0;
}
