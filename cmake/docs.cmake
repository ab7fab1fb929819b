# The manual's screenshots: docs/screenshots/NAME.replay is the script, NAME.png the picture it
# makes. "docs" regenerates the pictures with the built kavrun2; the docs_screenshots test fails
# when a committed picture no longer matches its script. Both run every script headless, in a
# folder of its own under the build tree (scripts may save pictures), with the same clock reading,
# so that the spray lands the same way every time.
set(KAVRUN2_DOCS_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/docs/screenshots)
set(KAVRUN2_DOCS_WORK ${CMAKE_CURRENT_BINARY_DIR}/docs_screenshots)
set(KAVRUN2_DOCS_CLOCK 36000)

if(KAVRUN2_TESTS)
  add_executable(kavrun2_docshots docs/render/docshots.cpp)
else()
  add_executable(kavrun2_docshots EXCLUDE_FROM_ALL docs/render/docshots.cpp)
endif()
target_link_libraries(kavrun2_docshots PRIVATE kavrun2_headless PNG::PNG)
add_dependencies(kavrun2_docshots kavrun2)

set(KAVRUN2_DOCS_ARGS
  --program $<TARGET_FILE:kavrun2>
  --scripts ${KAVRUN2_DOCS_SCRIPTS}
  --clock ${KAVRUN2_DOCS_CLOCK})

add_custom_target(docs
  COMMAND kavrun2_docshots update ${KAVRUN2_DOCS_ARGS} --work ${KAVRUN2_DOCS_WORK}/update
  DEPENDS kavrun2 kavrun2_docshots
  COMMENT "Regenerating docs/screenshots/*.png from their replay scripts"
  VERBATIM)

if(KAVRUN2_TESTS)
  add_test(NAME docs_screenshots
    COMMAND kavrun2_docshots check ${KAVRUN2_DOCS_ARGS} --work ${KAVRUN2_DOCS_WORK}/check
            --hint "cmake --build ${CMAKE_CURRENT_BINARY_DIR} --target docs")
endif()
