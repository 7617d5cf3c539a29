// Lookup, locale choice, overrides and the process-wide state.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <base/fs.hpp>
#include <base/log.hpp>
#include <dolna_localize/localize.hpp>

#include "internal.hpp"

namespace dolna_localize {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class TempDir {
 public:
  // The process id keeps test processes running side by side apart, and the counter keeps folders
  // within one process apart: process 4711 gets names ending in "4711-0", "4711-1" and so on.
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = base::dirs::temp_dir() / ("dolna-localize-test-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(counter.fetch_add(1)));
    // An aborted run with the same process id may have left its folder behind. Old override files
    // in it would change counts and texts.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    // With an error_code a failed removal is ignored; the throwing overload would end the process
    // if it threw from a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void write(const std::string& name, std::string_view text) const {
    // ASSERT_TRUE returns from write alone. A failed write marks the test as failed, but the
    // calling test goes on.
    ASSERT_TRUE(base::write_file(path_ / name, text)) << name;
  }

 private:
  fs::path path_;
};

// Sets an environment variable for the test's lifetime.
class EnvVar {
 public:
  // The old value is copied into a string at once, because setenv may invalidate the pointer from
  // getenv. A null value unsets the variable. The name is kept as a bare pointer and must outlive
  // the object, as string literals do.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    // An empty old_ means the variable was not set before, so it is unset again rather than set to
    // "". Two objects for one name must be destroyed in reverse order of creation, which scopes
    // ensure.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Filters by target and level, so that log lines from elsewhere don't disturb the counts. The
// capture's order is kept and the records are copied, so a result doesn't grow when more is
// logged: call again after further lookups.
std::vector<base::log::Record> warnings_of(const base::log::Capture& capture) {
  std::vector<base::log::Record> out;
  for (auto& r : capture.records()) {
    if (r.target == "dolna-localize" && r.level == base::log::Level::Warn) out.push_back(r);
  }
  return out;
}

// The chosen locale, the overrides and the built bundles belong to the process, not to a test.
// Resetting before and after keeps a test from seeing what another left, whatever order they run
// in.
class LocalizeTest : public ::testing::Test {
 protected:
  void SetUp() override { detail::reset_state(); }
  void TearDown() override { detail::reset_state(); }

  // No per-user overrides from the machine running the tests.
  TempDir config_;
  // Must stay below config_, whose path it reads while being constructed. Members are destroyed in
  // reverse, so the variable is restored before the folder is removed.
  EnvVar xdg_{"XDG_CONFIG_HOME", config_.path().c_str()};
};

TEST_F(LocalizeTest, FirstLookupBuildsSpanishOnce) {
  // Nothing is built until a text is asked for. The counter then tells a reused bundle from a
  // rebuilt one, which the returned texts alone could not show.
  EXPECT_EQ(detail::bundle_builds(), 0u);
  EXPECT_EQ(t("melvo-undo-empty"), "undo vacío");
  EXPECT_EQ(current_locale(), "es-PE");
  EXPECT_EQ(detail::bundle_builds(), 1u);
  EXPECT_EQ(t("melvo-redo-empty"), "redo vacío");
  EXPECT_EQ(detail::bundle_builds(), 1u);
}

TEST_F(LocalizeTest, UnknownIdComesBackAsItself) {
  base::log::Capture capture;
  EXPECT_EQ(t("no-such-id"), "no-such-id");
  EXPECT_EQ(t(""), "");
  // Ids are compared whole: the trailing space makes this an unknown id, although the same id
  // without it exists.
  EXPECT_EQ(t("melvo-new-track "), "melvo-new-track ");
  EXPECT_TRUE(warnings_of(capture).empty());
}

TEST_F(LocalizeTest, MessageWithOnlyAttributesGivesItsId) {
  // A message that has attributes but no value of its own is valid, so registration succeeds, yet
  // there is no text for t to return.
  ASSERT_TRUE(register_override("es-PE", "only-attrs =\n    .label = Etiqueta\n"));
  EXPECT_EQ(t("only-attrs"), "only-attrs");
}

TEST_F(LocalizeTest, MissingArgumentLeavesFallbackAndOneWarning) {
  base::log::Capture capture;
  // The lookup still yields a usable text: the unresolved placeable stays in its source form, and
  // the details go to the log.
  EXPECT_EQ(t_args("welcome-user", {}), "Bienvenido, {$name}");
  const auto w = warnings_of(capture);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].message, "errores formateando 'welcome-user' en locale 'es-PE'");
  ASSERT_EQ(w[0].fields.size(), 1u);
  EXPECT_EQ(w[0].fields[0].name, "errors");
  EXPECT_NE(w[0].fields[0].value.find("$name"), std::string::npos);
}

