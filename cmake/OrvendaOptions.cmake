# Compiler settings shared by every engine library, test and tool.
add_library(orvenda_options INTERFACE)
target_compile_options(orvenda_options INTERFACE
  -Wall -Wextra -Wformat=2 -Werror=format-security)
if(ORVENDA_WERROR)
  target_compile_options(orvenda_options INTERFACE -Werror)
endif()
target_include_directories(orvenda_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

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
endfunction()
