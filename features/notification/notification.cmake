# Desktop notifications: the display-free part (options decoding, "Notify" arguments, command
# bodies, page script) and the GIO part (delivery over the session bus).
set(notification_dir "${CMAKE_CURRENT_LIST_DIR}")
set(notification_script_cpp "${CMAKE_CURRENT_BINARY_DIR}/notification/notification_script_text.cpp")
ormentaplan_embed_text("${notification_script_cpp}" "orm::notification::detail::notification_script_text"
                       "${notification_dir}/notification.js")

add_library(ormentaplan_notification_core STATIC
  ${notification_dir}/notification_data.cpp
  ${notification_dir}/notify_arguments.cpp
  ${notification_dir}/notification_commands.cpp
  ${notification_dir}/notification_script.cpp
  "${notification_script_cpp}")
target_link_libraries(ormentaplan_notification_core
  PUBLIC ormentaplan_core
  PRIVATE ormentaplan_warnings)

add_library(ormentaplan_notification STATIC ${notification_dir}/notification_delivery.cpp)
target_link_libraries(ormentaplan_notification
  PUBLIC ormentaplan_notification_core ormentaplan_host PkgConfig::GLIB
  PRIVATE ormentaplan_warnings)
