// Preloaded into the tool by the end-to-end tests, to make the system fail
// on cue as it may for a user:
//
//   VST_FAIL_READ_AFTER=N  read(2) on anything but the standard streams
//                          fails with EIO once N bytes have been read, as a
//                          disk that goes bad in the middle of a file would.
//   VST_CUT_BY=N           right after the first mapping of a file, another
//                          program cuts that file N bytes short;
//   VST_GROW_BACK=1        and right after that mapping is gone, grows it
//                          back to its size, the bytes it lost now a hole.
//   VST_KILL_GUARDED=1     as soon as the tool installs a SIGBUS handler, a
//                          SIGBUS comes from kill(2), as from another
//                          program.
//   VST_FAIL_MMAP=N        the Nth mapping of a file fails with ENOMEM, as
//                          when the address space runs out mid-file.
//   VST_FAIL_THREAD=N      the Nth pthread_create fails with EAGAIN, as when
//                          the system runs out of threads.
//   VST_FAIL_MALLOC_OVER=N every malloc of more than N bytes fails.
//   VST_APPEND=TEXT        as the tool first maps a file or reads a regular
//                          one, whichever comes first, another program
//                          appends TEXT to it, as to a list it is still
//                          writing.
//   VST_LOG=PATH           not a fault: a line for every pthread_create and
//                          what it returned, every mapping of a file, and
//                          every fault made, so that a test knows that what
//                          it set up really happened.

// The shim defines mmap and mmap64 apart, as the C library exports them;
// 64-bit file offsets would make one an alias of the other.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

std::atomic<long long> delivered{0};
std::atomic<long> file_maps{0};
std::atomic<long> thread_starts{0};
std::atomic<bool> appended{false};
std::atomic<bool> cut_done{false};
// The cut file's descriptor and size before the cut, until it grows back.
std::atomic<int> cut_fd{-1};
long long cut_from = 0;

template <typename F>
F next(const char *name)
{
	return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The descriptor is read-only: resize the file through its path.
void resize(int fd, long long size)
{
	char path[64];
	(void)std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
	if (truncate(path, size) != 0)
		std::abort();
}

// The file behind fd, cut by VST_CUT_BY bytes, once.
void cut_file(int fd)
{
	const char *by = std::getenv("VST_CUT_BY");
	struct stat st {};
	if (by == nullptr || fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
	    cut_done.exchange(true))
		return;
	const long long keep = st.st_size - std::strtoll(by, nullptr, 10);
	resize(fd, keep < 0 ? 0 : keep);
	cut_from = st.st_size;
	if (std::getenv("VST_GROW_BACK") != nullptr)
		cut_fd = fd;
}

// One line to VST_LOG's file, when asked for. Through open and write,
// which allocate nothing: this also runs inside malloc.
void log_event(const char *what, long long a, long long b)
{
	const char *log = std::getenv("VST_LOG");
	if (log == nullptr)
		return;
	char line[128];
	const int n = std::snprintf(line, sizeof line, "%s %lld %lld\n", what, a, b);
	const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
	if (n <= 0 || fd < 0 || write(fd, line, static_cast<size_t>(n)) != n || close(fd) != 0)
		std::abort();
}

// Whether this is the Nth call counted by calls, N from the variable.
bool nth(const char *variable, std::atomic<long> *calls)
{
	const char *n = std::getenv(variable);
	const long call = ++*calls;
	return n != nullptr && call == std::strtol(n, nullptr, 10);
}

// VST_APPEND's text, appended once to the regular file behind fd.
void append_to(int fd)
{
	const char *text = std::getenv("VST_APPEND");
	struct stat st {};
	if (text == nullptr || fd <= 2 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
	    appended.exchange(true))
		return;
	char path[64];
	(void)std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
	FILE *f = std::fopen(path, "a");
	if (f == nullptr || std::fputs(text, f) == EOF || std::fclose(f) != 0)
		std::abort();
	log_event("append", fd, static_cast<long long>(st.st_size));
}

} // namespace

extern "C" ssize_t read(int fd, void *buf, size_t nbytes)
{
	static const auto real = next<ssize_t (*)(int, void *, size_t)>("read");
	append_to(fd);
	const char *limit = std::getenv("VST_FAIL_READ_AFTER");
	if (fd > 2 && limit != nullptr && delivered.load() >= std::strtoll(limit, nullptr, 10)) {
		errno = EIO;
		return -1;
	}
	const ssize_t got = real(fd, buf, nbytes);
	if (fd > 2 && got > 0)
		delivered += got;
	return got;
}

// Where off_t has 32 bits, large-file builds call mmap64; elsewhere it is
// mmap under another name.
extern "C" void *mmap64(void *addr, size_t len, int prot, int flags, int fd, off64_t offset)
{
	static const auto real = next<void *(*)(void *, size_t, int, int, int, off64_t)>("mmap64");
	const bool file = fd >= 0 && (flags & MAP_ANONYMOUS) == 0;
	if (file)
		append_to(fd);
	if (file && nth("VST_FAIL_MMAP", &file_maps)) {
		log_event("mmap-failed", file_maps.load(), offset);
		errno = ENOMEM;
		return MAP_FAILED;
	}
	void *map = real(addr, len, prot, flags, fd, offset);
	if (file)
		log_event("mmap", file_maps.load(), offset);
	if (map != MAP_FAILED)
		cut_file(fd);
	return map;
}

extern "C" void *mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset)
{
	return mmap64(addr, len, prot, flags, fd, offset);
}

extern "C" int munmap(void *addr, size_t len)
{
	static const auto real = next<int (*)(void *, size_t)>("munmap");
	const int result = real(addr, len);
	const int fd = cut_fd.exchange(-1);
	if (fd >= 0)
		resize(fd, cut_from);
	return result;
}

// glibc's own allocator, under the name it keeps beside malloc: asking
// dlsym for the next malloc could itself allocate.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): glibc's name
extern "C" void *__libc_malloc(size_t size);

extern "C" void *malloc(size_t size)
{
	static const char *over = std::getenv("VST_FAIL_MALLOC_OVER");
	if (over != nullptr && size > std::strtoull(over, nullptr, 10)) {
		log_event("malloc-failed", static_cast<long long>(size), 0);
		errno = ENOMEM;
		return nullptr;
	}
	return __libc_malloc(size);
}

extern "C" int sigaction(int sig, const struct sigaction *act, struct sigaction *oact)
{
	static const auto real =
	    next<int (*)(int, const struct sigaction *, struct sigaction *)>("sigaction");
	const int result = real(sig, act, oact);
	const bool handler = act != nullptr && act->sa_handler != SIG_DFL && act->sa_handler != SIG_IGN;
	if (result == 0 && sig == SIGBUS && handler && std::getenv("VST_KILL_GUARDED") != nullptr)
		kill(getpid(), SIGBUS);
	return result;
}

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr,
    void *(*routine)(void *), void *arg)
{
	static const auto real = next<int (*)(pthread_t *, const pthread_attr_t *,
	    void *(*)(void *), void *)>("pthread_create");
	const int result = nth("VST_FAIL_THREAD", &thread_starts) ? EAGAIN
	    : real(thread, attr, routine, arg);
	log_event("pthread_create", thread_starts.load(), result);
	return result;
}
