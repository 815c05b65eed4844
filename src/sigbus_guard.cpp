#include "sigbus_guard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

pthread_mutex_t guard_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<uintptr_t> covered_lo{0};
std::atomic<uintptr_t> covered_hi{0};
// UINTPTR_MAX while no page went missing.
std::atomic<uintptr_t> lowest_fault{UINTPTR_MAX};
uintptr_t page_size = 4096;
struct sigaction previous {};

static_assert(std::atomic<uintptr_t>::is_always_lock_free);

// The signal as the action before the guard would have taken it.
void pass_on(int signal, siginfo_t *info, void *context)
{
	// si_code above 0: the kernel raised it for a fault. At or below 0:
	// a process sent it (kill, sigqueue, tgkill).
	const bool sent = info->si_code <= 0;
	if (previous.sa_handler == SIG_IGN && sent)
		return;
	if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
		if ((previous.sa_flags & SA_SIGINFO) != 0)
			previous.sa_sigaction(signal, info, context);
		else
			previous.sa_handler(signal);
		return;
	}
	// Left: the default action, which ends the process, or a fault while
	// SIGBUS is ignored, which the kernel treats the same. Put the action
	// back: a fault happens again when the access runs again; a sent signal
	// is raised again, and the kernel delivers it as this handler returns.
	sigaction(SIGBUS, &previous, nullptr);
	if (sent)
		raise(SIGBUS);
}

void on_sigbus(int signal, siginfo_t *info, void *context)
{
	const int saved_errno = errno;
	const auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
	const bool ours = info->si_code == BUS_ADRERR && addr >= covered_lo.load() &&
	    addr < covered_hi.load();
	bool mended = false;
	if (ours) {
		const uintptr_t page = addr & ~(page_size - 1);
		const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED;
		// cppcheck-suppress invalidFunctionArg ; an anonymous map takes -1
		void *zeros = mmap(reinterpret_cast<void *>(page), page_size, PROT_READ, flags, -1, 0);
		mended = zeros != MAP_FAILED;
		// The page, not the address: another thread may read the rest of
		// it, zeros now, without a fault.
		uintptr_t low = lowest_fault.load();
		while (mended && page < low && !lowest_fault.compare_exchange_weak(low, page)) {
		}
	}
	if (!mended)
		pass_on(signal, info, context);
	errno = saved_errno;
}

} // namespace

bool guard_start()
{
	pthread_mutex_lock(&guard_lock);
	page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
	guard_cover(nullptr, 0);
	struct sigaction sa {};
	sa.sa_sigaction = on_sigbus;
	sa.sa_flags = SA_SIGINFO;
	sigemptyset(&sa.sa_mask);
	if (sigaction(SIGBUS, &sa, &previous) != 0) {
		pthread_mutex_unlock(&guard_lock);
		return false;
	}
	return true;
}

void guard_cover(const char *from, std::size_t size)
{
	// Empty first, so that the handler never sees half a range.
	covered_hi.store(0);
	covered_lo.store(reinterpret_cast<uintptr_t>(from));
	lowest_fault.store(UINTPTR_MAX);
	covered_hi.store(reinterpret_cast<uintptr_t>(from) + size);
}

const char *guard_fault()
{
	const uintptr_t low = lowest_fault.load();
	return low == UINTPTR_MAX ? nullptr : reinterpret_cast<const char *>(low);
}

void guard_stop()
{
	sigaction(SIGBUS, &previous, nullptr);
	guard_cover(nullptr, 0);
	pthread_mutex_unlock(&guard_lock);
}
