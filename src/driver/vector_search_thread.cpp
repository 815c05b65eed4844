// vector_search_thread [-l] <fichier> <valeur>: loads a list of integers,
// then looks for one value from both ends at once with two threads, and
// prints how long the search took and the index found (-1 when absent).
// --verifier <fichier> says what the default reading rule reads
// differently from whole lines; -h and -V print the help and the version.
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

#include "driver/check_report.h"
#include "driver/command_line.h"
#include "loader/list_check.h"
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

// The failure a load or a check ended with, said as the tool says it.
int fail_load(load_status status)
{
	return fail(status == load_alloc_error ? "Erreur d'allocation de la mémoire"
	                                       : "Erreur à la lecture du fichier");
}

int search(const call &c)
{
	const int32_t target = parse_int(c.value, c.value + std::strlen(c.value));
	const int fd = open_list(c.list);
	if (fd < 0)
		return fail("Erreur à l'ouverture du fichier");
	int_list list{};
	load_options options{};
	options.rule = c.rule;
	load_status status = list_load_fd(&list, fd, &options);
	if (close(fd) != 0 && status == load_ok)
		status = load_read_error;
	const int ret = status == load_ok ? search_and_report(&list, target) : fail_load(status);
	list_free(&list);
	return ret;
}

int check(const call &c)
{
	const int fd = open_list(c.list);
	if (fd < 0)
		return fail("Erreur à l'ouverture du fichier");
	list_report report{};
	load_status status = check_fd(fd, &report);
	if (close(fd) != 0 && status == load_ok)
		status = load_read_error;
	if (status != load_ok)
		return fail_load(status);
	return finish(print_check_report(&report));
}

const char help_text[] =
    "usage: vector_search_thread [-l] <fichier> <valeur>\n"
    "       vector_search_thread --verifier <fichier>\n"
    "\n"
    "Cherche <valeur> dans la liste d'entiers de <fichier> avec deux threads partis\n"
    "des deux bouts, puis affiche la durée de la recherche et l'indice trouvé (-1 si\n"
    "la valeur est absente). La première ligne du fichier donne le nombre d'entrées,\n"
    "chaque ligne suivante une entrée.\n"
    "\n"
    "Règles de lecture :\n"
    "  (par défaut)            chaque lecture prend au plus 11 caractères, comme fgets\n"
    "                          avec un tampon de 12 octets : une ligne de 11 caractères\n"
    "                          ou plus donne plusieurs entrées\n"
    "  -l, --lignes-entieres   chaque ligne est une entrée, quelle que soit sa longueur ;\n"
    "                          un indicateur d'ordre des octets UTF-8 en tête est ignoré\n"
    "\n"
    "Options :\n"
    "  --verifier <fichier>    dit ce que la règle par défaut lit autrement que les\n"
    "                          lignes entières\n"
    "  -h, --help              affiche cette aide\n"
    "  -V, --version           affiche la version\n"
    "  --                      termine les options\n"
    "\n"
    "Codes de retour : 1 après une recherche, la valeur trouvée ou non ; 255 après\n"
    "une erreur ; avec --verifier, 0 si les deux règles lisent les mêmes entrées,\n"
    "1 sinon ; 0 après -h ou -V.\n"
    "\n"
    "Page de manuel : man vector_search_thread\n";

} // namespace

int main(int argc, char **argv)
{
	const call c = read_call(argc, argv);
	switch (c.what) {
	case request::search:
		return search(c);
	case request::check:
		return check(c);
	case request::help:
		// Checked at the end, with the rest of the output.
		(void)std::fputs(help_text, stdout);
		return finish(0);
	case request::version:
		std::puts("vector_search_thread " VST_VERSION);
		return finish(0);
	case request::usage:
		break;
	}
	std::printf("usage: %s <fichier> <valeur>\n",
	    argc > 0 && argv[0] != nullptr ? argv[0] : "vector_search_thread");
	return finish(-1);
}
