# kvpic, the picture converter: the program's own picture code with PNG and PCX beside it.
file(GLOB KVPIC_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/kvpic/*.cpp)
list(FILTER KVPIC_SOURCES EXCLUDE REGEX "src/kvpic/main\\.cpp$")
add_library(kvpic_lib STATIC ${KVPIC_SOURCES})
target_link_libraries(kvpic_lib PUBLIC kavrun2_headless PNG::PNG)

add_executable(kvpic src/kvpic/main.cpp)
target_link_libraries(kvpic PRIVATE kvpic_lib)

if(TARGET kavrun2_tests)
  target_link_libraries(kavrun2_tests PRIVATE kvpic_lib)
  target_compile_definitions(kavrun2_tests PRIVATE KVPIC_BINARY="$<TARGET_FILE:kvpic>")
  add_dependencies(kavrun2_tests kvpic)
endif()
