/*
 * Tests the localized-text library at two levels. The shipped catalog sources are checked directly
 * for parse errors, id coverage, format conversions, UTF-8 and punctuation, and QELLoadString and
 * QELGetLang are exercised through the library under controlled settings. Settings change only
 * through ScopedSetting, which overlays qel::Env for its lifetime. ResourceTest clears all five
 * settings the library reads, so the machine's locale cannot decide a result, and each test then
 * layers its own settings on top. CatalogDir adds a temporary catalog folder named through
 * QELRESOURCEDIR, and the parser and language-code helpers are tested with tables at the end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/resource/QELResource.h"
#include "platform/win32/bstr.h"
#include "platform/resource/internal/catalog.h"
#include "shared/env/env.h"

namespace {

using qel::resource::Catalog;
using qel::resource::languageCode;
using qel::resource::parseCatalog;
using qel::resource::requestedLanguage;

// Every string id the deliverables load, by caller.
const std::vector<unsigned int> kLoadedIds = {
    // DVXlogon error texts
    2055, 2005, 2003, 3937,
    // TaVNdeclare message boxes
    2006, 2007, 2008, 2012, 2013, 2014, 2015, 2016, 2017, 2018, 2019, 2020, 3053, 3084,
    // TaVNaudit entry text
    1300,
    // TaVNshowLinksInfo pieces and formats
    3913, 3914, 3916, 3918, 3919, 3920, 3921,
    // configuration tool, main dialog
    1114, 1115, 1116, 1117, 1118, 1119, 1121, 1138, 1139, 1140, 1141, 1142, 1143, 1144, 1145,
    3018, 3019, 3020, 3021, 3022, 3026, 3027,
    // logon dialog
    1001, 1002, 1103, 1104, 1105, 1120, 3020,
    // records-server registration dialog and its connection helper
    1002, 1004, 1115, 1122, 1132, 1133, 1134, 1135, 1136, 1137, 3014, 3015, 3016, 3017, 3028,
    // records-server definitions dialog
    1002, 1004, 1116, 1122, 1127, 1128, 1129, 1130, 1131,
    // content-management information dialog and item-type listing
    1002, 1004, 1118, 1122, 1123, 1124, 3015, 3040, 3041, 3042, 3043, 3044, 3045, 3046, 3047,
    // host application dialog
    1002, 1004, 1117, 1122, 1125, 1126, 1154, 3015, 3023, 3024,
    // filing-mode prompt
    1001, 1002, 1003, 1107, 1108, 1109, 1110, 1111, 2050, 3072,
};

// Texts the callers use as C formats, with the conversions they pass values for.
const std::map<unsigned int, std::vector<std::string>> kFormatTexts = {
    {3914, {"ld"}}, {3916, {"ld", "d"}}, {3918, {"ld", "ld"}}, {3919, {"ld", "d"}}};

// Words that German writes as English does.
const std::vector<unsigned int> kSameInBothLanguages = {1001, 1103, 1118, 3920};

// The two shipped languages. Every shipped-catalog test loops over both.
const char* const kLanguages[] = {"en", "de"};

// Gives a setting a value (or removes it, for null) through the environment
// seam; the env before comes back on destruction.
class ScopedSetting {
 public:
  // The overlay starts from the current env and changes one setting; scope_ then makes it current.
  // Members are destroyed in reverse order, so scope_ restores the previous env before overlay_
  // goes away.
  ScopedSetting(const char* name, const char* value) : overlay_(qel::Env::Current()) {
    // A null value removes the setting instead of setting it to an empty string, which some rows
    // below test separately.
    overlay_.set(name, value ? std::optional<std::string>(value) : std::nullopt);
    scope_.emplace(&overlay_);
  }

 private:
  qel::SettingsOverlay overlay_;
  std::optional<qel::ScopedEnv> scope_;
};

// Clears every setting the library reads, so that the machine's locale does
// not leak into a test.
class ResourceTest : public ::testing::Test {
 protected:
  // The five settings are cleared in declaration order. A test's own ScopedSetting is constructed
  // later and so overlays these.
  ScopedSetting qellang_{"QELLANG", nullptr};
  ScopedSetting lcAll_{"LC_ALL", nullptr};
  ScopedSetting lcMessages_{"LC_MESSAGES", nullptr};
  ScopedSetting lang_{"LANG", nullptr};
  ScopedSetting dir_{"QELRESOURCEDIR", nullptr};
};

// Reads the catalog sources from QEL_CATALOG_SOURCE_DIR rather than the installed copies, so these
// tests check what is shipped.
Catalog readSourceCatalog(const std::string& lang) {
  std::ifstream in(std::string(QEL_CATALOG_SOURCE_DIR) + "/" + lang + ".txt");
  EXPECT_TRUE(in) << "no catalog " << lang;
  return parseCatalog(in);
}

// Each '%' yields the text up to and including the next conversion letter, flags and length
// included. For example, "%ld" gives "ld", "%5.2f" gives "5.2f" and "%%" gives "%". An
// unterminated '%' yields the rest of the text and ends the scan.
std::vector<std::string> conversionsOf(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 1)) {
    size_t end = text.find_first_of("diouxXcspfFeEgGaA%", i + 1);
    out.push_back(text.substr(i + 1, end == std::string::npos ? end : end - i));
    if (end == std::string::npos) break;
    i = end;
  }
  return out;
}

// --- the shipped catalogs ------------------------------------------------------

TEST(ShippedCatalogs, ParseWithoutRejectedLinesAndHoldEveryLoadedId) {
  std::map<std::string, Catalog> catalogs;
  for (const char* lang : kLanguages) {
    catalogs[lang] = readSourceCatalog(lang);
    // Any rejected line counts as a failure, not only missing ids. Ids repeated across callers in
    // kLoadedIds are simply checked again.
    EXPECT_THAT(catalogs[lang].errors, ::testing::IsEmpty()) << lang;
    for (unsigned int id : kLoadedIds) {
      EXPECT_EQ(1u, catalogs[lang].texts.count(id)) << lang << " lacks " << id;
    }
  }
  // std::map iterates in id order, so comparing the two vectors checks that both catalogs hold
  // exactly the same ids.
  std::vector<unsigned int> enIds, deIds;
  for (const auto& [id, text] : catalogs["en"].texts) enIds.push_back(id);
  for (const auto& [id, text] : catalogs["de"].texts) deIds.push_back(id);
  EXPECT_EQ(enIds, deIds) << "both languages must hold the same ids";
}

TEST(ShippedCatalogs, FormatTextsKeepTheirConversionsAndNoOtherTextHasAny) {
  for (const char* lang : kLanguages) {
    for (const auto& [id, text] : readSourceCatalog(lang).texts) {
      // Texts not in kFormatTexts must yield no conversions at all, so a stray '%' in any
      // translation fails here.
      auto expected = kFormatTexts.count(id) ? kFormatTexts.at(id) : std::vector<std::string>{};
      EXPECT_EQ(expected, conversionsOf(text)) << lang << " " << id << ": " << text;
    }
  }
}

TEST(ShippedCatalogs, TextsAreCleanUtf8) {
  for (const char* lang : kLanguages) {
    for (const auto& [id, text] : readSourceCatalog(lang).texts) {
      std::u16string wide = utf8ToUtf16(text);
      // A U+FFFD after conversion is taken as a sign of bytes that were not valid UTF-8.
      EXPECT_EQ(std::u16string::npos, wide.find(u'\uFFFD')) << lang << " " << id;
      for (char16_t c : wide) {
        // Tab and every other character below 0x20 except the line feed are rejected.
        EXPECT_TRUE(c >= 0x20 || c == u'\n') << lang << " " << id << " has control " << int(c);
      }
      // front() is safe because the parser rejects empty texts and the first test requires no
      // rejected lines.
      EXPECT_NE(' ', text.front()) << lang << " " << id;
    }
  }
}

TEST(ShippedCatalogs, LabelsFollowedByEllipsisDoNotEndInOne) {
  for (const char* lang : kLanguages) {
    Catalog c = readSourceCatalog(lang);
    for (unsigned int id : {1115u, 1116u, 1117u, 1118u, 1143u}) {
      // These ids must not end in a period.
      EXPECT_THAT(c.texts[id], ::testing::Not(::testing::EndsWith("."))) << lang << " " << id;
    }
    // Texts that are followed directly by a value end in a blank.
    for (unsigned int id : {3041u, 3042u, 3043u, 3044u, 3045u, 3046u, 3047u}) {
      // These texts are followed directly by a value, so each must end in ": ".
      EXPECT_THAT(c.texts[id], ::testing::EndsWith(": ")) << lang << " " << id;
    }
  }
}

// --- QELLoadString / QELGetLang through the library -----------------------------

TEST_F(ResourceTest, FindsTheInstalledCatalogsWithoutAnySetting) {
  // QELRESOURCEDIR stays cleared, so the library must find its default folder beside the shared
  // object; QELLANG pins the expected English texts.
  ScopedSetting lang("QELLANG", "en");
  EXPECT_EQ(CString("The user id or password was refused."), QELLoadString(2005));
  EXPECT_EQ(CString("The content-management server is unknown."), QELLoadString(2003));
}

TEST_F(ResourceTest, EveryLoadedIdHasATextInBothLanguagesAndGermanDiffers) {
  std::map<std::string, std::map<unsigned int, std::string>> seen;
  for (const char* lang : kLanguages) {
    ScopedSetting env("QELLANG", lang);
    // Checks the reported language before the texts, so a wrong language shows as this failure
    // rather than as many text mismatches.
    ASSERT_EQ(CString(lang), QELGetLang());
    for (unsigned int id : kLoadedIds) {
      std::string text = QELLoadString(id).str();
      EXPECT_FALSE(text.empty()) << lang << " " << id;
      EXPECT_THAT(text, ::testing::Not(::testing::StartsWith("[missing text"))) << lang << " " << id;
      seen[lang][id] = text;
    }
  }
  // A text equal in both languages counts as untranslated unless its id is listed in
  // kSameInBothLanguages.
  for (unsigned int id : kLoadedIds) {
    bool same = std::find(kSameInBothLanguages.begin(), kSameInBothLanguages.end(), id) !=
                kSameInBothLanguages.end();
    if (same) {
      EXPECT_EQ(seen["en"][id], seen["de"][id]) << id;
    } else {
      EXPECT_NE(seen["en"][id], seen["de"][id]) << id << " is not translated";
    }
  }
}

TEST_F(ResourceTest, GermanNonAsciiTextArrivesAsUtf8) {
  ScopedSetting env("QELLANG", "de");
  // The non-ASCII letters are written as UTF-8 byte escapes, so the check compares bytes and does
  // not depend on the source file's encoding.
  EXPECT_EQ(CString("Die Host-ID muss gr\xc3\xb6\xc3\x9f" "er als 0 sein."), QELLoadString(3024));
}

TEST_F(ResourceTest, UnknownIdYieldsAVisiblePlaceholder) {
  for (const char* lang : kLanguages) {
    ScopedSetting env("QELLANG", lang);
    // The placeholder prints the id as unsigned, as the UINT_MAX row shows, and 0 is treated like
    // any unknown id.
    EXPECT_EQ(CString("[missing text 4242]"), QELLoadString(4242)) << lang;
    EXPECT_EQ(CString("[missing text 0]"), QELLoadString(0)) << lang;
    EXPECT_EQ(CString("[missing text 4294967295]"), QELLoadString(UINT_MAX)) << lang;
  }
}

TEST_F(ResourceTest, LanguageComesFromQellangElseTheLocale) {
  struct Row {
    const char* qellang;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  } rows[] = {
      {nullptr, nullptr, nullptr, nullptr, "en"},               // nothing set
      {"de", nullptr, nullptr, nullptr, "de"},
      {"DE", nullptr, nullptr, nullptr, "de"},
      {"de_DE.UTF-8", nullptr, nullptr, nullptr, "de"},
      {"en", "de_DE.UTF-8", "de_DE", "de_DE", "en"},           // QELLANG wins
      {"fr", nullptr, nullptr, "de_DE", "en"},                  // no French catalog
      {"", nullptr, nullptr, "de_DE.UTF-8", "de"},              // empty QELLANG is unset
      {nullptr, "de_AT.UTF-8", nullptr, "en_US.UTF-8", "de"},   // LC_ALL first
      {nullptr, "C", nullptr, "de_DE.UTF-8", "en"},             // "C" locale means English
      {nullptr, nullptr, "de_CH", "en_GB", "de"},               // LC_MESSAGES before LANG
      {nullptr, "", "", "de_DE@euro", "de"},                    // empty ones are skipped
  };
  // Every row sets all four locale settings, with null removing one, so no earlier row's value
  // carries over.
  for (const Row& r : rows) {
    ScopedSetting a("QELLANG", r.qellang), b("LC_ALL", r.lcAll), c("LC_MESSAGES", r.lcMessages),
        d("LANG", r.lang);
    EXPECT_EQ(CString(r.expected), QELGetLang())
        << (r.qellang ? r.qellang : "-") << " " << (r.lcAll ? r.lcAll : "-") << " "
        << (r.lcMessages ? r.lcMessages : "-") << " " << (r.lang ? r.lang : "-");
    // The texts follow the language reported.
    EXPECT_EQ(std::string(r.expected) == "de" ? CString("Abbrechen") : CString("Cancel"),
              QELLoadString(1002));
  }
}

class CatalogDir : public ResourceTest {
 protected:
  // mkdtemp replaces the XXXXXX in place, which the writable data() of std::string allows, and
  // creates a fresh directory.
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "qelres.XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(templ.data()));
    root_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(const std::string& name, const std::string& content) {
    std::ofstream(root_ / name) << content;
  }
  std::filesystem::path root_;
};

TEST_F(CatalogDir, OverrideFolderWithFallbackToEnglishThenPlaceholder) {
  write("en.txt", "1\tone\n2\ttwo\n");
  // The French catalog has one rejected line and one empty text, so it only holds id 1. Id 2 falls
  // back to English, and id 3, absent there too, gives the placeholder.
  write("fr.txt", "1\tun\nbroken line\n3\t\n");
  ScopedSetting dir("QELRESOURCEDIR", root_.c_str());
  ScopedSetting lang("QELLANG", "fr_FR.UTF-8");
  EXPECT_EQ(CString("fr"), QELGetLang());
  EXPECT_EQ(CString("un"), QELLoadString(1));
  EXPECT_EQ(CString("two"), QELLoadString(2)) << "missing in French, taken from English";
  EXPECT_EQ(CString("[missing text 3]"), QELLoadString(3)) << "empty text is rejected";
  // The newer setting overlays the earlier QELLANG for the rest of the test. This folder has no
  // de.txt, so the reported language falls back to English.
  ScopedSetting german("QELLANG", "de");
  EXPECT_EQ(CString("en"), QELGetLang()) << "no German catalog in this folder";
  EXPECT_EQ(CString("one"), QELLoadString(1));
}

TEST_F(CatalogDir, NoCatalogAtAllGivesPlaceholdersAndEnglish) {
  // The folder does not exist, so every language falls back to English and every id to its
  // placeholder.
  const std::string missing = (root_ / "absent").string();
  ScopedSetting dir("QELRESOURCEDIR", missing.c_str());
  ScopedSetting lang("QELLANG", "de");
  EXPECT_EQ(CString("en"), QELGetLang());
  EXPECT_EQ(CString("[missing text 2005]"), QELLoadString(2005));
}

TEST_F(ResourceTest, ConcurrentCallersGetTheSameTexts) {
  ScopedSetting lang("QELLANG", "de");
  std::map<unsigned int, std::string> expected;
  // The expected texts are loaded on one thread before the threads start, so the comparison does
  // not depend on which thread loads a catalog first.
  for (unsigned int id : kLoadedIds) expected[id] = QELLoadString(id).str();
  std::vector<std::thread> threads;
  // Each thread counts only in its own slot, so the counters need no locking. Each runs 50 rounds
  // over every loaded id.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (unsigned int id : kLoadedIds) {
          if (QELLoadString(id).str() != expected[id]) ++mismatches[t];
        }
        if (QELGetLang() != CString("de")) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_THAT(mismatches, ::testing::Each(0));
}

// --- parser and language codes -----------------------------------------------------

TEST(CatalogParser, EntriesEscapesAndRejectedLines) {
  // Each row gives an input, the texts accepted and the exact error lines. The why text names the
  // row on failure.
  struct Row {
    const char* why;
    std::string input;
    std::map<unsigned int, std::string> texts;
    std::vector<std::string> errors;
  } rows[] = {
      {"plain entry", "1001\tOK\n", {{1001, "OK"}}, {}},
      {"comments and blank lines", "# c\n\n1\ta\n", {{1, "a"}}, {}},
      {"CRLF line ends", "1\ta\r\n2\tb\r\n", {{1, "a"}, {2, "b"}}, {}},
      {"last line without line feed", "1\ta", {{1, "a"}}, {}},
      {"escapes", "1\tx\\ny\\tz\\\\w\\s\n", {{1, "x\ny\tz\\w "}}, {}},
      {"tab inside the text is kept", "1\ta\tb\n", {{1, "a\tb"}}, {}},
      {"blanks inside are kept", "1\t  a  b\n", {{1, "  a  b"}}, {}},
      {"missing tab", "1001 OK\n", {}, {"line 1: expected <id><TAB><text>"}},
      {"empty id", "\tOK\n", {}, {"line 1: expected <id><TAB><text>"}},
      {"id not a number", "12a\tx\n", {}, {"line 1: id is not a number"}},
      {"id beyond 32 bits", "4294967296\tx\n", {}, {"line 1: id out of range"}},
      {"id too long", "12345678901\tx\n", {}, {"line 1: expected <id><TAB><text>"}},
      {"largest id", "4294967295\tx\n", {{4294967295u, "x"}}, {}},
      {"unknown escape", "1\ta\\qb\n", {}, {"line 1: unknown escape \\q"}},
      {"backslash at end", "1\tab\\\n", {}, {"line 1: backslash at end of line"}},
      {"empty text", "1\t\n", {}, {"line 1: empty text"}},
      {"duplicate keeps the first", "1\ta\n2\tb\n1\tc\n", {{1, "a"}, {2, "b"}},
       {"line 3: duplicate id 1"}},
  };
  for (const Row& r : rows) {
    std::istringstream in(r.input);
    Catalog c = parseCatalog(in);
    EXPECT_EQ(r.texts, c.texts) << r.why;
    EXPECT_EQ(r.errors, c.errors) << r.why;
  }
}

// As the rows show, the primary code is two or three letters before any '_', '-', '.' or '@',
// lower-cased. "C" and "POSIX" settings, longer words and codes with digits give "".
TEST(LanguageCodes, PrimaryCodeOfASetting) {
  const std::pair<const char*, const char*> rows[] = {
      {nullptr, ""},      {"", ""},         {"C", ""},          {"POSIX", ""},
      {"C.UTF-8", ""},    {"de", "de"},     {"EN", "en"},       {"de_DE.UTF-8", "de"},
      {"de-AT", "de"},    {"de@euro", "de"}, {"gsw_CH", "gsw"}, {"d3", ""},
      {"deutsch", ""},    {"x", ""},
  };
  for (const auto& [setting, expected] : rows) {
    EXPECT_EQ(expected, languageCode(setting)) << (setting ? setting : "(null)");
  }
  // With QELLANG, LC_ALL and LC_MESSAGES unset, LANG decides. A set QELLANG decides even when it
  // yields no code.
  EXPECT_EQ("de", requestedLanguage(nullptr, nullptr, nullptr, "de_DE"));
  EXPECT_EQ("", requestedLanguage("xx1", nullptr, nullptr, "de_DE")) << "QELLANG decides when set";
  EXPECT_EQ("", requestedLanguage(nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
