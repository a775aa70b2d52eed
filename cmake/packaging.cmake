# Installation and packages. On Linux four .deb packages, each with its
# copyright file and changelog in share/doc/PACKAGE: brindlow (bin/brindlow
# and bin/grp, their man pages, grp's bash completion, the sample, the page),
# libbrindlow1 (the shared library, with a symbols file), libbrindlow-dev
# (the header, the link to the library, a pkg-config file, brindlow(3)) and
# python3-brindlow (the Python package). On Windows: a zip of brindlow.exe,
# grp.exe, a README for Windows users, the licence, the sample archive, the
# page, and the library with its header and the Python package.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(man/brindlow.1 ${CMAKE_BINARY_DIR}/brindlow.1 @ONLY)
configure_file(man/grp.1 ${CMAKE_BINARY_DIR}/grp.1 @ONLY)
configure_file(man/brindlow.3 ${CMAKE_BINARY_DIR}/brindlow.3 @ONLY)

# A contact of the project, never a person's name: whoever builds packages
# for others sets their own.
set(BRINDLOW_MAINTAINER "brindlow developers <packaging@brindlow.invalid>"
    CACHE STRING "Maintainer of the packages, as Name <address>")

if(WIN32)
    install(TARGETS brindlow grp RUNTIME DESTINATION .)
    # Text files as Notepad opens them: .txt, with CRLF line ends. The
    # README is one for Windows users: drag and drop, cmd.exe, grp help.
    foreach(doc windows/README-windows.txt:README.txt LICENSE:LICENSE.txt)
        string(REPLACE ":" ";" doc ${doc})
        list(GET doc 0 from)
        list(GET doc 1 to)
        file(READ ${PROJECT_SOURCE_DIR}/${from} text)
        string(CONFIGURE "${text}" text @ONLY)
        string(REPLACE "\r\n" "\n" text "${text}")
        string(REPLACE "\n" "\r\n" text "${text}")
        file(WRITE ${CMAKE_BINARY_DIR}/zip/${to} "${text}")
        install(FILES ${CMAKE_BINARY_DIR}/zip/${to} DESTINATION .)
    endforeach()
    install(FILES examples/sample.grp DESTINATION .)
    if(BRINDLOW_PAGE)
        install(FILES ${BRINDLOW_PAGE_FILE} DESTINATION .)
    endif()
    # The library for programs of one's own: the DLL beside the programs,
    # its header and import library, and the Python package with the DLL
    # beside it, where it looks first.
    install(TARGETS brindlow_library RUNTIME DESTINATION . ARCHIVE DESTINATION lib)
    install(FILES lib/brindlow.h DESTINATION include)
    install(FILES python/brindlow/__init__.py python/brindlow/py.typed DESTINATION python/brindlow)
    install(TARGETS brindlow_library RUNTIME DESTINATION python/brindlow)
