# The soak test: kavrun2_soak types a long random session into the program in-process and holds
# it to what the session must do. soak_short is a quick one for the suite (and for the sanitized
# build); soak/README.md gives the long run with the memory check.
file(GLOB KAVRUN2_SOAK_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/soak/*.cpp)
add_executable(kavrun2_soak ${KAVRUN2_SOAK_SOURCES})
target_include_directories(kavrun2_soak PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kavrun2_soak PRIVATE kavrun2_headless)

if(KAVRUN2_TESTS)
  add_test(NAME soak_short COMMAND kavrun2_soak --keys 100000 --seed 1)
  # A hang shows as no end at all: give the suite a bound, not the run a speed.
  set_tests_properties(soak_short PROPERTIES TIMEOUT 600 LABELS soak)
endif()
