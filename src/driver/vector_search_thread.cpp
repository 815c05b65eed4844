// vector_search_thread <fichier> <valeur>: loads a list of integers, then
// looks for one value from both ends at once with two threads, and prints how
// long the search took and the index found (-1 when absent).
//
// Every message goes to standard output. A finished search exits 1, found or
// not; any failure prints one line and exits 255.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "loader/list_loader.h"
#include "rule/parse_int.h"
#include "search/split_search.h"
#include "system/stopwatch.h"

namespace {

// Output is checked once, at the end: stdio keeps the error flag, and the
// flush is where a full disk or a closed descriptor shows.
int finish(int status)
{
	if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
		return -1;
	return status;
}

int fail(const char *message)
{
	std::puts(message);
	return finish(-1);
}

// A directory opens fine for reading but is no list: refuse it here, with
// the same words as a path that does not open at all.
int open_list(const char *path)
{
	const int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	struct stat st {};
	if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
		close(fd);
		return -1;
	}
	return fd;
}

// The timed part: the worker's start, both scans and the join; then the
// report. retour and the range are set up before the clock starts.
int search_and_report(const int_list *list, int32_t target)
{
	retour.store(-1, std::memory_order_relaxed);
	const search_range range{list->values, 0, list->length / 2, target};

	const clock_reading start = clock_now();
	const bool joined = split_search(&range, list->length, pthread_create);
	const clock_reading end = clock_now();
	if (!joined)
		return fail("Erreur à l'attente du thread de recherche");

	const clock_reading took = elapsed(start, end);
	std::printf("Temps d'exécution: %lus %luus\n",
	    static_cast<unsigned long>(took.sec),
	    static_cast<unsigned long>(took.usec));
	std::printf("%d\n", retour.load(std::memory_order_relaxed));
	return finish(1);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3) {
		std::printf("usage: %s <fichier> <valeur>\n",
		    argc > 0 && argv[0] != nullptr ? argv[0] : "vector_search_thread");
		return finish(-1);
	}
	const int32_t target = parse_int(argv[2], argv[2] + std::strlen(argv[2]));

	const int fd = open_list(argv[1]);
	if (fd < 0)
		return fail("Erreur à l'ouverture du fichier");
	int_list list{};
	load_status status = list_load_fd(&list, fd);
	if (close(fd) != 0 && status == load_ok)
		status = load_read_error;

	int ret = 0;
	if (status == load_alloc_error)
		ret = fail("Erreur d'allocation de la mémoire");
	else if (status == load_read_error)
		ret = fail("Erreur à la lecture du fichier");
	else
		ret = search_and_report(&list, target);
	list_free(&list);
	return ret;
}
