#include "features/deep_link/deep_link_plugin.hpp"

#include "app/core/plugin/named_plugin.hpp"

namespace orm::features {

std::shared_ptr<Plugin> make_deep_link_plugin() {
    return std::make_shared<NamedPlugin>("deep-link");
}

}  // namespace orm::features
