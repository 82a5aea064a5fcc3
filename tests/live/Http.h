#pragma once
// Plain HTTP over a socket for the server's tests: requests sent byte for byte as written
// (no client library tidies a bad path), and event streams read as they come.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace inlet_live_test {

class Connection {
 public:
  explicit Connection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return fd_ >= 0; }

  // A small receive buffer: a client that never reads fills it soon.
  void ShrinkReceiveBuffer() {
    const int size = 4096;
    (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }

  bool Send(const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool Request(const std::string& method, const std::string& path, const std::string& headers = "",
               const std::string& body = "") {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
    if (!body.empty() || method == "POST")
      text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return Send(text + "Connection: close\r\n\r\n" + body);
  }

  // Reads until `until` appears in what was read (or, when empty, the end of the stream), the
  // peer closes, or nothing comes for `timeout`. Everything read so far is in received().
  bool ReadUntil(const std::string& until,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    for (;;) {
      if (!until.empty() && received_.find(until, searched_) != std::string::npos) {
        searched_ = received_.find(until, searched_) + until.size();
        return true;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
      char buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        return until.empty();
      }
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  bool closed() const { return closed_; }
  const std::string& received() const { return received_; }

  // The status of the reply read whole.
  int Status() const {
    if (received_.rfind("HTTP/1.1 ", 0) != 0 || received_.size() < 12) return 0;
    return std::stoi(received_.substr(9, 3));
  }
  std::string Body() const {
    const std::size_t at = received_.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : received_.substr(at + 4);
  }

 private:
  int fd_ = -1;
  std::string received_;
  std::size_t searched_ = 0;
  bool closed_ = false;
};

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
};

inline Reply Fetch(int port, const std::string& method, const std::string& path,
                   const std::string& headers = "", const std::string& body = "") {
  Connection connection(port);
  Reply reply;
  if (!connection.ok() || !connection.Request(method, path, headers, body)) return reply;
  (void)connection.ReadUntil("");
  reply.status = connection.Status();
  reply.body = connection.Body();
  reply.head = connection.received().substr(0, connection.received().size() - reply.body.size());
  return reply;
}

}  // namespace inlet_live_test
