# The block decoders are fuzzed through the internal entry point as well, so
# every input also checks the fast decoder against the rule-by-rule loop.
qorzp_add_fuzzer(fuzz_lz4_decode SOURCES lz4_decode_fuzz.cpp LIBS qorzp_objects)
qorzp_add_fuzzer(fuzz_lz4_decode_dict SOURCES lz4_decode_dict_fuzz.cpp LIBS qorzp_objects)
qorzp_add_fuzzer(fuzz_lz4_frame SOURCES lz4_frame_fuzz.cpp)
qorzp_add_fuzzer(fuzz_lz4_roundtrip SOURCES lz4_roundtrip_fuzz.cpp LIBS lz4)
foreach(t fuzz_lz4_decode fuzz_lz4_decode_dict)
  target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endforeach()
qorzp_add_fuzzer(fuzz_lz4_dict_roundtrip SOURCES lz4_dict_roundtrip_fuzz.cpp LIBS lz4)
