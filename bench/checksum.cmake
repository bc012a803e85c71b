qorzp_add_bench(bench_checksum SOURCES checksum_bench.cpp LIBS ZLIB::ZLIB PkgConfig::LIBDEFLATE)
