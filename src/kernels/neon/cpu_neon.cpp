// What this ARM processor runs, asked once: apart from the kernel, which is
// built for NEON where the rest of the program is not.
#include "kernels/neon/neon_kernels.h"

#ifdef VST_NEON_KERNEL

#if defined(__arm__)
#include <sys/auxv.h>
#endif

bool neon_detect()
{
#if defined(__arm__)
	// HWCAP_NEON, as the 32-bit ARM kernel numbers it.
	constexpr unsigned long hwcap_neon = 1UL << 12;
	return (getauxval(AT_HWCAP) & hwcap_neon) != 0;
#else
	return true;
#endif
}

#endif
