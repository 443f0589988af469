/*
 * Checks that loadYaml turns YAML text into engine::Json, typing plain scalars by the core schema
 * while quoted ones stay texts. It also checks how GetIt handles a lazy singleton: it builds the
 * object once per registration, refuses a second registration of the same type, and forgets types
 * on unregister or reset.
 */
#include <gtest/gtest.h>

#include "packages/locator/get_it.h"
#include "packages/yaml/yaml_document.h"

namespace {

TEST(Yaml, PlainScalarsAreTypedByTheCoreSchemaAndQuotedOnesStayTexts) {
  // Each case pairs one YAML line with the Json that the "version" key must hold. 1.4.2+17, 1.0.0
  // and v1 match no number, bool or null form, so they stay texts. Quoting keeps '1.0' and "true"
  // as texts too.
  struct Case {
    const char* yaml;
    engine::Json value;
  };
  const Case cases[] = {
      {"version: 1.4.2+17", "1.4.2+17"},
      {"version: 1.0", 1.0},
      {"version: '1.0'", "1.0"},
      {"version: 2", 2},
      {"version: 0x1f", 31},
      {"version: true", true},
      {"version: ~", nullptr},
      {"version:", nullptr},
      {"version: \"true\"", "true"},
      {"version: 1.0.0", "1.0.0"},
      {"version: -1.5e3", -1500.0},
      {"version: v1", "v1"},
  };
  for (const auto& c : cases) EXPECT_EQ(packages::loadYaml(c.yaml)["version"], c.value) << c.yaml;
  // Flow sequences and mappings nest like their JSON equivalents, and the 1 inside the list is
  // typed as an integer.
  EXPECT_EQ(packages::loadYaml("list: [a, 1]\nmap: {k: v}"),
            engine::Json::parse(R"({"list":["a",1],"map":{"k":"v"}})"));
  EXPECT_THROW(packages::loadYaml("version: [unclosed"), std::runtime_error);
}

struct Service {
  int id;
};

TEST(Locator, ALazySingletonIsMadeAtTheFirstLookupAndRegisteredOnce) {
  packages::GetIt locator;
  int made = 0;
  // The factory bumps made on each call, so made counts the constructions and each object's id
  // tells which construction a lookup got.
  locator.registerLazySingleton<Service>([&made] { return std::make_shared<Service>(Service{++made}); });
  EXPECT_EQ(made, 0);
  auto first = locator.get<Service>();
  auto second = locator.get<Service>();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(first.get(), second.get());
  try {
    locator.registerLazySingleton<Service>([] { return std::make_shared<Service>(); });
    FAIL() << "a second registration must fail";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("is already registered"), std::string::npos) << e.what();
  }
  // int was never registered on this locator, so looking it up throws logic_error.
  EXPECT_THROW(locator.get<int>(), std::logic_error);
  locator.reset();
  EXPECT_FALSE(locator.isRegistered<Service>());
}

TEST(Locator, AnUnregisteredTypeCanBeRegisteredAgainAndGetsANewInstance) {
  packages::GetIt locator;
  int made = 0;
  auto factory = [&made] { return std::make_shared<Service>(Service{++made}); };
  locator.registerLazySingleton<Service>(factory);
  locator.registerLazySingleton<int>([] { return std::make_shared<int>(7); });
  EXPECT_EQ(locator.get<Service>()->id, 1);
  locator.unregister<Service>();
  EXPECT_FALSE(locator.isRegistered<Service>());
  EXPECT_TRUE(locator.isRegistered<int>()) << "only the one type goes";
  EXPECT_THROW(locator.get<Service>(), std::logic_error);
  locator.unregister<Service>();  // nothing registered: nothing happens
  ASSERT_NO_THROW(locator.registerLazySingleton<Service>(factory));
  // An id of 2 shows that unregister dropped the cached instance, so the same factory ran again on
  // the next lookup.
  EXPECT_EQ(locator.get<Service>()->id, 2);
}

}  // namespace
