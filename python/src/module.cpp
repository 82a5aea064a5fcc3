// inlet._inlet: the host engine and the raw-file reader for Python. The package's Python side
// (python/inlet/__init__.py) builds the user's classes on it.
//
// A run goes on in a thread of its own; its observer turns each event into a plain C++ value in
// a bounded queue, which Python takes from with the GIL released. No Python object is touched
// outside the GIL.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "tools/host/Engine.h"
#include "tools/host/Options.h"
#include "tools/host/RunEvents.h"
#include "tools/host/Summary.h"
#include "tools/host/Workstation.h"
#include "tools/raw/Cli.h"
#include "tools/raw/RawFile.h"

namespace py = pybind11;
using namespace inlet_run;

namespace {

// Numbers Python can use without copying again: the vector moves into the array's owner.
py::array_t<float> ToArray(std::vector<float>&& values) {
  // Moving the vector to the heap leaves its buffer where it is, so no values are copied. The
  // capsule becomes the array's base object and deletes the vector once nothing in Python refers
  // to the array. Creating the capsule and the array touches Python, so the caller must hold the
  // GIL.
  auto* owned = new std::vector<float>(std::move(values));
  py::capsule free(owned, [](void* p) { delete static_cast<std::vector<float>*>(p); });
  // The shape is a count of elements and the stride a count of bytes: three floats give shape 3
  // and stride 4, covering 12 bytes.
  return py::array_t<float>({static_cast<py::ssize_t>(owned->size())}, {sizeof(float)},
                            owned->data(), free);
}

py::array_t<double> ToArray(std::vector<double>&& values) {
  auto* owned = new std::vector<double>(std::move(values));
  py::capsule free(owned, [](void* p) { delete static_cast<std::vector<double>*>(p); });
  return py::array_t<double>({static_cast<py::ssize_t>(owned->size())}, {sizeof(double)},
                             owned->data(), free);
}

py::dict ReadingDict(const DeviceReading& reading) {
  py::dict d;
  d["state"] = reading.state;
  d["running"] = reading.running;
  d["has_run"] = reading.hasRun;
  d["error"] = reading.error;
  d["error_text"] = reading.errorText;
  d["run_time"] = reading.runTime;
  d["ready"] = reading.ready;
  py::dict fields;
  // The device's own fields go into a nested dict, so a field called "state" or "error" cannot
  // overwrite the fixed keys above. If two fields share a name, the later one wins.
  for (const ReadingField& field : reading.fields) fields[py::str(field.name)] = field.value;
  d["fields"] = fields;
  return d;
}

py::dict ListDict(const ListStatus& list) {
  py::dict d;
  d["done"] = list.done;
  d["failed"] = list.failed;
  d["total"] = list.total;
  d["interrupted"] = list.interrupted;
  return d;
}

// One event as the queue holds it.
struct QueuedEvent {
  // The tag decides which of the other members mean anything: the observer callbacks in EventQueue
  // fill in the ones for their type, and EventDict reads the same ones back. A new type needs a
  // branch in both places.
  std::string type;  // "list_started", "sample", "device", "data", "message", "list_ended"
  int number = 0;
  // Also carries the output folder for "list_started" and the host file for "data".
  std::string text;  // stage, message text, summary JSON
  // For "data" the key is the channel's name without its outer blanks; for "message" the label is
  // the device the message came from.
  std::string key, label, kind, units;
  int level = 0;
  SampleStage stage = SampleStage::kWaiting;
  ListStatus list;
  DeviceReading reading;
  float methodLength = 0;
  std::string warning;
  bool spectral = false;
  float scanTime = 0;
  // A trace uses times and values; a spectrum uses x and values, with scanTime as its single time.
  std::vector<float> times, values, x;
  int exitStatus = 0;
  std::vector<std::string> names;  // list_started: the instruments' labels
  std::string error;               // sample end: the sample's error
  std::string rawFile;             // sample end: relative to the output folder
};

// Counterpart of the mapping in EventQueue::OnMessage: 2 and 1 have names of their own, and any
// other number reads as "information".
const char* LevelName(int level) {
  return level == 2 ? "error" : level == 1 ? "warning" : "information";
}

// Consumes the event, because the number vectors are moved into the arrays. It runs on the Python
// thread that took the event, with the GIL held, never on the run's thread. An unknown type would
// give a dict with only "type" in it.
py::dict EventDict(QueuedEvent&& e) {
  py::dict d;
  d["type"] = e.type;
  if (e.type == "list_started") {
    d["samples"] = e.number;
    d["instruments"] = e.names;
    d["out"] = e.text;
  } else if (e.type == "sample") {
    d["number"] = e.number;
    d["stage"] = SampleStageName(e.stage);
    d["list"] = ListDict(e.list);
    // The keys "error" and "raw_file" exist only for these three stages, so Python code must look
    // at "stage" before it reads them.
    if (e.stage == SampleStage::kOk || e.stage == SampleStage::kFailed ||
        e.stage == SampleStage::kInterrupted) {
      d["error"] = e.error;
      d["raw_file"] = e.rawFile;
    }
  } else if (e.type == "device") {
    d["number"] = e.number;
    d["key"] = e.key;
    d["label"] = e.label;
    d["kind"] = e.kind;
    d["reading"] = ReadingDict(e.reading);
    d["method_length"] = e.methodLength;
    d["warning"] = e.warning;
  } else if (e.type == "data") {
    d["raw_file"] = e.text;
    d["channel"] = e.key;
    d["units"] = e.units;
    d["spectral"] = e.spectral;
    // The two shapes have different keys: a spectrum gives "scan_time", "x" and "y", a trace gives
    // "times" and "values". The "spectral" entry tells them apart.
    if (e.spectral) {
      d["scan_time"] = e.scanTime;
      d["x"] = ToArray(std::move(e.x));
      d["y"] = ToArray(std::move(e.values));
    } else {
      d["times"] = ToArray(std::move(e.times));
      d["values"] = ToArray(std::move(e.values));
    }
  } else if (e.type == "message") {
    d["number"] = e.number;
    d["device"] = e.label;
    d["level"] = LevelName(e.level);
    d["text"] = e.text;
  } else if (e.type == "list_ended") {
    d["exit_status"] = e.exitStatus;
    d["summary"] = e.text;  // JSON; the Python side decodes it
  }
  return d;
}

// Holds a run's events until Python takes them. Bounded: device readings and data that find
// 20,000 events waiting are dropped and counted; the list's, samples' and messages' events are
// few and kept up to 100,000 waiting.
class EventQueue final : public RunObserver {
 public:
  // Both limits are compared with the length of the same deque. With 25,000 events waiting, a
  // device reading is refused while a message still goes in; at 100,000 the message is refused
  // too.
  static constexpr std::size_t kLimit = 20000;
  static constexpr std::size_t kKeptLimit = 100000;

