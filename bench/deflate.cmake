qorzp_add_bench(bench_deflate SOURCES deflate_bench.cpp LIBS ZLIB::ZLIB PkgConfig::LIBDEFLATE)
