// The low-speed window counts the bytes of the last window, whatever their rhythm; what a
// transfer's callback throws comes back once the transfer has returned.

#include "framework/curl_limits.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace framework::net {
namespace {

using std::chrono::seconds;

struct Rhythm {
  const char* name;
  std::function<std::uint64_t(int)> bytes_in_second;  // what arrives during second `s`
  std::optional<int> ends_at;                         // the second the window ends it; none: never
};

TEST(LowSpeedWindow, EndsATransferWhoseLastMinuteBroughtFewerThan1024Bytes) {
  const Rhythm rhythms[] = {
      // 17 bytes a second is 1,020 a minute: a rate of 1,024 / 60 rounded down let it run for ever.
      {"17 bytes a second", [](int) { return 17; }, 60},
      {"18 bytes a second", [](int) { return 18; }, std::nullopt},
      // A speed averaged over a few seconds stays high after each burst.
      {"100 bytes every 30 seconds", [](int s) { return s % 30 == 0 ? 100 : 0; }, 60},
      {"1,024 bytes every 60 seconds", [](int s) { return s % 60 == 0 ? 1024 : 0; }, std::nullopt},
      {"1,024 bytes every 61 seconds", [](int s) { return s % 61 == 0 ? 1024 : 0; }, 60},
      {"nothing at all", [](int) { return 0; }, 60},
  };
  const auto start = LowSpeedWindow::Clock::time_point{} + seconds(1000);
  for (const Rhythm& rhythm : rhythms) {
    LowSpeedWindow window(seconds(60));
    std::uint64_t moved = 0;
    std::optional<int> ended;
    for (int s = 0; s <= 240 && !ended; ++s) {
      moved += rhythm.bytes_in_second(s);
      if (window.too_slow(start + seconds(s), moved)) ended = s;
    }
    EXPECT_EQ(ended, rhythm.ends_at) << rhythm.name;
  }
}

// A server that takes the connection and never answers: the transfer waits, polling its callback.
class SilentServer {
 public:
  SilentServer() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(socket_, 4);
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(socket_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int socket_;
  int port_ = 0;
};

TEST(Transfer, WhatItsCallbackThrowsIsThrownAgainAfterTheTransferReturns) {
  SilentServer server;
  Transfer transfer(curl_easy_init());
  const std::string no_bundle;
  transfer.apply_limits(no_bundle, Schemes::HttpOrHttps, seconds(60),
                        []() -> bool { throw std::runtime_error("out of room"); });
  auto url = parse_url(server.url(), Schemes::HttpOrHttps);
  ASSERT_TRUE(url.has_value());
  set_url(transfer.get(), *url);
  EXPECT_NE(curl_easy_perform(transfer.get()), CURLE_OK);
  EXPECT_THROW(
      {
        try {
          transfer.rethrow_callback_fault();
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "out of room");
          throw;
        }
      },
      std::runtime_error);
}

// The limit holds for each response of a chain, not for the chain: a redirect's head does not
// count against the head that follows it.
TEST(Transfer, CountsEachResponseHeadAgainstItsLimitUpToTheLastByte) {
  Transfer transfer(curl_easy_init());
  const std::string no_bundle;
  transfer.apply_limits(no_bundle, Schemes::HttpsOnly, seconds(60));
  const std::string status = "HTTP/1.1 302 Found\r\n";
  const std::string padding(limits::kResponseHeadBytes - status.size() - 2, 'x');
  for (int response = 0; response < 2; ++response) {
    EXPECT_TRUE(transfer.admit_header(status));
    EXPECT_TRUE(transfer.admit_header(padding));
    EXPECT_TRUE(transfer.admit_header("\r\n")) << "a head of exactly the limit";
  }
  EXPECT_FALSE(transfer.head_too_large(CURLE_OK));
  // After a complete head, libcurl running out of memory is no head of the server's.
  EXPECT_FALSE(transfer.head_too_large(CURLE_OUT_OF_MEMORY));

  EXPECT_TRUE(transfer.admit_header(status));
  // Within a head it is libcurl refusing one of its lines.
  EXPECT_TRUE(transfer.head_too_large(CURLE_OUT_OF_MEMORY));
  EXPECT_TRUE(transfer.admit_header(padding));
  EXPECT_FALSE(transfer.admit_header("x\r\n")) << "one byte past the limit";
  EXPECT_TRUE(transfer.head_too_large(CURLE_WRITE_ERROR));
}

TEST(RedirectRefusal, SaysWhyARedirectMayNotBeFollowed) {
  struct Case {
    const char* from;
    const char* to;
    std::optional<std::string> why;
  };
  const Case cases[] = {
      {"https", "https://example.org/a", std::nullopt},
      {"http", "https://example.org/a", std::nullopt},
      {"http", "http://example.org/a", std::nullopt},
      {"https", "http://example.org/a", "it leads from https to plain http"},
      {"https", "file:///etc/passwd", "it leads to an address that is not http or https"},
      {"http", "ftp://example.org/a", "it leads to an address that is not http or https"},
  };
  for (const auto& [from, to, why] : cases) {
    EXPECT_EQ(redirect_refusal(from, to), why) << from << " to " << to;
  }
}

}  // namespace
}  // namespace framework::net