TEST_F(LocalizeTest, ArgumentsAreText) {
  base::log::Capture capture;
  // The argument is inserted as given and not rewritten as the number 7. Likewise, braces inside
  // an argument are not parsed as a placeable, so the next text cannot refer to itself.
  EXPECT_EQ(t_args("items-count", {{"count", "007"}}), "007 elementos");
  EXPECT_EQ(t_args("welcome-user", {{"name", "{ $name }"}}), "Bienvenido, { $name }");
  EXPECT_TRUE(warnings_of(capture).empty());
}

// Translators' override files may use the whole syntax.
TEST_F(LocalizeTest, OverridesWithTermsAndSelectors) {
  base::log::Capture capture;
  ASSERT_TRUE(register_override("es-PE", "-marca = Melvo\nmelvo-bar = compás de { -marca }\n"));
  // Registered for "es" but merged into es-PE, next to the override above. In the selector "1" and
  // "1.0" both choose [one], while "3" falls to the starred default and is printed through {
  // $count }.
  ASSERT_TRUE(register_override(
      "es", "items-count = { $count ->\n    [one] un elemento\n   *[other] { $count } elementos\n}\n"));
  EXPECT_EQ(t("melvo-bar"), "compás de Melvo");
  EXPECT_EQ(t("-marca"), "-marca");  // terms are no messages
  EXPECT_EQ(t_args("items-count", {{"count", "1"}}), "un elemento");
  EXPECT_EQ(t_args("items-count", {{"count", "1.0"}}), "un elemento");
  EXPECT_EQ(t_args("items-count", {{"count", "3"}}), "3 elementos");
  ASSERT_TRUE(set_locale("en-US"));
  EXPECT_EQ(t_args("items-count", {{"count", "1"}}), "1 items");  // no override for en-US
  EXPECT_TRUE(warnings_of(capture).empty());
}

TEST_F(LocalizeTest, SelectorWithoutDefaultSkipsTheOverride) {
  base::log::Capture capture;
  // Registration succeeds although the text is broken: an override is parsed when its locale's
  // bundle is built, here by the first t. The warning then names es-PE, the locale the text was
  // merged into, not the "es" it was registered for.
  ASSERT_TRUE(register_override("es", "melvo-bar = { $n ->\n    [one] uno\n    [other] otros\n}\n"));
  EXPECT_EQ(t("melvo-bar"), "compás");
  const auto w = warnings_of(capture);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].message, "override de 'es-PE' no parsea — se omite");
  EXPECT_EQ(w[0].fields[0].value, "line 4: expected one of the variants to be the default (*)");
}

TEST_F(LocalizeTest, ResolutionErrorsGiveOneWarningListingThem) {
  // Four placeables fail in one message. Each stays in its source form and adds one error, in text
  // order. NUMBER itself is known, so its error is the missing $x, which is why that variable is
  // listed twice.
  ASSERT_TRUE(register_override("es", "melvo-bar = { -nada } { $x } { FOO() } { NUMBER($x) }\n"));
  base::log::Capture capture;
  EXPECT_EQ(t("melvo-bar"), "{-nada} {$x} {FOO()} {NUMBER($x)}");
  const auto w = warnings_of(capture);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].message, "errores formateando 'melvo-bar' en locale 'es-PE'");
  EXPECT_EQ(w[0].fields[0].value,
            "Unknown term: -nada; Unknown variable: $x; Unknown function: FOO(); Unknown variable: $x");
}

