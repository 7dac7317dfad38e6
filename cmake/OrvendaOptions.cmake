# Compiler settings shared by every engine library, test and tool.
add_library(orvenda_options INTERFACE)
target_compile_options(orvenda_options INTERFACE
  -Wall -Wextra -Wformat=2 -Werror=format-security)
if(ORVENDA_WERROR)
  target_compile_options(orvenda_options INTERFACE -Werror)
endif()
target_include_directories(orvenda_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
# GCC 12 at -O3 (the Release build) reports overlapping copies inside
# libstdc++'s own string concatenation (GCC bug 105651, -Wrestrict in
# char_traits.h for std::string operator+ and insert); the warning names no
# line of ours and the copies cannot overlap. Fixed in GCC 13; the -O2
# builds do not see it and keep the warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(orvenda_options INTERFACE $<$<CONFIG:Release>:-Wno-restrict>)
endif()

if(ORVENDA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Optimised, GCC's flow analyses run over the sanitizers' instrumentation
  # and report uninitialised uses and out-of-bounds sizes inside the
  # standard library (<regex>, std::function, std::fill) that cannot happen;
  # the build without sanitizers keeps these warnings.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>
                      $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overflow>
                      $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds>)
endif()

# orvenda_add_library(<subsystem> [LIBS ...]): one static library per source
# folder, made of every .cpp file in it.
function(orvenda_add_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(orvenda_${name} STATIC ${sources})
  target_link_libraries(orvenda_${name} PUBLIC orvenda_options ${ARG_LIBS})
  # A library's files share most of their headers; a few to a unit, they
  # are parsed once per unit, which matters on a two-core machine building
  # everything twice (optimised and with sanitizers). A developer editing
  # one file at a time may prefer -DORVENDA_UNITY_LIBRARIES=OFF.
  if(ORVENDA_UNITY_LIBRARIES)
    set_target_properties(orvenda_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A type in one file's anonymous namespace used as a member in another
    # file's class of the same unit: GCC's warning for that is about headers.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(orvenda_${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()
