# Installation and the Debian package. "cmake --install" puts the programs in bin/, the desktop
# entry, its icon and the manual pages under share/; "cpack -G DEB" in the build folder makes
# kavrun2_VERSION_ARCH.deb of the same files. packaging/README.md tells how the icon is made.
include(GNUInstallDirs)

set(KAVRUN2_PACKAGING ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(KAVRUN2_ICON_SIZE 128)

install(TARGETS kavrun2 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program finds its window module at ../lib/kavrun2/ from its own folder.
if(TARGET kavrun2_window)
  install(TARGETS kavrun2_window LIBRARY DESTINATION lib/kavrun2)
endif()
if(TARGET kvpic)
  install(TARGETS kvpic RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${KAVRUN2_PACKAGING}/kavrun2.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KAVRUN2_PACKAGING}/kavrun2.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${KAVRUN2_ICON_SIZE}x${KAVRUN2_ICON_SIZE}/apps)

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

# "icon" draws the icon's picture with the program headless, at a fixed clock reading for the
# spray, and cuts the icon out of the screenshot into packaging/kavrun2.png.
find_program(KAVRUN2_ICON_PYTHON python3)
if(KAVRUN2_ICON_PYTHON)
  set(icon_screen ${CMAKE_CURRENT_BINARY_DIR}/icon-screen.png)
  add_custom_target(icon
    COMMAND kavrun2 --headless --clock 36000 --replay ${KAVRUN2_PACKAGING}/icon.replay
            --screenshot ${icon_screen}
    COMMAND ${KAVRUN2_ICON_PYTHON} ${KAVRUN2_PACKAGING}/make_icon.py ${icon_screen}
            ${KAVRUN2_PACKAGING}/kavrun2.png --size ${KAVRUN2_ICON_SIZE}
    DEPENDS kavrun2
    COMMENT "Regenerating packaging/kavrun2.png from packaging/icon.replay"
    VERBATIM)
endif()

set(CPACK_PACKAGE_NAME kavrun2)
set(CPACK_PACKAGE_VENDOR "KAVRUN2 maintainers")
set(CPACK_PACKAGE_CONTACT "KAVRUN2 maintainers")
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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KAVRUN2 maintainers")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# dpkg-shlibdeps (dpkg-dev) names the libraries the programs link, as Debian packages them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
