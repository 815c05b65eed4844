#include "loader/list_loader.h"

#include "kernels/bulk_kernels.h"
#include "loader/int_list.h"
#include "rule/parse_int.h"
#include "system/sigbus_guard.h"
#include "loader/window_parse.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Enough to keep every thread busy between windows, small enough that the
// window adds little to the process's memory.
constexpr std::size_t window_per_thread = std::size_t{4} << 20;

// A window always holds two whole reads of the unit rule, so that one left
// over from the window before and a new one both fit: every window makes
// progress. Every window size the loader chooses is kept above it. (Whole
// lines need no floor: a line that a window cuts goes on in the next.)
constexpr std::size_t window_floor = 2 * read_unit;

std::size_t window_size(const load_options *options, const window_parser *parser)
{
	const std::size_t window = options != nullptr && options->window != 0
	    ? options->window : window_per_thread * parser->pool.size;
	return window < window_floor ? window_floor : window;
}

void start_parser(window_parser *parser, const load_options *options)
{
	const bool given = options != nullptr;
	const bulk_kernel *kernel = given && options->kernel != nullptr ? options->kernel
	    : bulk_kernel_chosen();
	const reader how{given ? options->rule : rule_unit, kernel};
	parser_init(parser, given ? options->threads : 0, given ? options->part_min : 0, how);
}

// Whether the bytes after the used ones start a line: the caller's answer
// for the next window, which only the bytes before it can give.
bool starts_line(const char *buf, std::size_t used, bool line_start)
{
	return used > 0 ? buf[used - 1] == '\n' : line_start;
}

// The first window only has to hold the header; the list's size is known
// after it.
constexpr std::size_t first_window = std::size_t{64} << 10;

// The bytes worth holding next: a window, or fewer when the reads the list
// still needs fit in fewer (no read of the unit rule is longer than
// read_unit, and lines are mostly shorter than that), so that a short list
// at the head of a large file parses, maps and reads no more than it uses.
// Never below the floor.
std::size_t next_window(const int_list *list, std::size_t window)
{
	std::size_t want = window;
	if (!list->header_seen)
		want = window < first_window ? window : first_window;
	else if (list_need(list) < window / read_unit)
		want = list_need(list) * read_unit;
	return want < window_floor ? window_floor : want;
}

load_status load_memory(int_list *list, const char *buf, std::size_t len,
    window_parser *parser, std::size_t window)
{
	load_status status = load_ok;
	std::size_t pos = 0;
	bool line_start = true;
	while (pos < len && !list_full(list)) {
		std::size_t want = next_window(list, window);
		if (want > len - pos)
			want = len - pos;
		const bool at_eof = want == len - pos;
		const std::size_t used = parse_window(parser, list, buf + pos, want, line_start, at_eof,
		    false, &status);
		line_start = starts_line(buf + pos, used, line_start);
		pos += used;
		if (status != load_ok || at_eof)
			break;
	}
	return status;
}

// One read from the source, again when a signal interrupts it: the bytes it
// got, 0 at the end of the input, -1 on an error.
ssize_t read_some(const byte_source *source, char *to, std::size_t size)
{
	ssize_t got = 0;
	do
		got = source->read(source->context, to, size);
	while (got < 0 && errno == EINTR);
	return got;
}

// A descriptor read up to a number of bytes at most: a regular file is
// read as it was when the load began, as a mapped one is.
struct fd_reads {
	int fd;
	uintmax_t left; // UINTMAX_MAX: to the end, whenever it comes
};

ssize_t read_fd(void *context, char *to, std::size_t size)
{
	auto *f = static_cast<fd_reads *>(context);
	if (f->left < size)
		size = static_cast<std::size_t>(f->left);
	if (size == 0)
		return 0;
	const ssize_t got = read(f->fd, to, size);
	if (got > 0 && f->left != UINTMAX_MAX)
		f->left -= static_cast<uintmax_t>(got);
	return got;
}

load_status load_reads(int_list *list, const byte_source *source, window_parser *parser,
    std::size_t window, bool line_start)
{
	// Room in front for a read that the end of the window before cut in
	// two: always shorter than read_unit.
	if (window > SIZE_MAX - read_unit)
		return load_alloc_error;
	auto *buf = static_cast<char *>(std::malloc(read_unit + window));
	if (buf == nullptr)
		return load_alloc_error;
	std::size_t have = 0;
	load_status status = load_ok;
	while (!list_full(list)) {
		// The window holds what is left of a read cut in two, then as
		// much again as fits. That rest is shorter than a read and every
		// window holds two, so the room asked for is never 0 bytes, whose
		// 0 back would look like the end of the input.
		const std::size_t want = next_window(list, window);
		const std::size_t room = want > have ? want - have : read_unit;
		const ssize_t got = read_some(source, buf + have, room);
		if (got < 0) {
			status = load_read_error;
			break;
		}
		const bool at_eof = got == 0;
		have += static_cast<std::size_t>(got);
		const std::size_t used = parse_window(parser, list, buf, have, line_start, at_eof, false,
		    &status);
		if (status != load_ok || at_eof)
			break;
		line_start = starts_line(buf, used, line_start);
		std::memmove(buf, buf + used, have - used);
		have -= used;
	}
	std::free(buf);
	return status;
}