TEST_F(LocalizeTest, UnknownLocaleIsRefusedAndTheCurrentOneStays) {
  // Starts from a locale other than the default, so that a refused change which fell back to es-PE
  // would be noticed.
  ASSERT_TRUE(set_locale("en-US"));
  const auto r = set_locale("fr");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (LocalizeError{LocalizeError::NotCatalogued{"fr"}}));
  EXPECT_EQ(r.error().to_string(), "locale 'fr' no está catalogado");
  EXPECT_EQ(current_locale(), "en-US");
  EXPECT_EQ(t("melvo-new-track"), "+ new track");
}

TEST_F(LocalizeTest, SetLocaleTakesExactlyTheGivenText) {
  // Choosing a locale involves no language matching, unlike registering an override or starting
  // up: "en" does not lead to en-US, and "es-pe" differs from es-PE in case.
  EXPECT_FALSE(set_locale("en"));
  EXPECT_FALSE(set_locale("es-pe"));
  EXPECT_EQ(current_locale(), "es-PE");
}

TEST_F(LocalizeTest, EnglishAfterSetLocale) {
  ASSERT_TRUE(set_locale("en-US"));
  EXPECT_EQ(current_locale(), "en-US");
  EXPECT_EQ(t("melvo-new-track"), "+ new track");
  EXPECT_EQ(t("melvo-listening-ia"), "listening with AI…");
  ASSERT_TRUE(set_locale("es-PE"));
  EXPECT_EQ(t("melvo-new-track"), "+ pista nueva");
}

TEST_F(LocalizeTest, ErrorDisplayTexts) {
  EXPECT_EQ((LocalizeError{LocalizeError::NotCatalogued{"de"}}).to_string(), "locale 'de' no está catalogado");
  // The outer parentheses are needed: braces don't shield commas from the preprocessor, so the two
  // initializers would be split into separate macro arguments.
  EXPECT_EQ((LocalizeError{LocalizeError::CatalogueParse{"es-PE", "line 2: a; line 3: b"}}).to_string(),
            "parseando catálogo de 'es-PE': line 2: a; line 3: b");
  EXPECT_EQ((LocalizeError{LocalizeError::InvalidLocale{"es MX", "the language subtag is invalid"}}).to_string(),
            "identificador de locale inválido 'es MX': the language subtag is invalid");
}

TEST_F(LocalizeTest, AvailableLocales) {
  EXPECT_EQ(available_locales(), (std::vector<std::string>{"es-PE", "qu-PE", "en-US"}));
  ASSERT_TRUE(register_override("fr", "melvo-new-track = + nouvelle piste\n"));
  ASSERT_TRUE(register_override("de-DE", "melvo-new-track = + neue Spur\n"));
  ASSERT_TRUE(register_override("es-MX", "melvo-bar = compás\n"));
  // Built-in locales come first in their fixed order, then those known through overrides alone,
  // sorted: de-DE precedes fr though it was registered later. es-MX adds no entry because its text
  // goes to es-PE.
  EXPECT_EQ(available_locales(), (std::vector<std::string>{"es-PE", "qu-PE", "en-US", "de-DE", "fr"}));
}

TEST_F(LocalizeTest, OverrideForALanguageReplacesTheBuiltInText) {
  EXPECT_EQ(t("melvo-new-track"), "+ pista nueva");
  ASSERT_TRUE(register_override("es", "melvo-new-track = X\n"));
  EXPECT_EQ(t("melvo-new-track"), "X");
  EXPECT_EQ(t("melvo-bar"), "compás");  // the rest stays
  EXPECT_EQ(current_locale(), "es-PE");
  // The first lookup built one bundle, the registration discarded it, and the next lookup built
  // the second. The lookup of "melvo-bar" reused that one.
  EXPECT_EQ(detail::bundle_builds(), 2u);
}

