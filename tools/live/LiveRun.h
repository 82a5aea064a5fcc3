#pragma once
// inlet-run --serve: the live view of one run, from the line that tells where to look to the
// time it stays served after the run.

#include <cstdio>
#include <memory>
#include <string>

#include "tools/host/Driver.h"
#include "tools/host/Interrupt.h"
#include "tools/host/Options.h"
#include "tools/live/LiveServer.h"

namespace inlet_live {

class LiveRun final : public inlet_run::RunAddOn {
 public:
  // Start, as inlet-run's Main makes its add-on.
  static bool Make(const inlet_run::Options& options, inlet_run::Interrupt& interrupt,
                   std::unique_ptr<inlet_run::RunAddOn>* addOn, std::string* error);

  // Starts serving when the options ask for it (--serve, and not --list or --check) and prints
  // the address (and the stop token) on `out`; *run stays null otherwise. A stop from the page
  // asks `interrupt` for one as Ctrl-C does. False with the reason when it cannot listen.
  [[nodiscard]] static bool Start(const inlet_run::Options& options,
                                  inlet_run::Interrupt& interrupt, std::FILE* out,
                                  std::unique_ptr<LiveRun>* run, std::string* error);
  ~LiveRun() override;

  inlet_run::RunObserver* observer() override { return view_.get(); }

  // Once the run is over: the page stays served for --serve-linger seconds unless a stop (Ctrl-C,
  // or the page's) ended the run or comes meanwhile; then the server closes.
  void Finish() override;

 private:
  LiveRun(std::unique_ptr<LiveView> view, inlet_run::Interrupt& interrupt, double linger,
          std::FILE* out)
      : view_(std::move(view)), interrupt_(interrupt), linger_(linger), out_(out) {}

  std::unique_ptr<LiveView> view_;
  inlet_run::Interrupt& interrupt_;
  const double linger_;
  std::FILE* const out_;
};

}  // namespace inlet_live
