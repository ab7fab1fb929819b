# The crash test of the full-screen save: the real program killed at random instants of saves
# over an older set, each kill followed by a start; crash/save_crash.cpp says what it checks. The
# second run saves through symbolic links while other programs start in the links' target folder.
if(KAVRUN2_TESTS)
  add_executable(kavrun2_save_crash crash/save_crash.cpp)
  add_dependencies(kavrun2_save_crash kavrun2)
  add_test(NAME save_crash
           COMMAND kavrun2_save_crash --binary $<TARGET_FILE:kavrun2> --kills 200)
  add_test(NAME save_crash_links
           COMMAND kavrun2_save_crash --binary $<TARGET_FILE:kavrun2> --kills 200 --links)
  set_tests_properties(save_crash save_crash_links PROPERTIES TIMEOUT 600 LABELS crash)
endif()