TEST_F(LocalizeTest, OverridesGoToTheMatchingBuiltInLocale) {
  // The built-in locale is found by language alone: en_GB goes to en-US, qu to qu-PE and es-MX to
  // es-PE. A regional override is therefore seen by users of the built-in locale too.
  ASSERT_TRUE(register_override("en_GB", "melvo-bar = measure\n"));
  ASSERT_TRUE(register_override("qu", "melvo-bar = compás q\n"));
  ASSERT_TRUE(register_override("es-MX", "melvo-bar = compás mx\n"));
  EXPECT_EQ(available_locales(), (std::vector<std::string>{"es-PE", "qu-PE", "en-US"}));
  EXPECT_EQ(t("melvo-bar"), "compás mx");
  ASSERT_TRUE(set_locale("en-US"));
  EXPECT_EQ(t("melvo-bar"), "measure");
  ASSERT_TRUE(set_locale("qu-PE"));
  EXPECT_EQ(t("melvo-bar"), "compás q");
}

TEST_F(LocalizeTest, LaterOverridesWin) {
  ASSERT_TRUE(register_override("es-PE", "melvo-bar = uno\nmelvo-drums = tambor\n"));
  // Both registrations land in es-PE, where order decides and not how specific the name is.
  // Merging is per message: "dos" replaces "uno", while "melvo-drums" from the first text stays.
  ASSERT_TRUE(register_override("es", "melvo-bar = dos\n"));
  EXPECT_EQ(t("melvo-bar"), "dos");
  EXPECT_EQ(t("melvo-drums"), "tambor");
}

TEST_F(LocalizeTest, OverrideOnlyLocaleCanBeChosen) {
  ASSERT_TRUE(register_override("fr", "melvo-new-track = + nouvelle piste\n"));
  ASSERT_TRUE(set_locale("fr"));
  EXPECT_EQ(t("melvo-new-track"), "+ nouvelle piste");
  EXPECT_EQ(t("melvo-bar"), "melvo-bar");  // no fallback to another locale
}

TEST_F(LocalizeTest, RegistrationKeepsTheChosenLocale) {
  ASSERT_TRUE(set_locale("en-US"));
  // A registration discards built bundles but not the choice of locale, and a text for another
  // language leaves the English one as it was.
  ASSERT_TRUE(register_override("es", "melvo-bar = X\n"));
  EXPECT_EQ(t("melvo-bar"), "bar");
  EXPECT_EQ(current_locale(), "en-US");
}

TEST_F(LocalizeTest, InvalidLocaleRegistersNothing) {
  const auto r = register_override("es MX", "melvo-new-track = X\n");
  ASSERT_FALSE(r);
  const auto* e = std::get_if<LocalizeError::InvalidLocale>(&r.error().kind);
  // get_if gives null when the error holds another alternative, so this must stop the test before
  // e is dereferenced.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text, "es MX");
  EXPECT_EQ(r.error().to_string(), "identificador de locale inválido 'es MX': the language subtag is invalid");
  EXPECT_EQ(t("melvo-new-track"), "+ pista nueva");
  EXPECT_EQ(available_locales().size(), 3u);
  EXPECT_FALSE(register_override("", "a = b\n"));
}

