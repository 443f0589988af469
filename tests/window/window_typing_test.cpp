// Typing in the real window at a person's pace into the fields that live inside the form's compound controls
// (which redraw the form at every change), the desktop's editing keys, and a window that another X client
// destroys.
#include <X11/keysym.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/window/window_fixture.h"

namespace window_testing {

using nlohmann::literals::operator""_json_pointer;

// Whether the answer holds, at any depth, an entry `key` with exactly the text `value`.
bool holds(const nlohmann::ordered_json& j, const std::string& key, const std::string& value) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it)
      if ((it.key() == key && it.value() == value) || holds(it.value(), key, value)) return true;
  } else if (j.is_array()) {
    for (const auto& e : j)
      if (holds(e, key, value)) return true;
  }
  return false;
}

class Typing : public WindowTest {
 protected:
  // A person typing steadily: every key must reach the field it is typed in.
  static constexpr auto kSteady = 20ms;

  Typing() { appEnvironment.push_back(std::string("VINTREL_PICK_FILES=") + FIXTURE_FILES + "/fire_door_tag.png"); }

  void clickAndSettle(int x, int y) {
    click(x, y);
    waitForStillPicture();
  }
  // Signs in with the keyboard: a wrong e-mail first, taken back whole with Ctrl+A and typed over.
  void signInOverAWrongEmail() {
    click(kEmailField.x, kEmailField.y);
    typeText("someone.else@example", kSteady);
    pressKey(XK_a, kHuman, {XK_Control_L});
    typeText(user.email, kSteady);
    pressKey(XK_Tab);
    typeText(user.password, kSteady);
    // Return in the password field signs in, as Login does.
    pressKey(XK_Return);
    waitUntilSignedIn();
  }
};

// The annual site survey: its roof checks (a JSON question), its services (multiple answers with "Other
// (please specify)"), a defect and an attendee's entry typed 20 ms a key, and the form sent.
TEST_F(Typing, TextTypedIntoTheCompoundControlsArrivesWhole) {
  signInOverAWrongEmail();
  ASSERT_FALSE(HasFatalFailure());
  openForm(kAnnualSiteSurvey);
  ASSERT_FALSE(HasFatalFailure());
  clickAndSettle(195, 201);  // the site
  clickAndSettle(115, 317);  // Harbourview Apartments
  clickAndSettle(195, 309);  // the survey date: today
  clickAndSettle(315, 630);  // OK
  // The owner's details, then Tab past the address (its button and its fields) to the number of levels.
  click(195, 633);
  typeText("Jordan Lee", kSteady);
  pressKey(XK_Tab);
  typeText("Harbour Strata", kSteady);
  pressKey(XK_Tab);
  typeText("0400111222", kSteady);
  for (int i = 0; i < 8; ++i) pressKey(XK_Tab);
  typeText("3", kSteady);
  pressKey(XK_Return);
  waitForStillPicture();
  wheelAndSettle(8);
  clickAndSettle(195, 770);  // the construction type
  clickAndSettle(95, 770);   // Type B
  wheelAndSettle(11);
  screenshot("roof-checks");
  clickAndSettle(195, 565);  // the roof's last cleaning: today
  clickAndSettle(315, 630);  // OK
  click(195, 691);           // Comments
  typeText("Leaf guard fitted", kSteady);
  pressKey(XK_Return);
  waitForStillPicture();
  wheelAndSettle(8);
  screenshot("services");
  clickAndSettle(195, 475);  // Select Answers
  click(195, 666);           // Other (please specify)
  typeText("Solar panels on roof", kSteady);
  screenshot("other-typed");
  clickAndSettle(195, 719);  // Done
  clickAndSettle(195, 625);  // Add Photo
  clickAndSettle(195, 417);  // Upload From Gallery: the picked file
  screenshot("photo-added");

  // A defect: its location, description and rectification typed, a breach picked, a photo added.
  clickAndSettle(195, 735);  // Add Defect
  click(195, 256);           // Location
  typeText("Roof north gutter", kSteady);
  click(195, 355);  // Description
  typeText("Downpipe blocked", kSteady);
  click(195, 553);  // Rectification
  typeText("Cleared on site", kSteady);
  pressKey(XK_Return);
  screenshot("defect-typed");
  clickAndSettle(195, 454);  // Breach
  clickAndSettle(150, 367);  // the second reference
  clickAndSettle(195, 742);  // Add Photo
  clickAndSettle(195, 417);  // Upload From Gallery
  clickAndSettle(195, 810);  // Add Defect
  // An attendee: name and role typed, a signature drawn.
  wheelAndSettle(10);
  clickAndSettle(195, 742);  // Add Signature
  click(195, 266);           // Name
  typeText("Priya Natarajan", kSteady);
  pressKey(XK_Tab);
  typeText("Strata manager", kSteady);
  pressKey(XK_Return);
  screenshot("attendee-typed");
  std::vector<std::pair<int, int>> mark;
  for (int i = 0; i <= 20; ++i) mark.emplace_back(80 + i * 11, 500 + (i % 5) * 12);
  stroke(mark);
  waitForStillPicture();
  clickAndSettle(195, 733);  // Add Signature
  screenshot("entries-added");
  wheelAndSettle(10);
  click(195, 810);  // DONE
  ASSERT_TRUE(
      waitUntil([&] { return windowPixels().count(0xE0E0E0, 40, 330, 310, 180) > 40000; }, "the signature pad"));
  waitForStillPicture();
  std::vector<std::pair<int, int>> line;
  for (int i = 0; i <= 20; ++i) line.emplace_back(80 + i * 11, 380 + (i % 5) * 12);
  stroke(line);
  waitForStillPicture();
  click(195, 610);  // the sheet's Done
  ASSERT_TRUE(waitUntil([&] { return !server->submissions().empty(); }, "the submission", 60s)) << appOutput();
  const auto answers = server->submissions()[0].payload.value("answers", nlohmann::ordered_json::object());
  EXPECT_EQ(answers.value("/ss_roof/value/Comments"_json_pointer, ""), "Leaf guard fitted") << answers.dump(2);
  EXPECT_EQ(answers.value("/ss_services/value/Other (please specify)"_json_pointer, ""), "Solar panels on roof")
      << answers.dump(2);
  EXPECT_TRUE(holds(answers.value("ss_defects", nlohmann::ordered_json()), "Location", "Roof north gutter"))
      << answers.dump(2);
  EXPECT_TRUE(holds(answers.value("ss_defects", nlohmann::ordered_json()), "Description", "Downpipe blocked"))
      << answers.dump(2);
  EXPECT_TRUE(holds(answers.value("ss_attendees", nlohmann::ordered_json()), "Name", "Priya Natarajan"))
      << answers.dump(2);
  EXPECT_TRUE(holds(answers.value("ss_attendees", nlohmann::ordered_json()), "Role", "Strata manager"))
      << answers.dump(2);
  EXPECT_EQ(appOutput().find("Unhandled exception"), std::string::npos) << appOutput();
}

