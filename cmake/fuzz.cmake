# libFuzzer targets, one per fuzz/*.cpp, each named after its file, built in the sanitized tree
# (the asan preset) beside the suite. That tree is compiled once for both: every target in it
# carries libFuzzer's coverage instrumentation, which the suite's programs never read. Included
# before the first target, for the instrumentation; kavrun2_fuzz_targets() adds the targets once
# the libraries they link are there. scripts/fuzz.sh builds and runs them.
option(KAVRUN2_FUZZ "Build the libFuzzer targets (needs clang, and the asan preset's sanitizers)"
       OFF)
if(NOT KAVRUN2_FUZZ)
  return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KAVRUN2_FUZZ needs clang (libFuzzer); configure with "
                      "cmake --preset asan.")
endif()
# Every sanitizer finding must stop the input, or libFuzzer would not see it: the asan preset
# builds so, and the targets are only as good as those flags.
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=address,undefined -fno-sanitize-recover=all")
  message(FATAL_ERROR "KAVRUN2_FUZZ needs the sanitizers of the asan preset; configure with "
                      "cmake --preset asan.")
endif()

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
check_cxx_source_compiles([[
  #include <cstddef>
  #include <cstdint>
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
]] KAVRUN2_HAS_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT KAVRUN2_HAS_LIBFUZZER)
  message(FATAL_ERROR "clang cannot link libFuzzer programs with ASan and UBSan here "
                      "(Debian: apt-get install clang libclang-rt-14-dev).")
endif()

add_compile_options(-fsanitize=fuzzer-no-link)

# The targets drive the program behind the headless host, through the tests' scripted host.
function(kavrun2_fuzz_targets)
  add_custom_target(kavrun2_fuzz)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  foreach(source IN LISTS sources)
    get_filename_component(target ${source} NAME_WE)
    add_executable(${target} ${source})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE kavrun2_headless)
    add_dependencies(kavrun2_fuzz ${target})
  endforeach()
endfunction()
