# Install rules, the manual pages and the Debian package. Included at the end of the
# top CMakeLists.txt, after every program's target is defined, so that a program is
# installed and packaged exactly when it is built.
include(GNUInstallDirs)

# The package's name, not the CMake project's, which cannot hold a hyphen.
set(SB_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/sagebrush-init)
set(SB_CONTACT "Sagebrush developers <sysop@trading-post.invalid>")
set(SB_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(SB_STAGE ${CMAKE_BINARY_DIR}/packaging)

set(sb_programs sagebrush-init)
if(TARGET sagebrush-world)
  list(APPEND sb_programs sagebrush-world)
endif()

# Compressed with no name or time stamp in the header, so that a rebuild makes the same
# bytes; the package wants its manual pages and changelog compressed.
find_program(GZIP gzip REQUIRED)
function(sb_gzip out in)
  add_custom_command(OUTPUT ${out}
    COMMAND ${GZIP} -9n -c ${in} > ${out}
    DEPENDS ${in})
endfunction()

# Every page is made and linted whatever is built; each is installed with its program.
# A part of a page made from the product's tables stands in it as its own @NAME@ line,
# which configuring keeps and a program built here then replaces: the page's filters
# run in turn over the configured page.
set(RECORD_FIELDS "@RECORD_FIELDS@")
# sagebrush-world(1): its list of findings from the tool's table of them, its list of
# record fields from the field table.
set(sb_page_filters_sagebrush-world sb_findingtable sb_man_fields)
set(sb_pages)
foreach(page sagebrush-init sagebrush-world sagebrush-reset)
  set(sb_page ${CMAKE_BINARY_DIR}/man/${page}.1)
  if(sb_page_filters_${page})
    configure_file(${CMAKE_SOURCE_DIR}/man/${page}.1.in ${sb_page}.configured @ONLY)
    set(sb_in ${sb_page}.configured)
    set(sb_steps)
    foreach(filter ${sb_page_filters_${page}})
      list(APPEND sb_steps COMMAND $<TARGET_FILE:${filter}> < ${sb_in} > ${sb_page}.${filter})
      set(sb_in ${sb_page}.${filter})
    endforeach()
    add_custom_command(OUTPUT ${sb_page}
      ${sb_steps}
      COMMAND ${CMAKE_COMMAND} -E copy ${sb_in} ${sb_page}
      DEPENDS ${sb_page}.configured ${sb_page_filters_${page}})
  else()
    configure_file(${CMAKE_SOURCE_DIR}/man/${page}.1.in ${sb_page} @ONLY)
  endif()
  sb_gzip(${CMAKE_BINARY_DIR}/man/${page}.1.gz ${CMAKE_BINARY_DIR}/man/${page}.1)
  list(APPEND sb_pages ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
endforeach()

# The changelog's newest entry must name this version: a release that forgets it
# would ship a package whose history ends one version early.
file(STRINGS ${SB_PACKAGING}/changelog sb_changelog_top LIMIT_COUNT 1)
if(NOT sb_changelog_top MATCHES "^sagebrush-init \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not version ${PROJECT_VERSION}")
endif()
sb_gzip(${SB_STAGE}/changelog.gz ${SB_PACKAGING}/changelog)

# The Debian copyright file carries LICENSE itself, so that the two never differ:
# its copyright line, and its terms as the indented paragraphs that the format asks.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE sb_licence)
if(NOT sb_licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no copyright line followed by the terms")
endif()
set(SB_COPYRIGHT ${CMAKE_MATCH_1})
string(REPLACE "\n\n" "\n.\n" SB_LICENCE_TEXT "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " SB_LICENCE_TEXT " ${SB_LICENCE_TEXT}")
configure_file(${SB_PACKAGING}/copyright.in ${SB_STAGE}/copyright @ONLY)

add_custom_target(sb_docs ALL DEPENDS ${sb_pages} ${SB_STAGE}/changelog.gz)

install(TARGETS ${sb_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(prog ${sb_programs})
  install(FILES ${CMAKE_BINARY_DIR}/man/${prog}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The nightly reset: sagebrush-world under the name sagebrush-reset, a link beside it
# (installed as a link: the tool knows its reset by that name), and its two systemd
# units. The service names the command by its installed path, which is known only at
# install time (cpack installs under /usr, an operator under any --prefix), so it is
# written then, into the staging tree when there is one.
if(TARGET sagebrush-world)
  install(FILES ${CMAKE_BINARY_DIR}/world/sagebrush-reset DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/man/sagebrush-reset.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The schema of its --json documents (world/CMakeLists.txt), for scripts.
  install(FILES ${SB_SCHEMA} DESTINATION ${CMAKE_INSTALL_DATADIR}/sagebrush-init)
  set(SB_UNITDIR lib/systemd/system)
  install(FILES ${SB_PACKAGING}/sagebrush-reset@.timer DESTINATION ${SB_UNITDIR})
  install(CODE "
    set(SB_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${SB_UNITDIR}/sagebrush-reset@.service\")
    message(STATUS \"Installing: \${unit}\")
    configure_file(${SB_PACKAGING}/sagebrush-reset@.service.in \${unit} @ONLY)
    file(CHMOD \${unit} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \${unit})")
  # bash completion, found by the command's name: one file for both names.
  set(SB_COMPLETIONS ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
  file(CREATE_LINK sagebrush-world ${SB_STAGE}/sagebrush-reset SYMBOLIC)
  install(FILES ${SB_PACKAGING}/completion.bash DESTINATION ${SB_COMPLETIONS} RENAME sagebrush-world)
  install(FILES ${SB_STAGE}/sagebrush-reset DESTINATION ${SB_COMPLETIONS})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/demo/MAP.LST ${SB_STAGE}/copyright
  ${SB_STAGE}/changelog.gz DESTINATION ${SB_DOCDIR})
# Only the package carries the override: an install from source has no use for it.
install(FILES ${SB_PACKAGING}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
  RENAME sagebrush-init COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sagebrush-init)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Sagebrush developers")
set(CPACK_PACKAGE_CONTACT ${SB_CONTACT})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "world initialisation for the Sagebrush western game")
set(CPACK_PACKAGE_DESCRIPTION
  "sagebrush-init starts a game of Sagebrush afresh: run in the game's
directory, it asks one question and on Y rebuilds the game's data files from
its town list, MAP.LST. sagebrush-world lints the town list, shows and checks
the world that sagebrush-init made, and snapshots, restores and compares
worlds. sagebrush-reset, its reset command, is the nightly reset that can be
undone: lint, snapshot, its proof, reset and check, with a systemd timer to run
it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Every component by default, and the package's own one too.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/" "${CMAKE_BINARY_DIR};${PROJECT_NAME};deb;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Tools of the game's operator, not a game: those would belong in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The static sagebrush-init needs nothing; the dependencies come from what the other
# programs link, and from the libraries sagebrush-world loads when a command needs
# them (libarchive.so.13, libz.so.1 and libnettle.so.8, world/archivelibs.cpp), which no
# tool can see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libarchive13, zlib1g, libnettle8")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# With the units, the scripts that reload systemd and clean up after them: their
# enabled instances on removal, their records on purge.
if(TARGET sagebrush-world)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${SB_PACKAGING}/postinst ${SB_PACKAGING}/prerm ${SB_PACKAGING}/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
