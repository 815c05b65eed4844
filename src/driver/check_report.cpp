/*
 * Prints the list report in French, one fact per line. A helper states each line tally as none, as
 * one with its line, or as a count with the first line. The report then sets the number of entries
 * announced against the entry lines present and the entries each rule read. Whether the two rules
 * agree becomes the exit status.
 */
#include "driver/check_report.h"

#include <cinttypes>
#include <cstdio>

namespace {

// "aucune", "1, à la ligne 5" or "3, la première à la ligne 5".
void print_tally(const char *what, const line_tally &t, const char *none)
{
	if (t.count == 0)
		std::printf("%s : %s\n", what, none);
	else if (t.count == 1)
		std::printf("%s : 1, à la ligne %" PRIu64 "\n", what, t.first);
	else
		std::printf("%s : %" PRIu64 ", la première à la ligne %" PRIu64 "\n", what, t.count,
		    t.first);
}

} // namespace

int print_check_report(const list_report *r)
{
	print_tally("Lignes de 11 caractères", r->eleven, "aucune");
	print_tally("Lignes de plus de 11 caractères", r->longer, "aucune");
	std::printf("Indicateur d'ordre des octets UTF-8 (BOM) en tête : %s\n", r->bom ? "oui" : "non");
	print_tally("Retours chariot seuls, sans saut de ligne", r->cr_alone, "aucun");
	print_tally("Lignes dont le nombre dépasse les entiers signés sur 32 bits", r->beyond,
	    "aucune");
	// The header line holds no entry, so there is one entry line fewer than lines; a file of zero
	// lines gives 0 instead of wrapping below zero.
	const uint64_t present = r->lines > 0 ? r->lines - 1 : 0;
	// When both rules announce the same count, one number stands for both.
	if (r->declared[rule_unit] == r->declared[rule_lines])
		std::printf("Nombre d'entrées annoncé : %" PRId32, r->declared[rule_unit]);
	else
		std::printf("Nombre d'entrées annoncé : %" PRId32 " par la règle par défaut, %" PRId32
		            " en lignes entières",
		    r->declared[rule_unit], r->declared[rule_lines]);
	std::printf(" ; lignes d'entrées : %" PRIu64 "\n", present);
	std::printf("Entrées lues : %" PRIu64 " par la règle par défaut, %" PRIu64
	            " en lignes entières\n",
	    r->entries[rule_unit], r->entries[rule_lines]);
	if (r->same) {
		std::puts("Les deux règles lisent les mêmes entrées.");
		return 0;
	}
	std::printf("Les deux règles lisent des entrées différentes, dès l'indice %" PRIu64
	            " : pour lire chaque ligne entière, chercher avec -l (--lignes-entieres).\n",
	    r->first_change);
	return 1;
}
