#!/bin/sh
# The manual page as man shows it in terminals of several widths: not one
# warning from man or groff, and no line that breaks a word where the page
# does not write a hyphen itself ("vi-ennent", "/usr/lo-cal"), nor any path,
# placeholder or file name at all, even at a hyphen of its own
# ("/usr/share/doc/vector-" then "search-thread/").
#
# usage: manpage_check.sh MAN PAGE
set -eu
man=$1
page=$2
status=0
# The page on lines too long to break anywhere: what each broken word must
# read as once joined.
whole=$(MANWIDTH=10000 "$man" -E UTF-8 -l "$page" 2>/dev/null)
for width in 64 80 100 160; do
  warnings=$(MANWIDTH=$width "$man" --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || true
  if [ -n "$warnings" ]; then
    printf '%s columns: warnings\n%s\n' "$width" "$warnings"
    status=1
  fi
  # A line that ends in a hyphen (the one hyphenation adds, U+2010, or one
  # of the text's) right after a letter or a sign, joined to the first word
  # of the next line.
  broken=$(MANWIDTH=$width "$man" -E UTF-8 -l "$page" 2>/dev/null |
    WHOLE=$whole WIDTH=$width awk '
      prev != "" {
        split($0, next_words, " ")
        joined = prev next_words[1]
        if (joined ~ /\/|<|>|‹|›|_|\.[a-z]/)
          printf "%s columns, line %d: a path, a placeholder or a name broken: %s\n", ENVIRON["WIDTH"], NR - 1, joined
        else if (index(ENVIRON["WHOLE"], joined) == 0)
          printf "%s columns, line %d: a word broken where it has no hyphen: %s\n", ENVIRON["WIDTH"], NR - 1, joined
      }
      { prev = "" }
      /[^ ](‐|-)$/ { n = split($0, words, " "); prev = words[n] }
    ')
  if [ -n "$broken" ]; then
    echo "$broken"
    status=1
  fi
done
exit $status
