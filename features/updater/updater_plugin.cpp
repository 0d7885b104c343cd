#include "features/updater/updater_plugin.hpp"

#include "app/core/plugin/named_plugin.hpp"

namespace orm::features {

std::shared_ptr<Plugin> make_updater_plugin() {
    return std::make_shared<NamedPlugin>("updater");
}

}  // namespace orm::features
