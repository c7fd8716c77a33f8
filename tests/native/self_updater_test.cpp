// The self-updater against a local HTTPS update service with its own test CA: only a newer,
// correctly signed package is ever saved as the installer and started.
#include "shell/updater/self_updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "shell/updater/base64.h"
#include "tests/support/app_fixture.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/recording_processes.h"
#include "tests/support/test_https_server.h"

namespace ulvara {
namespace {

using testing::MinisignForm;
using testing::MinisignKeys;
using testing::RecordingProcesses;

// Runs SelfUpdater against a local service whose answers a test can bend. publish() signs the real
// package, then serves a manifest and package bytes that may disagree with what was signed, and
// settings() points an updater at that manifest. A test publishes first, then calls check() or
// download_and_install(), and judges the result by the error text, the recorded process starts and
// the files left in the updates folder. ProgressLog collects what the updater reports on the way.
struct UpdateService {
  // Has to stay the first member: members are initialised in this order, and both key sets and the
  // server take folders below fixture.home.
  testing::AppFixture fixture;
  MinisignKeys keys{fixture.home / "keys"};
  MinisignKeys other_keys{fixture.home / "other-keys"};
  testing::TestHttpsServer server{fixture.home / "tls"};
  RecordingProcesses processes;
  // The filler lifts the package above 300,000 bytes, so the truncated case, which serves the
  // first 1000, keeps the script's two opening lines and loses nearly everything else.
  std::string package = "#!/bin/sh\necho installing ULVARA Launcher\n" + std::string(300000, '#') + "\n";

  // The app now points at a member of this same object. Pass an UpdateService by reference: a
  // copy's app would still point at the first object's recorder.
  UpdateService() { fixture.app.processes = &processes; }

