/*
 * Runs request paths against a table of embedded files and checks which key, content type and body
 * come back. Most tests share the fixture site, with one parameter list for the path rules and
 * another for the types. The last two build small tables by hand, because a table with no files
 * and one that merely lacks the entry document behave differently.
 */
#include "framework/asset_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace framework_test {
framework::AssetTable fixture_site_assets();
}

namespace {

using framework::serve_asset;

struct ServeCase {
  const char* request;
  const char* key;
};

class ServingRules : public testing::TestWithParam<ServeCase> {};

// Paths against the fixture site, which has /index.html, /about.html, /docs/index.html and assets.
TEST_P(ServingRules, RequestPathServesTheExpectedKey) {
  // The table is a temporary that is gone by the next statement, so the served result must not
  // point into the table object itself.
  auto served = serve_asset(framework_test::fixture_site_assets(), GetParam().request);
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->key, GetParam().key);
}

// A path can match as it stands, with .html added, or with /index.html added: /about finds
// /about.html and /docs finds /docs/index.html. In two%2words the characters after the percent
// sign are not two hex digits, so the text stays as it is, matches no key and ends at the entry
// document.
INSTANTIATE_TEST_SUITE_P(
    FixtureSite, ServingRules,
    testing::Values(
        ServeCase{"", "/index.html"}, ServeCase{"/", "/index.html"},
        ServeCase{"/index.html", "/index.html"},
        ServeCase{"/assets/app-Ab12Cd34.js", "/assets/app-Ab12Cd34.js"},
        ServeCase{"/assets/app-Ab12Cd34.js/", "/assets/app-Ab12Cd34.js"},
        ServeCase{"/about", "/about.html"}, ServeCase{"/docs", "/docs/index.html"},
        ServeCase{"/docs/", "/docs/index.html"},
        // Anything unknown ends at the entry document, so client-side routes load the page.
        ServeCase{"/login/step-2", "/index.html"}, ServeCase{"/assets/", "/index.html"},
        // Keys are case-sensitive: a near miss is not that file.
        ServeCase{"/Index.html", "/index.html"},
        ServeCase{"/assets/App-Ab12Cd34.js", "/index.html"}, ServeCase{"/ABOUT", "/index.html"},
        // Percent escapes are decoded before the lookup, malformed ones stay as written.
        ServeCase{"/assets/two%20words.txt", "/assets/two words.txt"},
        ServeCase{"/%61bout", "/about.html"}, ServeCase{"/assets%2Flogo.png", "/assets/logo.png"},
        ServeCase{"/assets/two%2words.txt", "/index.html"}, ServeCase{"/about%", "/index.html"},
        // Only one trailing slash goes; a lookup never walks the file system.
        ServeCase{"/about//", "/index.html"}, ServeCase{"/../index.html", "/index.html"}));

struct TypeCase {
  const char* request;
  const char* content_type;
};

class ContentTypes : public testing::TestWithParam<TypeCase> {};

TEST_P(ContentTypes, ServedFileCarriesItsType) {
  auto served = serve_asset(framework_test::fixture_site_assets(), GetParam().request);
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->content_type, GetParam().content_type);
}

// The empty text file has no bytes to recognise, so its type can only come from the extension.
// Both font formats share one type.
INSTANTIATE_TEST_SUITE_P(FixtureSite, ContentTypes,
                         testing::Values(TypeCase{"/", "text/html"},
                                         TypeCase{"/assets/app-Ab12Cd34.js", "text/javascript"},
                                         TypeCase{"/assets/style-Xy9.css", "text/css"},
                                         TypeCase{"/assets/logo.png", "image/png"},
                                         TypeCase{"/assets/photo.jpg", "image/jpeg"},
                                         TypeCase{"/assets/font-a.woff", "application/font-woff"},
                                         TypeCase{"/assets/font-a.woff2", "application/font-woff"},
                                         TypeCase{"/assets/empty.txt", "text/plain"}));

// The leading bytes are looked at before the name, so a PNG signature beats .bin and wOF2 beats
// .css.
TEST(ContentTypeFor, RecognisedContentWinsOverAMisleadingExtension) {
  EXPECT_EQ(framework::content_type_for("/assets/picture.bin", "\x89PNG\r\n\x1a\nrest"),
            "image/png");
  EXPECT_EQ(framework::content_type_for("/assets/font.css", "wOF2data"), "application/font-woff");
  EXPECT_EQ(framework::content_type_for("/assets/noextension", "plain"),
            "application/octet-stream");
  // The only dot here is in the folder name, so it must not be taken for the start of an
  // extension.
  EXPECT_EQ(framework::content_type_for("/assets.v2/readme", "plain"), "application/octet-stream");
}

// With no entries at all, even a script path gets the HTML notice instead of an empty result.
TEST(ServeAsset, TableWithoutFilesAnswersEveryPathWithTheNotBuiltNotice) {
  for (const char* path : {"/", "/index.html", "/assets/app.js"}) {
    auto served = serve_asset(framework::AssetTable{}, path);
    ASSERT_TRUE(served.has_value()) << path;
    EXPECT_EQ(served->content_type, "text/html");
    EXPECT_NE(served->body.find("not built"), std::string::npos);
  }
}

TEST(ServeAsset, TableWithoutEntryDocumentAnswersNothingForUnknownPaths) {
  const auto fixture = framework_test::fixture_site_assets();
  auto empty = std::find_if(fixture.entries.begin(), fixture.entries.end(),
                            [](const auto& e) { return e.key == "/assets/empty.txt"; });
  ASSERT_NE(empty, fixture.entries.end());
  // The compressed bytes of the empty fixture file are borrowed so that the entry holds valid data
  // whose plain size really is 0.
  const framework::EmbeddedAsset only_script[] = {{"/app.js", empty->compressed, 0}};
  framework::AssetTable table{only_script, {}};
  // There is no /index.html to fall back on, and since the table is not empty the notice does not
  // apply either.
  EXPECT_FALSE(serve_asset(table, "/missing").has_value());
  EXPECT_TRUE(serve_asset(table, "/app.js").has_value());
}

}  // namespace
