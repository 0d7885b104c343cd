#include "features/notification/notification_plugin.hpp"

#include "app/plugin/named_plugin.hpp"

namespace orm::features {

std::shared_ptr<Plugin> make_notification_plugin() { return std::make_shared<NamedPlugin>("notification"); }

}  // namespace orm::features