  // Publishes `version`, signed by `signer` over the package as `signed_as` (our signing's
  // "ulvara-launcher <version>" unless given), while the server hands out `served_bytes` (the
  // package itself unless given).
  void publish(const std::string& version, MinisignForm form = MinisignForm::prehashed,
               const MinisignKeys* signer = nullptr, std::optional<std::string> served_bytes = std::nullopt,
               std::optional<std::string> signed_as = std::nullopt) {
    // The file must exist before sign() is given its path. It holds the genuine package even when
    // other bytes are served, and that is how a tampered download comes about.
    testing::write_file(fixture.home / "package", package);
    std::string signature = (signer ? *signer : keys)
                                .sign(fixture.home / "package", form, signed_as.value_or("ulvara-launcher " + version));
    server.serve("/packages/launcher", served_bytes.value_or(package));
    // The JSON is put together without escaping, so the version must not contain quotes or
    // backslashes. The signature goes in as base64, which keeps any line breaks in it out of the
    // JSON string.
    server.serve("/latest.json", R"({"version":")" + version + R"(","notes":"Faster start","platforms":{")" +
                                     std::string(update_platform_key()) + R"(":{"url":")" +
                                     server.url("/packages/launcher") + R"(","signature":")" +
                                     base64_encode(signature) + R"("}}})");
  }

  UpdaterSettings settings(bool trust_test_ca = true) {
    // The last value is the running version. Against 0.1.26 the offer 0.1.27 is newer, while 0.1.3
    // is older because 3 is less than 26, although a comparison as text would put it higher.
    UpdaterSettings settings{server.url("/latest.json"), keys.public_key_setting(), "0.1.26"};
    // Without this the updater has no reason to accept the server's certificate, which comes from
    // a test CA.
    if (trust_test_ca) settings.test_ca_file = server.ca_file();
    return settings;
  }

  std::filesystem::path updates() { return fixture.data() / "updates"; }

  // A missing folder counts as empty, so a test can state that nothing was saved whether or not
  // the updater made the folder. Sorting is needed because directory iteration has no fixed order.
  std::vector<std::string> update_files() {
    std::vector<std::string> names;
    if (std::filesystem::exists(updates()))
      for (const auto& entry : std::filesystem::directory_iterator(updates()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The callbacks capture this object, so it must outlive the download. Starts and finishes are
// counted rather than flagged, so that a repeated report shows up.
struct ProgressLog {
  std::optional<uint64_t> declared;
  uint64_t received = 0;
  int started = 0, finished = 0;
  UpdateProgressObserver observer() {
    return {[this](std::optional<uint64_t> length) {
              ++started;
              declared = length;
            },
            [this](size_t chunk) { received += chunk; }, [this] { ++finished; }};
  }
};

TEST(SelfUpdater, ANewerSignedUpdateIsCheckedDownloadedVerifiedAndStarted) {
  for (MinisignForm form : {MinisignForm::prehashed, MinisignForm::legacy}) {
    // A new service for each signature form starts with no recorded processes and no saved files,
    // so the exact counts below hold in both rounds.
    UpdateService service;
    service.publish("0.1.27", form);
    SelfUpdater updater(service.settings(), service.fixture.app);

    auto offer = updater.check();
    ASSERT_TRUE(offer) << offer.error();
    // The result has two layers: the outer one tells whether the check worked, the inner one
    // whether there is an update to offer.
    ASSERT_TRUE(*offer);
    EXPECT_EQ((*offer)->version, "0.1.27");
    EXPECT_EQ((*offer)->notes, "Faster start");

    ProgressLog progress;
    auto installed = updater.download_and_install(progress.observer());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(progress.started, 1);
    // An absent length would fail here too, so the updater must pass on the size that the server
    // declares.
    EXPECT_EQ(progress.declared, service.package.size());
    EXPECT_EQ(progress.received, service.package.size());
    EXPECT_EQ(progress.finished, 1);

    ASSERT_EQ(service.processes.starts.size(), 1u);
    const ProcessSpec& spec = service.processes.starts[0];
    EXPECT_EQ(spec.program, service.updates() / "ulvara-launcher-0.1.27-installer");
    // The recorder does not run the installer, so the file can still be read back and compared
    // byte for byte.
    EXPECT_EQ(testing::read_file(spec.program), service.package);
    struct stat info {};
    ASSERT_EQ(stat(spec.program.c_str(), &info), 0);
    // The mask drops the file type bits. Mode 0700 lets the owner read, write and run the
    // installer and gives group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The exact list also shows that no partial download stays beside the installer.
    EXPECT_EQ(service.update_files(), (std::vector<std::string>{"ulvara-launcher-0.1.27-installer"}));
  }
}

// The cases call download_and_install() without a check() before it, so that call has to fetch the
// manifest and compare versions by itself.
TEST(SelfUpdater, NothingButANewerCorrectlySignedPackageEverStarts) {
  struct Case {
    const char* name;
    std::function<void(UpdateService&)> publish;
    std::string error;  // empty: the package's address answers 404
  } cases[] = {
      {"tampered package",
       [](UpdateService& s) {
         std::string tampered = s.package;
         // Position 100 lies in the filler, since the two script lines take 42 bytes. One byte
         // differs and the length stays the same, so comparing sizes could not catch it.
         tampered[100] = 'X';
         s.publish("0.1.27", MinisignForm::prehashed, nullptr, tampered);
       },
       "The update signature does not match the downloaded package."},
      {"truncated package",
       [](UpdateService& s) { s.publish("0.1.27", MinisignForm::prehashed, nullptr, s.package.substr(0, 1000)); },
       "The update signature does not match the downloaded package."},
      {"tampered legacy package",
       [](UpdateService& s) { s.publish("0.1.27", MinisignForm::legacy, nullptr, s.package + "rm -rf ~\n"); },
       "The update signature does not match the downloaded package."},
      {"signed with another key", [](UpdateService& s) { s.publish("0.1.27", MinisignForm::prehashed, &s.other_keys); },
       "The update was signed with a different key than the launcher trusts."},
      {"an older signed package offered as newer",
       [](UpdateService& s) {
         // Key and bytes are genuine here. The signed text alone says 0.1.20 while the manifest
         // claims 0.1.30, so a correct signature is not enough to pass an old package off as new.
         s.publish("0.1.30", MinisignForm::prehashed, nullptr, std::nullopt, "ulvara-launcher 0.1.20");
       },
       "The update package is signed as \"ulvara-launcher 0.1.20\", not as the offered version 0.1.30. The launcher "
       "was not updated."},
      {"the running version signed, offered as newer",
       [](UpdateService& s) { s.publish("0.1.27", MinisignForm::legacy, nullptr, std::nullopt, "ulvara-launcher 0.1.26"); },
       "The update package is signed as \"ulvara-launcher 0.1.26\", not as the offered version 0.1.27. The launcher "
       "was not updated."},
      {"signed without a version",
       [](UpdateService& s) { s.publish("0.1.27", MinisignForm::prehashed, nullptr, std::nullopt, "nightly build"); },
       "The update package is signed as \"nightly build\", not as the offered version 0.1.27. The launcher was not "
       "updated."},
      {"same version", [](UpdateService& s) { s.publish("0.1.26"); }, "There is no newer update to install."},
      {"older version", [](UpdateService& s) { s.publish("0.1.3"); }, "There is no newer update to install."},
      {"package missing",
       [](UpdateService& s) {
         s.publish("0.1.27");
         // This manifest takes the place of the one just published. Its version is still newer, so
         // the refusal comes from the package address, which nothing serves.
         s.server.serve("/latest.json", R"({"version":"0.1.27","platforms":{")" + std::string(update_platform_key()) +
                                            R"(":{"url":")" + s.server.url("/gone") + R"(","signature":"c2ln"}}})");
       },
       ""},
  };
  for (const auto& c : cases) {
    UpdateService service;
    c.publish(service);
    SelfUpdater updater(service.settings(), service.fixture.app);
    ProgressLog progress;
    auto installed = updater.download_and_install(progress.observer());
    ASSERT_FALSE(installed) << c.name;
    // The text for the missing package contains the server's address, which is known once the
    // service exists, so the table leaves it empty and it is built here.
    std::string expected = c.error.empty() ? service.server.url("/gone") + " answered with HTTP status 404." : c.error;
    EXPECT_EQ(installed.error(), expected) << c.name;
    EXPECT_TRUE(service.processes.starts.empty()) << c.name;
    // A refused package must not stay on disk either, not even under a temporary name.
    EXPECT_TRUE(service.update_files().empty()) << c.name;
  }
}

