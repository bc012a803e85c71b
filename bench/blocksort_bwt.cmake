find_package(BZip2 REQUIRED)
qorzp_add_bench(bench_blocksort_bwt SOURCES blocksort_bwt_bench.cpp LIBS BZip2::BZip2)
