#include "system/sigbus_guard.h"

#include "emulated_faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A file of two pages, mapped, then cut to half a page: the second page is
// gone, and the end of the first reads as zeros.
struct cut_mapping {
	std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
	int fd = -1;
	char *map = nullptr;

	cut_mapping()
	{
		FILE *f = std::tmpfile();
		if (f == nullptr)
			std::abort();
		fd = dup(fileno(f));
		if (std::fclose(f) != 0)
			std::abort();
		const std::string bytes(2 * page, '7');
		if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
			std::abort();
		void *m = mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, fd, 0);
		if (m == MAP_FAILED || ftruncate(fd, static_cast<off_t>(page / 2)) != 0)
			std::abort();
		map = static_cast<char *>(m);
	}
	~cut_mapping()
	{
		munmap(map, 2 * page);
		close(fd);
	}
	cut_mapping(const cut_mapping &) = delete;
	cut_mapping &operator=(const cut_mapping &) = delete;
};

// Reads through a volatile pointer, so that the compiler keeps every access.
char touch(const char *p)
{
	return *static_cast<const volatile char *>(p);
}

// The default action for SIGBUS, whatever a sanitizer runtime put there:
// what the guard passes on to, in the death tests.
bool default_action()
{
	struct sigaction dfl {};
	dfl.sa_handler = SIG_DFL;
	sigemptyset(&dfl.sa_mask);
	return sigaction(SIGBUS, &dfl, nullptr) == 0;
}


TEST(SigbusGuard, AMissingPageInTheRangeReadsAsZerosAndIsReported)
{
	if (emulated_faults_astray != nullptr)
		GTEST_SKIP() << emulated_faults_astray;
	const cut_mapping m;
	ASSERT_TRUE(guard_start());
	guard_cover(m.map, 2 * m.page);
	EXPECT_EQ(guard_fault(), nullptr);
	EXPECT_EQ(touch(m.map), '7');
	EXPECT_EQ(touch(m.map + m.page / 2), '\0') << "past the new end, in its page";
	EXPECT_EQ(guard_fault(), nullptr) << "no fault within the last page";
	EXPECT_EQ(touch(m.map + m.page + 5), '\0');
	EXPECT_EQ(guard_fault(), m.map + m.page) << "the missing page";
	EXPECT_EQ(touch(m.map + m.page + 9), '\0');
	// A new range starts clean.
	guard_cover(m.map, m.page);
	EXPECT_EQ(guard_fault(), nullptr);
	guard_stop();
}

TEST(SigbusGuardDeathTest, AFaultOutsideTheRangeStillEndsTheProcess)
{
	const cut_mapping m;
	EXPECT_EXIT(
	    {
		    if (!default_action() || !guard_start())
			    std::_Exit(2);
		    guard_cover(m.map, m.page);
		    touch(m.map + m.page);
		    std::_Exit(0);
	    },
	    testing::KilledBySignal(SIGBUS), "");
}

// The ways another program, or this one, sends a signal: each has its own
// si_code, none of them a fault.
void send_by_kill()
{
	(void)kill(getpid(), SIGBUS);
}

void send_by_raise()
{
	(void)raise(SIGBUS);
}

void send_by_sigqueue()
{
	(void)sigqueue(getpid(), SIGBUS, sigval{});
}

TEST(SigbusGuardDeathTest, ASentSignalKeepsItsDefaultAction)
{
	for (void (*send)() : {send_by_kill, send_by_raise, send_by_sigqueue}) {
		EXPECT_EXIT(
		    {
			    if (!default_action() || !guard_start())
				    std::_Exit(2);
			    // Even one whose si_addr, which holds the sender's
			    // pid there, would fall in the range.
			    // NOLINTNEXTLINE(performance-no-int-to-ptr): an address, never read
			    guard_cover(reinterpret_cast<const char *>(uintptr_t{1}), SIZE_MAX - 1);
			    send();
			    std::_Exit(0);
		    },
		    testing::KilledBySignal(SIGBUS), "");
	}
}

int received = 0;

void count_and_spoil_errno(int /*signal*/)
{
	received++;
	errno = EIO;
}

TEST(SigbusGuard, ASentSignalGoesToTheHandlerBeforeAndErrnoIsKept)
{
	struct sigaction mine {};
	mine.sa_handler = count_and_spoil_errno;
	sigemptyset(&mine.sa_mask);
	struct sigaction before {};
	ASSERT_EQ(sigaction(SIGBUS, &mine, &before), 0);
	received = 0;
	ASSERT_TRUE(guard_start());
	errno = 4321;
	ASSERT_EQ(kill(getpid(), SIGBUS), 0);
	EXPECT_EQ(errno, 4321) << "the handler changed errno under the interrupted code";
	EXPECT_EQ(received, 1);
	ASSERT_EQ(kill(getpid(), SIGBUS), 0);
	EXPECT_EQ(received, 2) << "the guard is still there for the next one";
	guard_stop();
	struct sigaction after {};
	ASSERT_EQ(sigaction(SIGBUS, &before, &after), 0);
	EXPECT_EQ(after.sa_handler, count_and_spoil_errno) << "the handler before is given back";
}

TEST(SigbusGuard, ASentSignalStaysIgnoredWhenItWas)
{
	struct sigaction ignore {};
	ignore.sa_handler = SIG_IGN;
	sigemptyset(&ignore.sa_mask);
	struct sigaction before {};
	ASSERT_EQ(sigaction(SIGBUS, &ignore, &before), 0);
	ASSERT_TRUE(guard_start());
	EXPECT_EQ(kill(getpid(), SIGBUS), 0);
	guard_stop();
	ASSERT_EQ(sigaction(SIGBUS, &before, nullptr), 0);
}

} // namespace
