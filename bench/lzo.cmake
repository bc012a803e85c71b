pkg_check_modules(LZO2 REQUIRED IMPORTED_TARGET lzo2)
qorzp_add_bench(bench_lzo SOURCES lzo_bench.cpp LIBS PkgConfig::LZO2)
