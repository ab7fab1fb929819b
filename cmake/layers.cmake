# The layers of the program. Each folder of src/ is one static library that sees only the headers
# of the folders it stands on: its include root in the build tree holds links to those headers
# alone, so an include against the layers fails to build rather than waiting for a review.

set(KAVRUN2_LAYER_ROOTS "${CMAKE_BINARY_DIR}/layers")
# GCC's -Wconversion; clang's also counts every signed index into a page, which is left out.
set(KAVRUN2_CONVERSION_WARNINGS -Wconversion $<$<CXX_COMPILER_ID:Clang>:-Wno-sign-conversion>)

# Links each header (an absolute path under src/) into the include root of target.
function(kavrun2_link_headers target)
  set(root "${KAVRUN2_LAYER_ROOTS}/${target}")
  file(REMOVE_RECURSE "${root}")
  foreach(header IN LISTS ARGN)
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}/src" "${header}")
    get_filename_component(folder "${root}/${relative}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(CREATE_LINK "${header}" "${root}/${relative}" SYMBOLIC)
  endforeach()
endfunction()

# The files of src/FOLDER whose names (without extension) match the ONLY patterns, if any, and
# none of the EXCLUDE patterns.
function(kavrun2_folder_files out folder extension only exclude)
  file(GLOB files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/${folder}/*.${extension}")
  set(kept)
  foreach(file IN LISTS files)
    get_filename_component(stem "${file}" NAME_WE)
    get_filename_component(name "${file}" NAME)
    set(wanted TRUE)
    if(only)
      set(wanted FALSE)
      foreach(pattern IN LISTS only)
        if(stem MATCHES "^(${pattern})$")
          set(wanted TRUE)
        endif()
      endforeach()
    endif()
    foreach(pattern IN LISTS exclude)
      if(stem MATCHES "^(${pattern})$" OR name MATCHES "^(${pattern})$")
        set(wanted FALSE)
      endif()
    endforeach()
    if(wanted)
      list(APPEND kept "${file}")
    endif()
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# kavrun2_layer(TARGET FOLDER [ONLY pattern...] [EXCLUDE pattern...] [USES layer...]
#               [LINKS library...])
# USES names the layers this one stands on (linked, and their headers seen); LINKS further
# libraries from outside.
function(kavrun2_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 L "" "" "ONLY;EXCLUDE;USES;LINKS")
  kavrun2_folder_files(sources "${folder}" cpp "${L_ONLY}" "${L_EXCLUDE}")
  kavrun2_folder_files(headers "${folder}" h "${L_ONLY}" "${L_EXCLUDE}")
  set(seen ${headers})
  foreach(layer IN LISTS L_USES)
    get_target_property(below ${layer} KAVRUN2_HEADERS)
    list(APPEND seen ${below})
  endforeach()
  list(REMOVE_DUPLICATES seen)
  kavrun2_link_headers(${target} ${seen})

  add_library(${target} STATIC ${sources} ${headers})
  set_target_properties(${target} PROPERTIES KAVRUN2_HEADERS "${seen}")
  target_include_directories(${target} PRIVATE "${KAVRUN2_LAYER_ROOTS}/${target}")
  # The program's own code also keeps every narrowing conversion explicit.
  target_compile_options(${target} PRIVATE ${KAVRUN2_CONVERSION_WARNINGS})
  target_link_libraries(${target} PUBLIC ${L_USES} ${L_LINKS})
  set_property(GLOBAL APPEND PROPERTY KAVRUN2_LAYER_SOURCES ${sources})
endfunction()

# Gives an executable of src/ the headers of the layers it uses, and those alone.
function(kavrun2_sees target)
  get_target_property(seen ${target} KAVRUN2_HEADERS)
  if(NOT seen)
    set(seen)
  endif()
  foreach(layer IN LISTS ARGN)
    get_target_property(below ${layer} KAVRUN2_HEADERS)
    list(APPEND seen ${below})
  endforeach()
  list(REMOVE_DUPLICATES seen)
  set_target_properties(${target} PROPERTIES KAVRUN2_HEADERS "${seen}")
  kavrun2_link_headers(${target} ${seen})
  target_include_directories(${target} PRIVATE "${KAVRUN2_LAYER_ROOTS}/${target}")
  target_compile_options(${target} PRIVATE ${KAVRUN2_CONVERSION_WARNINGS})
endfunction()
