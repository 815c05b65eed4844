// Scan throughput in bytes of vector per second, value absent so that
// every entry is examined: the tool's split search, the plain split search
// that loads the shared cell before every entry, and two threads that only
// read their halves, which is as fast as the memory goes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <pthread.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "plain.h"
#include "search/split_search.h"

namespace {

constexpr int32_t absent = 12345; // odd

const std::vector<int32_t> &vector_of(int32_t length)
{
	static std::vector<int32_t> values;
	if (values.size() != static_cast<std::size_t>(length)) {
		values.assign(static_cast<std::size_t>(length), 0);
		// Even values only: the odd target is never there.
		uint32_t x = 1;
		for (int32_t &v : values) {
			x = x * 1664525 + 1013904223;
			v = static_cast<int32_t>(x & ~1U);
		}
	}
	return values;
}

void BM_SplitSearch(benchmark::State &state)
{
	const std::vector<int32_t> &values = vector_of(static_cast<int32_t>(state.range(0)));
	const auto length = static_cast<int32_t>(values.size());
	const search_range range{values.data(), 0, length / 2, absent};
	for (auto _ : state) {
		retour.store(-1, std::memory_order_relaxed);
		if (!split_search(&range, length, pthread_create) || retour.load() != -1)
			state.SkipWithError("wrong result");
	}
	state.SetBytesProcessed(state.iterations() * length * 4);
}

void BM_PlainSplitSearch(benchmark::State &state)
{
	const std::vector<int32_t> &values = vector_of(static_cast<int32_t>(state.range(0)));
	const auto length = static_cast<int32_t>(values.size());
	for (auto _ : state) {
		if (plain_split_search(values.data(), length, absent) != -1)
			state.SkipWithError("wrong result");
	}
	state.SetBytesProcessed(state.iterations() * length * 4);
}

struct half {
	const int32_t *values;
	int32_t count;
	int32_t sum;
};

// Reads every entry of its half and nothing else: the memory's pace.
void *read_half(void *arg)
{
	auto *h = static_cast<half *>(arg);
#if defined(__SSE2__)
	__m128i acc = _mm_setzero_si128();
	int32_t i = 0;
	for (; i + 4 <= h->count; i += 4)
		acc = _mm_xor_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i *>(h->values + i)));
	int32_t sum = _mm_cvtsi128_si32(acc);
#else
	int32_t sum = 0;
	int32_t i = 0;
#endif
	for (; i < h->count; i++)
		sum ^= h->values[i];
	h->sum = sum;
	return nullptr;
}

void BM_TwoThreadRead(benchmark::State &state)
{
	const std::vector<int32_t> &values = vector_of(static_cast<int32_t>(state.range(0)));
	const auto length = static_cast<int32_t>(values.size());
	for (auto _ : state) {
		half low{values.data(), length / 2, 0};
		half high{values.data() + length / 2, length - length / 2, 0};
		pthread_t worker;
		if (pthread_create(&worker, nullptr, read_half, &low) != 0) {
			state.SkipWithError("pthread_create");
			break;
		}
		read_half(&high);
		pthread_join(worker, nullptr);
		benchmark::DoNotOptimize(low.sum ^ high.sum);
	}
	state.SetBytesProcessed(state.iterations() * length * 4);
}

} // namespace

BENCHMARK(BM_SplitSearch)->Arg(1 << 16)->Arg(100000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSplitSearch)->Arg(1 << 16)->Arg(100000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TwoThreadRead)->Arg(1 << 16)->Arg(100000000)->Unit(benchmark::kMillisecond)->UseRealTime();
