# Installation and packages. On Linux: bin/brindlow and bin/grp, their man
# pages, grp's bash completion and, in share/doc/brindlow, the copyright file
# and the changelog, which make the .deb. On Windows: a zip of brindlow.exe,
# grp.exe, a README for Windows users, the licence and the sample archive.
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
        string(REPLACE "\r\n" "\n" text "${text}")
        string(REPLACE "\n" "\r\n" text "${text}")
        file(WRITE ${CMAKE_BINARY_DIR}/zip/${to} "${text}")
        install(FILES ${CMAKE_BINARY_DIR}/zip/${to} DESTINATION .)
    endforeach()
    install(FILES examples/sample.grp DESTINATION .)
    # The library for programs of one's own: the DLL beside the programs,
    # its header and import library, and the Python package with the DLL
    # beside it, where it looks first.
    install(TARGETS brindlow_library RUNTIME DESTINATION . ARCHIVE DESTINATION lib)
    install(FILES lib/brindlow.h DESTINATION include)
    install(FILES python/brindlow/__init__.py DESTINATION python/brindlow)
    install(TARGETS brindlow_library RUNTIME DESTINATION python/brindlow)
else()
    find_program(BRINDLOW_GZIP gzip REQUIRED)
    set(doc_dir ${CMAKE_BINARY_DIR}/doc)
    # -n leaves the name and the time out of the gzip header.
    add_custom_command(
        OUTPUT ${doc_dir}/brindlow.1.gz ${doc_dir}/grp.1.gz ${doc_dir}/changelog.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/brindlow.1 ${doc_dir}/brindlow.1
        COMMAND ${BRINDLOW_GZIP} -9nf ${doc_dir}/brindlow.1
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/grp.1 ${doc_dir}/grp.1
        COMMAND ${BRINDLOW_GZIP} -9nf ${doc_dir}/grp.1
        COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUT=${doc_dir}/changelog
                -DPACKAGE=brindlow -DMAINTAINER=${BRINDLOW_MAINTAINER}
                -P ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.cmake
        COMMAND ${BRINDLOW_GZIP} -9nf ${doc_dir}/changelog
        DEPENDS ${CMAKE_BINARY_DIR}/brindlow.1 ${CMAKE_BINARY_DIR}/grp.1
                ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.cmake
        VERBATIM)
    add_custom_target(package_documents ALL
                      DEPENDS ${doc_dir}/brindlow.1.gz ${doc_dir}/grp.1.gz ${doc_dir}/changelog.gz)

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

    install(TARGETS brindlow grp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${doc_dir}/brindlow.1.gz ${doc_dir}/grp.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # Where bash-completion loads it on demand, the first time grp is typed.
    install(FILES completion/grp DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
    install(FILES ${doc_dir}/copyright ${doc_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES examples/sample.grp DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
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
configure_file(cmake/cpack-options.cmake.in ${CMAKE_BINARY_DIR}/cpack-options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack-options.cmake)

set(CPACK_PACKAGE_NAME brindlow)
set(CPACK_PACKAGE_VENDOR "the brindlow developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools for the GRP archives of the game Quillmere")
set(CPACK_PACKAGE_CONTACT "${BRINDLOW_MAINTAINER}")
set(CPACK_PACKAGE_FILE_NAME "brindlow-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # Lines of at most 80 columns, as Debian asks; cpack indents them.
    string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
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
endif()
include(CPack)
