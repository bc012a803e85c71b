find_package(ZLIB REQUIRED)
qorzp_add_fuzzer(deflate_roundtrip SOURCES ${CMAKE_CURRENT_LIST_DIR}/deflate_roundtrip.cpp LIBS ZLIB::ZLIB)
qorzp_add_fuzzer(deflate_fastest_room SOURCES ${CMAKE_CURRENT_LIST_DIR}/deflate_fastest_room.cpp LIBS ZLIB::ZLIB)
