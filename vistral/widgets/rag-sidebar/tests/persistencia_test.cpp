// The widths file's text rules, without files (the file tests are in persistencia_file.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vistral_widget_rag_sidebar/persistencia.hpp>

namespace {

namespace pe = vistral_widget_rag_sidebar::persistencia;

// A comment, izq with spaces, an empty line, an invalid der line and one past the bound.
constexpr std::string_view kCinco = "# anchos de los paneles\nizq = 300\n\nder=abc\nder=900\n";

// Each row is one whole file text and one key. A width comes back clamped to 150..680, and a line
// whose value is not a finite plain decimal is passed over as if it were absent, so the search
// goes on to the next line with that key.
TEST(AnchoEnTexto, Reading) {
  struct Case {
    std::string what;
    std::string text;
    std::string key;
    // nullopt means that no line gave a valid value for the key, which differs from a bad width
    // being clamped: -5 is a number and gives 150, while -inf gives nothing.
    std::optional<float> want;
  };
  // The overflow rows separate two limits. 1e50 does not fit a float but fits a double, so it
  // still counts as a number and clamps to 680; 1e400 fits neither, so its line is skipped and 222
  // is taken.
  const Case cases[] = {
      {"five lines, izq", std::string(kCinco), "izq", 300.0f},
      {"five lines, der: the invalid line is skipped, 900 clamped", std::string(kCinco), "der", 680.0f},
      {"five lines, another key", std::string(kCinco), "centro", std::nullopt},
      {"empty", "", "izq", std::nullopt},
      {"CR LF", "izq=300\r\nder=312.5\r\n", "der", 312.5f},
      {"no final line end", "der=1\nizq=287.5", "izq", 287.5f},
      {"spaces and tabs", " \t izq \t=\t 320 \t\n", "izq", 320.0f},
      {"a commented entry", "#izq=500\n", "izq", std::nullopt},
      {"an indented comment", "  # izq=500\nizq=200\n", "izq", 200.0f},
      {"keys are case-sensitive", "IZQ=300\n", "izq", std::nullopt},
      {"the first valid line wins", "izq=abc\nizq=200\nizq=300\n", "izq", 200.0f},
      {"the first = splits", "izq==300\nizq=301\n", "izq", 301.0f},
      {"empty key", "=300\n", "izq", std::nullopt},
      {"empty value", "izq=\nizq=400\n", "izq", 400.0f},
      {"a line without =", "izq 300\n", "izq", std::nullopt},
      {"exponent, clamped", "izq=1e3\n", "izq", 680.0f},
      {"huge, clamped", "izq=1e50\n", "izq", 680.0f},
      {"beyond a double", "izq=1e400\nizq=222\n", "izq", 222.0f},
      {"inf", "izq=inf\nizq=260\n", "izq", 260.0f},
      {"NaN", "izq=NaN\nizq=261\n", "izq", 261.0f},
      {"-inf", "izq=-inf\n", "izq", std::nullopt},
      {"plus sign", "izq=+250\n", "izq", 250.0f},
      {"negative, clamped", "izq=-5\n", "izq", 150.0f},
      {"leading point", "izq=.5e3\n", "izq", 500.0f},
      {"hexadecimal", "izq=0x1p8\n", "izq", std::nullopt},
      {"a unit after the number", "izq=250px\n", "izq", std::nullopt},
      {"a comment after the value", "izq=250 # ancho\n", "izq", std::nullopt},
      {"digits split by a space", "izq=2 50\n", "izq", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pe::ancho_en_texto(c.text, c.key), c.want) << c.what;
}

// The whole resulting text is compared, so a lost, moved or reformatted line of another key fails
// a row as surely as a wrong width does.
TEST(TextoConAncho, Writing) {
  struct Case {
    std::string what;
    std::string text;
    std::string key;
    // The width as the caller passes it, before clamping: 100 goes in and izq=150 is written.
    float width;
    std::string want;
  };
  // NaN fails every ordered comparison, so a bounds check does not by itself settle the result;
  // its row pins it to 150.
  const float nan = std::nanf("");
  // Unlike reading, writing matches a line by key even when its value is invalid, and appends only
  // if no line matches. A last line without its end must get one first: der=400 would otherwise
  // become der=400izq=300, which no longer reads as a number.
  const Case cases[] = {
      // The invalid first der line is replaced, the second one dropped, the rest kept.
      {"der = 250 into the five lines", std::string(kCinco), "der", 250.0f,
       "# anchos de los paneles\nizq = 300\n\nder=250\n"},
      {"izq = 100 into nothing", "", "izq", 100.0f, "izq=150\n"},
      {"shortest form", "", "izq", 287.5f, "izq=287.5\n"},
      {"whole numbers without decimals", "", "izq", 244.0f, "izq=244\n"},
      {"the float's own shortest text", "", "izq", 300.1f, "izq=300.1\n"},
      {"above the bound", "", "izq", 1e9f, "izq=680\n"},
      {"NaN writes the lower bound", "", "izq", nan, "izq=150\n"},
      {"CR LF ends become LF", "# c\r\nizq=300\r\nder=400\r\n", "izq", 310.0f, "# c\nizq=310\nder=400\n"},
      {"a commented entry is kept, the entry appended", "#izq=500\n", "izq", 300.0f, "#izq=500\nizq=300\n"},
      {"a last line without its end", "der=400", "izq", 300.0f, "der=400\nizq=300\n"},
      {"lines without = survive", "sin igual\nizq=300\n\t\n", "izq", 400.0f, "sin igual\nizq=400\n\t\n"},
      {"the key line is found by its key alone", " izq = nada ", "izq", 151.0f, "izq=151\n"},
      {"other keys stay", "IZQ=300\nder=200\n", "izq", 160.0f, "IZQ=300\nder=200\nizq=160\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(pe::texto_con_ancho(c.text, c.key, c.width), c.want) << c.what;
}

// The comparison is exact, so the written text needs enough digits to give back the same float.
// 679.99994 is the float just below 680 and would turn into 680 if rounded to a few decimals. The
// widths all lie within 150..680, since a clamped one could not read back as itself.
TEST(TextoConAncho, WhatIsWrittenReadsBack) {
  for (const float w : {150.0f, 244.0f, 287.5f, 300.1f, 312.33334f, 679.99994f, 680.0f}) {
    EXPECT_EQ(pe::ancho_en_texto(pe::texto_con_ancho(kCinco, "der", w), "der"), w) << w;
    // Rewriting der must leave the izq line, spaces included, readable as 300.
    EXPECT_EQ(pe::ancho_en_texto(pe::texto_con_ancho(kCinco, "der", w), "izq"), 300.0f) << w;
  }
}

}  // namespace
