#include "app/application.hpp"
#include "app/deployment.hpp"
#include "core/timeline.hpp"
#include "host/local_scheme/core/embedded_assets.hpp"

int main(int argc, char** argv) {
    orm::timeline::mark("main");
    orm::run(
        {orm::deployment_settings(), orm::deployment_assets(), orm::default_window_icon_rgba()},
        argc, argv);
}
