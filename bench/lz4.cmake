qorzp_add_bench(bench_lz4 SOURCES lz4_bench.cpp LIBS lz4)
