// Counts the guest instructions that qemu-user executes, at the speed of
// the emulation rather than of its log. Preloaded into qemu itself (never
// into the guest: scripts/count-instructions unsets LD_PRELOAD there).
//
// Run with one instruction per translation block (-singlestep) and the exec
// log without chaining (-d nochain,exec), qemu makes one "Trace" log call
// for every instruction it executes, from whichever thread runs it. qemu
// 7.2 writes its log through __vfprintf_chk (vfprintf when built without
// fortified calls): formatting and writing those lines is what makes the log
// slow, so this counts the calls and drops them. A "Stopped execution of TB
// chain" line follows a block that was logged but not run, because another
// thread asked the CPU to stop first: those are counted apart, to take off.
//
// The counts live in the file named by VST_EXEC_COUNT_FILE, mapped shared
// and updated at every call, because qemu ends with the bare exit_group
// system call: no destructor or atexit handler of ours would ever run. Two
// 64-bit counters in the host's byte order: Trace calls, then Stopped calls.
// VST_EXEC_COUNT_LOG=1 lets the lines through as well, so that one run can
// check the counts against qemu's own log.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

enum { traced, stopped, counters };

typedef int vfprintf_chk_fn(FILE *, int, const char *, va_list);
typedef int vfprintf_fn(FILE *, const char *, va_list);

static uint64_t *counts;
static int also_log;
// Looked up once, before qemu starts any thread.
static vfprintf_chk_fn *next_vfprintf_chk;
static vfprintf_fn *next_vfprintf;

__attribute__((constructor)) static void map_counts(void)
{
	const char *path = getenv("VST_EXEC_COUNT_FILE");
	const char *log = getenv("VST_EXEC_COUNT_LOG");
	also_log = log != NULL && strcmp(log, "1") == 0;
	next_vfprintf_chk = (vfprintf_chk_fn *)dlsym(RTLD_NEXT, "__vfprintf_chk");
	next_vfprintf = (vfprintf_fn *)dlsym(RTLD_NEXT, "vfprintf");
	const size_t size = counters * sizeof *counts;
	const int fd = path == NULL ? -1 : open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
	void *map = MAP_FAILED;
	if (fd >= 0 && ftruncate(fd, (off_t)size) == 0)
		map = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (map == MAP_FAILED || next_vfprintf_chk == NULL || next_vfprintf == NULL) {
		// Better no run at all than a run that counts nothing.
		fprintf(stderr, "qemu-exec-count: cannot count into %s\n",
		    path == NULL ? "(VST_EXEC_COUNT_FILE is not set)" : path);
		_exit(125);
	}
	close(fd);
	counts = map;
}

// Whether the call was an exec log line, counted and not to be written.
static int counted(const char *fmt)
{
	if (strncmp(fmt, "Trace ", 6) == 0)
		__atomic_fetch_add(&counts[traced], 1, __ATOMIC_RELAXED);
	else if (strncmp(fmt, "Stopped execution", 17) == 0)
		__atomic_fetch_add(&counts[stopped], 1, __ATOMIC_RELAXED);
	else
		return 0;
	return !also_log;
}

int __vfprintf_chk(FILE *f, int flag, const char *fmt, va_list ap);

int __vfprintf_chk(FILE *f, int flag, const char *fmt, va_list ap)
{
	return counted(fmt) ? 0 : next_vfprintf_chk(f, flag, fmt, ap);
}

int vfprintf(FILE *restrict f, const char *restrict fmt, va_list ap)
{
	return counted(fmt) ? 0 : next_vfprintf(f, fmt, ap);
}