  void OnListStarted(const ListStartedEvent& event) override {
    QueuedEvent e;
    e.type = "list_started";
    e.number = static_cast<int>(event.samples.size());
    e.text = event.outDir;
    for (const Instrument& instrument : event.instruments) e.names.push_back(instrument.label);
    Push(std::move(e), true);
  }
  void OnSample(const SampleEvent& event) override {
    QueuedEvent e;
    e.type = "sample";
    e.number = event.number;
    e.stage = event.stage;
    e.list = event.list;
    // Without a result the error and the raw file name stay empty strings.
    if (event.result) {
      e.error = event.result->error;
      e.rawFile = event.result->rawFile;
    }
    Push(std::move(e), true);
  }
  void OnDevice(const DeviceEvent& event) override {
    // Asked before the event is built, so that a full queue costs no copying. Full has already
    // counted the drop, hence the bare return.
    if (Full()) return;
    QueuedEvent e;
    e.type = "device";
    e.number = event.number;
    e.key = event.key;
    e.label = event.label;
    e.kind = event.kind;
    e.reading = event.reading;
    e.methodLength = event.methodLength;
    e.warning = event.warning;
    Push(std::move(e), false);
  }
  void OnData(const DataEvent& event) override {
    // Matters most here, since a data event would copy three number ranges only to be thrown away.
    if (Full()) return;
    QueuedEvent e;
    e.type = "data";
    e.text = event.hostFile;
    // As the raw file's readers name it: without the blanks around it.
    const std::size_t first = event.channel.find_first_not_of(' ');
    // For "  A B " the first non-blank is at 2 and the last at 4, so 4 + 1 - 2 = 3 characters are
    // taken: "A B". A name of nothing but blanks leaves the key empty. Only the space character is
    // trimmed, not tabs.
    if (first != std::string::npos)
      e.key = event.channel.substr(first, event.channel.find_last_not_of(' ') + 1 - first);
    e.units = event.units;
    e.spectral = event.spectral;
    e.scanTime = event.scanTime;
    // The numbers are copied into the event's own vectors, so the queued event does not depend on
    // the engine's buffers after this callback returns.
    e.times.assign(event.times.begin(), event.times.end());
    e.values.assign(event.values.begin(), event.values.end());
    e.x.assign(event.x.begin(), event.x.end());
    Push(std::move(e), false);
  }
  void OnMessage(const MessageEvent& event) override {
    QueuedEvent e;
    e.type = "message";
    e.number = event.number;
    e.label = event.device;
    // These numbers are what LevelName turns back into words; change both together.
    e.level = event.level == MessageLevel::kError     ? 2
              : event.level == MessageLevel::kWarning ? 1
                                                      : 0;
    e.text = event.text;
    Push(std::move(e), true);
  }
  void OnListEnded(const RunSummary& summary, int exitStatus) override {
    QueuedEvent e;
    e.type = "list_ended";
    e.exitStatus = exitStatus;
    e.text = FormatSummary(summary);
    Push(std::move(e), true);
  }