// A French keyboard (AZERTY: é è à ç ù on keys of their own, @ on AltGr+à, ^ and ¨ dead keys before a vowel),
// typed 20 ms a key.
class FrenchKeyboard : public WindowTest {
 protected:
  static constexpr auto kSteady = 20ms;
  FrenchKeyboard() { keyboardLayout = "fr"; }

  // Each keysym on a key of the layout, pressed and released in turn.
  void type(const std::vector<unsigned long>& keysyms) {
    for (unsigned long k : keysyms) {
      pressKey(k, kSteady);
      if (HasFatalFailure()) return;
    }
  }
  // The body of the sign-in the server received; not an object when none came.
  nlohmann::json loginBody() {
    auto login = waitForRequest("/users/login");
    if (!login) return {};
    return nlohmann::json::parse(login->body, nullptr, false);
  }
  // ASCII and Latin-1 characters are their own keysyms.
  static std::vector<unsigned long> keysymsOf(const std::u32string& text) { return {text.begin(), text.end()}; }
};

TEST_F(FrenchKeyboard, EveryCharacterOfTheLayoutsOwnKeysAltGrAndDeadKeysArrives) {
  click(kEmailField.x, kEmailField.y);
  type(keysymsOf(U"aébècàdçeù"));
  // Dead keys: ^ then e is ê, ¨ (Shift+^) then i is ï.
  type({XK_dead_circumflex, XK_e, XK_dead_diaeresis, XK_i});
  type(keysymsOf(U"@exemple.fr"));
  pressKey(XK_Tab);
  type(keysymsOf(U"Mot de passe été"));
  pressKey(XK_Return);
  ASSERT_FALSE(HasFatalFailure());
  auto body = loginBody();
  ASSERT_TRUE(body.is_object()) << appOutput();
  EXPECT_EQ(body.value("identifier", ""), "aébècàdçeùêï@exemple.fr");
  EXPECT_EQ(body.value("password", ""), "Mot de passe été");
}

// Characters the layout lacks, typed as xdotool types them: each bound to a spare key for its press alone (the
// key map changes twice a character), between letters of the layout's own keys. The binding lasts half the
// delay between keys; the window's reading of the key map must come within it, which a machine running
// several of these windows at once may delay past a short delay: the tool types at a person's pace.
TEST_F(FrenchKeyboard, CharactersTheLayoutLacksTypedThroughASpareKeyArrive) {
  click(kEmailField.x, kEmailField.y);
  type(keysymsOf(U"Zo"));
  // Latin-1 characters are their own keysyms, the others Unicode's plus 0x01000000.
  typeUnmapped(XK_ediaeresis, kHuman);
  type(keysymsOf(U"r"));
  for (char32_t c : std::u32string(U"ñō—…東京大阪")) typeUnmapped(c < 0x100 ? c : 0x01000000ul + c, kHuman);
  type(keysymsOf(U"é@exemple.fr"));
  pressKey(XK_Tab);
  type(keysymsOf(U"secret123"));
  pressKey(XK_Return);
  ASSERT_FALSE(HasFatalFailure());
  auto body = loginBody();
  ASSERT_TRUE(body.is_object()) << appOutput();
  EXPECT_EQ(body.value("identifier", ""), "Zoërñō—…東京大阪é@exemple.fr");
}

TEST_F(Typing, AWindowDestroyedByAnotherClientEndsTheRunCleanly) {
  waitForStillPicture();
  destroyWindowFromOutside();
  EXPECT_EQ(waitForExit(), 0) << appOutput();
  EXPECT_EQ(appOutput().find("X Error of failed request"), std::string::npos) << appOutput();
}

}  // namespace window_testing
