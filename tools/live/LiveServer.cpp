/*
 * Serves the live model over HTTP: the page's assets, the state as JSON, a stream of server-sent
 * events, finished samples' chromatograms, the output files and a stop request. A change in the
 * model calls Notify, which wakes the pusher thread; it reads the changes once, makes one text and
 * queues it for the open streams, and the library's workers write the queues out. Start binds the
 * port, then starts the pusher and the listener, and sets the model's hook last. Close takes the
 * hook off, lets the last update out and then stops the server. The model must outlive the server.
 */
#include "tools/live/LiveServer.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "tools/live/Assets.h"
#include "tools/raw/RawFile.h"

#if defined(__SANITIZE_THREAD__)
// Debian's cpp-httplib is a shared library built without ThreadSanitizer: the synchronisation
// inside it is invisible to the sanitizer, which then reports the library's own handing on of
// buffers between its threads. What the library calls itself is left unchecked; this file's
// code, the callbacks the library calls included, is checked as all other code.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}
#endif

namespace inlet_live {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Compact JSON on one line. Bytes that are not valid UTF-8, as a device's text or a file name may
// hold, are replaced; the library's default would throw instead.
std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Chooses by the extension alone, and the comparison is case-sensitive: "a.csv" is shown as text,
// "a.CSV" goes out as plain bytes.
std::string ContentType(const std::string& name) {
  const std::string ext = fs::path(name).extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".png") return "image/png";
  if (ext == ".txt" || ext == ".log" || ext == ".csv" || ext == ".md" || ext == ".rec")
    return "text/plain; charset=utf-8";
  if (ext == ".xml" || ext == ".mzML") return "application/xml";
  return "application/octet-stream";
}

// Sixteen random bytes as 32 hex digits. An empty result means that the generator failed; Start
// then refuses to serve.
std::string MakeToken() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  std::string token;
  for (const unsigned char byte : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    token += hex;
  }
  return token;
}

