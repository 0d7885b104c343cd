# Display-free rules of the core command families and the resource table.
target_sources(ormentaplan_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/path_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base_directory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_info.cpp)
