qorzp_add_bench(bench_lzss SOURCES lzss_bench.cpp LIBS ZLIB::ZLIB)