// The sizes are compared first because CRYPTO_memcmp reads token.size() bytes from both sides. It
// takes the same time wherever the first difference lies. An empty token matches nothing, not even
// an empty one.
bool SameToken(const std::string& given, const std::string& token) {
  return !token.empty() && given.size() == token.size() &&
         CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

const char* StatusText(int status) {
  switch (status) {
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

// The body repeats the status, as in "404 Not Found: no asset x". A status that StatusText has no
// case for, such as 500, reads "500 Error: ...".
void Error(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(std::to_string(status) + " " + StatusText(status) + ": " + text + "\n",
                  "text/plain; charset=utf-8");
}

// Below the output folder, or nothing: `relative` must be a relative path without "..", and
// what it names (every symbolic link followed) must be a regular file inside the folder.
bool ResolveBelow(const std::string& root, const std::string& relative, fs::path* resolved,
                  int* status, std::string* why) {
  *status = 403;
  const fs::path rel(relative);
  // The model's output folder is empty until the list starts, so this is an ordinary early request
  // and answers 404, not 403.
  if (root.empty()) {
    *status = 404;
    *why = "the run has not started";
    return false;
  }
  if (relative.empty() || rel.is_absolute() || rel.has_root_name() ||
      relative.find('\0') != std::string::npos) {
    *why = "not a path below the output folder";
    return false;
  }
  // Whole path parts are compared, so a name like "a..b" passes while "a/../b" is refused.
  for (const fs::path& part : rel)
    if (part == "..") {
      *why = "\"..\" is not allowed";
      return false;
    }
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec) {
    *status = 404;
    *why = "the output folder is not there";
    return false;
  }
  // canonical needs the file to exist and follows its symbolic links, so the check below sees
  // where the path really ends.
  const fs::path target = fs::canonical(base / rel, ec);
  if (ec) {
    *status = 404;
    *why = "no such file";
    return false;
  }
  // Compares part by part, not as text: with the base /out/run1, the target /out/run10/a.raw stops
  // at "run1" against "run10" and is refused, though its text begins with the base's.
  const auto [baseEnd, targetAt] =
      std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  if (baseEnd != base.end()) {
    *why = "it leads out of the output folder";
    return false;
  }
  // Also turns away the output folder itself: "." resolves to the base and passes the comparison
  // above.
  if (!fs::is_regular_file(target, ec)) {
    *status = 404;
    *why = "not a file";
    return false;
  }
  *resolved = target;
  return true;
}

// A finished sample's chromatograms, read back from its raw file and thinned as the live ones.
bool ReadChromatograms(const fs::path& path, std::size_t limit, json* out, std::string* error) {
  const auto file = inlet_raw::RawFile::Open(path.string(), error);
  if (!file) return false;
  std::map<std::string, json> charts;
  std::vector<float> times, values;
  for (const inlet_raw::Channel& channel : file->facts().channels) {
    // A fresh series for each channel, so the limit holds per channel and not for the whole file.
    MinMaxSeries series(limit);
    if (!file->ForEachPoint(
            channel,
            [&](double time, double value) {
              series.Add(static_cast<float>(time), static_cast<float>(value));
              return true;
            },
            error))
      return false;
    // Channels with the same units land in one chart and share its axis. The id must not be empty,
    // so channels without units get a readable one while "units" stays empty.
    const std::string id = channel.units.empty() ? std::string("(no units)") : channel.units;
    json& chart = charts[id];
    chart["id"] = id;
    chart["units"] = channel.units;
    series.Points(&times, &values);
    chart["series"].push_back(
        {{"name", channel.name}, {"t", times}, {"v", values}, {"received", series.Added()}});
  }
  json list = json::array();
  for (auto& [id, chart] : charts) list.push_back(std::move(chart));
  MinMaxSeries maxPlot(limit);
  json latest = nullptr;
  for (const inlet_raw::Function& function : file->facts().functions) {
    if (!file->ForEachScan(
            function,
            [&](const inlet_raw::Scan& scan) {
              // Starting from NaN makes the first value count whatever its sign, since no
              // comparison with NaN holds: 3, 7, 5 gives 3, then 7, and stays there. An empty scan
              // leaves NaN and adds no point to the max-plot.
              float highest = NAN;
              for (const float y : scan.y)
                if (!(y <= highest)) highest = y;
              if (!std::isnan(highest)) maxPlot.Add(static_cast<float>(scan.time), highest);
              // Each scan overwrites the one before, so the last one read remains; with no scans
              // at all it stays null.
              latest = {{"time", scan.time},
                        {"x", std::vector<float>(scan.x.begin(), scan.x.end())},
                        {"y", std::vector<float>(scan.y.begin(), scan.y.end())}};
              return true;
            },
            error))
      return false;
  }
  maxPlot.Points(&times, &values);
  *out = {{"charts", std::move(list)},
          {"spectrum", {{"maxPlot", {{"t", times}, {"v", values}}}, {"latest", latest}}}};
  return true;
}

// One viewer's mailbox: the pusher puts texts in, the worker that serves the viewer takes them
// out. The texts are shared and constant, so many viewers cost one copy. Closed with texts still
// queued means "write these, then end"; closed and empty means "end now".
struct Stream {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::shared_ptr<const std::string>> queue;  // guarded by mutex
  bool closed = false;                                   // guarded by mutex
  bool fresh = true;  // the pusher's only: it has not had the whole view yet
};

}  // namespace

// State shared by the pusher, the listener, the workers and the model's callers. Impl's mutex and
// a stream's mutex are never held together, so there is no lock order to keep; a change here
// should leave it so.
struct LiveServer::Impl {
  LiveModel& model;
  ServerConfig config;
  std::string token;
  httplib::Server http;
  int port = 0;
  std::thread listener;
  std::thread pusher;

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable drained;               // a stream ended
  bool dirty = true;                             // guarded by mutex
  bool closing = false;                          // guarded by mutex
  std::vector<std::shared_ptr<Stream>> streams;  // guarded by mutex
  std::atomic<bool> pending{false};              // a change not yet taken by the pusher
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<bool> stopAsked{false};
  std::atomic<bool> listenerEnded{false};
  std::once_flag closeOnce;

  Impl(LiveModel& m, ServerConfig c) : model(m), config(std::move(c)) {}

  // Runs on the thread that changed the model, so it must be cheap. Only the first change since
  // the pusher last looked takes the lock; the others end after one atomic exchange, as the pusher
  // will read them in the same round.
  void Notify() {
    if (pending.exchange(true, std::memory_order_acq_rel)) return;
    {
      std::lock_guard lock(mutex);
      dirty = true;
    }
    wake.notify_one();
  }

  // Queues `text` for the stream; a stream with a full queue is dropped instead.
  void Send(Stream& stream, const std::shared_ptr<const std::string>& text) {
    {
      std::lock_guard lock(stream.mutex);
      if (stream.closed) return;
      // The queue is bounded so that a viewer that reads slowly costs neither memory without end
      // nor the pusher's time. Clearing it makes the worker find the stream closed and empty, and
      // end the connection.
      if (stream.queue.size() >= config.streamQueue) {
        stream.closed = true;
        stream.queue.clear();
        dropped.fetch_add(1, std::memory_order_relaxed);
      } else {
        stream.queue.push_back(text);
      }
    }
    stream.wake.notify_one();
  }

  // One server-sent event: a name, one data line and the blank line that ends it. A single data
  // line is enough because JSON escapes the line breaks inside strings.
  static std::shared_ptr<const std::string> Event(const char* name, const json& data) {
    return std::make_shared<const std::string>(std::string("event: ") + name +
                                               "\ndata: " + Dump(data) + "\n\n");
  }

  // The pusher thread's loop. It alone owns the cursor and each stream's fresh flag, so neither
  // needs a lock. The lock is held only for the flags and the list of streams, not while the model
  // is read or the texts are made.
  void Push() {
    LiveModel::Cursor cursor;
    auto lastSent = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex);
    for (bool last = false; !last;) {
      wake.wait_for(lock, config.heartbeat, [&] { return dirty || closing; });
      // Closing: what changed last (the run's end) still goes out.
      last = closing;
      const bool changed = dirty || last;
      dirty = false;
      // The copy keeps each stream alive through the round, even if its connection ends and
      // RemoveStream takes it off the list meanwhile.
      std::vector<std::shared_ptr<Stream>> all = streams;
      lock.unlock();
      // Must come before the model is read. A change made before this line is seen by the read
      // below though its Notify returned early; one made after it sets dirty again and gets its
      // own round. Cleared after the read, a change in between could stay unsent until the next
      // one.
      pending.store(false, std::memory_order_release);

      std::shared_ptr<const std::string> update;
      if (changed) {
        // Read even when nobody is watching, so that the cursor keeps up and the next update holds
        // only what is new.
        const json changes = model.Changes(&cursor);
        if (!changes.is_null()) update = Event("update", changes);
      }
      std::shared_ptr<const std::string> whole;
      const auto now = std::chrono::steady_clock::now();
      const bool beat = !update && now - lastSent >= config.heartbeat;
      // A line that begins with a colon is a comment in an event stream, which browsers ignore.
      // Writing it keeps an idle connection in use and brings out a viewer that has gone, because
      // the write then fails.
      static const auto heartbeat = std::make_shared<const std::string>(":\n\n");
      for (const auto& stream : all) {
        // Made at most once a round, however many viewers are new. A new stream gets the whole
        // view instead of the update, which would mean nothing without it.
        if (stream->fresh) {
          // Changes between the cursor's read and this are sent again next time: harmless,
          // every part is replaced whole and messages carry their number.
          if (!whole) whole = Event("state", model.State());
          Send(*stream, whole);
          stream->fresh = false;
        } else if (update) {
          Send(*stream, update);
        } else if (beat) {
          Send(*stream, heartbeat);
        }
      }
      if (update || whole || beat) lastSent = now;

      lock.lock();
      // At most one message per interval, however fast the changes come.
      if (!last) wake.wait_for(lock, config.interval, [&] { return closing; });
    }
  }

  // Setting dirty wakes the pusher, so a new viewer need not wait for a change or a heartbeat to
  // get its first view. Once closing is set nothing may be added: Close has taken its list of
  // streams and would not end a later one.
  bool AddStream(const std::shared_ptr<Stream>& stream) {
    {
      std::lock_guard lock(mutex);
      if (closing || streams.size() >= config.maxStreams) return false;
      streams.push_back(stream);
      dirty = true;
    }
    wake.notify_one();
    return true;
  }

  // Called when the library lets go of the connection, however it ended. This frees the viewer's
  // place and may be what Close is waiting for.
  void RemoveStream(const Stream* stream) {
    {
      std::lock_guard lock(mutex);
      std::erase_if(streams, [&](const auto& s) { return s.get() == stream; });
    }
    drained.notify_all();
  }

  void Close() {
    // A second caller waits here until the first has finished and then does nothing, so closing by
    // hand and again from a destructor is fine.
    std::call_once(closeOnce, [this] {
      std::vector<std::shared_ptr<Stream>> all;
      {
        std::lock_guard lock(mutex);
        closing = true;
        all = streams;
      }
      wake.notify_all();
      // Joined before the streams are marked closed: Send skips a closed stream, so the pusher's
      // last round, which carries the run's end, would be lost the other way round.
      if (pusher.joinable()) pusher.join();
      for (const auto& stream : all) {
        {
          std::lock_guard lock(stream->mutex);
          // The queue is kept, unlike in Send, so the worker still writes what is in it.
          stream->closed = true;
        }
        stream->wake.notify_all();
      }
      // The streams write what is queued for them (the run's end) before the server stops,
      // which would cut them off; one that cannot is given up with its write's time-out.
      {
        std::unique_lock lock(mutex);
        drained.wait_for(lock, config.writeTimeout, [&] { return streams.empty(); });
      }
      http.stop();
      if (listener.joinable()) listener.join();
    });
  }

  void Routes();
};

