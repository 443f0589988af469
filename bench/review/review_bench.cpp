// The review screens and the signature: the answers page of a submitted form with 500 answers and
// 20 photos (its build and layout with the decoding of its answers, and its first drawn frame, with the photos loaded
// from the dev server once beforehand), and the capture of a signed pad to PNG bytes. The server runs as a child
// process; the app's plugins are the real ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/pages/submitted_form_answers_page.h"
#include "bench/support/frame_timing.h"
#include "bench/support/signed_session.h"
#include "engine/render/codecs.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "packages/network_image/network_image_cache.h"
#include "tests/support/service_plugins.h"

namespace {

namespace ui = engine::ui;
using engine::Json;
constexpr int kAnswers = 500;
constexpr int kPhotos = 20;
constexpr int kPhotoQuestions = 4;  // five photos each

struct Session : bench_support::Signed {
  std::shared_ptr<packages::NetworkImageCache> photos;
  engine::ui::Backends backends;

  Session() : Signed("review-bench") {
    settings.connectivity = "wifi";
    engine::OutputCapture quiet;
    signIn(testing_support::registerServiceAndLinkPlugins);
    photos = std::make_shared<packages::NetworkImageCache>(
        (home / "app" / "image_cache").string(), std::make_shared<engine::render::SdlImageDecoder>(), transport);
    backends = engine::render::defaultBackends({.network = photos, .assets = assets});
    // The fixture's submitted forms carry the addresses of its photos.
    while (photoAddresses().empty()) settleFor(std::chrono::milliseconds(50));
    settleFor(std::chrono::milliseconds(500));
    fillForm();
  }

  // A definition of 500 questions of the common kinds and a submission answering all of them, with
  // the fixture's photos (each under its own address) on four photo questions.
  void fillForm() {
    const char* kinds[] = {"text", "int", "boolean", "date", "multiple_choice", "multiple_answer", "datetime"};
    const auto files = photoAddresses();
    Json questions = Json::array();
    Json answers = Json::object();
    int photo = 0;
    for (int i = 0; i < kAnswers; ++i) {
      const std::string id = "q" + std::to_string(i);
      std::string kind = i % (kAnswers / kPhotoQuestions) == 0 ? "image_upload" : kinds[i % 7];
      Json dataType = kind == "multiple_answer" ? Json{{"Colour", "boolean"}, {"Size", "boolean"}} : Json();
      questions.push_back({{"question_id", id},
                           {"description", "Question " + std::to_string(i) + " about the building"},
                           {"question_type", kind},
                           {"position", i},
                           {"dependencies", nullptr},
                           {"answer_hint", nullptr},
                           {"data_type", dataType},
                           {"required", false}});
      Json value;
      Json attachments = Json::array();
      if (kind == "image_upload") {
        value = "true";
        for (int k = 0; k < kPhotos / kPhotoQuestions; ++k, ++photo)
          attachments.push_back({{"url", files[size_t(photo) % files.size()] + "?n=" + std::to_string(photo)}});
      } else if (kind == "text" || kind == "multiple_choice") {
        value = "An answer of a few words, number " + std::to_string(i);
      } else if (kind == "int") {
        value = i;
      } else if (kind == "boolean") {
        value = i % 2 == 0;
      } else if (kind == "multiple_answer") {
        value = {{"Colour", true}, {"Size", false}};
      } else {
        value = "2021-07-03T14:05:00.000";
      }
      answers[id] = {{"value", value}, {"attachments", attachments}};
    }
    auto definition = std::make_shared<app::FormData>(app::FormData::fromJson({{"form_id", "big_form"},
                                                                               {"form_name", "Big form"},
                                                                               {"form_type", "single_page"},
                                                                               {"sections", Json::array()},
                                                                               {"questions", questions}}));
    container->formsBloc->setForms({definition});
    auto submitted = std::make_shared<app::SubmittedFormData>();
    submitted->formId = "big_form";
    submitted->formName = "Big form";
    submitted->formData = engine::JsonText(answers);
    container->submittedFormsBloc->setSelectedForm(submitted);
  }

  ui::ViewPtr page() const {
    return ui::make<app::BlocProvider<app::AppBloc>>(
        {.child = ui::make<ui::MaterialApp>({.home = ui::make<app::SubmittedFormAnswersPage>({.title = "Big form"})}),
         .bloc = container});
  }

