// Which kernels this build has, and which one the loader takes: chosen
// once, at first use, from what the processor runs.
#include "kernels/bulk_kernels.h"
#include "kernels/neon/neon_kernels.h"
#include "kernels/portable.h"
#include "kernels/vsx/vsx_kernels.h"
#include "kernels/x86/x86_kernels.h"

#include <cstddef>
#include <cstring>
#include <pthread.h>

namespace {

constexpr std::size_t max_kernels = 8;

struct kernel_table {
	bulk_kernel kernels[max_kernels];
	std::size_t count;
};

kernel_table make_table()
{
	kernel_table t{};
	t.kernels[t.count++] = {"plain", {plain_lines<rule_unit>, plain_lines<rule_lines>}, true, 0,
	    true};
	t.kernels[t.count++] = {"swar", {swar_lines<rule_unit>, swar_lines<rule_lines>}, true,
	    swar_reach_behind, swar_pays};
#ifdef VST_X86_KERNELS
	const x86_features f = x86_detect();
	t.kernels[t.count++] = {"sse2", {sse2_lines<rule_unit>, sse2_lines<rule_lines>}, f.sse2,
	    sse2_reach_behind, true};
#endif
#ifdef VST_X86_WIDE
	t.kernels[t.count++] = {"avx2", {avx2_lines<rule_unit>, avx2_lines<rule_lines>}, f.avx2,
	    wide_reach_behind, true};
	t.kernels[t.count++] = {"avx512", {avx512_lines<rule_unit>, avx512_lines<rule_lines>},
	    f.avx512, wide_reach_behind, true};
	t.kernels[t.count++] = {"vbmi2", {vbmi2_lines<rule_unit>, vbmi2_lines<rule_lines>}, f.vbmi2,
	    0, true};
#endif
#ifdef VST_NEON_KERNEL
	t.kernels[t.count++] = {"neon", {neon_lines<rule_unit>, neon_lines<rule_lines>},
	    neon_detect(), neon_reach_behind, true};
#endif
#ifdef VST_VSX_KERNEL
	// POWER8's vectors are the port's baseline: nothing to ask.
	t.kernels[t.count++] = {"vsx", {vsx_lines<rule_unit>, vsx_lines<rule_lines>}, true,
	    vsx_reach_behind, true};
#endif
	return t;
}

const bulk_kernel *choose_kernel(const kernel_table *t)
{
	std::size_t best = 0;
	for (std::size_t i = 1; i < t->count; i++)
		if (t->kernels[i].supported && t->kernels[i].pays)
			best = i;
#ifdef VST_KERNEL
	// A build made to measure one variant takes it wherever it runs.
	for (std::size_t i = 0; i < t->count; i++)
		if (std::strcmp(t->kernels[i].name, VST_KERNEL) == 0 && t->kernels[i].supported)
			best = i;
#endif
	return &t->kernels[best];
}

// Filled once, by whichever thread asks first. pthread_once rather than a
// function-local static, whose guard would tie the tool to libstdc++.
pthread_once_t table_once = PTHREAD_ONCE_INIT;
kernel_table table;
const bulk_kernel *chosen;

void fill_table()
{
	table = make_table();
	chosen = choose_kernel(&table);
}

} // namespace

const bulk_kernel *bulk_kernel_list(std::size_t *count)
{
	pthread_once(&table_once, fill_table);
	*count = table.count;
	return table.kernels;
}

const bulk_kernel *bulk_kernel_chosen()
{
	pthread_once(&table_once, fill_table);
	return chosen;
}
