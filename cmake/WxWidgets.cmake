# wxWidgets through wx-config, wrapped in one interface target (find_package gives none).
find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
add_library(wx_gui INTERFACE)
add_library(quorvane::wx ALIAS wx_gui)
target_include_directories(wx_gui SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(wx_gui INTERFACE ${wxWidgets_DEFINITIONS} wxNO_IMPLICIT_WXSTRING_ENCODING)
target_compile_options(wx_gui INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(wx_gui INTERFACE ${wxWidgets_LIBRARIES})
