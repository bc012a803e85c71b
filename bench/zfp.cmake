find_package(zfp CONFIG REQUIRED)
qorzp_add_bench(bench_zfp SOURCES zfp_bench.cpp LIBS zfp::zfp)
