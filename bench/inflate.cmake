qorzp_add_bench(bench_inflate SOURCES inflate_bench.cpp LIBS ZLIB::ZLIB PkgConfig::LIBDEFLATE)
