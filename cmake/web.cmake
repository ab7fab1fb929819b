# The web page (built under emcmake): the program behind the web host, compiled by emscripten,
# with the page around it, all in site/ as static files.
# What the page and the web host share is defined once, in the host's folder: the host links it,
# and the build writes it into the page as protocol.js.
kavrun2_layer(kavrun2_page_protocol hosts/web ONLY page_protocol
              USES kavrun2_host_common kavrun2_formats)
kavrun2_layer(kavrun2_web_host hosts/web EXCLUDE "page_protocol.*"
              USES kavrun2_host_session kavrun2_page_protocol)

set(KAVRUN2_SITE "${CMAKE_BINARY_DIR}/site")
file(MAKE_DIRECTORY "${KAVRUN2_SITE}")

add_executable(kavrun2_web src/main/main.cpp)
kavrun2_sees(kavrun2_web kavrun2_main kavrun2_web_host)
target_link_libraries(kavrun2_web PRIVATE kavrun2_main kavrun2_web_host)
target_compile_definitions(kavrun2_web PRIVATE KAVRUN2_WEB=1)
set_target_properties(kavrun2_web PROPERTIES
  OUTPUT_NAME kavrun2-core
  SUFFIX ".js"
  RUNTIME_OUTPUT_DIRECTORY "${KAVRUN2_SITE}")
# Asyncify lets the program wait for keys, pauses and the browser's storage in its own loops;
# its saved stack must hold the deepest of them (a prompt inside a tool inside a mode). The page
# reads the run's record through KvRecordText, as UTF-8 text (UTF8ToString), and the time-lapse
# through KvTimeLapseBegin and KvTimeLapseFrame.
target_link_options(kavrun2_web PRIVATE
  -sASYNCIFY
  -sASYNCIFY_STACK_SIZE=65536
  -sMODULARIZE
  -sEXPORT_ES6
  -sEXPORT_NAME=createKavrun2
  -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free,_KvRecordText,_KvTimeLapseBegin,_KvTimeLapseFrame
  -sEXPORTED_RUNTIME_METHODS=FS,HEAPU8,UTF8ToString,addRunDependency,removeRunDependency
  -sSUPPORT_LONGJMP=0)

# The page's constants, written by a small program of the same build run under node (the cross
# build's emulator), so that they come from the very headers the program is compiled from.
add_executable(kavrun2_page_protocol_writer src/hosts/web/page_protocol_main.cpp)
kavrun2_sees(kavrun2_page_protocol_writer kavrun2_page_protocol)
target_link_libraries(kavrun2_page_protocol_writer PRIVATE kavrun2_page_protocol)
# It writes the host's files as they are (NODERAWFS); its wasm is inside its script, since this
# emscripten's glue would fetch() a file beside it, which node's fetch cannot.
target_link_options(kavrun2_page_protocol_writer PRIVATE
  -sENVIRONMENT=node
  -sNODERAWFS
  -sSINGLE_FILE)
# Node itself, without the flag emcmake gives it for wasm threads, which newer nodes refuse and
# which a program without threads does not need.
find_program(KAVRUN2_NODE NAMES node nodejs REQUIRED)
set_target_properties(kavrun2_page_protocol_writer PROPERTIES
  OUTPUT_NAME page-protocol
  SUFFIX ".js"
  CROSSCOMPILING_EMULATOR "${KAVRUN2_NODE}")
add_custom_command(OUTPUT "${KAVRUN2_SITE}/protocol.js"
  COMMAND kavrun2_page_protocol_writer "${KAVRUN2_SITE}/protocol.js"
  DEPENDS kavrun2_page_protocol_writer
  COMMENT "Writing the page's protocol.js"
  VERBATIM)
add_custom_target(kavrun2_page_protocol_js ALL DEPENDS "${KAVRUN2_SITE}/protocol.js")

