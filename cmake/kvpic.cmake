# kvpic, the picture converter: the program's own picture code with PNG and PCX beside it.
kavrun2_layer(kvpic_lib kvpic EXCLUDE main USES kavrun2_pictures kavrun2_host_native
              LINKS PNG::PNG)

add_executable(kvpic src/kvpic/main.cpp)
kavrun2_sees(kvpic kvpic_lib)
target_link_libraries(kvpic PRIVATE kvpic_lib)

if(TARGET kavrun2_tests)
  target_link_libraries(kavrun2_tests PRIVATE kvpic_lib)
  target_compile_definitions(kavrun2_tests PRIVATE KVPIC_BINARY="$<TARGET_FILE:kvpic>")
  add_dependencies(kavrun2_tests kvpic)
endif()