  // The run's thread has ended: Pop returns nothing once the queue is empty.
  void Close() {
    {
      // Set under the mutex so that a thread in Pop cannot test the condition, miss the change and
      // then sleep through the notification.
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    // Wakes all waiters, because several Python threads may be in Pop and each has to learn that
    // the run is over.
    ready_.notify_all();
  }

  // Waits up to `timeout` for an event. Empty: none came (closed tells whether one ever will).
  std::optional<QueuedEvent> Pop(std::chrono::milliseconds timeout, bool* closed) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping and after each wake-up, so an event already waiting
    // is returned at once, a spurious wake-up does not end the wait, and a timeout of zero is a
    // plain poll.
    ready_.wait_for(lock, timeout, [&] { return !events_.empty() || closed_; });
    *closed = closed_ && events_.empty();
    // Closing does not discard what is waiting. With two events left after Close, two calls return
    // them with `closed` false and the third returns nothing with `closed` true.
    if (events_.empty()) return std::nullopt;
    QueuedEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
  }

  std::size_t Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
  }

 private:
  // Has a side effect: a true answer counts one dropped event. Call it only where the caller then
  // gives the event up, or the count goes wrong.
  bool Full() {
    std::lock_guard lock(mutex_);
    if (events_.size() < kLimit) return false;
    ++dropped_;
    return true;
  }
  // `always` selects the higher limit; it does not guarantee a place. The limit is tested again
  // even after Full, because the lock was released in between. An event is still counted once at
  // most, as a refusal by Full never reaches this method.
  void Push(QueuedEvent&& e, bool always) {
    {
      std::lock_guard lock(mutex_);
      // The few kept events have a bound of their own, for a run nobody takes events from.
      if (events_.size() >= (always ? kKeptLimit : kLimit)) {
        ++dropped_;
        return;
      }
      events_.push_back(std::move(e));
    }
    // One event can satisfy one waiter, so waking a single thread is enough. The lock is already
    // released, so that thread need not block on it straight away.
    ready_.notify_one();
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  // Added at the back and taken from the front, so Python sees events in the order in which they
  // were queued.
  std::deque<QueuedEvent> events_;  // guarded by mutex_
  std::size_t dropped_ = 0;         // guarded by mutex_
  bool closed_ = false;             // guarded by mutex_
};

// A run of the engine in a thread of its own.
class Run {
 public:
  // With `events` false nothing feeds the queue: Next then returns None on each timeout until the
  // run ends, and raises StopIteration after that. The queue is registered by address, so it must
  // stay where it is.
  Run(Options options, double speed, bool events) : engine_(options, speed, false) {
    if (events) engine_.AddObserver(&queue_);
  }
  // The thread uses this object's members, so it has to end before they are destroyed; destroying
  // a std::thread that is still joinable would also terminate the process. The stop request comes
  // first so that Join does not wait for the whole sample list.
  ~Run() {
    engine_.Stop(SIGINT);
    Join();
  }
  // The thread captures `this` and the engine holds the queue's address, so a copy or move would
  // leave both pointing at the wrong object.
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  void Start() {
    if (started_) throw std::runtime_error("the run has started already");
    started_ = true;
    thread_ = std::thread([this] {
      // The status is stored before the queue is closed. Once Next has raised StopIteration, the
      // exit status is therefore already there, and even Wait with a timeout of 0 returns it.
      const int status = engine_.Run();
      {
        std::lock_guard lock(mutex_);
        status_ = status;
      }
      queue_.Close();
      done_.notify_all();
    });
  }

