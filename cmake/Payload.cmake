# quorvane_add_payload(TARGET DIR): a static library defining the three
# payload tables from DIR/manifest.txt. (to be written)
function(quorvane_add_payload target dir)
  add_library(${target} STATIC ${PROJECT_SOURCE_DIR}/payload/empty_tables.cpp)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
