# Station settings and single-instance start: included from this folder's CMakeLists.txt.
add_library(kv_station_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.h
  ${CMAKE_CURRENT_LIST_DIR}/StationSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StationSettings.h
)
set_target_properties(kv_station_support PROPERTIES AUTOMOC ON)
target_include_directories(kv_station_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kv_station_support PUBLIC kv_tftp Qt6::Widgets Qt6::Network)