  // The next event as a dict, None when none came within `timeout` seconds; raises StopIteration
  // when the run has ended and every event was taken.
  py::object Next(double timeout) {
    std::optional<QueuedEvent> e;
    bool closed = false;
    {
      // Other Python threads run while this one waits. The block ends, and the GIL is taken back,
      // before EventDict creates any Python object.
      py::gil_scoped_release release;
      // The timeout is cut to whole milliseconds: 0.25 becomes 250, and 0.0005 becomes 0, a poll.
      e = queue_.Pop(std::chrono::milliseconds(static_cast<long long>(timeout * 1000)), &closed);
    }
    if (e) return EventDict(std::move(*e));
    if (closed) throw py::stop_iteration();
    return py::none();
  }

  // Waits up to `timeout` seconds (None: no limit) for the run to end; its exit status or None.
  py::object Wait(std::optional<double> timeout) {
    std::optional<int> status;
    {
      // Declared before the lock, so on leaving the block the mutex is released first and the GIL
      // taken back second. No thread waits for the GIL while it holds mutex_, which the run's
      // thread needs to store its status.
      py::gil_scoped_release release;
      std::unique_lock lock(mutex_);
      // Tests the stored status and not just the notification, so a wait that begins after the run
      // has ended returns immediately. The status is set only by the thread that Start creates.
      const auto ended = [&] { return status_.has_value(); };
      if (timeout)
        done_.wait_for(lock, std::chrono::milliseconds(static_cast<long long>(*timeout * 1000)),
                       ended);
      else
        done_.wait(lock, ended);
      status = status_;
    }
    if (!status) return py::none();
    // The status appears slightly before the thread finishes, as it still has to close the queue
    // and notify. Joining here means the thread has really ended when Python gets the status.
    Join();
    return py::int_(*status);
  }

  // Passes on the request without joining the thread; Wait and the destructor do that.
  void Stop() { engine_.Stop(SIGINT); }

  // Python threads may wait at once: one of them joins the run's thread.
  void Join() {
    // The GIL is given up before joinMutex_ is sought, so a thread queued behind another one's
    // join does not hold up the interpreter.
    py::gil_scoped_release release;
    std::lock_guard lock(joinMutex_);
    // Not joinable before Start or after an earlier join, so repeated calls do nothing. The mutex
    // keeps two threads from both passing this test and joining twice.
    if (thread_.joinable()) thread_.join();
  }
  bool StopRequested() const { return engine_.StopRequested(); }

  // After the run ended.
  std::string Summary() const { return FormatSummary(engine_.Summary()); }
  std::string Error() const { return engine_.ErrorText(); }
  std::size_t Dropped() const { return queue_.Dropped(); }

