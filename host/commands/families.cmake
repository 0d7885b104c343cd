# The window, web-view and menu command families (GTK and WebKit work on the main thread).
target_sources(ormentaplan_host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/native_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webview_plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_plugin.cpp)
