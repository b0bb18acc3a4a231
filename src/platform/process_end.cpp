#include "platform/process_end.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace brevant::platform {

void end_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

void run_to_end(std::unique_ptr<App> app, RunEventHandler on_run_event) {
  // Released, never destroyed: the threads that hold it may still post to it while the process ends.
  App& running = *app.release();
  auto exit_code = running.run(std::move(on_run_event));
  if (!exit_code) {
    std::cerr << "Failed to setup app: " << exit_code.error() << std::endl;
    end_process(1);
  }
  end_process(*exit_code);
}

}  // namespace brevant::platform