namespace {

// The methods a path takes; empty for a path that is not served.
const char* AllowedMethods(const std::string& path) {
  // The prefix tests use rfind from position 0, which looks only at the start of the path.
  if (path == "/api/stop") return "POST";
  if (path == "/" || path == "/index.html" || path == "/api/state" || path == "/api/events" ||
      path.rfind("/assets/", 0) == 0 || path.rfind("/files/", 0) == 0 ||
      path.rfind("/api/samples/", 0) == 0)
    return "GET, HEAD";
  return "";
}

}  // namespace

void LiveServer::Impl::Routes() {
  // Runs before the routes are matched. Unhandled passes the request on, so an unknown path goes
  // on to a 404, while a known path with the wrong method gets a 405 that names the right ones.
  http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    const std::string allowed = AllowedMethods(req.path);
    if (allowed.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const bool get = req.method == "GET" || req.method == "HEAD";
    if ((allowed == "POST" && req.method == "POST") || (allowed != "POST" && get))
      return httplib::Server::HandlerResponse::Unhandled;
    res.set_header("Allow", allowed);
    Error(res, 405, req.method + " is not allowed on " + req.path + " (only " + allowed + ")");
    return httplib::Server::HandlerResponse::Handled;
  });
  // Fills in only answers without a body, so the handlers' own 404 texts stay as they are.
  http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (res.body.empty() && res.status == 404) Error(res, 404, "nothing at " + req.path);
  });
  // Every answer says it is not to be framed or sniffed, and not to be cached: it changes.
  http.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                            {"X-Frame-Options", "DENY"},
                            {"Cache-Control", "no-store"},
                            {"Referrer-Policy", "no-referrer"}});

  // Captured by value in the routes, because they outlive this call.
  const auto serveAsset = [](const std::string& name, httplib::Response& res) {
    const Asset* asset = FindAsset(name);
    if (!asset) return Error(res, 404, "no asset " + name);
    res.set_content(reinterpret_cast<const char*>(asset->data), asset->size, ContentType(name));
  };
  http.Get("/", [serveAsset](const httplib::Request&, httplib::Response& res) {
    serveAsset("index.html", res);
  });
  http.Get("/index.html", [serveAsset](const httplib::Request&, httplib::Response& res) {
    serveAsset("index.html", res);
  });
  http.Get(R"(/assets/(.+))", [serveAsset](const httplib::Request& req, httplib::Response& res) {
    serveAsset(req.matches[1].str(), res);
  });
  http.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
    json state = model.State();
    // Added here because the token belongs to the server and not to the model. The page learns
    // whether it may stop the run, not the token.
    state["stopEnabled"] = !token.empty();
    res.set_content(Dump(state), "application/json");
  });
  http.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
    auto stream = std::make_shared<Stream>();
    if (!AddStream(stream))
      return Error(res, 503,
                   "too many viewers (at most " + std::to_string(config.maxStreams) +
                       "), or the server is closing");
    // Asks a reverse proxy that honours it not to collect the events before passing them on.
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream](std::size_t, httplib::DataSink& sink) {
          std::shared_ptr<const std::string> next;
          {
            std::unique_lock lock(stream->mutex);
            // No time-out is needed: the pusher's texts, a dropped stream and Close all notify.
            // The worker is tied up here for as long as the viewer stays.
            stream->wake.wait(lock, [&] { return stream->closed || !stream->queue.empty(); });
            // Closed, and all it was sent is written: the connection ends. (Not by sink.done():
            // its end-of-body marker is a static of the library that ThreadSanitizer, not
            // seeing into the uninstrumented library's guard, reports as a race.)
            if (stream->queue.empty()) return false;
            next = std::move(stream->queue.front());
            stream->queue.pop_front();
          }
          // Written without the stream's lock, so a slow connection holds up this worker alone and
          // not the pusher in Send. After a failed write the stream is marked closed, so nothing
          // more is queued until it is removed.
          if (sink.write(next->data(), next->size())) return true;
          std::lock_guard lock(stream->mutex);
          stream->closed = true;
          return false;
        },
        [this, stream](bool) { RemoveStream(stream.get()); });
  });
  // Nine digits at most keep std::stoi in range: 999999999 fits an int, and a ten-digit number
  // matches no route and gets a 404.
  http.Get(R"(/api/samples/([0-9]{1,9})/chromatograms)",
           [this](const httplib::Request& req, httplib::Response& res) {
             const int number = std::stoi(req.matches[1].str());
             const std::string raw = model.RawFileOf(number);
             if (raw.empty())
               return Error(res, 404, "sample " + req.matches[1].str() + " has no raw file yet");
             fs::path path;
             int status = 0;
             std::string why;
             if (!ResolveBelow(model.OutDir(), raw, &path, &status, &why))
               return Error(res, status, raw + ": " + why);
             json charts;
             if (!ReadChromatograms(path, 2000, &charts, &why))
               return Error(res, 500, raw + ": " + why);
             res.set_content(Dump(charts), "application/json");
           });
  http.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string relative = req.matches[1].str();
    fs::path path;
    int status = 0;
    std::string why;
    if (!ResolveBelow(model.OutDir(), relative, &path, &status, &why))
      return Error(res, status, relative + ": " + why);
    std::error_code ec;
    const auto size = static_cast<std::size_t>(fs::file_size(path, ec));
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    // The size is used only once ec is known to be clear.
    if (ec || !*in) return Error(res, 404, relative + ": cannot be read");
    res.set_header("Content-Disposition", "inline; filename=\"" + path.filename().string() + "\"");
    // The library calls this again with a moving offset until the whole size is sent: 150000 bytes
    // go as 65536, 65536 and 18928. The file handle is shared because it must live on after this
    // handler returns. A read that yields nothing, as when the file has become shorter, ends the
    // transfer.
    res.set_content_provider(
        size, ContentType(path.string()),
        [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          char buffer[65536];
          in->seekg(static_cast<std::streamoff>(offset));
          in->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
          const std::streamsize got = in->gcount();
          return got > 0 && sink.write(buffer, static_cast<std::size_t>(got));
        });
  });
  http.Post("/api/stop", [this](const httplib::Request& req, httplib::Response& res) {
    if (token.empty())
      return Error(res, 403, "stopping from the page is not enabled (inlet-run --serve-stop)");
    // The header comes first; the parameter serves callers that cannot set one.
    std::string given = req.get_header_value("X-Stop-Token");
    if (given.empty() && req.has_param("token")) given = req.get_param_value("token");
    if (!SameToken(given, token)) return Error(res, 403, "wrong or missing token");
    // The exchange lets the first valid request alone call onStop. Repeated ones still get the
    // same 202, which says that the stop is accepted, not that the run has ended.
    if (!stopAsked.exchange(true) && config.onStop) config.onStop();
    res.status = 202;
    res.set_content("stopping\n", "text/plain; charset=utf-8");
  });
}

