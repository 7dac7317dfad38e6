find_package(PkgConfig REQUIRED)
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
orvenda_add_bench(pixel_kernels SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pixel_kernels_bench.cpp LIBS orvenda_graphics PkgConfig::PIXMAN)
