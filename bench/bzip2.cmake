find_package(BZip2 REQUIRED)
qorzp_add_bench(bench_bzip2 SOURCES bzip2_bench.cpp LIBS BZip2::BZip2)