LiveServer::LiveServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LiveServer::~LiveServer() {
  Close();
}

std::unique_ptr<LiveServer> LiveServer::Start(LiveModel& model, ServerConfig config,
                                              std::string* error) {
  auto impl = std::make_unique<Impl>(model, std::move(config));
  // Refers to the Impl on the heap, so the threads and the hook can keep it after the unique_ptr
  // moves into the LiveServer.
  Impl& s = *impl;
  if (s.config.stopToken) {
    s.token = MakeToken();
    if (s.token.empty()) {
      *error = "no random bytes for the stop token";
      return nullptr;
    }
  }
  // One worker per stream, and a few for everything else.
  const std::size_t workers = s.config.maxStreams + 8;
  s.http.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  const auto timeout = s.config.writeTimeout;
  s.http.set_write_timeout(std::chrono::duration_cast<std::chrono::microseconds>(timeout));
  s.http.set_read_timeout(5, 0);
  // An idle kept-alive connection holds a worker, so it is let go after two seconds.
  s.http.set_keep_alive_timeout(2);
  s.Routes();
  // Port 0 lets the system pick a free port, which Port and Url then report. Binding here, before
  // any thread exists, lets Start itself return the failure.
  if (s.config.port == 0) {
    s.port = s.http.bind_to_any_port(s.config.address);
    if (s.port <= 0) s.port = -1;
  } else {
    s.port = s.http.bind_to_port(s.config.address, s.config.port) ? s.config.port : -1;
  }
  if (s.port < 0) {
    *error = "cannot listen on " + s.config.address + ":" + std::to_string(s.config.port) + ": " +
             std::strerror(errno);
    return nullptr;
  }
  s.pusher = std::thread([&s] { s.Push(); });
  s.listener = std::thread([&s] {
    s.http.listen_after_bind();
    // Ends the wait below when listening fails at once and the server never counts as running.
    s.listenerEnded = true;
  });
  // A stop before the listener runs would not reach it (the library only stops a running
  // server), and Close would then wait for it for ever: start-up waits the moment it takes.
  while (!s.http.is_running() && !s.listenerEnded)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Set last, when the threads that answer it are running. Changes made earlier are not lost:
  // dirty starts as true and the cursor at zero.
  model.SetOnChange([&s] { s.Notify(); });
  return std::unique_ptr<LiveServer>(new LiveServer(std::move(impl)));
}

