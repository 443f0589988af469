/*
 * Turns a Stream or a Future into rebuilds. Each state keeps an AsyncSnapshot, seeded from
 * initialData, and changes it through setState from the source's callbacks, so the builder
 * function runs again with the new snapshot. When the widget is updated with a different stream or
 * future (compared by identity), the old listener is dropped before subscribing again, and the
 * last data is kept.
 */
#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "engine/runtime/future.h"
#include "engine/runtime/lifetime.h"
#include "engine/runtime/stream.h"
#include "engine/ui/element.h"

namespace engine::ui {

// none: no valid source; waiting: subscribed with nothing yet; active: a stream has delivered a
// value or an error; done: the stream closed or the future completed.
enum class ConnectionState { none, waiting, active, done };

template <class T>
struct AsyncSnapshot {
  ConnectionState connectionState = ConnectionState::none;
  std::optional<T> data{};
  std::exception_ptr error{};
  // The two are independent: an error keeps the last data, so both can be true at once.
  bool hasData() const { return data.has_value(); }
  bool hasError() const { return static_cast<bool>(error); }
};

// Rebuilds from the latest event of a stream, starting from the initial value.
template <class T>
class StreamBuilder : public StatefulView {
 public:
  struct Props {
    Stream<T> stream{};
    std::optional<T> initialData{};
    std::function<ViewPtr(BuildContext&, const AsyncSnapshot<T>&)> builder{};
  };
  explicit StreamBuilder(Props p) : props(std::move(p)) {}
  Props props{};

  class BuilderState : public StateOf<StreamBuilder> {
   public:
    void initState() override {
      snapshot_.data = this->widget().props.initialData;
      subscribe();
    }
    void didUpdateWidget(const View&) override {
      // Compares with the identity recorded at the last subscribe, not with the old widget's
      // stream.
      if (!sameStream(this->widget().props.stream)) {
        sub_.cancel();
        subscribe();
      }
    }
    // Cancelling on dispose stops the listeners, which capture this, from calling setState on a
    // disposed state.
    void dispose() override { sub_.cancel(); }
    ViewPtr build(BuildContext& context) override { return this->widget().props.builder(context, snapshot_); }
    const AsyncSnapshot<T>& snapshot() const { return snapshot_; }

   private:
    bool sameStream(const Stream<T>& other) const { return subscribed_ == other.identity(); }
    void subscribe() {
      const auto& s = this->widget().props.stream;
      // Recorded before the validity check, so the next update compares with what was last seen,
      // valid or not.
      subscribed_ = s.identity();
      if (!s.valid()) {
        snapshot_.connectionState = ConnectionState::none;
        return;
      }
      snapshot_.connectionState = ConnectionState::waiting;
      sub_ = s.listen(
          [this](const T& v) {
            // A value clears any earlier error.
            this->setState([&] {
              snapshot_.connectionState = ConnectionState::active;
              snapshot_.data = v;
              snapshot_.error = nullptr;
            });
          },
          [this](const std::exception_ptr& e) {
            // An error keeps the last data and leaves the stream active; only the done callback
            // ends it.
            this->setState([&] {
              snapshot_.connectionState = ConnectionState::active;
              snapshot_.error = e;
            });
          },
          [this] { this->setState([&] { snapshot_.connectionState = ConnectionState::done; }); });
    }
    AsyncSnapshot<T> snapshot_{};
    StreamSubscription sub_{};
    const void* subscribed_ = nullptr;
  };

  std::unique_ptr<State> createState() const override { return std::make_unique<BuilderState>(); }
};

// Builds once while the future runs and again when it completes.
template <class T>
class FutureBuilder : public StatefulView {
 public:
  struct Props {
    Future<T> future{};
    std::optional<T> initialData{};
    std::function<ViewPtr(BuildContext&, const AsyncSnapshot<T>&)> builder{};
  };
  explicit FutureBuilder(Props p) : props(std::move(p)) {}
  Props props{};

  class BuilderState : public StateOf<FutureBuilder> {
   public:
    void initState() override {
      snapshot_.data = this->widget().props.initialData;
      subscribe();
    }
    void didUpdateWidget(const View& old) override {
      auto& o = static_cast<const FutureBuilder&>(old);
      // Unlike StreamBuilder, this compares with the old widget's future.
      if (o.props.future.identity() != this->widget().props.future.identity()) {
        // A new future keeps the last data while it runs.
        lifetime_.renew();
        subscribe();
      }
    }
    void dispose() override { lifetime_.end(); }
    ViewPtr build(BuildContext& context) override { return this->widget().props.builder(context, snapshot_); }

   private:
    void subscribe() {
      const auto& f = this->widget().props.future;
      if (!f.valid()) {
        snapshot_.connectionState = ConnectionState::none;
        return;
      }
      snapshot_.connectionState = ConnectionState::waiting;
      // The token is taken now, tying this callback to the current lifetime.
      f.onComplete([this, token = lifetime_.token()](const Future<T>& done) {
        if (!token) return;
        this->setState([&] {
          snapshot_.connectionState = ConnectionState::done;
          // A completion with an error keeps the previous data; a value replaces it and clears the
          // error.
          if (done.hasError()) {
            snapshot_.error = done.errorPtr();
          } else {
            snapshot_.error = nullptr;
            snapshot_.data = done.get();
          }
        });
      });
    }
    AsyncSnapshot<T> snapshot_{};
    Lifetime lifetime_;
  };

  std::unique_ptr<State> createState() const override { return std::make_unique<BuilderState>(); }
};

}  // namespace engine::ui