 private:
  Engine engine_;
  EventQueue queue_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<int> status_;  // guarded by mutex_
  // Used only in Start, which Python calls with the GIL held; that takes the place of a mutex.
  bool started_ = false;
  std::mutex joinMutex_;
  std::thread thread_;  // last: it uses everything above
};

// The instruments of a workstation file.
std::vector<py::dict> ListWorkstation(const std::string& path) {
  // The list option makes this an engine run that is used for its instrument table, on the calling
  // thread and without an observer.
  Options options;
  options.workstation = path;
  options.list = true;
  std::vector<InstrumentInfo> instruments;
  std::string error;
  int status = 0;
  {
    py::gil_scoped_release release;
    Engine engine(options, kDefaultSpeed, false);
    status = engine.Run();
    // Copied out while the engine still exists, because the dicts can be built only after this
    // block, with the GIL held again.
    instruments = engine.Instruments();
    error = engine.ErrorText();
  }
  if (status != 0)
    throw std::runtime_error(error.empty() ? "the workstation could not be read" : error);
  std::vector<py::dict> out;
  for (const InstrumentInfo& i : instruments) {
    py::dict d;
    d["key"] = i.key;
    d["kind"] = i.kind;
    d["label"] = i.label;
    d["component"] = i.component;
    d["driven"] = i.driven;
    d["reason"] = i.reason;
    out.push_back(std::move(d));
  }
  return out;
}

// inlet-raw with these arguments: (exit status, stdout text, stderr text).
py::tuple RawTool(const std::vector<std::string>& args) {
  // A failing status is returned and not raised, so the caller decides what to do with it. Both
  // outputs go back as bytes, since turning them into str would raise an error on text that is not
  // valid UTF-8.
  std::string out, err;
  int status = 0;
  {
    py::gil_scoped_release release;
    status = inlet_raw::RunRawTool(args, &out, &err);
  }
  return py::make_tuple(status, py::bytes(out), py::bytes(err));
}

// A raw data file opened for reading.
class PyRawFile {
 public:
  explicit PyRawFile(const std::string& path) : path_(path) {
    std::string error;
    {
      py::gil_scoped_release release;
      file_ = inlet_raw::RawFile::Open(path, &error);
    }
    // Python sees a ValueError with the reader's text. As the constructor throws here, the other
    // methods can rely on file_ being non-null.
    if (!file_) throw std::invalid_argument(error);
  }

  const inlet_raw::FileFacts& facts() const { return file_->facts(); }
  const std::string& path() const { return path_; }

  // The channel's times and values, read once into arrays Python owns.
  py::tuple Points(long long id) const {
    // Looked up before the GIL is released; an unknown id raises KeyError. The reference points
    // into the facts held by file_, so it stays valid during the read.
    const inlet_raw::Channel& channel = Channel(id);
    std::vector<double> times, values;
    std::string error;
    bool ok = false;
    {
      py::gil_scoped_release release;
      // The count recorded for the channel only sizes the buffers ahead; the vectors still grow if
      // the callback delivers more.
      times.reserve(static_cast<std::size_t>(channel.points));
      values.reserve(static_cast<std::size_t>(channel.points));
      ok = file_->ForEachPoint(
          channel,
          [&](double time, double value) {
            times.push_back(time);
            values.push_back(value);
            return true;
          },
          &error);
    }
    // A read that fails part-way raises RuntimeError, and the points collected up to then are
    // discarded.
    if (!ok) throw std::runtime_error(path_ + ": " + error);
    return py::make_tuple(ToArray(std::move(times)), ToArray(std::move(values)));
  }