int LiveServer::Port() const {
  return impl_->port;
}

std::string LiveServer::Url() const {
  const std::string& host = impl_->config.address;
  const bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(impl_->port) + "/";
}

const std::string& LiveServer::Token() const {
  return impl_->token;
}

void LiveServer::Close() {
  // The hook goes first, so the model stops calling a server that is shutting down. The pusher's
  // last round reads the model whatever the flags say, so changes made before it still go out.
  impl_->model.SetOnChange(nullptr);
  impl_->Close();
}

void LiveServer::Notify() {
  impl_->Notify();
}

// A dropped stream still counts until its worker has left the connection.
std::size_t LiveServer::Streams() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->streams.size();
}

// Counts the streams dropped for a full queue, not refused viewers or failed writes.
std::uint64_t LiveServer::DroppedStreams() const {
  return impl_->dropped.load();
}

std::unique_ptr<LiveView> LiveView::Start(ServerConfig config, std::string* error,
                                          ModelLimits limits) {
  // Made before the server, which keeps a reference to the model inside it. The view stays at one
  // address on the heap, so handing the pointer on does not disturb that reference.
  std::unique_ptr<LiveView> view(new LiveView(limits));
  view->server_ = LiveServer::Start(view->model_, std::move(config), error);
  if (!view->server_) return nullptr;
  return view;
}

// Closing here joins the threads while the model still exists, whatever order the members are
// destroyed in. The server is null when Start failed.
LiveView::~LiveView() {
  if (server_) server_->Close();
}

}  // namespace inlet_live
