// Preloaded into the tool by the end-to-end tests: read(2) on anything but
// the standard streams fails with EIO once VST_FAIL_READ_AFTER bytes have
// been read, as a disk that goes bad in the middle of a file would.

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace {

std::atomic<long long> delivered{0};

} // namespace

extern "C" ssize_t read(int fd, void *buf, size_t nbytes)
{
	using read_fn = ssize_t (*)(int, void *, size_t);
	const auto real = reinterpret_cast<read_fn>(dlsym(RTLD_NEXT, "read"));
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
