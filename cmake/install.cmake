# Installation and the Debian package: the tool, its manual page, which is
# written in French like the tool and compressed as Debian ships them, the
# copyright and changelog files every Debian package carries, and the
# example lists the manual page points to.

include(GNUInstallDirs)

install(TARGETS vector_search_thread RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's) also drops the compiler's name and
# version, as Debian's own packages do.
if(CMAKE_OBJCOPY)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:vector_search_thread>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endif()

set(vst_man_source ${PROJECT_SOURCE_DIR}/man/vector_search_thread.1)
set(vst_man_gz ${PROJECT_BINARY_DIR}/vector_search_thread.1.gz)
# -n leaves the name and time out, so the same page gives the same bytes.
add_custom_command(OUTPUT ${vst_man_gz}
  COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${vst_man_source} ${vst_man_gz}
  DEPENDS ${vst_man_source}
  VERBATIM)
add_custom_target(vst_manpage ALL DEPENDS ${vst_man_gz})
install(FILES ${vst_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian package names take no underscore; the documents go in a folder
# named after the package.
set(vst_package vector-search-thread)
set(vst_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${vst_package})

# The changelog also gives the project its version (see CMakeLists.txt).
set(vst_changelog_gz ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${vst_changelog_gz}
  COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/packaging/changelog
    ${vst_changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(vst_changelog ALL DEPENDS ${vst_changelog_gz})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/LICENSE)

# The licence, from LICENSE, in Debian's machine-readable copyright format:
# the terms indented by one space, a blank line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE vst_license)
if(NOT vst_license MATCHES "Copyright \\(c\\) ([^\n]+)\n+(Permission is hereby.*)$")
  message(FATAL_ERROR "LICENSE: no MIT copyright line and terms")
endif()
set(vst_copyright_holder ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" vst_license_terms)
string(REPLACE "\n\n" "\n.\n" vst_license_terms "${vst_license_terms}")
string(REPLACE "\n" "\n " vst_license_terms "${vst_license_terms}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/copyright @ONLY CONTENT [=[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@

Files: *
Copyright: @vst_copyright_holder@
License: Expat
 @vst_license_terms@
]=])
install(FILES ${PROJECT_BINARY_DIR}/copyright ${vst_changelog_gz} DESTINATION ${vst_docdir})

# The example lists as they are in the repository and uncompressed (lintian
# accepts that): the manual page's example runs from that folder. Their
# README goes in the form whose commands run there (the doc tests run it
# too).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/exemples/ DESTINATION ${vst_docdir}/examples
  PATTERN README.md EXCLUDE)
set(vst_examples_readme ${PROJECT_BINARY_DIR}/installed-examples/README.md)
add_custom_command(OUTPUT ${vst_examples_readme}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/exemples/README.md
    -DOUT=${vst_examples_readme} -P ${PROJECT_SOURCE_DIR}/cmake/examples_readme.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/exemples/README.md ${PROJECT_SOURCE_DIR}/cmake/examples_readme.cmake
  VERBATIM)
add_custom_target(vst_examples_readme ALL DEPENDS ${vst_examples_readme})
install(FILES ${vst_examples_readme} DESTINATION ${vst_docdir}/examples)

# The maintainer is the one who signs the latest changelog entry, so the
# package and its changelog cannot disagree.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog vst_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT vst_changelog_trailer MATCHES "^ -- ([^<>]+ <[^<>]+>)  ")
  message(FATAL_ERROR "packaging/changelog: no ' -- Name <address>  date' line")
endif()
set(vst_maintainer ${CMAKE_MATCH_1})

set(CPACK_PACKAGE_NAME ${vst_package})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${vst_maintainer})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "recherche d'un entier à deux threads / two-thread integer search")
# The summary above is the synopsis line; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[vector_search_thread charge une liste d'entiers écrite dans un fichier texte
(le nombre d'entrées, puis une entrée par ligne) et y cherche une valeur avec
deux threads qui partent des deux bouts et s'arrêtent dès que l'un la trouve.
Il affiche la durée de la recherche et l'indice trouvé (-1 si absente).

vector_search_thread loads a list of integers from a text file (the count,
then one entry per line) and searches it for a value with two threads that
start at both ends and stop as soon as either finds it. It prints how long
the search took and the index found (-1 when absent). Its messages are in
French.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from dpkg-shlibdeps on the built binary, not from a list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
include(CPack)