  // The function's scans: times (n), wavelengths (m) and values (n x m); a scan with fewer
  // points than the longest, or other wavelengths, is placed by wavelength, NaN where it has none.
  py::tuple Spectra(long long id) const {
    // Works in two passes: the first collects every scan and the set of all wavelengths, the
    // second places each scan in a grid with one column per wavelength. The scans are held in
    // memory as pairs until the grid is filled.
    const inlet_raw::Function& function = Function(id);
    std::vector<double> times;
    std::vector<float> wavelengths;
    std::vector<std::vector<std::pair<float, float>>> scans;
    std::string error;
    bool ok = false;
    {
      py::gil_scoped_release release;
      ok = file_->ForEachScan(
          function,
          [&](const inlet_raw::Scan& scan) {
            times.push_back(scan.time);
            auto& points = scans.emplace_back();
            // Stops at the shorter of the two lists, so an x without a y gives no point. Its
            // wavelength is still collected below and gets a column, NaN in this scan's row.
            for (std::size_t i = 0; i < scan.x.size() && i < scan.y.size(); ++i)
              points.emplace_back(scan.x[i], scan.y[i]);
            for (const float x : scan.x) wavelengths.push_back(x);
            return true;
          },
          &error);
      // Sorting puts equal values side by side, which unique needs to remove all repeats and the
      // binary search below needs to work. Equality is exact: 254.0 and 254.1 are two columns.
      std::sort(wavelengths.begin(), wavelengths.end());
      wavelengths.erase(std::unique(wavelengths.begin(), wavelengths.end()), wavelengths.end());
    }
    if (!ok) throw std::runtime_error(path_ + ": " + error);
    // Scans at 200, 210 and at 210, 220 give n = 2 and m = 3 for the columns 200, 210, 220. The
    // first row ends in NaN and the second begins with it.
    const std::size_t n = scans.size();
    const std::size_t m = wavelengths.size();
    py::array_t<float> values({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(m)});
    {
      // The accessor is obtained while the GIL is held; after that the loops write plain memory
      // that no other Python code can see yet, so the GIL can be released. Its indexing has no
      // bounds checks.
      auto v = values.mutable_unchecked<2>();
      py::gil_scoped_release release;
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < m; ++j)
          v(static_cast<py::ssize_t>(i), static_cast<py::ssize_t>(j)) =
              std::numeric_limits<float>::quiet_NaN();
        // Each x was put into the wavelength list above, so lower_bound lands on its exact column.
        // If a scan repeats a wavelength, the last y stays.
        for (const auto& [x, y] : scans[i]) {
          const auto at = std::lower_bound(wavelengths.begin(), wavelengths.end(), x);
          v(static_cast<py::ssize_t>(i), static_cast<py::ssize_t>(at - wavelengths.begin())) = y;
        }
      }
    }
    return py::make_tuple(ToArray(std::move(times)), ToArray(std::move(wavelengths)), values);
  }

 private:
  // A linear search by id, not by position in the list. The reference returned belongs to file_
  // and must not outlive it.
  const inlet_raw::Channel& Channel(long long id) const {
    for (const inlet_raw::Channel& channel : facts().channels)
      if (channel.id == id) return channel;
    throw py::key_error("no channel " + std::to_string(id));
  }
  const inlet_raw::Function& Function(long long id) const {
    for (const inlet_raw::Function& function : facts().functions)
      if (function.id == id) return function;
    throw py::key_error("no spectral function " + std::to_string(id));
  }

  std::string path_;
  std::unique_ptr<inlet_raw::RawFile> file_;
};

Options MakeOptions(const std::string& workstation, const std::string& samples,
                    const std::string& out, bool continueOnError,
                    const std::vector<std::string>& skip, const std::vector<std::string>& exports,
                    bool check) {
  Options options;
  options.workstation = workstation;
  options.samples = samples;
  options.outDir = out;
  options.continueOnError = continueOnError;
  options.skipInstruments = skip;
  options.exports = exports;
  options.check = check;
  return options;
}

}  // namespace

