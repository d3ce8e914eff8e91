# Installing like a Unix tool: the executable in bin/, its manual page in
# share/man/man1/, the copyright and changelog in share/doc/graphinv/, and a
# Debian package of the same files through CPack.

include(GNUInstallDirs)

find_program(GRAPHINV_GZIP gzip)
if(NOT GRAPHINV_GZIP)
  message(FATAL_ERROR "gzip not found: the manual pages and the changelog are installed compressed")
endif()

# Compresses `source` into the build tree at build time and installs the
# result in `destination`. gzip -9n is what Debian asks for: the best
# compression, and no file name or time stamp, so the same text always
# gives the same bytes.
function(graphinv_install_compressed source destination)
  get_filename_component(name ${source} NAME)
  set(copy ${PROJECT_BINARY_DIR}/compressed/${name})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${GRAPHINV_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target(graphinv_compress_${name} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()

# Installs the manual page `source`, compressed, in the section that its
# file name ends with (graphinv.1 in man1).
function(graphinv_install_man_page source)
  get_filename_component(name ${source} NAME)
  string(REGEX MATCH "[1-9]$" section ${name})
  if(NOT section)
    message(FATAL_ERROR "${source}: a manual page's name ends with its section")
  endif()
  graphinv_install_compressed(${source} ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

install(TARGETS graphinv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
graphinv_install_man_page(${PROJECT_SOURCE_DIR}/docs/graphinv.1)

# The package is native (its version has no Debian revision), so its
# changelog is changelog.gz; the copyright file stays uncompressed.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# lintian's overrides, each with its reason (the static graphinv-time).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME graphinv)
graphinv_install_compressed(${PROJECT_SOURCE_DIR}/packaging/changelog ${CMAKE_INSTALL_DOCDIR})
# The example graphs, which the manual pages' examples read from there.
file(GLOB GRAPHINV_EXAMPLES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.txt)
install(FILES ${GRAPHINV_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# graphinv-time (its launcher), and beneath it in lib/graphinv/ (a fixed place, where
# graphinv-time looks) what it runs beside graphinv: the inversion clock, the
# seed libraries, the reference inversion, graphinv-time's modules and
# with_seeds.
set(GRAPHINV_PRIVATE_DIR lib/graphinv)
install(TARGETS graphinv_time_launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
graphinv_install_man_page(${PROJECT_SOURCE_DIR}/docs/graphinv-time.1)
graphinv_install_man_page(${PROJECT_SOURCE_DIR}/docs/graphinv-time.5)
graphinv_install_man_page(${PROJECT_SOURCE_DIR}/docs/graphinv-time.7)
install(TARGETS graphinv_reference RUNTIME DESTINATION ${GRAPHINV_PRIVATE_DIR})
install(TARGETS graphinv_inversion_clock graphinv_callgrind_clock graphinv_heap_clock
        graphinv_seed_slot graphinv_cln_random_state LIBRARY DESTINATION ${GRAPHINV_PRIVATE_DIR})
# graphinv-time's package, and the __main__.py that Python runs it by.
install(FILES ${PROJECT_SOURCE_DIR}/timing/__main__.py DESTINATION ${GRAPHINV_PRIVATE_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/timing/graphinv_time DESTINATION ${GRAPHINV_PRIVATE_DIR}
        FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
# Their bytecode, compiled at install as Debian's Python packaging does, so
# that no start of graphinv-time compiles them: checked-hash .pyc files,
# which Python checks against their source's contents rather than its time
# stamp, so they stay valid whatever times the copied files take. The Debian
# package carries none (lintian refuses bytecode in a package): its postinst
# compiles them with py3compile, its prerm removes them with py3clean. A
# component of its own, which CPack leaves out.
install(CODE "
  set(modules \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${GRAPHINV_PRIVATE_DIR}\")
  set(strip)
  if(DEFINED ENV{DESTDIR} AND NOT \"\$ENV{DESTDIR}\" STREQUAL \"\")
    set(strip -s \"\$ENV{DESTDIR}\")
  endif()
  message(STATUS \"Compiling the bytecode of \${modules}\")
  execute_process(COMMAND /usr/bin/python3 -m compileall -q --invalidation-mode checked-hash
                          \${strip} \"\${modules}\" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"cannot compile the bytecode of \${modules}\")
  endif()" COMPONENT bytecode)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/postinst;${PROJECT_SOURCE_DIR}/packaging/prerm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/timing/with_seeds DESTINATION ${GRAPHINV_PRIVATE_DIR})
# The Slurm job-array script a sweep's shards run through (graphinv-time(7),
# SWEEPS ON MANY MACHINES): users give its path to sbatch.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/timing/graphinv-time.sbatch
        DESTINATION ${GRAPHINV_PRIVATE_DIR})

# The run-time packages of every library the executable links directly
# (readelf -d lists them): the C and C++ run-time, GiNaC, and CLN and GMP,
# whose memory hooks the program sets; and Python, which runs graphinv-time
# (3.11 for a child started in a process group of its own without preexec_fn)
# with NumPy, on which its comparisons' bootstrap intervals are drawn, and
# pyelftools, with which it reads the libraries' versions from their files.
# These are their names on Debian 12.
set(GRAPHINV_DEB_DEPENDS
    "libc6, libgcc-s1, libstdc++6, libginac11 (>= ${GINAC_VERSION}), libcln6, libgmp10, python3:any (>= 3.11), python3-numpy, python3-pyelftools"
    CACHE STRING "Depends field of the Debian package")

set(CPACK_PACKAGE_NAME graphinv)
set(CPACK_PACKAGE_VENDOR "graphinv developers")
set(CPACK_PACKAGE_CONTACT "${GRAPHINV_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "time the symbolic inversion of a directed graph's matrix")
set(CPACK_PACKAGE_DESCRIPTION
    "graphinv reads a directed graph as an edge list on standard input, builds\n\
the graph's symbolic matrix, E minus the identity, with GiNaC, and prints how\n\
many seconds its inversion took; then it checks that the inverse survives a\n\
copy and a multiplication by -1. graphinv-time times graphinv on a user's\n\
graphs over fixed GiNaC hash seeds and reports the median with its 95 %\n\
interval, the paths GiNaC's algorithm took, and a fastest or slowest seed\n\
only where a test supports it; it compares two reports the same way.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
# CPack takes the architecture from `dpkg --print-architecture`, and
# DEB-DEFAULT names the file after it: graphinv_<version>_<architecture>.deb.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_DEPENDS ${GRAPHINV_DEB_DEPENDS})
# `graphinv-time plot` draws with gnuplot and `--measure instructions` counts
# under valgrind; nothing else needs them.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnuplot-nox | gnuplot, valgrind")

include(CPack)
