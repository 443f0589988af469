/*
 * Exercises the dialog service, the bloc provider and the uploads service against the running app
 * and fixture pickers. Dialog tests drive a widget tester whose pages hand their context to the
 * dialog service, with a second page pushed so that one pop too many would show. They trace the
 * five-second message close, its pending-pop flag across overlapping messages, and the
 * photo-source buttons closing their dialog before the picker runs. Upload tests record every
 * status the service announces and check that each pick is copied under a fresh name with
 * owner-only permissions, and that a cancel or failure adds nothing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"
#include "plugins/common/directories.h"
#include "tests/support/service_fixture.h"

namespace {

namespace ui = engine::ui;
using app::ImageUploadStatus;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The container on the dev server and the app shell under its provider; the page on top stores
// its context in the dialog service, as screens do.
class DialogTest : public testing_support::ServiceTest {
 protected:
  // The services must be started before the tester, whose tree refers to them.
  void SetUp() override {
    ServiceTest::SetUp();
    container = &startApp();
    tester = std::make_unique<ui::WidgetTester>(ui::Size{390, 844}, ui::Backends{.assets = assets});
    // The no-op deleter lets the provider share the app's service without deleting it when the
    // tree is torn down.
    auto shared = std::shared_ptr<app::AppBloc>(container, [](app::AppBloc*) {});
    auto* dialogs = container->dialogBloc.get();
    // Each build stores its context in the dialog service, so dialogs open over whichever page was
    // built last.
    auto page = [dialogs](const std::string& name) {
      return ui::make<ui::Builder>({[dialogs, name](ui::BuildContext& context) {
        dialogs->setContext(context);
        return ui::text(name);
      }});
    };
    tester->pumpWidget(ui::make<app::BlocProvider<app::AppBloc>>(
        {.child = ui::make<ui::MaterialApp>({.home = page("home page")}), .bloc = shared}));
    // A second page, so that a close too many would show.
    auto& navigator = ui::Navigator::of(tester->element(ui::find::byText("home page")));
    // The push's future completes only when the route is popped, so it is not awaited.
    unawaited(navigator.push(
        std::make_shared<ui::MaterialPageRoute>([page](ui::BuildContext&) { return page("second page"); })));
    tester->pumpAndSettle();
    ASSERT_TRUE(tester->exists(ui::find::byText("second page")));
  }
  void TearDown() override {
    // The widget tree goes first, while the services it refers to still exist.
    tester.reset();
    ServiceTest::TearDown();
  }
  app::DialogBloc& dialogs() { return *container->dialogBloc; }
  bool shown(const std::string& text) { return tester->exists(ui::find::byText(text)); }
  // The user dismisses the top dialog (a tap beside it).
  void dismiss() {
    // The corner lies outside the dialog, so the tap lands on its barrier.
    tester->tapAt({5, 5});
    tester->pump();
  }

  app::AppBloc* container = nullptr;
  std::unique_ptr<ui::WidgetTester> tester;
};

// Trace: shown at 0, still shown at 4.9 s, closed at 5.0 s; the second page still showing proves
// exactly one pop.
TEST_F(DialogTest, AMessageClosesItselfAfterFiveSeconds) {
  auto closed = dialogs().textNotification("Saved");
  tester->pump();
  EXPECT_TRUE(shown("Saved"));
  EXPECT_TRUE(dialogs().pendingPop());
  tester->pump(milliseconds(4900));
  EXPECT_TRUE(shown("Saved"));
  EXPECT_FALSE(closed.isCompleted());
  tester->pump(milliseconds(100));
  tester->pumpAndSettle();
  EXPECT_FALSE(shown("Saved"));
  EXPECT_TRUE(closed.isCompleted());
  EXPECT_FALSE(dialogs().pendingPop());
  EXPECT_TRUE(shown("second page"));
}

// Dismissed at 2 s, then pumped past the 5 s mark: the cancelled close must not pop the second
// page.
TEST_F(DialogTest, AMessageClosedEarlyIsNotFollowedByASecondClose) {
  auto closed = dialogs().textNotification("Saved");
  tester->pump(seconds(2));
  dismiss();
  tester->pumpAndSettle();
  EXPECT_TRUE(closed.isCompleted());
  EXPECT_FALSE(dialogs().pendingPop());
  tester->pump(seconds(4));
  tester->pumpAndSettle();
  EXPECT_TRUE(shown("second page"));
}

// Trace: First at 0 s, Second at 2 s, which clears the pending flag, so First's close at 5 s pops
// nothing. Dismissing Second sets the flag again, and Second's close, due at 7 s, takes whichever
// dialog is on top, here First.
TEST_F(DialogTest, TwoMessagesStayUntilTheUserClosesOneThenTheNextDueCloseTakesTheOther) {
  auto first = dialogs().textNotification("First");
  tester->pump(seconds(2));
  auto second = dialogs().textNotification("Second");
  tester->pump();
  EXPECT_FALSE(dialogs().pendingPop());
  tester->pump(seconds(4));  // the first one's close comes and does nothing
  EXPECT_TRUE(shown("First"));
  EXPECT_TRUE(shown("Second"));
  dismiss();
  tester->pumpAndSettle();
  EXPECT_TRUE(second.isCompleted());
  EXPECT_TRUE(dialogs().pendingPop());
  EXPECT_TRUE(shown("First"));
  tester->pump(seconds(1));  // the second one's close, still due
  tester->pumpAndSettle();
  EXPECT_FALSE(shown("First"));
  EXPECT_TRUE(first.isCompleted());
  EXPECT_FALSE(dialogs().pendingPop());
  EXPECT_TRUE(shown("second page"));
}

// Each source button in turn: the picker fails, the refusal is explained, nothing is queued, and
// the explanation is dismissed before the next round.
TEST_F(DialogTest, APickerThatCannotOpenIsExplainedAndNothingIsAdded) {
  auto& uploads = *container->uploadsBloc;
  for (const char* button : {"Take Photo", "Upload From Gallery"}) {
    pickers->failNextPick("image_picker_error");
    auto selector = dialogs().imageSelector("fd_photos");
    tester->pump();
    tester->tap(ui::find::byText(button));
    ASSERT_TRUE(tester->pumpUntil([&] { return shown("picker refused"); })) << button;
    EXPECT_TRUE(uploads.getDocuments()->empty()) << button;
    dismiss();
    tester->pumpAndSettle();
  }
}

// A service that never received a context fails the request and leaves no close pending.
TEST_F(DialogTest, WithoutAStoredContextNothingIsShown) {
  app::DialogBloc fresh;
  auto f = fresh.textNotification("Saved");
  EXPECT_TRUE(f.hasError());
  EXPECT_FALSE(fresh.pendingPop());
  tester->pump();
  EXPECT_FALSE(shown("Saved"));
}

TEST_F(DialogTest, ThePhotoSourceButtonsCloseTheDialogBeforeTheyStartTheirWork) {
  auto& uploads = *container->uploadsBloc;
  // Real files in the data directory, so the copies made from them can be read back.
  const auto photo = (dataDir() / "camera.jpg").string();
  std::ofstream(photo, std::ios::binary) << "jpeg bytes";
  const auto doc = (dataDir() / "report.pdf").string();
  std::ofstream(doc, std::ios::binary) << "%PDF-1.4";

  // Cancel: closes, touches nothing.
  auto cancelled = dialogs().imageSelector("fd_photos");
  tester->pump();
  ASSERT_TRUE(shown("Take Photo"));
  EXPECT_TRUE(shown("Upload From Gallery"));
  tester->tap(ui::find::byText("Cancel"));
  tester->pumpAndSettle();
  EXPECT_TRUE(cancelled.isCompleted());
  EXPECT_FALSE(shown("Take Photo"));
  EXPECT_TRUE(uploads.getDocuments()->empty());
  EXPECT_TRUE(pickers->imageCalls().empty());
  EXPECT_TRUE(pickers->fileCalls().empty());

  // Take Photo: the camera with the rear device and no resizing; no defect id.
  pickers->queueImage(photo);
  auto took = dialogs().imageSelector("fd_photos");
  tester->pump();
  tester->tap(ui::find::byText("Take Photo"));
  // One pump is enough to close the dialog, before the picker's work has finished.
  tester->pump();
  EXPECT_FALSE(shown("Take Photo"));
  tester->pumpAndSettle();
  EXPECT_TRUE(took.isCompleted());
  ASSERT_TRUE(tester->pumpUntil([&] { return uploads.getDocuments()->size() == 1; }));
  ASSERT_EQ(pickers->imageCalls().size(), 1u);
  const auto call = pickers->imageCalls()[0];
  // The camera is asked for the rear device, and the size and quality limits are left unset.
  EXPECT_EQ(call["source"], "camera");
  EXPECT_EQ(call["cameraDevice"], "rear");
  EXPECT_TRUE(call["maxWidth"].is_null() && call["maxHeight"].is_null() && call["imageQuality"].is_null());
  EXPECT_FALSE(uploads.getDocuments()->at(0).defectId);

  // Upload From Gallery: the file picker, several files of any type.
  pickers->queueFiles(std::vector<std::string>{doc});
  // The question and defect ids given to the selector travel to the queued document.
  auto picked = dialogs().imageSelector("fd_defects", std::string("d-1"));
  tester->pump();
  tester->tap(ui::find::byText("Upload From Gallery"));
  tester->pump();
  EXPECT_FALSE(shown("Upload From Gallery"));
  ASSERT_TRUE(tester->pumpUntil([&] { return uploads.getDocuments()->size() == 2; }));
  ASSERT_EQ(pickers->fileCalls().size(), 1u);
  // The gallery button uses the file picker, allowing several files of any type.
  EXPECT_EQ(pickers->fileCalls()[0]["allowMultiple"], true);
  EXPECT_EQ(pickers->fileCalls()[0]["type"], "any");
  EXPECT_EQ(uploads.getDocuments()->at(1).defectId, "d-1");
  EXPECT_EQ(uploads.getDocuments()->at(1).questionId, "fd_defects");
}

// Counts dispose calls, so the test can see the provider disposes exactly once.
struct CountingBloc : app::Bloc {
  int disposed = 0;
  void dispose() override { ++disposed; }
};

// The provider must hand back its own child unchanged, find its service by exact type and dispose
// it once when removed, not again on a later rebuild.
TEST(BlocProviderTest, AddsNothingToTheTreeFindsItsServiceAndDisposesItOnce) {
  ui::WidgetTester tester;
  auto bloc = std::make_shared<CountingBloc>();
  CountingBloc* found = nullptr;
  auto child = ui::make<ui::Builder>({[&](ui::BuildContext& context) {
    found = &app::BlocProvider<CountingBloc>::of(context);
    return ui::text("inside");
  }});
  tester.pumpWidget(ui::make<app::BlocProvider<CountingBloc>>({.child = child, .bloc = bloc}));
  EXPECT_EQ(found, bloc.get());
  auto& provided = tester.element(ui::find::byType<app::BlocProvider<CountingBloc>>());
  ASSERT_EQ(provided.children().size(), 1u);
  EXPECT_EQ(provided.children()[0]->viewPtr(), child) << "the child is returned unchanged";
  // A provider of another type is not found.
  EXPECT_THROW(app::BlocProvider<app::Bloc>::of(tester.element(ui::find::byText("inside"))), std::logic_error);

  tester.pumpWidget(ui::text("gone"));
  EXPECT_EQ(bloc->disposed, 1);
  tester.pumpWidget(ui::text("still gone"));
  EXPECT_EQ(bloc->disposed, 1);
}

// The uploads service on the real temporary directory, with the pickers answered from memory.
class UploadsTest : public testing_support::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // Every announced status is recorded in order; the subscription is cancelled before the base
    // teardown.
    sub = uploads.imageUploadStatusStream().listen([this](const ImageUploadStatus& s) { statuses.push_back(s); });
  }
  void TearDown() override {
    sub.cancel();
    ServiceTest::TearDown();
  }
  // Writes the bytes under the data directory and returns the path; the same name overwrites the
  // earlier file.
  std::string source(const std::string& name, const std::string& bytes) {
    auto path = (dataDir() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Pumps until the future is done, then get() rethrows any error so the test fails on it; settle
  // lets queued status events arrive.
  void finish(engine::Future<void> f) {
    ASSERT_TRUE(pumpUntilDone(f));
    f.get();
    settle();
  }
  // Copies are named "image", a version-4 UUID and ".png" inside the unsent-files directory,
  // whatever the original's extension, and hold the original's bytes unchanged.
  void expectCopy(const app::UploadObject& u, const std::string& bytes) {
    const std::regex name(plugins::unsentFilesDirectory(dataDir()).string() +
                          "/image[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.png");
    EXPECT_TRUE(std::regex_match(u.file, name)) << u.file;
    EXPECT_EQ(readFile(u.file), bytes);
  }

  app::UploadsBloc uploads{messenger};
  std::vector<ImageUploadStatus> statuses;
  engine::StreamSubscription sub;
  ui::WidgetTester tester;  // only for a build context to hand over
};

// Two picks of the same file: each copy gets a distinct name, each pick announces AwaitingUpload
// twice, making four, and currentPhoto keeps the source path, not the copy.
TEST_F(UploadsTest, EachPhotoIsCopiedUnderAFreshNameAndAnnouncedTwice) {
  const auto jpeg = std::string("\xff\xd8\xff\xe0 photo", 10);
  pickers->queueImage(source("a.jpg", jpeg));
  pickers->queueImage(source("a.jpg", jpeg));
  finish(uploads.getImage("fd_photos", std::nullopt));
  finish(uploads.getImage("fd_photos", std::string("d-7")));
  const auto& list = *uploads.getDocuments();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(list[0].file, list[1].file);
  for (const auto& u : list) {
    expectCopy(u, jpeg);
    EXPECT_EQ(u.questionId, "fd_photos");
    EXPECT_FALSE(u.signatureId);
  }
  EXPECT_FALSE(list[0].defectId);
  EXPECT_EQ(list[1].defectId, "d-7");
  // Rewriting the same bytes leaves the path unchanged, so this compares against the picked
  // source.
  EXPECT_EQ(uploads.currentPhoto(), source("a.jpg", jpeg));
  EXPECT_EQ(statuses, std::vector<ImageUploadStatus>(4, ImageUploadStatus::AwaitingUpload));
}

// Three files in one pick are announced once, and the picker is asked for paths rather than data,
// with compression allowed.
TEST_F(UploadsTest, APickOfThreeFilesIsCopiedUnchangedAndAnnouncedOnce) {
  const std::vector<std::string> contents = {"%PDF-1.7 report", "plain notes", std::string("\x89PNG\r\n", 6)};
  pickers->queueFiles(std::vector<std::string>{source("r.pdf", contents[0]), source("n.txt", contents[1]),
                                               source("p.png", contents[2])});
  ui::ViewPtr screen = ui::text("screen");
  tester.pumpWidget(screen);
  finish(uploads.selectDocuments("fd_photos", *tester.root().rootElement(), std::nullopt));
  const auto& list = *uploads.getDocuments();
  ASSERT_EQ(list.size(), 3u);
  for (size_t i = 0; i < 3; ++i) expectCopy(list[i], contents[i]);
  EXPECT_EQ(statuses, std::vector<ImageUploadStatus>{ImageUploadStatus::AwaitingUpload});
  ASSERT_EQ(pickers->fileCalls().size(), 1u);
  EXPECT_EQ(pickers->fileCalls()[0]["withData"], false);
  EXPECT_EQ(pickers->fileCalls()[0]["allowCompression"], true);
}

// The copies live in the owner-only folder of unsent forms and are owner-only themselves, whatever
// the originals allow and whatever the process's file mode mask lets through.
TEST_F(UploadsTest, CopiesAreReadableAndWritableByTheirOwnerOnly) {
  namespace fs = std::filesystem;
  // A permissive mask, restored below, shows the copies' mode is set explicitly and not by the
  // mask.
  const mode_t mask = ::umask(022);
  const std::string photo = source("open.jpg", "photo"), notes = source("notes.txt", "notes"),
                    script = source("run.sh", "#!/bin/sh");
  // Originals at 0644, 0666 and 0755; every copy must still come out 0600.
  fs::permissions(photo,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(notes, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  pickers->queueImage(photo);
  finish(uploads.getImage("fd_photos", std::nullopt));
  pickers->queueFiles(std::vector<std::string>{notes, script});
  tester.pumpWidget(ui::text("screen"));
  finish(uploads.selectDocuments("fd_photos", *tester.root().rootElement(), std::nullopt));
  ::umask(mask);
  const auto& list = *uploads.getDocuments();
  ASSERT_EQ(list.size(), 3u);
  for (const auto& u : list) {
    SCOPED_TRACE(u.file);
    EXPECT_EQ(fs::status(u.file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
  // The third copy is the script, which keeps its content though it loses its execute bits.
  EXPECT_EQ(readFile(list[2].file), "#!/bin/sh");
}

// A cancelled image pick, a cancelled file pick, a pick containing a missing file and a refused
// camera must together leave the list empty and announce nothing.
TEST_F(UploadsTest, ACancelOrAFailureAddsAndAnnouncesNothing) {
  tester.pumpWidget(ui::text("screen"));
  auto& context = *tester.root().rootElement();
  pickers->queueImage(std::nullopt);
  finish(uploads.getImage("q", std::nullopt));
  pickers->queueFiles(std::nullopt);
  finish(uploads.selectDocuments("q", context, std::nullopt));
  // A file that is gone: the pick fails and none of its copies is kept.
  pickers->queueFiles(std::vector<std::string>{source("ok.txt", "fine"), (dataDir() / "gone.txt").string()});
  // The file that does exist is copied first, yet the failed pick keeps none of its copies.
  auto failed = uploads.selectDocuments("q", context, std::nullopt);
  ASSERT_TRUE(pumpUntilDone(failed));
  EXPECT_TRUE(failed.hasError());
  pickers->failNextPick("camera_access_denied");
  auto refused = uploads.getImage("q", std::nullopt);
  ASSERT_TRUE(pumpUntilDone(refused));
  // The picker's error code is carried into the future's error text.
  EXPECT_NE(refused.errorText().find("camera_access_denied"), std::string::npos);
  settle();
  EXPECT_TRUE(uploads.getDocuments()->empty());
  EXPECT_TRUE(statuses.empty());
}

// Clearing an empty list still announces UploadComplete. Clearing replaces the list rather than
// emptying it, so a list fetched earlier keeps its entries.
TEST_F(UploadsTest, ClearFilesStartsANewListAndAlwaysAnnouncesIt) {
  uploads.clearFiles();
  settle();
  EXPECT_EQ(statuses, std::vector<ImageUploadStatus>{ImageUploadStatus::UploadComplete});
  pickers->queueImage(source("a.jpg", "x"));
  finish(uploads.getImage("q", std::nullopt));
  const auto before = uploads.getDocuments();
  uploads.clearFiles();
  EXPECT_EQ(before->size(), 1u) << "a list fetched earlier keeps its entries";
  EXPECT_TRUE(uploads.getDocuments()->empty());
}

}  // namespace
