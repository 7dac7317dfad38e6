orvenda_add_fuzz(save_sync_answer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/save_sync_answer_fuzz.cpp LIBS orvenda_net)
