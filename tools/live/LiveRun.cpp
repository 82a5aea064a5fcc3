/*
 * Builds the live view's server from the run's options and keeps it alive as an add-on of the run.
 * Make calls Start with stderr as the output; Start can succeed without creating a LiveRun, so
 * true does not mean that something is served. Finish waits out the linger time and then closes
 * the server; the destructor closes it too, which covers a run that never got to Finish. The
 * interrupt is shared with the server's stop callback, so it must outlive the LiveRun.
 */
#include "tools/live/LiveRun.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>

#include "platform/clock/Clock.h"

namespace inlet_live {

bool LiveRun::Start(const inlet_run::Options& options, inlet_run::Interrupt& interrupt,
                    std::FILE* out, std::unique_ptr<LiveRun>* run, std::string* error) {
  run->reset();
  if (!options.serve || options.list || options.check) return true;
  ServerConfig config;
  config.address = options.serve->first;
  config.port = options.serve->second;
  config.stopToken = options.serveStop;
  std::FILE* const note = out;
  // Called on one of the server's threads while the run goes on, so it only prints and raises the
  // request.
  config.onStop = [&interrupt, note] {
    std::fprintf(note, "inlet-run: the live view asked for a stop\n");
    std::fflush(note);
    interrupt.Request(SIGINT);
  };
  auto view = LiveView::Start(std::move(config), error);
  if (!view) return false;
  const std::string url = view->server().Url();
  std::fprintf(out, "inlet-run: live view at %s\n", url.c_str());
  if (!view->server().Token().empty())
    std::fprintf(out, "inlet-run: stop token %s (or open %s#token=%s)\n",
                 view->server().Token().c_str(), url.c_str(), view->server().Token().c_str());
  std::fflush(out);
  run->reset(new LiveRun(std::move(view), interrupt, options.serveLinger, out));
  return true;
}

bool LiveRun::Make(const inlet_run::Options& options, inlet_run::Interrupt& interrupt,
                   std::unique_ptr<inlet_run::RunAddOn>* addOn, std::string* error) {
  std::unique_ptr<LiveRun> run;
  if (!Start(options, interrupt, stderr, &run, error)) return false;
  *addOn = std::move(run);
  return true;
}

LiveRun::~LiveRun() {
  if (view_) view_->server().Close();
}

void LiveRun::Finish() {
  const double speed = platform::Clock::Speed();
  // Nothing to look at when the list never started (a workstation that would not load).
  if (linger_ > 0 && !interrupt_.Requested() && view_->model().Ended()) {
    std::fprintf(out_, "inlet-run: the live view stays at %s for %g s (Ctrl-C ends it)\n",
                 view_->server().Url().c_str(), linger_);
    std::fflush(out_);
    // The interrupt's waits run on the instruments' clock: real seconds times the speed, in
    // pieces that fit its argument.
    double clockMs = linger_ * 1000.0 * std::max(speed, 1e-3);
    // A linger of 30 s at speed 2 makes 60000 clock ms, which pass in 30 real seconds. The cap of
    // 1e9 per piece stays below the 32-bit limit of about 4.29e9.
    while (clockMs >= 1 && !interrupt_.Requested()) {
      const double piece = std::min(clockMs, 1e9);
      if (!interrupt_.SleepClockMs(static_cast<std::uint32_t>(piece))) break;
      clockMs -= piece;
    }
  }
  view_->server().Close();
}

}  // namespace inlet_live