TEST_F(LocalizeTest, BrokenOverrideIsSkippedWithAWarning) {
  base::log::Capture capture;
  ASSERT_TRUE(register_override("es", "melvo-new-track = { $x\n"));
  // Each registration is parsed on its own, so the broken text before it doesn't take this one
  // down, even though both belong to es-PE.
  ASSERT_TRUE(register_override("es", "melvo-bar = sigue\n"));
  EXPECT_EQ(t("melvo-new-track"), "+ pista nueva");
  EXPECT_EQ(t("melvo-bar"), "sigue");
  const auto w = warnings_of(capture);
  // Two lookups but one warning: the parse error is logged when the bundle is built, not per
  // lookup.
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].message, "override de 'es-PE' no parsea — se omite");
  ASSERT_EQ(w[0].fields.size(), 1u);
  EXPECT_EQ(w[0].fields[0].name, "errs");
  EXPECT_NE(w[0].fields[0].value.find("line 1"), std::string::npos);
}

TEST_F(LocalizeTest, OverrideOnlyLocaleWithBrokenTextStillBuilds) {
  base::log::Capture capture;
  ASSERT_TRUE(register_override("fr", "oops\n"));
  // Registering makes the locale known before its text is parsed, so it can be chosen. Its bundle
  // is then built without messages, and lookups give back the id.
  ASSERT_TRUE(set_locale("fr"));
  EXPECT_EQ(t("melvo-bar"), "melvo-bar");
  EXPECT_EQ(warnings_of(capture).size(), 1u);
}

TEST_F(LocalizeTest, OverrideFilesFromAFolder) {
  TempDir dir;
  dir.write("en.ftl", "melvo-new-track = { broken\n");
  dir.write("en-US.ftl", "melvo-bar = measure\n");
  dir.write("readme.txt", "not a catalogue\n");
  dir.write("es.FTL", "melvo-bar = mayúsculas\n");
  dir.write(".ftl", "melvo-bar = oculto\n");
  fs::create_directories(dir.path() / "sub");
  ASSERT_TRUE(base::write_file(dir.path() / "sub" / "es.ftl", "melvo-bar = anidado\n"));

  base::log::Capture capture;
  // Counts registered files, not files that parse: en.ftl is broken but included, together with
  // en-US.ftl. The other extension, the upper-case one, the name with nothing before ".ftl" and
  // the file in the subfolder are passed over.
  EXPECT_EQ(load_overrides_from_dir(dir.path()), 2u);
  EXPECT_EQ(t("melvo-bar"), "compás");  // nothing registered for es-PE
  // The broken English file is still silent here, since this lookup built es-PE. Its warning
  // appears once en-US is built below.
  EXPECT_TRUE(warnings_of(capture).empty());

  ASSERT_TRUE(set_locale("en-US"));
  EXPECT_EQ(t("melvo-bar"), "measure");
  EXPECT_EQ(t("melvo-new-track"), "+ new track");
  const auto w = warnings_of(capture);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].message, "override de 'en-US' no parsea — se omite");
}

TEST_F(LocalizeTest, BadOverrideFilesAreSkippedWithWarnings) {
  TempDir dir;
  dir.write("a.b.ftl", "melvo-bar = x\n");          // not a language identifier
  dir.write("es.ftl", std::string("melvo-bar = \xff\xfe\n"));  // not UTF-8
  dir.write("qu.ftl", "melvo-bar = qu\n");
  fs::create_directories(dir.path() / "fr.ftl");  // a folder is not read

  base::log::Capture capture;
  // Only qu.ftl is registered. The folder named fr.ftl causes neither a warning nor a new locale.
  EXPECT_EQ(load_overrides_from_dir(dir.path()), 1u);
  auto w = warnings_of(capture);
  ASSERT_EQ(w.size(), 2u);
  // A directory is listed in no fixed order, so the warnings are sorted before being checked by
  // index: "no se pudo…" comes before "override…".
  std::sort(w.begin(), w.end(), [](const auto& a, const auto& b) { return a.message < b.message; });
  EXPECT_EQ(w[0].message, "no se pudo leer override '" + (dir.path() / "es.ftl").string() + "'");
  EXPECT_EQ(w[0].fields[0].name, "e");
  EXPECT_EQ(w[1].message, "override '" + (dir.path() / "a.b.ftl").string() + "' inválido");
  EXPECT_EQ(w[1].fields[0].name, "e");
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  // The detail after the colon is left open.
  EXPECT_EQ(w[1].fields[0].value.rfind("identificador de locale inválido 'a.b': ", 0), 0u) << w[1].fields[0].value;
  EXPECT_EQ(available_locales(), (std::vector<std::string>{"es-PE", "qu-PE", "en-US"}));
}