  // The attachment addresses of the submitted forms the server listed, from their stored answers.
  std::vector<std::string> photoAddresses() {
    std::vector<std::string> urls;
    const auto forms = container->submittedFormsBloc->getSubmittedForms();
    if (!forms) return urls;
    for (const auto& form : *forms) {
      const Json answers =
          wait(app::SubmittedFormData::getStoredAnswers(*container->databaseBloc->getDatabase(), form));
      if (answers.is_object())
        for (const auto& [id, entry] : answers.items())
          if (entry.is_object() && entry.contains("attachments") && entry["attachments"].is_array())
            for (const auto& a : entry["attachments"])
              if (a.is_object() && a.contains("url") && a["url"].is_string()) urls.push_back(a["url"]);
    }
    return urls;
  }

  // Loads every photo once, for the box the answers page draws it in, so the runs find them in the image cache.
  void loadPhotos() {
    const Json answers = container->submittedFormsBloc->getSelectedForm()->formData->value();
    for (const auto& [id, entry] : answers.items())
      for (const auto& a : entry["attachments"])
        wait(photos->load(a["url"].get<std::string>(), engine::ui::DecodeSize{300, 200, true}));
  }
};

Session* session = nullptr;

// Whether the answers page is still reading its form's answers (it shows a progress indicator).
bool reading(const ui::Element& element) {
  if (dynamic_cast<const ui::CircularProgressIndicator*>(&element.view())) return true;
  bool found = false;
  element.visitChildren([&found](ui::Element& child) { found = found || reading(child); });
  return found;
}

// Runs the loop until the page has decoded its answers (off the UI thread) and shown them.
void untilRead(ui::ViewRoot& root) {
  root.flush();
  while (reading(*root.rootElement())) {
    session->loop->waitForPost(std::chrono::milliseconds(1));
    session->loop->runUntilIdle();
    root.flush();
  }
}

void BM_AnswersPage500Answers20PhotosBuild(benchmark::State& state) {
  engine::OutputCapture quiet;
  for (auto _ : state) {
    ui::ViewRoot root(session->backends);
    root.attach(session->page());
    untilRead(root);
    benchmark::DoNotOptimize(root.rootElement());
    state.PauseTiming();
    root.detach();
    session->loop->runUntilIdle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AnswersPage500Answers20PhotosBuild)->Unit(benchmark::kMillisecond);

// The first frame of the page at two pixels per point (a first frame is drawn whole), beside the stock backend's
// first frame of the same state.
void BM_AnswersPage500Answers20PhotosFirstFrame(benchmark::State& state) {
  engine::OutputCapture quiet;
  std::unique_ptr<ui::ViewRoot> root;
  std::unique_ptr<engine::render::Renderer> renderer;
  auto open = [&](engine::render::Renderer::Redraw way) {
    return [&root, &renderer, way] {
      renderer.reset();
      if (root) root->detach();
      session->loop->runUntilIdle();
      root = std::make_unique<ui::ViewRoot>(session->backends);
      renderer = std::make_unique<engine::render::Renderer>(
          *root, engine::render::Renderer::Options{.videoDriver = "offscreen"});
      renderer->setRedraw(way);
    };
  };
  // Attaching the page and letting the cached photos arrive are part of the first frame.
  auto frame = [&] {
    root->attach(session->page());
    untilRead(*root);
    session->loop->runUntilIdle();
    renderer->drawFrame();
  };
  auto ours = bench_support::timeLoop(state, open(engine::render::Renderer::Redraw::changed), frame);
  auto stock = bench_support::timeFrames(std::clamp(int(ours.size()), 10, 30),
                                         open(engine::render::Renderer::Redraw::stock), frame);
  renderer.reset();
  root->detach();
  session->loop->runUntilIdle();
  bench_support::reportBeside(state, ours, stock, 0);
}
BENCHMARK(BM_AnswersPage500Answers20PhotosFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

// A pad of the signature page's size with a signature of 12 strokes of 60 points each.
void BM_SignatureCaptureToPng(benchmark::State& state) {
  ui::GlobalKey<ui::SignatureState> key;
  ui::ViewRoot root(session->backends);
  root.attach(ui::make<ui::MaterialApp>(
      {.home = ui::make<ui::Center>({.child = ui::make<ui::SizedBox>(
                                         {.width = 324, .height = 184, .child = ui::make<ui::Signature>({}, key)})})}));
  root.flush();
  auto* pad = key.currentState();
  for (int s = 0; s < 12; ++s) {
    pad->beginStroke({float(10 + s * 25), 30});
    for (int p = 1; p < 60; ++p) pad->extendStroke({float(10 + s * 25 + (p % 7) * 3), float(30 + p * 2)});
  }
  size_t bytes = 0;
  for (auto _ : state) {
    auto image = session->wait(pad->getData());
    auto png = session->wait(ui::encodePng(*root.rootElement(), image));
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
  root.detach();
}
BENCHMARK(BM_SignatureCaptureToPng)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Session s;
  session = &s;
  s.loadPhotos();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  session = nullptr;
  return 0;
}
