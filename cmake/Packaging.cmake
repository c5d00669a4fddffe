# What `cmake --install` puts where, and the packages CPack makes of it: on
# Linux a .tar.gz and a .deb (the program, the render, capture and stills tools,
# the README, the copyright file and the man pages); in the Windows build a .zip
# with the stripped exe, a README.txt and a LICENSE.txt. `make packages` makes
# all three.
include(GNUInstallDirs)

# The licence, read from LICENSE: the packages carry it as their platform
# expects it, so that the text is written once.
set(qvx_license ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qvx_license})
file(READ ${qvx_license} qvx_license_text)
if(NOT qvx_license_text MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
    message(FATAL_ERROR "${qvx_license} does not open with \"MIT License\" and its copyright line")
endif()
set(qvx_copyright_holders "${CMAKE_MATCH_1}")
set(qvx_license_terms "${CMAKE_MATCH_2}")

if(WIN32)
    install(TARGETS quorvanthelix RUNTIME DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/README-windows.txt DESTINATION . RENAME README.txt)
    # With Windows line ends, as Notepad shows them.
    configure_file(${qvx_license} ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME windows-x86_64)
else()
    foreach(tool quorvanthelix quorvanthelix-render quorvanthelix-capture quorvanthelix-stills)
        if(TARGET ${tool})
            install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        endif()
    endforeach()
    install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvanthelix)
    # The copyright file Debian asks for, in its machine-readable form: the MIT
    # terms are Debian's "Expat", their text indented by one space with a lone
    # "." for each empty line.
    string(STRIP "${qvx_license_terms}" qvx_terms)
    string(REPLACE "\n\n" "\n.\n" qvx_terms "${qvx_terms}")
    string(REPLACE "\n" "\n " qvx_terms "${qvx_terms}")
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${qvx_copyright_holders}
License: Expat
 ${qvx_terms}
" @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvanthelix)
    # The man pages go in gzip-compressed, as Debian installs them, made in the
    # build tree at the strongest level and without the name and time stamp, so
    # that the same page always gives the same bytes.
    find_program(QVX_GZIP gzip REQUIRED)
    set(qvx_man_pages)
    foreach(page quorvanthelix quorvanthelix-render quorvanthelix-capture quorvanthelix-stills)
        set(copy ${PROJECT_BINARY_DIR}/man/${page}.1)
        add_custom_command(OUTPUT ${copy}.gz
            COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${copy}
            COMMAND ${QVX_GZIP} -9nf ${copy}
            DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page}.1
            COMMENT "Compressing the man page ${page}.1" VERBATIM)
        list(APPEND qvx_man_pages ${copy}.gz)
    endforeach()
    add_custom_target(qvx_man_pages ALL DEPENDS ${qvx_man_pages})
    install(FILES ${qvx_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    set(CPACK_GENERATOR TGZ DEB)
    set(CPACK_SYSTEM_NAME linux-x86_64)
endif()

set(CPACK_PACKAGE_NAME quorvanthelix)
set(CPACK_PACKAGE_VENDOR "Quorvanthelix")
set(CPACK_PACKAGE_CONTACT "Quorvanthelix <quorvanthelix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "a real-time audiovisual piece: synthesised music and OpenGL scenes")
set(CPACK_PACKAGE_DESCRIPTION "Synthesises its own music as 16-bit stereo PCM at 44100 Hz and draws
fixed-function OpenGL scenes in step with it, for about 227 seconds; with
tools that render the music to WAV and record the piece frame-exact.")
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_RESOURCE_FILE_LICENSE ${qvx_license})
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

# The .deb: its dependencies are the shared libraries the binaries link
# (dpkg-shlibdeps names their runtime packages, never a -dev one) and libGL,
# which SDL loads for the window's OpenGL context; the capture encodes through
# ffmpeg.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libgl1)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
include(CPack)
