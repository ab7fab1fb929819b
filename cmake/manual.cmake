# The user's manual as a web page: docs/manual.md rendered by cmark-gfm into
# ${KAVRUN2_MANUAL_HTML}, with its screenshots in screenshots/ beside it, as the page expects.
# Installed and packaged as share/doc/kavrun2/manual.html; the web page ships the same file.
# Without it the programs still build, but the package refuses to be made (cmake/install.cmake).
find_program(KAVRUN2_CMARK_GFM cmark-gfm)
if(NOT KAVRUN2_CMARK_GFM OR NOT EXISTS "${KAVRUN2_CMARK_GFM}")
  message(WARNING "cmark-gfm not found (Debian: apt-get install cmark-gfm): the manual's web "
                  "page is neither built nor installed, and cpack will make no package.")
  return()
endif()

set(KAVRUN2_MANUAL_DIR ${CMAKE_CURRENT_BINARY_DIR}/manual)
set(KAVRUN2_MANUAL_HTML ${KAVRUN2_MANUAL_DIR}/manual.html)
set(KAVRUN2_MANUAL_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/docs/manual.md)
file(GLOB KAVRUN2_MANUAL_SCREENSHOTS CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/docs/screenshots/*.png)

add_custom_command(OUTPUT ${KAVRUN2_MANUAL_HTML}
  COMMAND ${CMAKE_COMMAND} -DRENDERER=${KAVRUN2_CMARK_GFM} -DINPUT=${KAVRUN2_MANUAL_SOURCE}
          -DOUTPUT=${KAVRUN2_MANUAL_HTML}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/docs/render/render_manual.cmake
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KAVRUN2_MANUAL_DIR}/screenshots
  COMMAND ${CMAKE_COMMAND} -E copy ${KAVRUN2_MANUAL_SCREENSHOTS} ${KAVRUN2_MANUAL_DIR}/screenshots
  DEPENDS ${KAVRUN2_MANUAL_SOURCE} ${KAVRUN2_MANUAL_SCREENSHOTS}
          ${CMAKE_CURRENT_SOURCE_DIR}/docs/render/render_manual.cmake
  COMMENT "Rendering docs/manual.md as manual.html"
  VERBATIM)
add_custom_target(kavrun2_manual ALL DEPENDS ${KAVRUN2_MANUAL_HTML})
