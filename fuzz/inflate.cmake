find_package(ZLIB REQUIRED)
qorzp_add_fuzzer(fuzz_inflate_raw SOURCES inflate_raw_fuzz.cpp LIBS ZLIB::ZLIB)
qorzp_add_fuzzer(fuzz_inflate_gzip SOURCES inflate_gzip_fuzz.cpp)
