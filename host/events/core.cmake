# Display-free rules of the event system.
target_sources(ormentaplan_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/event_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_listeners.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_scripts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_events.cpp)
