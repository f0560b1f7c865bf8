/*
 * Serves canned HTTP answers from one background thread. The constructor opens the listening
 * socket and starts serve, which accepts a connection, lets handle read the request and send the
 * answer, and closes it before taking the next. The test thread and the server thread share the
 * answers and the request counts, both guarded by mutex_. The destructor ends the loop through
 * stopping_ and joins the thread.
 */
#include "support/loopback_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace launcher::testing {

LoopbackHttpServer::LoopbackHttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, which lets the system choose a free one; getsockname then reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because serve uses listener_ at once and url needs port_ without a lock.
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // The order matters: the socket may be closed only after the join, since serve still polls it.
  // An idle loop sees the flag within the 50 ms of its poll.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

void LoopbackHttpServer::answer(const std::string& path, CannedAnswer canned) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(canned);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int LoopbackHttpServer::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto found = counts_.find(path);
  // Uses find because a lookup with [] would insert an entry; a path not requested yet counts as
  // 0.
  return found == counts_.end() ? 0 : found->second;
}

void LoopbackHttpServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    handle(connection);
    ::close(connection);
  }
}

void LoopbackHttpServer::handle(int connection) {
  std::string request;
  char buffer[4096];
  // Searches the whole text each time, as the blank line that ends the headers may be split
  // between two reads.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  // For "GET /x HTTP/1.1" the path starts at 4 and the next space is at 6, which gives "/x".
  const std::size_t path_start = request.find(' ') + 1;
  const std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);

  CannedAnswer canned{404, "not found"};
  {
    // Counts before answering, so a client that has its answer finds the request counted, unknown
    // paths included. The answer is copied so that sending needs no lock.
    std::lock_guard lock(mutex_);
    ++counts_[path];
    if (auto found = answers_.find(path); found != answers_.end()) canned = found->second;
  }
  std::string response = "HTTP/1.1 " + std::to_string(canned.status) + " Canned\r\n";
  // A 204 answer carries neither a body nor a Content-Length in HTTP.
  if (canned.status != 204) {
    response += "Content-Length: " + std::to_string(canned.body.size()) + "\r\n";
  }
  response += "Connection: close\r\n\r\n";
  if (canned.status != 204) response += canned.body;
  // send may take only part of the data. MSG_NOSIGNAL makes a closed connection an error here and
  // not a signal that ends the test.
  for (std::size_t sent = 0; sent < response.size();) {
    const ssize_t put =
        ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) return;
    sent += static_cast<std::size_t>(put);
  }
}

}  // namespace launcher::testing