// The file from *pos to size, each window mapped on its own and unmapped
// once parsed, so that the process never holds more of the file than a
// window, whatever the page cache does. Returns false when a window cannot
// be mapped: the bytes from *pos on are then still to be read.
bool load_mapped(int_list *list, int fd, off_t size, window_parser *parser,
    std::size_t window, off_t *pos, bool *line_start, load_status *status)
{
	const auto page = static_cast<off_t>(sysconf(_SC_PAGESIZE));
	*status = load_ok;
	bool reserved = false;
	while (*pos < size && !list_full(list)) {
		const off_t left = size - *pos;
		std::size_t want = next_window(list, window);
		if (static_cast<uintmax_t>(want) > static_cast<uintmax_t>(left))
			want = static_cast<std::size_t>(left);
		const bool at_eof = static_cast<off_t>(want) == left;
		// Mappings start on a page.
		const off_t base = *pos - *pos % page;
		const auto lead = static_cast<std::size_t>(*pos - base);
		void *map = mmap(nullptr, lead + want, PROT_READ, MAP_SHARED, fd, base);
		if (map == MAP_FAILED)
			return false;
		const char *from = static_cast<const char *>(map);
		guard_cover(from, lead + want);
		const std::size_t used = parse_window(parser, list, from + lead, want, *line_start, at_eof,
		    true, status);
		const bool next_starts_line = starts_line(from + lead, used, *line_start);
		const char *missing = guard_fault();
		guard_cover(nullptr, 0);
		if (munmap(map, lead + want) != 0 && *status == load_ok)
			*status = load_read_error;
		if (*status != load_ok)
			return true;
		// A page that went missing while the window was read: the file
		// was cut. What was read there were zeros, not the file's bytes,
		// and the windows after it would be the same.
		if (missing != nullptr && (missing < from + lead + used || !list_full(list))) {
			*status = load_read_error;
			return true;
		}
		*pos += static_cast<off_t>(used);
		*line_start = next_starts_line;
		if (at_eof)
			break;
		// With the header known, no more entries can come than bytes
		// are left (a read takes one at least): the storage for them is
		// reserved at once, before the windows that fill it.
		if (!reserved && list->header_seen) {
			reserved = true;
			const auto bytes_left = static_cast<uintmax_t>(size - *pos);
			const std::size_t need = list_need(list);
			const std::size_t more =
			    bytes_left < need ? static_cast<std::size_t>(bytes_left) : need;
			list_reserve_at_once(list, static_cast<std::size_t>(list->length) + more);
		}
	}
	return true;
}

} // namespace

load_status list_load_buffer(int_list *list, const char *buf, std::size_t len,
    const load_options *options)
{
	window_parser parser;
	start_parser(&parser, options);
	const load_status status = load_memory(list, buf, len, &parser, window_size(options, &parser));
	parser_stop(&parser);
	return status;
}

load_status list_load_source(int_list *list, const byte_source *source,
    const load_options *options)
{
	window_parser parser;
	start_parser(&parser, options);
	const load_status status = load_reads(list, source, &parser, window_size(options, &parser), true);
	parser_stop(&parser);
	return status;
}

load_status list_load_fd(int_list *list, int fd, const load_options *options)
{
	window_parser parser;
	start_parser(&parser, options);
	std::size_t window = window_size(options, &parser);
	// Files that claim no size at all (those of /proc) are read.
	struct stat st {};
	const bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
	load_status status = load_ok;
	off_t pos = 0;
	bool line_start = true;
	bool done = false;
	if (sized && (options == nullptr || !options->no_map) && guard_start()) {
		// Twice the usual read-ahead when the file is not in memory yet.
		(void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
		done = load_mapped(list, fd, st.st_size, &parser, window, &pos, &line_start, &status);
		guard_stop();
		// The bytes past the file's new end in the page where it now ends
		// read as zeros without a fault: a file now shorter than the last
		// byte the list was read from was cut while it loaded.
		struct stat now {};
		if (status == load_ok && (fstat(fd, &now) != 0 || now.st_size < pos))
			status = load_read_error;
	}
	if (!done && status == load_ok) {
		// A small file needs no large buffer: one byte more lets the end
		// show, but never below the floor.
		if (sized && static_cast<uintmax_t>(st.st_size - pos) < window) {
			window = static_cast<std::size_t>(st.st_size - pos) + 1;
			if (window < window_floor)
				window = window_floor;
		}
		// A regular file, mapped or not, stops where it ended at the start.
		fd_reads reads{fd, sized ? static_cast<uintmax_t>(st.st_size - pos) : UINTMAX_MAX};
		const byte_source source{read_fd, &reads};
		if (pos != 0 && lseek(fd, pos, SEEK_SET) != pos)
			status = load_read_error;
		else
			status = load_reads(list, &source, &parser, window, line_start);
	}
	parser_stop(&parser);
	return status;
}