// Override folders are written by hand and by other programs: a pipe, a link to a device or a
// huge file among the catalogues is refused at once, and a deeply nested text is an error of its
// entry, never a stack overflow.
TEST_F(LocalizeTest, HostileOverrideFilesAreRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "de.ftl").c_str(), 0600), 0);  // no writer: an open would wait
  fs::create_symlink("/dev/zero", dir.path() / "fr.ftl");
  constexpr std::size_t kLimit = 4 * 1024 * 1024;
  // Two characters, 1021 and the line break make 1024 bytes.
  const std::string comment_line = "# " + std::string(1021, 'x') + "\n";  // 1 KiB a line
  std::string at_limit;
  while (at_limit.size() < kLimit - 1024) at_limit += comment_line;
  // The loop stops after 4095 comment lines, 4,193,280 bytes. This message adds 14 and the resize
  // pads 1,010 line breaks, giving exactly 4,194,304. Since the message comes after the comments,
  // finding its text later proves that a file at the limit is read almost to its end.
  at_limit += "melvo-bar = q\n";
  at_limit.resize(kLimit, '\n');
  dir.write("qu.ftl", at_limit);
  dir.write("it.ftl", at_limit + "\n");  // one byte over
  fs::create_directories(dir.path() / "pt.ftl");  // a folder is not entered
  // Small and valid UTF-8, so it is registered; the nesting is noticed only when es-PE is built.
  // The whole override is then dropped, including the well-formed second message, and "melvo-bar"
  // keeps its built-in text.
  dir.write("es.ftl", "hola = " + std::string(10'000, '{') + "\"x\"" + std::string(10'000, '}') +
                          "\nmelvo-bar = perdido\n");

  base::log::Capture capture;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(load_overrides_from_dir(dir.path()), 2u);  // qu and es
  // A generous bound that catches slow reading, such as following the link to an endless device.
  // Opening the pipe for reading would block for good and never get this far.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  auto w = warnings_of(capture);
  ASSERT_EQ(w.size(), 3u);
  // The messages differ in the file name alone, so sorting puts de, fr and it in that order.
  std::sort(w.begin(), w.end(), [](const auto& a, const auto& b) { return a.message < b.message; });
  EXPECT_EQ(w[0].message, "no se pudo leer override '" + (dir.path() / "de.ftl").string() + "'");
  EXPECT_EQ(w[0].fields[0].value, "not a regular file");
  EXPECT_EQ(w[1].message, "no se pudo leer override '" + (dir.path() / "fr.ftl").string() + "'");
  EXPECT_EQ(w[1].fields[0].value, "not a regular file");
  EXPECT_EQ(w[2].message, "no se pudo leer override '" + (dir.path() / "it.ftl").string() + "'");
  EXPECT_EQ(w[2].fields[0].value, "too large (over 4194304 bytes)");

  EXPECT_EQ(t("hola"), "hola");
  EXPECT_EQ(t("melvo-bar"), "compás");
  // The lookups above built es-PE and logged the fourth warning. Captured records keep their
  // order, so it is last and needs no sorting; the first three are no longer sorted here.
  w = warnings_of(capture);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[3].message, "override de 'es-PE' no parsea — se omite");
  EXPECT_EQ(w[3].fields[0].value, "line 1: placeables nest more than 100 deep");
  ASSERT_TRUE(set_locale("qu-PE"));
  EXPECT_EQ(t("melvo-bar"), "q");
}

