pkg_check_modules(LZ4_HC_PEER REQUIRED IMPORTED_TARGET liblz4)
qorzp_add_bench(bench_lz4_hc SOURCES lz4_hc_bench.cpp LIBS PkgConfig::LZ4_HC_PEER)