PYBIND11_MODULE(_inlet, m) {
  m.doc() = "The inlet host engine and raw-file reader (the inlet package's native part)";

  m.def("list_instruments", &ListWorkstation, py::arg("path"));
  m.def("raw_tool", &RawTool, py::arg("args"));
  // Formats the number and hands it to ParseSpeed, so the engine's own parser decides what is
  // accepted, and a refusal becomes a ValueError. Seventeen significant digits bring a double back
  // exactly, and the longest such text, about 24 characters, fits the buffer.
  m.def("check_speed", [](double speed) {
    double parsed = 0;
    std::string error;
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", speed);
    if (!ParseSpeed(text, &parsed, &error)) throw std::invalid_argument(error);
    return parsed;
  });
  m.attr("DEFAULT_SPEED") = kDefaultSpeed;

  // Methods are entered with the GIL held; Next, Wait and Join release it themselves around their
  // blocking parts.
  py::class_<Run>(m, "_Run")
      .def(py::init([](const std::string& workstation, const std::string& samples,
                       const std::string& out, double speed, bool continueOnError,
                       const std::vector<std::string>& skip,
                       const std::vector<std::string>& exports, bool check, bool events) {
             // Built on the heap and handed over as a pointer, because Run can be neither copied
             // nor moved.
             return std::make_unique<Run>(
                 MakeOptions(workstation, samples, out, continueOnError, skip, exports, check),
                 speed, events);
           }),
           py::arg("workstation"), py::arg("samples"), py::arg("out"), py::arg("speed"),
           py::arg("continue_on_error") = false, py::arg("skip") = std::vector<std::string>{},
           py::arg("exports") = std::vector<std::string>{}, py::arg("check") = false,
           py::arg("events") = true)
      .def("start", &Run::Start)
      .def("next", &Run::Next, py::arg("timeout"))
      .def("wait", &Run::Wait, py::arg("timeout") = py::none())
      .def("stop", &Run::Stop)
      .def("stop_requested", &Run::StopRequested)
      .def("summary", &Run::Summary)
      .def("error", &Run::Error)
      .def("dropped", &Run::Dropped);

  py::class_<PyRawFile>(m, "_RawFile")
      .def(py::init<const std::string&>(), py::arg("path"))
      .def_property_readonly("path", &PyRawFile::path)
      .def_property_readonly("host_name", [](const PyRawFile& f) { return f.facts().hostName; })
      .def_property_readonly("created", [](const PyRawFile& f) { return f.facts().created; })
      .def_property_readonly("format", [](const PyRawFile& f) { return f.facts().format; })
      .def_property_readonly("complete", [](const PyRawFile& f) { return f.facts().Complete(); })
      .def_property_readonly("sample", [](const PyRawFile& f) { return f.facts().sample; })
      .def("groups",
           [](const PyRawFile& f) {
             // A new list of new dicts on each call, so changes made in Python do not reach the
             // file's facts.
             py::list out;
             for (const auto& g : f.facts().groups) {
               py::dict d;
               d["id"] = g.id;
               d["opened_by"] = g.openedBy;
               d["handle_argument"] = g.handleArgument;
               d["channel_count"] = g.channelCount;
               d["opened_at"] = g.openedAt;
               d["closed_at"] = g.closedAt;
               d["closed"] = g.closed;
               d["opened_for"] = g.openedFor;
               out.append(d);
             }
             return out;
           })
      .def("channels",
           [](const PyRawFile& f) {
             py::list out;
             for (const auto& c : f.facts().channels) {
               py::dict d;
               // The id that points() takes; "group" below matches an "id" from groups().
               d["id"] = c.id;
               d["group"] = c.groupId;
               d["opened_by"] = c.openedBy;
               d["number"] = c.channelNumber;
               d["name"] = c.name;
               d["units"] = c.units;
               d["points"] = c.points;
               d["values"] = c.values;
               d["first_time"] = c.firstTime;
               d["last_time"] = c.lastTime;
               d["min_value"] = c.minValue;
               d["max_value"] = c.maxValue;
               d["closed"] = c.closed;
               d["opened_at"] = c.openedAt;
               d["opened_for"] = c.openedFor;
               out.append(d);
             }
             return out;
           })
      .def("functions",
           [](const PyRawFile& f) {
             py::list out;
             for (const auto& fn : f.facts().functions) {
               py::dict d;
               // The id that spectra() takes. Functions are searched separately from channels, so
               // a channel's id is not valid there.
               d["id"] = fn.id;
               d["name"] = fn.name;
               d["range1"] = fn.range1;
               d["range2"] = fn.range2;
               d["scans"] = fn.scans;
               d["first_time"] = fn.firstTime;
               d["last_time"] = fn.lastTime;
               d["min_value"] = fn.minValue;
               d["max_value"] = fn.maxValue;
               d["min_wavelength"] = fn.minWavelength;
               d["max_wavelength"] = fn.maxWavelength;
               d["max_points"] = fn.maxPoints;
               d["closed"] = fn.closed;
               d["opened_at"] = fn.openedAt;
               d["opened_for"] = fn.openedFor;
               out.append(d);
             }
             return out;
           })
      .def("points", &PyRawFile::Points, py::arg("channel_id"))
      .def("spectra", &PyRawFile::Spectra, py::arg("function_id"));
}