# The page's own files, every module of it and its manifest, copied as they are; the service
# worker is written at the end (below).
file(GLOB KAVRUN2_PAGE_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/web/*.html"
     "${CMAKE_SOURCE_DIR}/web/*.css" "${CMAKE_SOURCE_DIR}/web/*.js"
     "${CMAKE_SOURCE_DIR}/web/*.webmanifest")
list(FILTER KAVRUN2_PAGE_FILES EXCLUDE REGEX "/service-worker\\.js$")
foreach(file IN LISTS KAVRUN2_PAGE_FILES)
  get_filename_component(name "${file}" NAME)
  configure_file("${file}" "${KAVRUN2_SITE}/${name}" COPYONLY)
endforeach()

# The manual beside the page, the same text as the one installed, with its pictures, under the
# page's Content-Security-Policy.
include(cmake/manual.cmake)
if(TARGET kavrun2_manual)
  add_custom_target(kavrun2_web_manual ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${KAVRUN2_MANUAL_DIR} ${KAVRUN2_SITE}
    COMMAND ${CMAKE_COMMAND} -DRENDERER=${KAVRUN2_CMARK_GFM} -DINPUT=${KAVRUN2_MANUAL_SOURCE}
            -DOUTPUT=${KAVRUN2_SITE}/manual.html -DSITE_PAGE=${CMAKE_SOURCE_DIR}/web/index.html
            -P ${CMAKE_SOURCE_DIR}/docs/render/render_manual.cmake
    DEPENDS kavrun2_manual ${CMAKE_SOURCE_DIR}/web/index.html
    COMMENT "Copying the manual beside the page"
    VERBATIM)
endif()

# The program's icons (icons/), checked against their sources first: favicon.ico at the top,
# where browsers look for it beside every page, and the rest in icons/.
find_program(KAVRUN2_PYTHON NAMES python3 REQUIRED)
file(GLOB KAVRUN2_ICON_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/icons/*.txt")
file(GLOB KAVRUN2_ICONS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/icons/*.png")
list(APPEND KAVRUN2_ICONS "${CMAKE_SOURCE_DIR}/icons/kavrun2.svg")
set(site_icons "${KAVRUN2_SITE}/favicon.ico")
foreach(file IN LISTS KAVRUN2_ICONS)
  get_filename_component(name "${file}" NAME)
  list(APPEND site_icons "${KAVRUN2_SITE}/icons/${name}")
endforeach()
add_custom_command(OUTPUT ${site_icons}
  COMMAND ${KAVRUN2_PYTHON} ${CMAKE_SOURCE_DIR}/icons/make_icons.py --check
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KAVRUN2_SITE}/icons
  COMMAND ${CMAKE_COMMAND} -E copy ${KAVRUN2_ICONS} ${KAVRUN2_SITE}/icons
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/icons/favicon.ico ${KAVRUN2_SITE}
  DEPENDS ${KAVRUN2_ICONS} ${KAVRUN2_ICON_SOURCES} ${CMAKE_SOURCE_DIR}/icons/favicon.ico
          ${CMAKE_SOURCE_DIR}/icons/make_icons.py ${CMAKE_SOURCE_DIR}/src/ega/palette.h
  COMMENT "Checking the icons against their sources and copying them beside the page"
  VERBATIM)
add_custom_target(kavrun2_site_icons ALL DEPENDS ${site_icons})

# Last, the service worker, which lists every other file of the site with its SHA-256 and takes
# its version from them: written at every build, after everything else is in place.
add_custom_target(kavrun2_service_worker ALL
  COMMAND ${CMAKE_COMMAND} -DSITE=${KAVRUN2_SITE} -DSOURCE=${CMAKE_SOURCE_DIR}/web/service-worker.js
          -P ${CMAKE_SOURCE_DIR}/cmake/service_worker.cmake
  COMMENT "Writing the site's service worker"
  VERBATIM)
add_dependencies(kavrun2_service_worker kavrun2_web kavrun2_page_protocol_js kavrun2_site_icons)
if(TARGET kavrun2_web_manual)
  add_dependencies(kavrun2_service_worker kavrun2_web_manual)
endif()
