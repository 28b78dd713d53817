# Tests of the station settings and single-instance start: included from this folder's CMakeLists.txt.
kv_add_test(tst_stationsettings SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stationsettings.cpp LIBS kv_station_support)
kv_add_test(tst_singleinstance SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_singleinstance.cpp LIBS kv_station_support)
set_target_properties(tst_stationsettings tst_singleinstance PROPERTIES AUTOMOC ON)
