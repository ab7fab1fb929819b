# The web page (built under emcmake): the program behind the web host, compiled by emscripten,
# with the page around it, all in site/ as static files.
kavrun2_layer(kavrun2_web_host hosts/web USES kavrun2_host_session)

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
# reads the run's record through KvRecordText, as UTF-8 text (UTF8ToString).
target_link_options(kavrun2_web PRIVATE
  -sASYNCIFY
  -sASYNCIFY_STACK_SIZE=65536
  -sMODULARIZE
  -sEXPORT_ES6
  -sEXPORT_NAME=createKavrun2
  -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free,_KvRecordText
  -sEXPORTED_RUNTIME_METHODS=FS,HEAPU8,UTF8ToString,addRunDependency,removeRunDependency
  -sSUPPORT_LONGJMP=0)

# The page's own files, copied as they are.
foreach(file index.html kavrun2.js kavrun2.css png.js)
  configure_file("${CMAKE_SOURCE_DIR}/web/${file}" "${KAVRUN2_SITE}/${file}" COPYONLY)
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
