orvenda_add_fuzz(png SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/png_fuzz.cpp LIBS orvenda_graphics
  # Pictures are capped at a million pixels here; nothing else is big.
  MAX_ALLOCATION_MB 16)
