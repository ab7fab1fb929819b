# libFuzzer targets, one per fuzz/*.cpp, each named after its file. They link a copy of the core
# and headless sources compiled with coverage instrumentation and the sanitizers; the rest of the
# build stays as configured. scripts/fuzz.sh builds and runs them.
option(KAVRUN2_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(NOT KAVRUN2_FUZZ)
  return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KAVRUN2_FUZZ needs clang (libFuzzer); configure with "
                      "-DCMAKE_CXX_COMPILER=clang++ in a build folder of its own.")
endif()

set(KAVRUN2_FUZZ_SANITIZERS address,undefined)
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,${KAVRUN2_FUZZ_SANITIZERS}")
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

# Every sanitizer finding must stop the input, or libFuzzer would not see it.
set(KAVRUN2_FUZZ_COMMON -fsanitize=${KAVRUN2_FUZZ_SANITIZERS} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)

# Every layer's sources but the window host's, which the fuzz targets never open.
get_property(kavrun2_fuzz_sources GLOBAL PROPERTY KAVRUN2_LAYER_SOURCES)
list(FILTER kavrun2_fuzz_sources EXCLUDE REGEX "/(sdl_[^/]*|kvpic/[^/]*)\\.cpp$")
add_library(kavrun2_fuzz_core STATIC ${kavrun2_fuzz_sources})
target_include_directories(kavrun2_fuzz_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
# The library's assertions catch an index past the end of a std::array inside a bigger object
# (the pages of the screen), which ASan cannot see.
target_compile_definitions(kavrun2_fuzz_core PUBLIC _GLIBCXX_ASSERTIONS)
target_compile_options(kavrun2_fuzz_core PUBLIC ${KAVRUN2_FUZZ_COMMON}
                       PRIVATE -fsanitize=fuzzer-no-link)
target_link_libraries(kavrun2_fuzz_core PUBLIC PNG::PNG)

add_custom_target(kavrun2_fuzz)
file(GLOB KAVRUN2_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
foreach(source IN LISTS KAVRUN2_FUZZ_SOURCES)
  get_filename_component(target ${source} NAME_WE)
  add_executable(${target} ${source})
  # The targets drive the program through the tests' scripted host.
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer ${KAVRUN2_FUZZ_COMMON})
  target_link_libraries(${target} PRIVATE kavrun2_fuzz_core)
  add_dependencies(kavrun2_fuzz ${target})
endforeach()
