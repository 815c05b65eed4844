# The examples' README as installed, beside the example lists: its commands
# run from that folder with the installed tool on the PATH, where the
# repository's run from the repository's root with the tool in build/. The
# introduction, which says where to run them, is this file's own.
#
# usage: cmake -DIN=exemples/README.md -DOUT=FILE -P cmake/examples_readme.cmake

file(READ "${IN}" text)
string(FIND "${text}" "\n## " first_section)
if(first_section LESS 0)
  message(FATAL_ERROR "${IN}: no section after the introduction")
endif()
string(SUBSTRING "${text}" ${first_section} -1 sections)

# A list named after the tool, with options or without: the tool on the
# PATH, the list in the current folder.
string(REGEX REPLACE "[.]/build/vector_search_thread(( -[-a-z]+)*) exemples/"
  "vector_search_thread\\1 " sections "${sections}")
string(REPLACE "./build/vector_search_thread" "vector_search_thread" sections "${sections}")
# Anything left would only work from the repository.
if(sections MATCHES "([.]/build/|exemples/)[^\n]*")
  message(FATAL_ERROR "${IN}: \"${CMAKE_MATCH_0}\" has no installed form")
endif()

file(WRITE "${OUT}" [=[
# Exemples

Chaque commande se lance depuis ce répertoire, où l'installation a placé les listes
d'exemple : `/usr/share/doc/vector-search-thread/examples/` pour le paquet Debian,
`<préfixe>/share/doc/vector-search-thread/examples/` après `cmake --install` (`/usr/local`
par défaut). L'outil installé est dans le `PATH` ; par exemple :

```sh
cd /usr/share/doc/vector-search-thread/examples
vector_search_thread liste.txt 5
```

Le temps affiché varie d'une fois à l'autre ; le reste est exactement ce que l'outil écrit.
]=] "${sections}")
