#include "system/sigbus_guard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

pthread_mutex_t guard_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<const char *> covered{nullptr};
std::atomic<std::size_t> covered_size{0};
// nullptr while no page went missing.
std::atomic<const char *> lowest_fault{nullptr};
uintptr_t page_size = 4096;
struct sigaction previous {};

// Lock-free, or the handler could wait for a lock held by the very thread
// it stopped. ARMv5 (Debian's armel) has no compare-and-swap instruction, so
// the C++ library promises nothing there; GCC does: a load or a store is a
// plain one between calls to the kernel's barrier helper, and a swap goes
// through the kernel's cmpxchg helper (libgcc's __sync_*), neither of which
// takes a lock or minds being interrupted.
static_assert(std::atomic<const char *>::is_always_lock_free ||
    __atomic_always_lock_free(sizeof(const char *), nullptr));
static_assert(std::atomic<std::size_t>::is_always_lock_free ||
    __atomic_always_lock_free(sizeof(std::size_t), nullptr));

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
	(void)sigaction(SIGBUS, &previous, nullptr);
	if (sent)
		(void)raise(SIGBUS);
}

void on_sigbus(int signal, siginfo_t *info, void *context)
{
	const int saved_errno = errno;
	auto *at = static_cast<char *>(info->si_addr);
	// Compared as integers: si_addr of a signal that was sent is not a
	// pointer into anything.
	const auto addr = reinterpret_cast<uintptr_t>(at);
	const auto from = reinterpret_cast<uintptr_t>(covered.load());
	const bool ours = info->si_code == BUS_ADRERR && addr - from < covered_size.load();
	bool mended = false;
	if (ours) {
		char *page = at - (addr & (page_size - 1));
		const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED;
		// cppcheck-suppress invalidFunctionArg ; an anonymous map takes -1
		void *zeros = mmap(page, page_size, PROT_READ, flags, -1, 0);
		mended = zeros != MAP_FAILED;
		// The page, not the address: another thread may read the rest of
		// it, zeros now, without a fault.
		const char *low = lowest_fault.load();
		while (mended && (low == nullptr || page < low) &&
		    !lowest_fault.compare_exchange_weak(low, page)) {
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
	covered_size.store(0);
	covered.store(from);
	lowest_fault.store(nullptr);
	covered_size.store(from != nullptr ? size : 0);
}

const char *guard_fault()
{
	return lowest_fault.load();
}

void guard_stop()
{
	(void)sigaction(SIGBUS, &previous, nullptr);
	guard_cover(nullptr, 0);
	pthread_mutex_unlock(&guard_lock);
}
