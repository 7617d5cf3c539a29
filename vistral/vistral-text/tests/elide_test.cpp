// Shortening one line of text with an ellipsis, and labels that name a file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "vistral_text/elide.hpp"
#include "vistral_text/typesetter.hpp"

namespace vt = vistral_text;

namespace {

// One unit per character (a UTF-8 lead byte): widths that a test can count on its fingers.
float chars(std::string_view s) {
  float n = 0.0F;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1.0F : 0.0F;
  return n;
}

TEST(Elide, WhereTheInLabelPathBegins) {
  const std::pair<std::string_view, std::optional<std::size_t>> cases[] = {
      {"MIDI /home/ana/keep_on_rolling.mid", 5},
      {"JSON canciones/tema.json", 5},  // a relative path
      {"/tmp/a.json", 0},
      {"MIDI /home/ana/My Songs/x.mid", 5},  // a blank inside the path: the first word with a slash
      {"demo built-in", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [label, want] : cases) EXPECT_EQ(vt::path_start(label), want) << label;
}

TEST(Elide, AsLittleIsLeftOutAsTheWidthAllows) {
  struct Case {
    std::string_view text;
    std::size_t from, to;
    vt::ElideAt at;
    float width;
    std::string_view want;
    bool fits;
  };
  const Case cases[] = {
      {"abcdefgh", 2, 8, vt::ElideAt::Start, 8.0F, "abcdefgh", true},  // fits as it is
      {"abcdefgh", 2, 8, vt::ElideAt::Start, 7.0F, "ab…efgh", true},
      {"abcdefgh", 2, 8, vt::ElideAt::Start, 4.0F, "ab…h", true},
      {"abcdefgh", 2, 8, vt::ElideAt::Start, 3.0F, "ab…", true},
      {"abcdefgh", 2, 8, vt::ElideAt::Start, 2.0F, "ab…", false},  // the range down to "…" alone
      {"abcdefgh", 2, 6, vt::ElideAt::End, 6.0F, "abc…gh", true},
      {"abcdefgh", 0, 8, vt::ElideAt::End, 5.0F, "abcd…", true},
      {"abcdefgh", 3, 3, vt::ElideAt::End, 5.0F, "abcdefgh", false},  // nothing to leave out
      {"añbcdé/x", 0, 8, vt::ElideAt::Start, 5.0F, "…dé/x", true},     // characters, not bytes
  };
  for (const Case& c : cases) {
    const vt::Elided e = vt::elide(c.text, c.from, c.to, c.at, c.width, chars);
    EXPECT_EQ(e.text, c.want) << c.text << " in " << c.width;
    EXPECT_EQ(e.fits, c.fits) << c.text << " in " << c.width;
  }
}

TEST(Elide, AGraphemeClusterIsNeverSplit) {
  // "e" with a combining acute accent, and a family emoji joined by zero-width joiners: each is
  // one cluster of several code points.
  const std::string text = "ab/e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467zz";
  const vt::Elided e = vt::elide(text, 3, text.size(), vt::ElideAt::Start, 6.0F, chars);
  EXPECT_TRUE(e.fits);
  EXPECT_EQ(e.text, "ab/…zz");
  const vt::Elided f = vt::elide(text, 3, text.size() - 2, vt::ElideAt::End, 8.0F, chars);
  EXPECT_EQ(f.text, "ab/e\u0301…zz") << "the accent stays with its letter";
}

TEST(Elide, ALabelKeepsItsFileNameInView) {
  const std::string label = "MIDI /home/ana/una carpeta de proyectos/keep_on_rolling.mid";
  const std::pair<float, std::string_view> cases[] = {
      {100.0F, "MIDI /home/ana/una carpeta de proyectos/keep_on_rolling.mid"},
      {30.0F, "MIDI …ctos/keep_on_rolling.mid"},
      {26.0F, "MIDI …/keep_on_rolling.mid"},
      {16.0F, "MIDI …olling.mid"},  // the file name's start goes last
      {5.0F, "MIDI…"},              // not even the head and "…": the head gives way at its end
      {3.0F, "MI…"},
  };
  for (const auto& [width, want] : cases) EXPECT_EQ(vt::fit_label(label, width, chars), want) << width;
  EXPECT_EQ(vt::fit_label("demo built-in de melvo", 10.0F, chars), "demo buil…") << "no path: the end goes";
}

TEST(Elide, WithTheProgramsFontsTheLabelFitsAndNoLessWouldDo) {
  vt::Typesetter ts;
  const auto width_of = [&ts](std::string_view s) {
    return ts.layout(s, 13.0F, std::nullopt, vt::TextAlign::Start, 1.2F, false, std::nullopt, 400.0F, false, false,
                     0.0F, 0.0F)
        .width();
  };
  const std::string label = "MIDI /home/ana/música/proyectos de este año/sesiones/keep_on_rolling.mid";
  for (const float width : {400.0F, 240.0F, 180.0F}) {
    const std::string shown = vt::fit_label(label, width, width_of);
    EXPECT_LE(width_of(shown), width) << shown;
    EXPECT_TRUE(shown.starts_with("MIDI …")) << shown;
    EXPECT_TRUE(shown.ends_with("/keep_on_rolling.mid")) << shown;
    // One character more of the path would not fit.
    const std::string_view kept = std::string_view(shown).substr(std::string_view("MIDI …").size());
    const std::size_t at = label.size() - kept.size();
    std::size_t one_more = at - 1;
    while ((static_cast<unsigned char>(label[one_more]) & 0xC0) == 0x80) --one_more;
    EXPECT_GT(width_of("MIDI …" + label.substr(one_more)), width) << shown;
  }
}

}  // namespace
