# pack_test_support: the independent "kxPack" writer (pack_writer.h) that
# lays out the fixtures of the tests and the benchmarks.
include_guard(GLOBAL)
add_library(pack_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/pack_writer.cpp)
target_include_directories(pack_test_support PUBLIC ${PROJECT_SOURCE_DIR})
