// Loading throughput in bytes of list file per second: the tool's loader
// from memory and through read(2), beside the plain fgets/atoi loader.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "list_gen.h"
#include "list_loader.h"
#include "plain.h"

namespace {

const std::string &list_text(int32_t entries)
{
	static std::string text;
	static int32_t made = -1;
	if (made != entries) {
		text = gen_list_text(entries, 1, 12345);
		made = entries;
	}
	return text;
}

void BM_LoadBuffer(benchmark::State &state)
{
	const std::string &text = list_text(static_cast<int32_t>(state.range(0)));
	for (auto _ : state) {
		int_list list{};
		if (list_load_buffer(&list, text.data(), text.size()) != load_ok)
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
		list_parse(&list, text.data(), text.size(), true, &status);
		benchmark::DoNotOptimize(list.values);
	}
	list_free(&list);
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// A memfd holds the file in memory, so this is the loader plus read(2)'s
// copy, without a disk. Two threads take part: wall time is what counts.
void BM_LoadFd(benchmark::State &state)
{
	const std::string &text = list_text(static_cast<int32_t>(state.range(0)));
	const int fd = memfd_create("list", 0);
	if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
		state.SkipWithError("memfd");
		return;
	}
	for (auto _ : state) {
		if (lseek(fd, 0, SEEK_SET) != 0)
			state.SkipWithError("lseek");
		int_list list{};
		if (list_load_fd(&list, fd, default_chunk_size) != load_ok)
			state.SkipWithError("load failed");
		benchmark::DoNotOptimize(list.values);
		list_free(&list);
	}
	close(fd);
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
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

BENCHMARK(BM_ParseWarm)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBuffer)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFd)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLoad)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
