# The window host end to end: a session typed into a real window on a private Xvfb display.
# Without Xvfb, xdotool or xwd the test is skipped, except in CI, where it fails.
if(NOT (KAVRUN2_TESTS AND KAVRUN2_WINDOW))
  return()
endif()

# Debian's own interpreter: the script needs its standard library only, and a python3 earlier on
# the PATH may be another installation altogether.
find_program(KAVRUN2_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KAVRUN2_SYSTEM_PYTHON)
  find_program(KAVRUN2_SYSTEM_PYTHON python3 REQUIRED)
endif()

add_test(NAME window_end_to_end
  COMMAND ${KAVRUN2_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/hosts/window/window_end_to_end.py
          --binary $<TARGET_FILE:kavrun2>
          --out ${CMAKE_CURRENT_BINARY_DIR}/window_end_to_end)
set_tests_properties(window_end_to_end PROPERTIES
  LABELS window
  SKIP_RETURN_CODE 77
  # A pass takes a quarter of a minute; a loaded machine may need many times that.
  TIMEOUT 900)
