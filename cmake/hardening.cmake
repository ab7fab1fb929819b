# The flags Debian builds its packages with (dpkg-buildflags): debugging information (stripped
# again at install), format-string warnings with the insecure ones as errors, a
# position-independent executable, buffer checks in the C library's string and memory functions,
# stack protection, and the relocation tables read-only with every symbol bound at start-up. The
# build folder is left out of the debugging information, so that a build reproduces elsewhere.
# The checks need the optimiser, so a Debug build (the sanitizers' and the fuzzers') goes without
# them. Release keeps its -O3 where Debian's default is -O2: the benchmarks measure that build.
# A web page runs in the browser's sandbox, which has none of these.
option(KAVRUN2_HARDENING "Build with Debian's hardening flags" ON)
if(NOT KAVRUN2_HARDENING OR KAVRUN2_WEB)
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(KAVRUN2_OPTIMISED $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
add_compile_options(-Wformat -Werror=format-security -Wdate-time
                    -fstack-protector-strong -fstack-clash-protection
                    $<${KAVRUN2_OPTIMISED}:-g>
                    $<${KAVRUN2_OPTIMISED}:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>
                    $<${KAVRUN2_OPTIMISED}:-U_FORTIFY_SOURCE> $<${KAVRUN2_OPTIMISED}:-D_FORTIFY_SOURCE=2>)
add_link_options(LINKER:-z,relro LINKER:-z,now)
