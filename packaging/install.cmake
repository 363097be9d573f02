# Installation and packages of the command: `cmake --install` puts it where a
# system expects it; CPack turns the same rules into packages: on Linux a
# Debian package and a tarball, for Windows a zip and a setup program per
# executable. Included from the command's section of the top-level
# CMakeLists.txt, after the command's target is made.
include(GNUInstallDirs)
set(cap2batch_maintainer "cap2batch maintainers <maintainers@users.noreply.c-seed-474dfb0c.example>")
set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(package_platform windows-x86)
    set(runs_on "every Windows from XP SP3 on, 32-bit and 64-bit")
  else()
    set(package_platform windows-x64)
    set(runs_on "64-bit Windows only; on a 32-bit Windows take the windows-x86 setup or zip")
  endif()
  # The zip holds the executable and a README for Windows users, in plain
  # text with CR LF line ends, so that Notepad on any Windows shows it whole.
  set(windows_readme ${CMAKE_CURRENT_BINARY_DIR}/generated/README.txt)
  configure_file(${packaging_dir}/README-windows.txt.in ${windows_readme}
    @ONLY NEWLINE_STYLE CRLF)
  # The licence, as Notepad shows it.
  set(windows_licence ${CMAKE_CURRENT_BINARY_DIR}/generated/LICENSE.txt)
  configure_file(LICENSE ${windows_licence} @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS cap2batch RUNTIME DESTINATION .)
  install(FILES ${windows_readme} ${windows_licence} DESTINATION .)
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # Beside the zip, a setup program for the current user, built with NSIS
  # from NSIS.template.in (which CPack finds in this folder) and named as the
  # zip followed by -setup (windows_setup.cmake).
  set(CPACK_MODULE_PATH ${packaging_dir})
  set(CPACK_CAP2BATCH_SETUP_PLATFORM ${package_platform})
  set(CPACK_CAP2BATCH_SETUP_ICON ${PROJECT_SOURCE_DIR}/resources/cap2batch.ico)
  set(package_config ${packaging_dir}/windows_setup.cmake)
