/*
 * Checks how fetch_manifest turns an HTTP answer into a manifest or into an exact error text. A
 * loopback server gives canned answers per path, and the fixture's fetch asks for one of them with
 * a fresh byte budget. Tests about the budget or the address call fetch_manifest directly, so that
 * they can keep the budget and look at what is left of it.
 */
#include <gtest/gtest.h>

#include "services/game_service.hpp"
#include "support/loopback_http_server.hpp"

namespace launcher {
namespace {

// Declared as an array rather than a pointer, because the budget test takes its length with
// sizeof.
constexpr char kManifest[] =
    R"({"version":"1.2","build_type":"client","file_count":1,"total_size":4,)"
    R"("files":[{"path":"data/a.bin","sha256":"AB12","size":4}]})";

class FetchManifest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { http::initialize(); }
  Result<ManifestData> fetch(const std::string& path) {
    game_service::ManifestBudget budget;
    return game_service::fetch_manifest(config_, server_.url(path), budget);
  }
  testing::LoopbackHttpServer server_;
  ServiceConfig config_;
};

TEST_F(FetchManifest, ReadsTheManifestOfASuccessfulAnswer) {
  server_.answer("/m/client.json", {200, kManifest});
  auto manifest = fetch("/m/client.json");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_EQ(manifest->version, "1.2");
  EXPECT_EQ(manifest->files.at(0).sha256, "AB12");
}

TEST_F(FetchManifest, NamesTheUrlWhenTheStatusIsNoSuccess) {
  // Each answer carries a readable manifest, so only the status can cause the failure. A 302 fails
  // like the others, and the message keeps the query part of the address.
  for (int status : {404, 500, 302}) {
    server_.answer("/m/x.json?v=1", {status, kManifest});
    auto manifest = fetch("/m/x.json?v=1");
    ASSERT_FALSE(manifest.has_value()) << status;
    EXPECT_EQ(manifest.error().message,
              "Failed to fetch manifest from " + server_.url("/m/x.json?v=1"));
  }
}

TEST_F(FetchManifest, HidesTheReadingErrorBehindTheDecodingText) {
  // All statuses here are successes, so the body decides: empty, followed by a stray character,
  // lacking its files list, or listing a path that leaves the folder. The caller sees one text for
  // all of them.
  const testing::CannedAnswer bodies[] = {
      {204, ""},
      {200, ""},
      {201, std::string(kManifest) + "x"},
      {200, R"({"version":"1","build_type":"c","file_count":0,"total_size":0})"},
      {200, R"({"version":"1","build_type":"c","file_count":0,"total_size":0,)"
            R"("files":[{"path":"../x","sha256":"a","size":1}]})"},
  };
  for (const testing::CannedAnswer& body : bodies) {
    server_.answer("/m.json", body);
    auto manifest = fetch("/m.json");
    ASSERT_FALSE(manifest.has_value()) << body.body;
    EXPECT_EQ(manifest.error().message, "error decoding response body");
  }
}

TEST_F(FetchManifest, GivesTheClientsTextWhenNothingAnswers) {
  // Relies on nothing listening on port 1 of the local machine, so the connection itself fails and
  // there is no status to judge.
  const std::string url = "http://127.0.0.1:1/m.json";
  game_service::ManifestBudget budget;
  auto manifest = game_service::fetch_manifest(config_, url, budget);
  ASSERT_FALSE(manifest.has_value());
  EXPECT_EQ(manifest.error().message, "error sending request for url (" + url + ")");
}

TEST_F(FetchManifest, TheManifestsOfOneBudgetShareItsBytes) {
  server_.answer("/m.json", {200, kManifest});
  // Leaves out the terminating zero, which is not part of the body sent.
  const std::size_t size = sizeof kManifest - 1;
  // Room for two manifests and one spare byte. Two fetches leave exactly 1, so the third must fail
  // although the same body fitted before, and its message gives the whole limit, not the
  // remainder.
  game_service::ManifestBudget budget(2 * size + 1);
  for (int fetched = 0; fetched < 2; ++fetched) {
    auto manifest = game_service::fetch_manifest(config_, server_.url("/m.json"), budget);
    ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  }
  EXPECT_EQ(budget.left(), 1u);
  auto third = game_service::fetch_manifest(config_, server_.url("/m.json"), budget);
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error().message,
            "the manifests of this target are larger than " + std::to_string(2 * size + 1) +
                " bytes together: the limit is passed at " + server_.url("/m.json"));
}

TEST_F(FetchManifest, AnHttpsCatalogueMayNameNoPlainHttpManifest) {
  server_.answer("/m.json", {200, kManifest});
  // The second case writes both schemes in capitals, replacing the first four letters of the
  // server's address, so the scheme check must ignore case. The third shows that a catalogue read
  // over plain http may name a plain http manifest.
  const struct {
    std::string api_base_url;
    std::string manifest_url;
    bool refused;
  } cases[] = {
      {"https://api.example.org/api", server_.url("/m.json"), true},
      {"HTTPS://api.example.org/api", "HTTP" + server_.url("/m.json").substr(4), true},
      {"http://127.0.0.1:9/api", server_.url("/m.json"), false},
  };
  for (const auto& c : cases) {
    config_.api_base_url = c.api_base_url;
    game_service::ManifestBudget budget;
    auto manifest = game_service::fetch_manifest(config_, c.manifest_url, budget);
    if (c.refused) {
      ASSERT_FALSE(manifest.has_value()) << c.manifest_url;
      EXPECT_EQ(manifest.error().message,
                "Failed to fetch manifest from " + c.manifest_url +
                    ": the catalogue came over https and names it over plain http");
      // The refusal comes before anything is charged to the budget.
      EXPECT_EQ(budget.left(), budget.bytes());
    } else {
      EXPECT_TRUE(manifest.has_value()) << c.manifest_url;
    }
  }
}

}  // namespace
}  // namespace launcher
