# Installation and the Debian package. "cmake --install" puts the programs in bin/, and under
# share/ the desktop entry, its icons at every size, the software centres' entry, the manual
# pages, the manual's web page with the licence and changelog, and the file types of the
# pictures with their icons and thumbnailer; "cpack -G DEB" in the build folder makes
# kavrun2_VERSION_ARCH.deb of the same files. packaging/README.md tells why lintian's remaining
# notes stay; icons/README.md how the icons are drawn.
include(GNUInstallDirs)

set(KAVRUN2_PACKAGING ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
# The project's own address and home, for the package, its changelog and the software centres'
# entry; no person's. The domain is a placeholder (example is reserved for that).
set(KAVRUN2_DOMAIN kavrun2.example)
set(KAVRUN2_CONTACT "KAVRUN2 maintainers <maintainers@${KAVRUN2_DOMAIN}>")
set(KAVRUN2_HOMEPAGE "https://${KAVRUN2_DOMAIN}/")

set(KAVRUN2_PROGRAMS kavrun2)
if(TARGET kvpic)
  list(APPEND KAVRUN2_PROGRAMS kvpic)
endif()
install(TARGETS ${KAVRUN2_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program finds its window module at ../lib/kavrun2/hosts/ from its own folder. A folder
# below lib/kavrun2/ keeps the package free of ldconfig calls, which CPack adds for a shared
# object directly in (a folder of) /usr/lib, and which no library in the search path needs.
if(TARGET kavrun2_window)
  install(TARGETS kavrun2_window LIBRARY DESTINATION lib/kavrun2/hosts)
endif()
# A stripped install (cpack, cmake --install --strip) also drops the compiler's version notes,
# as Debian's own packages do.
find_program(KAVRUN2_STRIP NAMES ${CMAKE_STRIP} strip)
if(KAVRUN2_STRIP)
  set(KAVRUN2_INSTALLED_BINARIES)
  foreach(program IN LISTS KAVRUN2_PROGRAMS)
    list(APPEND KAVRUN2_INSTALLED_BINARIES ${CMAKE_INSTALL_BINDIR}/${program})
  endforeach()
  if(TARGET kavrun2_window)
    list(APPEND KAVRUN2_INSTALLED_BINARIES lib/kavrun2/hosts/$<TARGET_FILE_NAME:kavrun2_window>)
  endif()
  foreach(binary IN LISTS KAVRUN2_INSTALLED_BINARIES)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${KAVRUN2_STRIP}\" --remove-section=.comment
          --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${binary}\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endforeach()
endif()

install(FILES ${KAVRUN2_PACKAGING}/kavrun2.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icons, drawn in icons/ at each size and as SVG (the same set as the web page's): the
# program's and one for each picture type, in the desktop's hicolor theme. The build checks
# that the committed PNGs are what their sources draw.
set(KAVRUN2_ICONS ${CMAKE_CURRENT_SOURCE_DIR}/icons)
set(KAVRUN2_HICOLOR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
set(KAVRUN2_PICTURE_TYPES partial-picture full-screen-picture)
file(GLOB KAVRUN2_ICON_PNGS CONFIGURE_DEPENDS ${KAVRUN2_ICONS}/kavrun2-*.png)
foreach(png IN LISTS KAVRUN2_ICON_PNGS)
  string(REGEX REPLACE ".*-([0-9]+)\\.png$" "\\1" size "${png}")
  install(FILES ${png} DESTINATION ${KAVRUN2_HICOLOR}/${size}x${size}/apps RENAME kavrun2.png)
  foreach(type IN LISTS KAVRUN2_PICTURE_TYPES)
    install(FILES ${KAVRUN2_ICONS}/mimetypes/image-x-kavrun2-${type}-${size}.png
            DESTINATION ${KAVRUN2_HICOLOR}/${size}x${size}/mimetypes
            RENAME image-x-kavrun2-${type}.png)
  endforeach()
endforeach()
install(FILES ${KAVRUN2_ICONS}/kavrun2.svg DESTINATION ${KAVRUN2_HICOLOR}/scalable/apps)
foreach(type IN LISTS KAVRUN2_PICTURE_TYPES)
  install(FILES ${KAVRUN2_ICONS}/mimetypes/image-x-kavrun2-${type}.svg
          DESTINATION ${KAVRUN2_HICOLOR}/scalable/mimetypes)
endforeach()
find_program(KAVRUN2_ICON_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KAVRUN2_ICON_PYTHON)
  find_program(KAVRUN2_ICON_PYTHON python3)
endif()
if(KAVRUN2_ICON_PYTHON)
  file(GLOB_RECURSE icon_files CONFIGURE_DEPENDS ${KAVRUN2_ICONS}/*.txt ${KAVRUN2_ICONS}/*.svg
       ${KAVRUN2_ICONS}/*.png)
  set(icon_stamp ${CMAKE_CURRENT_BINARY_DIR}/icons-checked.stamp)
  add_custom_command(OUTPUT ${icon_stamp}
    COMMAND ${KAVRUN2_ICON_PYTHON} ${KAVRUN2_ICONS}/make_icons.py --check
    COMMAND ${CMAKE_COMMAND} -E touch ${icon_stamp}
    DEPENDS ${icon_files} ${KAVRUN2_ICONS}/make_icons.py
            ${CMAKE_CURRENT_SOURCE_DIR}/src/ega/palette.h
    COMMENT "Checking the icons against their sources"
    VERBATIM)
  add_custom_target(kavrun2_icons_checked ALL DEPENDS ${icon_stamp})
else()
  message(WARNING "python3 not found: the icons are installed unchecked against their sources")
endif()

# The two file types of the pictures, each with its icon, and the thumbnailer that draws them
# (kvpic thumbnail).
install(FILES ${KAVRUN2_PACKAGING}/kavrun2-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME kavrun2.xml)
if(TARGET kvpic)
  install(FILES ${KAVRUN2_PACKAGING}/kavrun2.thumbnailer
          DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
endif()

# The software centres' entry (AppStream), named in reverse-DNS form on the project's domain. Its
# releases are those of the changelog, newest first: version, date and items.
string(REPLACE "." ";" domain_parts ${KAVRUN2_DOMAIN})
list(REVERSE domain_parts)
list(JOIN domain_parts "." reversed_domain)
set(KAVRUN2_APPSTREAM_ID ${reversed_domain}.kavrun2)
file(READ ${KAVRUN2_PACKAGING}/changelog changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KAVRUN2_PACKAGING}/changelog)
# Line by line, the text's own semicolons kept out of the way of CMake's lists.
string(REPLACE ";" "<semicolon>" changelog "${changelog}")
string(REPLACE "\n" ";" changelog_lines "${changelog}")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(KAVRUN2_RELEASES "")
set(items "")
set(item "")
foreach(line IN LISTS changelog_lines)
  if(NOT item STREQUAL "" AND NOT line MATCHES "^    [^ ]")
    string(REPLACE "&" "&amp;" item "${item}")
    string(REPLACE "<semicolon>" ";" item "${item}")
    string(REPLACE "<" "&lt;" item "${item}")
    string(REPLACE ">" "&gt;" item "${item}")
    string(APPEND items "          <li>${item}</li>\n")
    set(item "")
  endif()
  if(line MATCHES "^kavrun2 \\(([^)]+)\\)")
    set(version ${CMAKE_MATCH_1})
    set(items "")
  elseif(line MATCHES "^  \\* (.*)$")
    set(item "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^    ([^ ].*)$")
    string(APPEND item " ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ -- .*>  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    set(day ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_3})
    list(FIND months ${CMAKE_MATCH_2} month)
    math(EXPR month "${month} + 1")
    foreach(number day month)
      if(${number} LESS 10)
        set(${number} 0${${number}})
      endif()
    endforeach()
    string(APPEND KAVRUN2_RELEASES "    <release version=\"${version}\" date=\"${year}-${month}-${day}\">\n"
           "      <description>\n        <ul>\n${items}        </ul>\n      </description>\n"
           "    </release>\n")
  endif()
endforeach()
set(KAVRUN2_METAINFO ${CMAKE_CURRENT_BINARY_DIR}/${KAVRUN2_APPSTREAM_ID}.metainfo.xml)
configure_file(${KAVRUN2_PACKAGING}/kavrun2.metainfo.xml.in ${KAVRUN2_METAINFO} @ONLY)
install(FILES ${KAVRUN2_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The documentation folder: the licences as Debian reads them, the changelog, and the manual.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE KAVRUN2_LICENSE)
string(REGEX REPLACE "^.*\n\n(Permission is hereby granted.*SOFTWARE\\.)\n.*$" "\\1"
       KAVRUN2_EXPAT_TEXT "${KAVRUN2_LICENSE}")
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/fonts/OFL.txt KAVRUN2_OFL)
string(REGEX REPLACE "^.*(SIL OPEN FONT LICENSE Version 1.1)" "\\1" KAVRUN2_OFL_TEXT
       "${KAVRUN2_OFL}")
# A licence text in a copyright file: every line indented, empty lines as " .".
foreach(text KAVRUN2_EXPAT_TEXT KAVRUN2_OFL_TEXT)
  string(STRIP "${${text}}" stripped)
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" stripped "${stripped}")
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" stripped "${stripped}")
  string(REPLACE "\n" "\n " stripped " ${stripped}")
  string(REGEX REPLACE " +\n" "\n" stripped "${stripped}")
  set(${text} "${stripped}")
endforeach()
configure_file(${KAVRUN2_PACKAGING}/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/fonts/OFL.txt)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(TARGET kavrun2_manual)
  install(FILES ${KAVRUN2_MANUAL_HTML} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY ${KAVRUN2_MANUAL_DIR}/screenshots DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Debian's documentation index names the manual by its absolute path, known only at
  # install time (cpack installs under /usr whatever the build was configured for).
  set(doc_base ${CMAKE_CURRENT_BINARY_DIR}/doc-base/kavrun2-manual)
  install(CODE "
    set(DOCDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
    configure_file(\"${KAVRUN2_PACKAGING}/kavrun2-manual.doc-base.in\" \"${doc_base}\" @ONLY)
    file(INSTALL \"${doc_base}\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc-base\")")
endif()

# The manual pages are written beside the programs; a page not there yet is left out. Debian
# keeps them compressed, and man reads them either way.
set(KAVRUN2_MAN_PAGES kavrun2)
if(TARGET kvpic)
  list(APPEND KAVRUN2_MAN_PAGES kvpic)
endif()
find_program(KAVRUN2_GZIP gzip)
set(KAVRUN2_MAN_OUTPUTS)
foreach(page IN LISTS KAVRUN2_MAN_PAGES)
  set(page_file ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${page}.1)
  if(NOT EXISTS ${page_file})
    continue()
  endif()
  if(KAVRUN2_GZIP)
    set(page_copy ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1)
    add_custom_command(OUTPUT ${page_copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${page_file} ${page_copy}
      COMMAND ${KAVRUN2_GZIP} -9nf ${page_copy}
      DEPENDS ${page_file}
      VERBATIM)
    list(APPEND KAVRUN2_MAN_OUTPUTS ${page_copy}.gz)
    install(FILES ${page_copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${page_file} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
if(KAVRUN2_MAN_OUTPUTS)
  add_custom_target(kavrun2_man_pages ALL DEPENDS ${KAVRUN2_MAN_OUTPUTS})
endif()
if(KAVRUN2_GZIP)
  set(changelog_copy ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog)
  add_custom_command(OUTPUT ${changelog_copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${KAVRUN2_PACKAGING}/changelog ${changelog_copy}
    COMMAND ${KAVRUN2_GZIP} -9nf ${changelog_copy}
    DEPENDS ${KAVRUN2_PACKAGING}/changelog
    VERBATIM)
  add_custom_target(kavrun2_changelog ALL DEPENDS ${changelog_copy}.gz)
  install(FILES ${changelog_copy}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${KAVRUN2_PACKAGING}/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME kavrun2)
set(CPACK_PACKAGE_VENDOR "KAVRUN2 maintainers")
set(CPACK_PACKAGE_CONTACT "${KAVRUN2_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "keyboard-driven 16-colour paint program of the EGA era")
# Debian shows the description as written, so it is wrapped by hand.
set(CPACK_PACKAGE_DESCRIPTION [[
KAVRUN2 is a paint program that behaves like an MS-DOS paint program on
an EGA display: 640 x 350 pixels in 16 colours, steered from the
keyboard. It draws with the digit keys, and its Special Menu holds
circles, flood fill, lines and boxes, spray, and saves of part or all of
the screen in the program's own picture files. It runs in a window, or
headless for scripts, with replayable sessions and PNG screenshots.]])
if(TARGET kvpic)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\nkvpic converts its pictures to and from PNG.")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KAVRUN2_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KAVRUN2_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# dpkg-shlibdeps (dpkg-dev) names the libraries the programs link, as Debian packages them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A package without the manual would lack what --help points at: where cmark-gfm was not found,
# cpack stops before it packs anything and says what to install.
if(NOT TARGET kavrun2_manual)
  set(KAVRUN2_CPACK_REFUSAL ${CMAKE_CURRENT_BINARY_DIR}/cpack-without-manual.cmake)
  file(CONFIGURE OUTPUT ${KAVRUN2_CPACK_REFUSAL} CONTENT [[
message(FATAL_ERROR "cmark-gfm was not found, so the package would lack the user's manual. "
  "Install it and configure the build again:\n"
  "  sudo apt-get install cmark-gfm\n"
  "  cmake @CMAKE_BINARY_DIR@")
]] @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${KAVRUN2_CPACK_REFUSAL})
endif()
include(CPack)
