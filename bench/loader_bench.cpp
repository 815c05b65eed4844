// Loading throughput in bytes of list file per second: the tool's loader
// from memory, from a mapped file and through read(2), at 1, 2 and more
// threads (rated by wall time), each build of its bulk path alone, beside
// the plain fgets/atoi loader.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "kernels/bulk_kernels.h"
#include "random_list.h"
#include "loader/list_loader.h"
#include "plain.h"
#include "loader/exact_reads.h"

namespace {

const std::string &list_text(int32_t entries)
{
	static std::string text;
	static int32_t made = -1;
	if (made != entries) {
		text = random_list_text(entries, 1, 12345);
		made = entries;
	}
	return text;
}

// range(1): threads.
load_options with_threads(const benchmark::State &state)
{
	load_options o{};
	o.threads = static_cast<unsigned>(state.range(1));
	return o;
}

void BM_LoadBuffer(benchmark::State &state)
{
	const std::string &text = list_text(static_cast<int32_t>(state.range(0)));
	const load_options o = with_threads(state);
	for (auto _ : state) {
		int_list list{};
		if (list_load_buffer(&list, text.data(), text.size(), &o) != load_ok)
			state.SkipWithError("load failed");
		benchmark::DoNotOptimize(list.values);
		list_free(&list);
	}
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// The parsing alone: the storage of a first load is kept and refilled, so
// that no page fault is counted.
void BM_ParseWarm(benchmark::State &state)
{
	const std::string &text = list_text(static_cast<int32_t>(state.range(0)));
	int_list list{};
	if (list_load_buffer(&list, text.data(), text.size()) != load_ok)
		state.SkipWithError("load failed");
	for (auto _ : state) {
		list.length = 0;
		list.header_seen = false;
		load_status status = load_ok;
		const reader how{rule_unit, bulk_kernel_chosen()};
		parse_reads(&list, text.data(), text.size(), true, true, &how, &status);
		benchmark::DoNotOptimize(list.values);
	}
	list_free(&list);
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// A memfd holds the file in memory, so this is the loader with the
// mapping's page faults or read(2)'s copy, without a disk.
void load_memfd(benchmark::State &state, bool map)
{
	const std::string &text = list_text(static_cast<int32_t>(state.range(0)));
	const int fd = memfd_create("list", 0);
	if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
		state.SkipWithError("memfd");
		return;
	}
	load_options o = with_threads(state);
	o.no_map = !map;
	for (auto _ : state) {
		if (lseek(fd, 0, SEEK_SET) != 0)
			state.SkipWithError("lseek");
		int_list list{};
		if (list_load_fd(&list, fd, &o) != load_ok)
			state.SkipWithError("load failed");
		benchmark::DoNotOptimize(list.values);
		list_free(&list);
	}
	close(fd);
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_LoadMapped(benchmark::State &state)
{
	load_memfd(state, true);
}

void BM_LoadRead(benchmark::State &state)
{
	load_memfd(state, false);
}

// The texts each kernel is timed on, 2^20 lines each: the benchmarks' mix,
// one-digit lines (the format's limit is made of them), the mix with
// Windows line ends, then one list of each line shape (random_list.h),
// whose lines the kernels take, or leave to the exact reads, all alike.
constexpr int32_t bulk_lines = 1 << 20;
constexpr std::size_t bulk_fixed_texts = 3; // mix, one_digit, crlf: then the shapes

std::string bulk_text_made(std::size_t id)
{
	if (id == 0)
		return random_list_text(bulk_lines, 1, 12345);
	if (id == 1) {
		std::string t = std::to_string(bulk_lines) + "\n";
		uint64_t state = 7;
		for (int32_t i = 0; i < bulk_lines; i++)
			t += static_cast<char>('0' + splitmix64(&state) % 10), t += '\n';
		return t;
	}
	if (id == 2) {
		const std::string mix = random_list_text(bulk_lines, 1, 12345);
		std::string t;
		t.reserve(mix.size() + bulk_lines + 1);
		for (char c : mix) {
			if (c == '\n')
				t += '\r';
			t += c;
		}
		return t;
	}
	std::size_t count = 0;
	const line_shape_name *shapes = line_shape_names(&count);
	return shape_list_text(shapes[id - bulk_fixed_texts].shape, bulk_lines, 1, 12345);
}

// Made on first use only, so that a filtered run makes the texts it times.
const std::string &bulk_text_of(std::size_t id)
{
	static std::vector<std::string> texts;
	static std::vector<bool> made;
	if (texts.size() <= id) {
		texts.resize(id + 1);
		made.resize(id + 1);
	}
	if (!made[id]) {
		texts[id] = bulk_text_made(id);
		made[id] = true;
	}
	return texts[id];
}

// Each build of the bulk path in the reading loop, over a whole text under
// one reading rule, the storage warm: bytes of text per second, the lines
// the kernel leaves to the exact reads included (in the mix with Windows
// line ends, a minus, ten digits and a CR make a line that kernels before
// the VBMI2 one left). The bytes are those the loop went through: under
// the default rule, the Windows mix's 11-character lines make the count
// come before its end.
void BM_BulkLines(benchmark::State &state, const bulk_kernel *kernel, std::size_t text_id,
    reading_rule rule)
{
	if (!kernel->supported) {
		state.SkipWithError("not supported here");
		return;
	}
	const std::string &text = bulk_text_of(text_id);
	std::vector<int32_t> values(text.size() + 64);
	int_list list{};
	list.values = values.data();
	list.capacity = values.size();
	std::size_t used = 0;
	for (auto _ : state) {
		list.length = 0;
		list.header_seen = false;
		load_status status = load_ok;
		const reader how{rule, kernel};
		used = parse_reads(&list, text.data(), text.size(), true, true, &how, &status);
		benchmark::DoNotOptimize(list.values);
	}
	if (static_cast<std::size_t>(list.length) < text.size() / 16)
		state.SkipWithError("the list did not fill");
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(used));
}

void BM_PlainLoad(benchmark::State &state)
{
	const std::string &text = list_text(static_cast<int32_t>(state.range(0)));
	for (auto _ : state) {
		FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
		int length = 0;
		int *values = plain_load(f, &length);
		benchmark::DoNotOptimize(values);
		std::free(values);
		if (std::fclose(f) != 0)
			state.SkipWithError("fclose");
	}
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

} // namespace

// Sizes in entries; threads 1, 2 and more, to show the scaling even where
// the machine has fewer cores.
void sizes_and_threads(benchmark::internal::Benchmark *b)
{
	for (int64_t size : {int64_t{1} << 20, int64_t{16} << 20})
		for (int64_t threads : {1, 2, 4, 8})
			b->Args({size, threads});
}

BENCHMARK(BM_ParseWarm)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBuffer)->Apply(sizes_and_threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadMapped)->Apply(sizes_and_threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadRead)->Apply(sizes_and_threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLoad)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// BulkLines/<text>/<variant> under the default rule, the names CI filters
// on; BulkLines/<text>/<variant>/lines under the whole-line rule. Every
// variant compiled in.
[[maybe_unused]] const bool bulk_lines_registered = [] {
	std::size_t count = 0;
	const bulk_kernel *list = bulk_kernel_list(&count);
	std::size_t shape_count = 0;
	const line_shape_name *shapes = line_shape_names(&shape_count);
	std::vector<std::string> texts = {"mix", "one_digit", "crlf"};
	for (std::size_t i = 0; i < shape_count; i++)
		texts.emplace_back(shapes[i].name);
	const std::pair<reading_rule, const char *> rules[] = {{rule_unit, ""}, {rule_lines, "/lines"}};
	for (const auto &[rule, suffix] : rules)
		for (std::size_t t = 0; t < texts.size(); t++)
			for (std::size_t i = 0; i < count; i++)
				benchmark::RegisterBenchmark(
				    ("BM_BulkLines/" + texts[t] + "/" + list[i].name + suffix).c_str(),
				    BM_BulkLines, &list[i], t, rule)
				    ->Unit(benchmark::kMillisecond);
	return true;
}();