TEST_F(LocalizeTest, MissingFolderGivesZero) {
  base::log::Capture capture;
  // A missing folder is the normal case for a user without overrides, so it is not worth a
  // warning.
  EXPECT_EQ(load_overrides_from_dir(config_.path() / "does-not-exist"), 0u);
  EXPECT_TRUE(warnings_of(capture).empty());
}

TEST_F(LocalizeTest, UserLocalesDirAndSystemOverrides) {
  // Must be an ASSERT: the lines below dereference the optional, which this comparison proves to
  // hold a path.
  ASSERT_EQ(user_locales_dir(), config_.path() / "orvo" / "locales");
  // The folder is not there yet. The same call finds one file after it is created, so nothing
  // about the missing folder is remembered.
  EXPECT_EQ(load_system_overrides(), 0u);
  fs::create_directories(*user_locales_dir());
  ASSERT_TRUE(base::write_file(*user_locales_dir() / "es-PE.ftl", "melvo-bar = del usuario\n"));
  EXPECT_EQ(load_system_overrides(), 1u);
  EXPECT_EQ(t("melvo-bar"), "del usuario");
}

TEST_F(LocalizeTest, NoConfigFolderMeansNoOverrides) {
  EnvVar home("HOME", nullptr);
  // Hides the fixture's value for this test and puts it back at the end of the body, before the
  // fixture restores the original. HOME is cleared as well because a config folder can be derived
  // from it.
  EnvVar xdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(user_locales_dir(), std::nullopt);
  EXPECT_EQ(load_system_overrides(), 0u);
}

TEST_F(LocalizeTest, LanguageMatching) {
  // An exact match is tried first, then the first known locale with the same language part:
  // "es-MX" gives es-PE, and "fr-CA" gives the bare "fr". Hyphen and underscore both end the
  // language part.
  const std::vector<std::string> known{"es-PE", "qu-PE", "en-US", "fr"};
  EXPECT_EQ(detail::match_locale("en-US", known), "en-US");
  EXPECT_EQ(detail::match_locale("es-MX", known), "es-PE");
  EXPECT_EQ(detail::match_locale("en_GB", known), "en-US");
  EXPECT_EQ(detail::match_locale("qu", known), "qu-PE");
  EXPECT_EQ(detail::match_locale("fr-CA", known), "fr");
  EXPECT_EQ(detail::match_locale("de-DE", known), std::nullopt);
  EXPECT_EQ(detail::match_locale("EN-US", known), std::nullopt);  // case-sensitive
  EXPECT_EQ(detail::match_locale("", known), std::nullopt);
  // Exact matches win over an earlier language match.
  EXPECT_EQ(detail::match_locale("es-AR", {"es-PE", "es-AR"}), "es-AR");
}

TEST_F(LocalizeTest, InitChoosesFromTheSystemLocale) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"es-MX", "es-PE"}, {"de-DE", "es-PE"}, {"en-GB", "en-US"},
      {"qu", "qu-PE"},    {"en-US", "en-US"}, {std::nullopt, "es-PE"},
  };
  for (const auto& [os, expected] : cases) {
    // Without the reset, a locale chosen in the round before could pass for the result of this
    // one.
    detail::reset_state();
    detail::init_with(os);
    EXPECT_EQ(current_locale(), expected) << os.value_or("(none)");
  }
}

TEST_F(LocalizeTest, InitLoadsUserOverridesFirst) {
  fs::create_directories(*user_locales_dir());
  ASSERT_TRUE(base::write_file(*user_locales_dir() / "fr.ftl", "melvo-new-track = + nouvelle piste\n"));
  // The order inside start-up matters: "fr-FR" matches "fr" only because the user's file has
  // already been registered. Matched against the built-in locales alone, it would end at es-PE.
  detail::init_with("fr-FR");
  EXPECT_EQ(current_locale(), "fr");
  EXPECT_EQ(t("melvo-new-track"), "+ nouvelle piste");
}

