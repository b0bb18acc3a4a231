// Started twice by the single-instance test: the first process stays and prints "ready", then the launch it
// receives as one JSON line; a second process hands its launch over and ends inside the build.

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"

int main() {
  using namespace brevant::platform;
  auto backend = std::make_unique<headless::HeadlessBackend>();
  backend->idle_limit = std::chrono::seconds(30);
  ShellContext context;
  context.product_name = "Brevant Overlay";
  context.identifier = std::getenv("BREVANT_TEST_IDENTIFIER");
  auto app = Builder(std::move(backend))
                 .add_single_instance_plugin(
                     [](App& app, const std::vector<std::string>& args, const std::string& cwd) {
                       std::cout << nlohmann::json{{"args", args}, {"cwd", cwd}}.dump() << std::endl;
                       app.request_exit(0);
                     })
                 .build(std::move(context));
  if (!app) {
    std::cerr << app.error() << std::endl;
    return 1;
  }
  std::cout << "ready" << std::endl;
  auto code = (*app)->run(nullptr);
  return code ? *code : 1;
}
