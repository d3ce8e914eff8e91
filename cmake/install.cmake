# Installing like a Unix tool: the executable in bin/, its manual page in
# share/man/man1/, and a Debian package of the same files through CPack.

include(GNUInstallDirs)

install(TARGETS graphinv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/graphinv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# graphinv-time, and beneath it in lib/graphinv/ (a fixed place, where
# graphinv-time looks) what it runs beside graphinv: the inversion clock, the
# seed library, the reference inversion, the runner module and with_seeds.
set(GRAPHINV_PRIVATE_DIR lib/graphinv)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/bench/graphinv-time DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/graphinv-time.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(TARGETS graphinv_reference RUNTIME DESTINATION ${GRAPHINV_PRIVATE_DIR})
install(TARGETS graphinv_inversion_clock graphinv_seed_slot LIBRARY DESTINATION ${GRAPHINV_PRIVATE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/bench/graphinv_run.py DESTINATION ${GRAPHINV_PRIVATE_DIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/bench/with_seeds DESTINATION ${GRAPHINV_PRIVATE_DIR})

# The run-time packages of every library the executable links directly
# (readelf -d lists them): the C and C++ run-time, GiNaC, and CLN and GMP,
# whose memory hooks the program sets; and Python, which runs graphinv-time.
# These are their names on Debian 12.
set(GRAPHINV_DEB_DEPENDS
    "libc6, libgcc-s1, libstdc++6, libginac11 (>= ${GINAC_VERSION}), libcln6, libgmp10, python3 (>= 3.7)"
    CACHE STRING "Depends field of the Debian package")

set(CPACK_PACKAGE_NAME graphinv)
set(CPACK_PACKAGE_VENDOR "graphinv developers")
set(CPACK_PACKAGE_CONTACT "${GRAPHINV_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "time the symbolic inversion of a directed graph's matrix")
set(CPACK_PACKAGE_DESCRIPTION
    "graphinv reads a directed graph as an edge list on standard input, builds\n\
the symbolic matrix E - I of the graph with GiNaC, and prints how many seconds\n\
its inversion took; then it checks that the inverse survives a copy and a\n\
multiplication by -1. graphinv-time times graphinv on a user's graphs over\n\
fixed GiNaC hash seeds and reports the median, fastest and slowest seconds.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_DEPENDS ${GRAPHINV_DEB_DEPENDS})

include(CPack)
