# libFuzzer targets, built only with -DZEVRIN_BUILD_FUZZ=ON and clang
# (CC=clang CXX=clang++). Each is an executable zevrin_fuzz_<name> into which
# the code under test is compiled with the fuzzer's coverage instrumentation,
# AddressSanitizer and UndefinedBehaviorSanitizer. Its seed corpus lives in
# tests/fuzz/corpus/<name>/; scripts/fuzz.sh builds and runs every target.
#
#   zevrin_add_fuzz_target(<name> SOURCES <files...> [LIBRARIES <targets...>])
set(ZEVRIN_FUZZ_ENABLED FALSE)
if(ZEVRIN_BUILD_FUZZ)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(ZEVRIN_FUZZ_ENABLED TRUE)
  else()
    message(WARNING "ZEVRIN_BUILD_FUZZ needs clang (CC=clang CXX=clang++): no fuzz targets are built")
  endif()
endif()

function(zevrin_add_fuzz_target name)
  if(NOT ZEVRIN_FUZZ_ENABLED)
    return()
  endif()
  cmake_parse_arguments(FUZZ "" "" "SOURCES;LIBRARIES" ${ARGN})
  set(target zevrin_fuzz_${name})
  add_executable(${target} ${FUZZ_SOURCES})
  target_link_libraries(${target} PRIVATE zevrin_internal_headers zevrin_headers ${FUZZ_LIBRARIES})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
                         -fno-omit-frame-pointer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()
