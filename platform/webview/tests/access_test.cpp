/*
 * Table-driven checks of three pure helpers: Pattern compiles globs and matches window labels,
 * Authority decides from allowed and denied grants whether a command key may run for a label, and
 * mime_type_for maps a path's extension to a content type. Each case prints its inputs when it
 * fails.
 */
#include <gtest/gtest.h>

#include "webview/webview.hpp"

namespace webview {
namespace {

// A glob that fails to compile is reported together with its text.
Pattern pattern(std::string_view glob) {
  auto p = Pattern::compile(glob);
  EXPECT_TRUE(p) << glob;
  return *p;
}

// In these cases ? stands for one character, not one byte, a ] right after [ or [! is literal, a -
// at the end of a class is literal, and matching is case-sensitive.
TEST(Pattern, MatchesGlobs) {
  struct Case {
    const char* glob;
    const char* label;
    bool match;
  };
  const Case cases[] = {
      {"cage", "cage", true},
      {"cage", "Cage", false},
      {"cage", "cage2", false},
      {"cage", "cag", false},
      {"", "", true},
      {"", "x", false},
      {"*", "", true},
      {"*", "blade-details", true},
      {"blade-*", "blade-details", true},
      {"blade-*", "blade", false},
      {"*-details", "blade-details", true},
      {"*a*e*", "blade-details", true},
      {"*x*", "blade-details", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "é", true},  // one character, two bytes
      {"c?ge", "cage", true},
      {"c?ge", "cge", false},
      {"[ct]ray", "tray", true},
      {"[ct]ray", "xray", false},
      {"[!ct]ray", "xray", true},
      {"[!ct]ray", "tray", false},
      {"w[0-9]", "w7", true},
      {"w[0-9]", "wa", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pattern(c.glob).matches(c.label), c.match) << c.glob << " vs " << c.label;
}

TEST(Pattern, RefusesUnclosedClassAndKeepsText) {
  // A [ that is never closed is refused, and "[]" counts as unclosed because its ] is literal. The
  // error message must quote the glob.
  for (const char* bad : {"[", "ab[c", "[!", "[]"}) {
    auto p = Pattern::compile(bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_NE(p.error().message.find(bad), std::string::npos);
  }
  // text() gives back the glob exactly as written.
  EXPECT_EQ(pattern("up*").text(), "up*");
}

// Builds a grant over window-label patterns; the context defaults to Local.
Grant grant(std::initializer_list<const char*> windows, ExecutionContext context = ExecutionContext::Local) {
  Grant g;
  g.context = context;
  for (const char* w : windows) g.windows.push_back(pattern(w));
  return g;
}

TEST(Authority, AllowsByKeyWindowAndContext) {
  Authority authority;
  authority.allowed = {
      {"plugin:event|listen", {grant({"cage"}), grant({"tray"})}},
      {"plugin:window|outer_position", {grant({"cage"})}},
      {"plugin:window|title", {grant({"ca*"}, ExecutionContext::Remote)}},
      {"plugin:app|name", {grant({"*"})}},
  };
  // A denied grant on the same key overrides the allowed wildcard for the label "update".
  authority.denied = {{"plugin:app|name", {grant({"update"})}}};
  // This grant lists only webview-label patterns, no window patterns.
  Grant by_webview;
  by_webview.webviews.push_back(pattern("indicator"));
  authority.allowed.push_back({"plugin:path|join", {by_webview}});

  struct Case {
    const char* key;
    const char* label;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:event|listen", "cage", true},
      {"plugin:event|listen", "tray", true},          // second grant of the key
      {"plugin:event|listen", "indicator", false},
      {"plugin:window|outer_position", "cage", true},
      {"plugin:window|outer_position", "tray", false},
      {"plugin:window|outer_position", "cage2", false},
      {"plugin:window|title", "cage", false},         // a remote grant does not serve local pages
      {"plugin:app|name", "tray", true},
      {"plugin:app|name", "update", false},           // the denied list wins
      {"plugin:path|join", "indicator", true},        // webview-label patterns count as well
      {"plugin:updater|check", "cage", false},        // no key at all
      {"plugin:event|listen ", "cage", false},        // exact key only
  };
  for (const auto& c : cases) EXPECT_EQ(authority.allows(c.key, c.label), c.allowed) << c.key << " @ " << c.label;
}

TEST(MimeType, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/windows/cage.html", "text/html"},
      {"/assets/jsx-runtime-HYb1bRJM.js", "text/javascript"},
      {"/assets/cage-DJsfLl9H.css", "text/css"},
      {"/assets/geist-latin-wght-normal-BgDaEnEv.woff2", "font/woff2"},
      {"/licenses/pages.txt", "text/plain"},
      {"/icons/a.PNG", "image/png"},
      {"/data/x.json", "application/json"},
      {"/a.b/file", "application/octet-stream"},  // a dot in a folder is no extension
      {"/noext", "application/octet-stream"},
      {"/x.unknownext", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  // Matching ignores case ("PNG") and looks only at the last path segment, so a folder's dot is no
  // extension and an empty path gets the octet-stream type.
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace webview
