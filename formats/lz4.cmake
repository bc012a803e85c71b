# The LZ4 frame's header, block and content checksums are xxHash32.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
target_link_libraries(qorzp_formats PRIVATE PkgConfig::XXHASH)