TEST_F(LocalizeTest, InitReadsTheEnvironment) {
  {
    EnvVar all("LC_ALL", nullptr);
    EnvVar messages("LC_MESSAGES", nullptr);
    // The encoding is cut off and the underscore becomes a hyphen, giving "en-GB"; init then
    // matches that by language to en-US.
    EnvVar lang("LANG", "en_GB.UTF-8");
    EXPECT_EQ(detail::os_preferred_locale(), "en-GB");
    init();
    EXPECT_EQ(current_locale(), "en-US");
  }
  {
    // Lets the second init start afresh instead of from the en-US chosen above.
    detail::reset_state();
    // LC_ALL takes precedence over LANG, and the part from "@" on is dropped.
    EnvVar all("LC_ALL", "qu_PE@quechua");
    EnvVar lang("LANG", "en_US.UTF-8");
    EXPECT_EQ(detail::os_preferred_locale(), "qu-PE");
    init();
    EXPECT_EQ(current_locale(), "qu-PE");
  }
  {
    EnvVar all("LC_ALL", "C");
    EXPECT_EQ(detail::os_preferred_locale(), std::nullopt);
    // An empty LC_ALL counts as not set, so LC_MESSAGES decides. This object saved "C" and is
    // destroyed before the first one, which then restores the value from outside the test.
    EnvVar all2("LC_ALL", "");
    EnvVar messages("LC_MESSAGES", "es_MX.UTF-8");
    EXPECT_EQ(detail::os_preferred_locale(), "es-MX");
  }
  {
    EnvVar all("LC_ALL", nullptr);
    EnvVar messages("LC_MESSAGES", nullptr);
    EnvVar lang("LANG", nullptr);
    EXPECT_EQ(detail::os_preferred_locale(), std::nullopt);
  }
}

TEST_F(LocalizeTest, ConcurrentFirstUseBuildsTheCatalogueOnce) {
  constexpr int kThreads = 16;
  std::latch start(kThreads);
  std::atomic<int> wrong{0};
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      // Holds the threads until all 16 have arrived, so that their first lookups meet an unbuilt
      // bundle at the same time. Started one by one, the first might finish building before the
      // others ask.
      start.arrive_and_wait();
      for (int n = 0; n < 30; ++n) {
        if (t("melvo-undo-empty") != "undo vacío") ++wrong;
        if (t("melvo-save-version") != "＋ guardar versión") ++wrong;
        if (t("no-such-id") != "no-such-id") ++wrong;
      }
    });
  }
  // Destroying a jthread joins it, so the checks below see the final counts.
  threads.clear();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(detail::bundle_builds(), 1u);
  EXPECT_EQ(current_locale(), "es-PE");
}

TEST_F(LocalizeTest, LookupsStayConsistentWhileTheLocaleChanges) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  // Declared after the atomics its threads refer to, so it is destroyed, and the threads joined,
  // before them.
  std::vector<std::jthread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const auto text = t("melvo-new-track");
        // The id itself is possible too: a registration may empty the bundles mid-lookup.
        if (text != "+ pista nueva" && text != "+ new track" && text != "+ musuq ñan" && text != "Z" &&
            text != "melvo-new-track") {
          ++wrong;
        }
        (void)current_locale();
        (void)available_locales();
      }
    });
  }
  for (int n = 0; n < 30; ++n) {
    // EXPECT, not ASSERT: leaving early would keep the readers spinning.
    EXPECT_TRUE(set_locale(n % 3 == 0 ? "en-US" : n % 3 == 1 ? "qu-PE" : "es-PE"));
    // True for n = 0, 10 and 20: three registrations discard the bundles while the readers look
    // texts up, in between the thirty locale changes.
    if (n % 10 == 0) {
      EXPECT_TRUE(register_override("es", "melvo-new-track = Z\n"));
    }
  }
  // Must come before the clear. The lambda takes no stop token, so the stop request made by the
  // jthread destructor goes unseen, and the join would wait for ever.
  stop = true;
  readers.clear();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace dolna_localize