TEST(SelfUpdater, ConfigurationAndConnectionFailuresAreClear) {
  UpdateService service;
  // The service offers a valid update throughout, so a failure below comes from the one setting
  // that the case changes.
  service.publish("0.1.27");
  UpdaterSettings no_key = service.settings();
  no_key.public_key.clear();
  UpdaterSettings no_endpoint = service.settings();
  no_endpoint.manifest_url.clear();
  UpdaterSettings plain_http = service.settings();
  // The expected text is the refusal of the scheme, not a connection error, so the address is
  // turned down before anything is sent to it.
  plain_http.manifest_url = "http://127.0.0.1:1/latest.json";

  struct Case {
    const char* name;
    UpdaterSettings settings;
    // Compared as a beginning, because the reason that follows "Could not reach" and the address
    // is left open.
    std::string error_start;
  } cases[] = {
      {"no key", no_key, "The updater is not configured: this build has no update public key."},
      {"no endpoint", no_endpoint, "The updater is not configured: this build names no update service."},
      {"plain http", plain_http, "Only HTTPS addresses are allowed: http://127.0.0.1:1/latest.json"},
      {"untrusted certificate", service.settings(false), "Could not reach " + service.server.url("/latest.json")},
  };
  for (const auto& c : cases) {
    SelfUpdater updater(c.settings, service.fixture.app);
    auto checked = updater.check();
    ASSERT_FALSE(checked) << c.name;
    EXPECT_TRUE(checked.error().starts_with(c.error_start)) << c.name << ": " << checked.error();
    ProgressLog progress;
    EXPECT_FALSE(updater.download_and_install(progress.observer())) << c.name;
  }
  // The recorder is shared by the cases and keeps its entries, so this one check covers them all.
  EXPECT_TRUE(service.processes.starts.empty());
}

TEST(SelfUpdater, AnInstallerThatCannotStartIsReported) {
  UpdateService service;
  service.publish("0.2.0");
  // The offer itself is valid, so the update gets through download and verification, and the
  // failure appears at the last step, the start.
  service.processes.start_error = EACCES;
  SelfUpdater updater(service.settings(), service.fixture.app);
  ProgressLog progress;
  auto installed = updater.download_and_install(progress.observer());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Could not start the update installer: Permission denied (os error 13)");
}

}  // namespace
}  // namespace ulvara
