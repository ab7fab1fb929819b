# kvpic, the picture converter: the program's own picture formats with PNG and PCX beside them,
# on the disk as the native hosts reach it.
kavrun2_layer(kvpic_lib kvpic EXCLUDE main USES kavrun2_formats kavrun2_host_native
              LINKS PNG::PNG)

add_executable(kvpic src/kvpic/main.cpp)
kavrun2_sees(kvpic kvpic_lib)
target_link_libraries(kvpic PRIVATE kvpic_lib)

if(TARGET kavrun2_tests)
  target_link_libraries(kavrun2_tests PRIVATE kvpic_lib)
  target_compile_definitions(kavrun2_tests PRIVATE KVPIC_BINARY="$<TARGET_FILE:kvpic>")
  add_dependencies(kavrun2_tests kvpic)
endif()