else()
  install(TARGETS cap2batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
  # The licence in Debian's machine-readable copyright format, its text taken
  # from LICENSE: each line indented, an empty one written as " .". Its
  # copyright line also ends the manual page.
  file(READ LICENSE licence_text)
  if(NOT licence_text MATCHES "^MIT License\n\n(Copyright [^\n]*)\n\n")
    message(FATAL_ERROR "LICENSE: no copyright line after its title")
  endif()
  set(copyright_line "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^MIT License\n\nCopyright [^\n]*\n\n" "" licence_text
    "${licence_text}")
  string(REGEX REPLACE "\n$" "" licence_text "${licence_text}")
  string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
  string(REPLACE "\n" "\n " licence_text " ${licence_text}")
  configure_file(${packaging_dir}/copyright.in ${generated}/copyright @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)

  # The manual page carries the release's version and date. It and the
  # changelog are compressed, as Debian keeps them and as man and zless read
  # them anywhere.
  configure_file(${packaging_dir}/cap2batch.1.in ${generated}/cap2batch.1 @ONLY)
  function(cap2batch_compress input output)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output}
        -P ${packaging_dir}/gzip_file.cmake
      DEPENDS ${input} ${packaging_dir}/gzip_file.cmake
      VERBATIM)
  endfunction()
  cap2batch_compress(${generated}/cap2batch.1 ${generated}/cap2batch.1.gz)
  add_custom_command(OUTPUT ${generated}/changelog
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
      -DOUTPUT=${generated}/changelog -DVERSION=${PROJECT_VERSION}
      -DRELEASE_DATE=${CAP2BATCH_RELEASE_DATE}
      "-DMAINTAINER=${cap2batch_maintainer}" -P ${packaging_dir}/debian_changelog.cmake
    DEPENDS CHANGELOG.md ${packaging_dir}/debian_changelog.cmake
    VERBATIM)
  cap2batch_compress(${generated}/changelog ${generated}/changelog.gz)
  add_custom_target(cap2batch_compressed_docs ALL
    DEPENDS ${generated}/cap2batch.1.gz ${generated}/changelog.gz)
  # The program's icon for the desktop, drawn by the generator of the
  # Windows icon (tools/draw_icon.cpp) at its own 32 pixels and at whole
  # multiples of them, which keep its pixels sharp.
  set(icons "")
  foreach(size 32 64 128 256)
    set(icon ${generated}/icons/${size}x${size}/cap2batch.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/icons/${size}x${size}
      COMMAND draw_icon --png ${size} ${icon}
      DEPENDS draw_icon
      VERBATIM)
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    list(APPEND icons ${icon})
  endforeach()
  add_custom_target(cap2batch_icons ALL DEPENDS ${icons})
  # The README, installed with its links leading to the files beside it
  # (the developers' notes stay in the source), and compressed as the rest.
  # The tarball also holds it, and the licence, at its top.
  function(cap2batch_readme output licence_link changelog_link)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/README.md -DOUTPUT=${output}
        -DLICENSE_LINK=${licence_link} -DCHANGELOG_LINK=${changelog_link}
        -P ${packaging_dir}/installed_readme.cmake
      DEPENDS README.md ${packaging_dir}/installed_readme.cmake
      VERBATIM)
  endfunction()
  cap2batch_readme(${generated}/README.md copyright changelog.gz)
  cap2batch_compress(${generated}/README.md ${generated}/README.md.gz)
  set(tarball_top ${generated}/tarball-top)
  cap2batch_readme(${tarball_top}/README.md LICENSE
    ${CMAKE_INSTALL_DOCDIR}/changelog.gz)
  configure_file(LICENSE ${tarball_top}/LICENSE COPYONLY)
  add_custom_target(cap2batch_readmes ALL
    DEPENDS ${generated}/README.md.gz ${tarball_top}/README.md)
  install(FILES ${generated}/cap2batch.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${generated}/README.md.gz ${generated}/changelog.gz ${generated}/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # cap2batch among the programs a desktop's "Open With Other Application"
  # offers for any file. The entry names no type and the package defines
  # none: a capture list has no signature, and *.cbl is also COBOL source,
  # so a type of its own would take those files from their programs, and
  # GIO makes a program named for a type its default when none is chosen.
  # NoDisplay keeps it out of the applications menu.
  install(FILES ${packaging_dir}/cap2batch.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  set(package_platform linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_GENERATOR DEB TGZ)
  # Depends is taken from the libraries the executable links (dpkg-shlibdeps).
  # ALSA is loaded only when the chime plays, so it is recommended instead.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libasound2)
  set(CPACK_DEBIAN_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_STRIP_FILES ON)
  # Files of the Debian package alone, where they go in it: lintian's override
  # of a tag that cannot see this build's hardening.
  set(CPACK_CAP2BATCH_DEBIAN_FILES ${packaging_dir}/debian)
  # Files of the tarball alone, at its top: the README and the licence.
  set(CPACK_CAP2BATCH_TARBALL_FILES ${tarball_top})
endif()

set(CPACK_PACKAGE_NAME cap2batch)
set(CPACK_PACKAGE_VENDOR "cap2batch developers")
set(CPACK_PACKAGE_CONTACT "${cap2batch_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "converts a DVStorm-RT capture list (.cbl) into a Premiere batch list (.txt)")
set(CPACK_PACKAGE_DESCRIPTION
  "Given a capture list, one clip per line, cap2batch writes beside it the
tab-separated batch list that Premiere imports for batch capture, keeping a
backup of any earlier batch list, and plays a short chime when done.")
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${package_platform})
# Beside each package, its SHA-256 checksum, as sha256sum writes and checks it.
set(CPACK_PACKAGE_CHECKSUM SHA256)
if(NOT package_config)
  set(package_config ${packaging_dir}/package_time.cmake)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${package_config})
include(CPack)
