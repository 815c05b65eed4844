// The tool built from the plain comparison points, for timing whole
// processes side by side: same arguments, same output.

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "plain.h"

int main(int argc, char **argv)
{
	if (argc != 3) {
		std::printf("usage: %s <fichier> <valeur>\n", argv[0]);
		return -1;
	}
	const int target = std::atoi(argv[2]);
	FILE *f = std::fopen(argv[1], "r");
	if (f == nullptr) {
		std::puts("Erreur à l'ouverture du fichier");
		return -1;
	}
	int length = 0;
	int *values = plain_load(f, &length);
	(void)std::fclose(f);

	timespec t0{};
	timespec t1{};
	clock_gettime(CLOCK_MONOTONIC, &t0);
	const int found = plain_split_search(values, length, target);
	clock_gettime(CLOCK_MONOTONIC, &t1);
	long sec = t1.tv_sec - t0.tv_sec;
	long usec = (t1.tv_nsec - t0.tv_nsec) / 1000;
	if (usec < 0) {
		sec--;
		usec += 1000000;
	}
	std::printf("Temps d'exécution: %lds %ldus\n", sec, usec);
	std::printf("%d\n", found);
	std::free(values);
	return 1;
}