else()
    find_program(BRINDLOW_GZIP gzip REQUIRED)
    set(doc_dir ${CMAKE_BINARY_DIR}/doc)
    set(deb_packages brindlow libbrindlow1 libbrindlow-dev python3-brindlow)
    # -n leaves the name and the time out of the gzip header.
    set(changelog_commands)
    set(changelogs)
    foreach(package IN LISTS deb_packages)
        list(APPEND changelog_commands
             COMMAND ${CMAKE_COMMAND} -E make_directory ${doc_dir}/${package}
             COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/CHANGELOG.md
                     -DOUT=${doc_dir}/${package}/changelog -DPACKAGE=${package}
                     -DMAINTAINER=${BRINDLOW_MAINTAINER}
                     -P ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.cmake
             COMMAND ${BRINDLOW_GZIP} -9nf ${doc_dir}/${package}/changelog)
        list(APPEND changelogs ${doc_dir}/${package}/changelog.gz)
    endforeach()
    add_custom_command(
        OUTPUT ${doc_dir}/brindlow.1.gz ${doc_dir}/grp.1.gz ${doc_dir}/brindlow.3.gz ${changelogs}
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/brindlow.1 ${doc_dir}/brindlow.1
        COMMAND ${BRINDLOW_GZIP} -9nf ${doc_dir}/brindlow.1
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/grp.1 ${doc_dir}/grp.1
        COMMAND ${BRINDLOW_GZIP} -9nf ${doc_dir}/grp.1
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/brindlow.3 ${doc_dir}/brindlow.3
        COMMAND ${BRINDLOW_GZIP} -9nf ${doc_dir}/brindlow.3
        ${changelog_commands}
        DEPENDS ${CMAKE_BINARY_DIR}/brindlow.1 ${CMAKE_BINARY_DIR}/grp.1
                ${CMAKE_BINARY_DIR}/brindlow.3 ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.cmake
        VERBATIM)
    add_custom_target(package_documents ALL
                      DEPENDS ${doc_dir}/brindlow.1.gz ${doc_dir}/grp.1.gz ${doc_dir}/brindlow.3.gz
                              ${changelogs})

    # The licence in Debian's machine-readable copyright format: blank lines
    # of its text become " .".
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
    string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" license "${license}")
    string(REGEX REPLACE "\n+$" "" license "${license}")
    string(REPLACE "\n\n" "\n.\n" license "${license}")
    string(REPLACE "\n" "\n " license "${license}")
    file(WRITE ${doc_dir}/copyright
         "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
         "Upstream-Name: brindlow\n"
         "Upstream-Contact: ${BRINDLOW_MAINTAINER}\n"
         "\n"
         "Files: *\n"
         "Copyright: 2026 the brindlow developers\n"
         "License: Expat\n"
         " ${license}\n")

    # The library where Debian puts it: lib/<multiarch triplet>.
    if(CMAKE_LIBRARY_ARCHITECTURE)
        set(library_dir lib/${CMAKE_LIBRARY_ARCHITECTURE})
    else()
        set(library_dir ${CMAKE_INSTALL_LIBDIR})
    endif()
    set(BRINDLOW_PC_PREFIX /usr)
    set(BRINDLOW_PC_LIBDIR ${library_dir})
    configure_file(lib/brindlow.pc.in ${CMAKE_BINARY_DIR}/brindlow.pc @ONLY)

    install(TARGETS brindlow grp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
    install(FILES ${doc_dir}/brindlow.1.gz ${doc_dir}/grp.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
    # Where bash-completion loads it on demand, the first time grp is typed.
    install(FILES completion/grp DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
            COMPONENT programs)
    install(FILES examples/sample.grp DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brindlow/examples
            COMPONENT programs)
    if(BRINDLOW_PAGE)
        install(FILES ${BRINDLOW_PAGE_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/brindlow
                COMPONENT programs)
    endif()

    # A shared library is not to be run: mode 644.
    install(TARGETS brindlow_library
            LIBRARY DESTINATION ${library_dir} COMPONENT library NAMELINK_COMPONENT development
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    install(FILES lib/brindlow.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
    install(FILES ${CMAKE_BINARY_DIR}/brindlow.pc DESTINATION ${library_dir}/pkgconfig
            COMPONENT development)
    install(FILES ${doc_dir}/brindlow.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
            COMPONENT development)

    # Debian's one folder for Python 3 modules of its packages.
    install(FILES python/brindlow/__init__.py python/brindlow/py.typed
            DESTINATION lib/python3/dist-packages/brindlow
            COMPONENT python)

    set(components programs library development python)
    foreach(package component IN ZIP_LISTS deb_packages components)
        install(FILES ${doc_dir}/copyright ${doc_dir}/${package}/changelog.gz
                DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    endforeach()
endif()

# Every packaged file carries the time of the last commit, not of the build,
# so that two builds of one commit give the same bytes.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(BRINDLOW_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
    find_package(Git QUIET)
    if(Git_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE BRINDLOW_SOURCE_DATE_EPOCH
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT BRINDLOW_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        # A source tree outside git: its changelog is the latest change.
        file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CHANGELOG.md BRINDLOW_SOURCE_DATE_EPOCH "%s" UTC)
    endif()
endif()

set(CPACK_PACKAGE_NAME brindlow)
set(CPACK_PACKAGE_VENDOR "the brindlow developers")
# Each .deb's synopsis is the first line of its own description.
if(WIN32)
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools for the GRP archives of the game Quillmere")
else()
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
endif()
set(CPACK_PACKAGE_CONTACT "${BRINDLOW_MAINTAINER}")
set(CPACK_PACKAGE_FILE_NAME "brindlow-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    # One folder holds everything, so that unzipped into Downloads nothing
    # scatters: brindlow-VERSION, whatever the zip's own name.
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_PACKAGING_INSTALL_PREFIX "/brindlow-${PROJECT_VERSION}")
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL programs library development python)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
    set(exact "(= ${PROJECT_VERSION})")

    set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME brindlow)
    set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
    # grp mount's fusermount3, which auto_unmount runs; libfuse3 itself
    # comes from dpkg-shlibdeps.
    set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "fuse3")
    # Lines of at most 80 columns, as Debian asks; cpack indents them.
    string(CONCAT CPACK_DEBIAN_PROGRAMS_DESCRIPTION
        "tools for the GRP archives of the game Quillmere\n"
        "GRP archives are the resource containers of the game Quillmere.\n"
        "brindlow writes every entry of one archive into a folder named after\n"
        "it, byte for byte, or only the sound entries with -sndonly. Its\n"
        "companion grp lists, tests and takes chosen entries out of an archive,\n"
        "creates archives and updates them, keeping every byte nobody has\n"
        "explained.\n"
        "\n"
        "It refuses entry names that would land outside that folder, never\n"
        "writes through links, and stops with a distinct exit status on a\n"
        "damaged archive or a full disk.")

    set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libbrindlow1)
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
    # The symbols file names the version that brought each function, shlibs
    # the oldest that has them all; the trigger runs ldconfig once the
    # library is in place, where cpack would write maintainer scripts that
    # call it. So cpack does not look at this package's files: its
    # dependencies come from dpkg-shlibdeps all the same, when cpack runs
    # (cpack-options.cmake).
    configure_file(${PROJECT_SOURCE_DIR}/lib/libbrindlow1.symbols
                   ${CMAKE_BINARY_DIR}/deb-library/symbols COPYONLY)
    file(WRITE ${CMAKE_BINARY_DIR}/deb-library/shlibs "libbrindlow 1 libbrindlow1 (>= 0.2.0)\n")
    file(WRITE ${CMAKE_BINARY_DIR}/deb-library/triggers "activate-noawait ldconfig\n")
    file(WRITE ${CMAKE_BINARY_DIR}/deb-library/debian/control
         "Source: brindlow\n\nPackage: libbrindlow1\nArchitecture: any\n")
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
    set(BRINDLOW_DEB_LIBRARY ${CMAKE_BINARY_DIR}/libbrindlow.so.${BRINDLOW_LIBRARY_VERSION})
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb-library/shlibs
        ${CMAKE_BINARY_DIR}/deb-library/symbols ${CMAKE_BINARY_DIR}/deb-library/triggers)
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
        "library for the GRP archives of the game Quillmere\n"
        "libbrindlow reads the GRP archives of the game Quillmere, finds their\n"
        "entries by name and reads them at positions, and tests, extracts,\n"
        "creates and edits archives as grp does, keeping every byte an edit\n"
        "does not change. Its C interface is stable; only brindlow_* is\n"
        "exported.")

    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libbrindlow-dev)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libbrindlow1 ${exact}")
    string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
        "library for the GRP archives of the game Quillmere (development)\n"
        "libbrindlow reads, tests, extracts, creates and edits the GRP archives\n"
        "of the game Quillmere.\n"
        "\n"
        "This package holds what programs need to be built with it: the header\n"
        "brindlow.h, the link to the library, a pkg-config file and brindlow(3)\n"
        "with a complete example.")

    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-brindlow)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, libbrindlow1 (>= ${PROJECT_VERSION})")
    string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
        "Python 3 package for the GRP archives of the game Quillmere\n"
        "The module brindlow opens, reads, tests, extracts, creates and edits\n"
        "the GRP archives of the game Quillmere in the manner of zipfile, over\n"
        "libbrindlow.")
endif()
configure_file(cmake/cpack-options.cmake.in ${CMAKE_BINARY_DIR}/cpack-options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack-options.cmake)
include(CPack)
