// The recordings dialog: the list built from the log folder (labels, categories, sizes,
// order), the player's clock, seeking and controls, and the dialog in the App driven
// through FrameInput (opening a recording logs it; a sealed one without the key, another
// file, going back and closing).
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/dialogs/dialogs_fixture.hpp"
#include "app/records/record_player.hpp"
#include "app/records/recordings_list.hpp"
#include "session/record/recording.hpp"

namespace calv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both the access and the modification time get the same whole second, so two files given equal
// values tie exactly and a test decides the order of the list itself.
void set_mtime(const fs::path& p, std::int64_t sec) {
  timeval tv[2]{{sec, 0}, {sec, 0}};
  ::utimes(p.c_str(), tv);
}

// A recording written by the recorder under a fake clock: `events` at their times.
fs::path make_recording(const fs::path& dir, const std::string& kind, const std::string& name,
                        const std::vector<std::pair<std::uint64_t, RecordEvent>>& events, const SecretKey* key = nullptr,
                        std::int64_t unix = 1'700'000'000) {
  // The clock starts at `unix` and the recorder reads its times from it. The time inside a
  // RecordEvent is not used here; the first half of the pair is what counts.
  FakeClock clock(unix, 0);
  auto rec = Recorder::create(dir, kind, name, "10.0.0.5", key, clock);
  EXPECT_TRUE(rec) << (rec ? "" : rec.error());
  std::uint64_t at = 0;
  for (const auto& [t, e] : events) {
    // Times are absolute milliseconds from the start and must not decrease, because the unsigned
    // difference would wrap. Events at 30'000 and 90'000 move the clock by 30'000, then by 60'000.
    clock.advance(std::chrono::milliseconds(t - at));
    at = t;
    rec->write_event(e.kind, e.data);
  }
  // Closed before the path is handed back, so the caller gets a finished recording that it can
  // list, rename or open.
  rec->close();
  return rec->path();
}

// The zero is a placeholder: make_recording passes on just the kind and the data, and the clock
// supplies the time.
RecordEvent out(std::string text) { return RecordEvent{0, 'o', std::move(text)}; }

TEST(RecordingsList, LabelsCategoriesSizesAndOrder) {
  // The process id keeps parallel runs apart, and remove_all clears what an earlier run with the
  // same id may have left, which would upset the count of items below.
  const fs::path dir = fs::temp_directory_path() / ("calv_reclist_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path term = make_recording(dir, "term", "Serveur web", {{5, out("x")}});
  // No events at all: the label and category of this one can come from nothing but its header. It
  // starts 100 s after the first recording.
  const fs::path image = make_recording(dir, "image", "Bureau", {}, nullptr, 1'700'000'100);
  // The header cannot be read as JSON, so the entry must still be listed, with a label made from
  // the file name: the date prefix dropped and the underscore turned into a space.
  write_file(dir / "2024-03-05_14-07-09_Serveur_web.enr", "pas du json\n");
  // One byte under 1 MiB and, on the next line, exactly 1 MiB: the two sides of the switch from Ko
  // to Mo.
  write_file(dir / "2024-03-05_14-07-10_Console_db.log", std::string(1'048'575, 'a'));
  write_file(dir / "2024-03-05_14-07-11_Bureau.mkv", std::string(1'048'576, 'v'));
  write_file(dir / "2024-03-05_14-07-1.log", "");  // a stem of 19 bytes
  write_file(dir / "2024-03-05_14-07-12_.log", "z");  // a stem of 20 bytes
  // None of these may be listed: an extension in capitals, two foreign ones, a name that is all
  // dot and suffix (std::filesystem sees no extension there), and no extension. Seven files
  // remain.
  for (const char* skipped : {"NOTES.LOG", "x.mp4", "y.png", ".log", "sans_extension"}) write_file(dir / skipped, "s");
  std::int64_t t = 1'700'000'000;
  // All files first get one common time, then two are made newer, by 50 s and 40 s. The newest
  // comes first, so just those two places are certain; the tied files are looked up by name
  // further down.
  for (const auto& e : fs::directory_iterator(dir)) set_mtime(e.path(), t);
  set_mtime(dir / "2024-03-05_14-07-11_Bureau.mkv", t + 50);
  set_mtime(term, t + 40);

  const std::vector<RecordingItem> items = show_recordings_list(dir);
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0].path.filename(), "2024-03-05_14-07-11_Bureau.mkv");
  EXPECT_EQ(items[1].path, term);
  // A missing file is reported as a failure and the first item stands in, so the remaining checks
  // still run. That needs a list that is not empty, which the ASSERT on the size has settled.
  auto item = [&](const std::string& file) -> const RecordingItem& {
    for (const RecordingItem& i : items)
      if (i.path.filename() == file) return i;
    ADD_FAILURE() << file;
    return items[0];
  };
  EXPECT_EQ(item(term.filename()).label, "Serveur web — 10.0.0.5");
  EXPECT_EQ(item(term.filename()).category, "Terminal");
  EXPECT_EQ(item(image.filename()).category, "Images");
  EXPECT_EQ(item("2024-03-05_14-07-09_Serveur_web.enr").label, "Serveur web");
  EXPECT_EQ(item("2024-03-05_14-07-09_Serveur_web.enr").category, "Terminal");
  EXPECT_EQ(item("2024-03-05_14-07-10_Console_db.log").category, "Texte");
  // Kilobytes round up: 1'048'575 / 1024 is just under 1024 and shows as 1024. In the same way 1
  // byte gives 1 Ko and 1025 bytes give 2 Ko, while 0 stays 0.
  EXPECT_EQ(recording_size_text(item("2024-03-05_14-07-10_Console_db.log").size), "1024 Ko");
  EXPECT_EQ(item("2024-03-05_14-07-11_Bureau.mkv").category, "Vidéo");
  EXPECT_EQ(recording_size_text(item("2024-03-05_14-07-11_Bureau.mkv").size), "1.0 Mo");
  // The name is shorter than the 20-byte date prefix, so nothing is cut and the underscore becomes
  // a space. The next file is the prefix and nothing more, which leaves an empty label.
  EXPECT_EQ(item("2024-03-05_14-07-1.log").label, "2024-03-05 14-07-1");
  EXPECT_EQ(item("2024-03-05_14-07-12_.log").label, "");
  EXPECT_EQ(recording_size_text(0), "0 Ko");
  EXPECT_EQ(recording_size_text(1), "1 Ko");
  EXPECT_EQ(recording_size_text(1025), "2 Ko");
  EXPECT_EQ(recording_size_text(5 * 1'048'576 + 524'288), "5.5 Mo");
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(show_recordings_list(dir / "absent").empty());
  fs::remove_all(dir);
}

// A player built in memory, with no file or key involved. Events must be given in order of time,
// as a recording holds them.
RecordPlayer player_of(std::vector<RecordEvent> events, std::string kind = "term") {
  RecordPlayer p;
  p.header.kind = std::move(kind);
  p.events = std::move(events);
  return p;
}

TEST(RecordPlayer, ClockSpeedAndEnd) {
  // An 'r' event carries columns then rows as two little-endian 16-bit numbers, here 80 and 24.
  // The explicit length is needed because the text holds zero bytes, at which a plain literal
  // would be cut.
  RecordPlayer p = player_of({{0, 'r', std::string("\x50\0\x18\0", 4)}, {10'000, 'o', "fin"}});
  const Clock::Mono t0{};
  // Elapsed time is measured from last_frame, so it is set to the same origin as the times passed
  // below.
  p.last_frame = t0;
  p.speed = 4;
  EXPECT_TRUE(advance_player(p, t0 + 1s));
  EXPECT_EQ(p.position, 4000u);
  // 250 ms at speed 4 adds 1000 to the 4000 already reached. The result stays true while the
  // player goes on playing.
  EXPECT_TRUE(advance_player(p, t0 + 1s + 250ms));
  EXPECT_EQ(p.position, 5000u);
  // A clock that went backwards adds nothing.
  EXPECT_TRUE(advance_player(p, t0));
  EXPECT_EQ(p.position, 5000u);
  // Several seconds at speed 4 would run far past the last event, so the position is held at
  // 10'000, playing stops and the result is false.
  EXPECT_FALSE(advance_player(p, t0 + 10s));
  EXPECT_EQ(p.position, 10'000u);
  EXPECT_FALSE(p.playing);
  // "Lire" at the end starts again from 0:00.
  toggle_playing(p);
  EXPECT_TRUE(p.playing);
  EXPECT_EQ(p.position, 0u);
  // 3'723 s is 1 h, 2 min and 3 s. Hours appear when there are some, and minutes are then padded
  // to two digits.
  EXPECT_EQ(play_time_text(3'723'000), "1:02:03");
  EXPECT_EQ(play_time_text(75'000), "1:15");
  EXPECT_EQ(play_time_text(0), "0:00");
  EXPECT_EQ(speed_text(1), "1×");
  EXPECT_EQ(speed_text(16), "16×");
  EXPECT_EQ(speed_text(0.5f), "0.5×");
}

TEST(RecordPlayer, SeekingBackRebuildsTheScreen) {
  RecordPlayer p = player_of({{1'000, 'o', "premier\r\n"}, {60'000, 'o', "minute\r\n"}, {300'000, 'o', "fin\r\n"}});
  p.position = 300'000;
  replay_terminal(p);
  EXPECT_NE(p.screen.screen_text().find("fin"), std::string::npos);
  // A terminal cannot undo output, so going back means starting from an empty screen and applying
  // the events again up to the position. The event at exactly 60'000 is included.
  p.position = 60'000;
  replay_terminal(p);
  const std::string at_one = p.screen.screen_text();
  EXPECT_NE(at_one.find("premier"), std::string::npos);
  EXPECT_NE(at_one.find("minute"), std::string::npos);
  EXPECT_EQ(at_one.find("fin"), std::string::npos);
  // `applied` counts the events already fed to the screen; after the seek it is 2 of 3, so a later
  // replay goes on from the third.
  EXPECT_EQ(p.applied, 2u);
  // Resizes are clamped; short ones ignored.
  RecordPlayer r = player_of({{0, 'r', std::string("\x05\x00\xe8\x03", 4)}, {1, 'r', "ab"}, {2, 'x', "?"}});
  r.position = 2;
  replay_terminal(r);
  // 5 columns are raised to 10, and 0x03e8, that is 1000 rows, is lowered to 500. The two-byte
  // resize that follows changes nothing.
  EXPECT_EQ(r.screen.cols, 10u);
  EXPECT_EQ(r.screen.rows, 500u);
  // The short resize and the unknown kind 'x' are counted as applied too, so neither holds up the
  // events after it.
  EXPECT_EQ(r.applied, 3u);
}

TEST(RecordPlayer, PicturesAndStepping) {
  RecordPlayer p = player_of({{3'000, 'j', "a"}, {5'000, 'o', "?"}, {8'000, 'j', "b"}}, "image");
  EXPECT_EQ(recording_frames(p.events), (std::vector<std::uint64_t>{3'000, 8'000}));
  // Before the first picture's time the first picture is shown all the same. The result is an
  // index into all events, which is why 8'000 gives 2 and not 1: the 'o' event sits between the
  // pictures.
  EXPECT_EQ(image_for_position(p.events, 0), std::optional<std::size_t>(0));
  EXPECT_EQ(image_for_position(p.events, 8'000), std::optional<std::size_t>(2));
  EXPECT_EQ(image_for_position({}, 5), std::nullopt);
  // Stepping pauses the player. With no earlier picture the position stays at 0, and past the last
  // one it stays at 8'000.
  previous_image(p);
  EXPECT_EQ(p.position, 0u);
  EXPECT_FALSE(p.playing);
  next_image(p);
  EXPECT_EQ(p.position, 3'000u);
  next_image(p);
  EXPECT_EQ(p.position, 8'000u);
  next_image(p);
  EXPECT_EQ(p.position, 8'000u);
  previous_image(p);
  EXPECT_EQ(p.position, 3'000u);
  EXPECT_FALSE(decode_picture("pas une image"));
}

struct RecordsDialog : DialogsFixture {
  std::vector<std::string> opened;
  fs::path logs() const { return folder() / "journaux"; }

  // The opener is replaced before the dialog opens, so a click on a log or on the folder is noted
  // in `opened` and starts no program on the desktop.
  void open_dialog() {
    app->open_external = [this](const std::string& p) { opened.push_back(p); };
    app->dispatch(act::OpenRecordings{});
    settle();
  }
};

TEST_F(RecordsDialog, PlaysARecordingAndLogsIt) {
  start_on(tree());
  const fs::path rec = make_recording(logs(), "term", "Serveur web",
                                      {{0, RecordEvent{0, 'r', std::string("\x50\0\x18\0", 4)}},
                                       {30'000, out("trente secondes\r\n")},
                                       {90'000, out("quatre-vingt-dix\r\n")},
                                       {300'000, out("cinq minutes\r\n")}});
  write_file(logs() / "2024-03-05_14-07-10_Console.log", "texte");
  open_dialog();
  EXPECT_EQ(count("Serveur web — 10.0.0.5", "résultat"), 1);
  ASSERT_TRUE(ui->click("Lire : " + rec.filename().string()));
  settle();
  ASSERT_TRUE(app->recordings.record_player);
  RecordPlayer& p = *app->recordings.record_player;
  EXPECT_TRUE(logged("Enregistrement consulté : Serveur web — 10.0.0.5"));
  EXPECT_TRUE(p.playing);
  EXPECT_EQ(count("Pause"), 1);

  // Speed ×4 through the combo: one second of the (injected) clock is four of the recording.
  ASSERT_TRUE(ui->click("Vitesse", "choix"));
  settle();
  ASSERT_TRUE(ui->click("4×"));
  settle();
  EXPECT_EQ(p.speed, 4.0f);
  // Read after the clicks on the combo. The injected clock stands still between steps, so the
  // difference is exactly 1 s × 4.
  const std::uint64_t before = p.position;
  clock.advance(1s);
  shell->step();
  EXPECT_EQ(p.position - before, 4000u);

  // To the end: the button says "Lire" again.
  clock.advance(100s);
  // 100 s at speed 4 is 400 s, more than the 300 s recorded. The second step draws a frame after
  // playing has stopped, so the button's new text can be found.
  shell->step();
  shell->step();
  EXPECT_EQ(p.position, 300'000u);
  EXPECT_FALSE(p.playing);
  EXPECT_EQ(count("Lire"), 1);
  EXPECT_EQ(count("5:00 / 5:00", "résultat"), 1);
  EXPECT_NE(p.screen.screen_text().find("cinq minutes"), std::string::npos);

  // Back to 1:00 with the slider: the screen as it was then.
  const UiElement slider = *ui->find("Position", "réglage");
  const float grab = ImGui::GetStyle().GrabMinSize;
  // The middle of ImGui's grab travels from 2 + grab/2 inside the left edge to as much inside the
  // right one. With a width of 214 and a grab of 10 the travel is 200, and 60/300 of it puts the
  // click at left + 7 + 40.
  const float x = slider.rect.left + 2 + grab / 2 + (slider.rect.right - slider.rect.left - 4 - grab) * (60.0f / 300.0f);
  ui->click_at(Vec2{x, slider.rect.center().y});
  shell->step();
  // The slider moves by pixels, so one minute is met within 2 s. That is far from the outputs at
  // 30 s and 90 s, which the checks below tell apart.
  EXPECT_NEAR(static_cast<double>(p.position), 60'000.0, 2'000.0);
  const std::string screen = p.screen.screen_text();
  EXPECT_NE(screen.find("trente secondes"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("quatre-vingt-dix"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("cinq minutes"), std::string::npos) << screen;

  // "← Liste", then a text log goes to the desktop's opener and the dialog stays.
  ASSERT_TRUE(ui->click("Liste"));
  settle();
  EXPECT_FALSE(app->recordings.record_player);
  ASSERT_TRUE(ui->click("Ouvrir : 2024-03-05_14-07-10_Console.log"));
  settle();
  // Comparing the whole vector also shows that playing the recording called no opener.
  EXPECT_EQ(opened, std::vector<std::string>{(logs() / "2024-03-05_14-07-10_Console.log").string()});
  EXPECT_TRUE(app->recordings.records_open);
  ASSERT_TRUE(ui->click("Ouvrir le dossier"));
  settle();
  EXPECT_EQ(opened.back(), logs().string());
  ASSERT_TRUE(topmost("Fermer"));
  ui->click_at(topmost("Fermer")->rect.center());
  settle();
  EXPECT_FALSE(app->recordings.records_open);
  // The consultation reached the data file.
  settle_saves(*app, *shell);
  // The saves are settled first, so the file read back holds the log line and not the state before
  // it.
  const auto saved = read_back(data_file());
  ASSERT_TRUE(saved);
  EXPECT_TRUE(std::any_of(saved->log.begin(), saved->log.end(), [](const LogLine& l) {
    return l.text == "Enregistrement consulté : Serveur web — 10.0.0.5";
  }));
}

TEST_F(RecordsDialog, SealedRecordingWithoutTheKeyShowsTheNotice) {
  start_on(tree());
  const SecretKey key(std::array<std::uint8_t, 32>{1, 2, 3});
  const fs::path rec = make_recording(logs(), "term", "Base", {{5, out("secret")}}, &key);
  open_dialog();
  EXPECT_EQ(count("0 fichier(s) · conservés 30 jours"), 0);
  ASSERT_TRUE(ui->click("Lire : " + rec.filename().string()));
  settle();
  EXPECT_FALSE(app->recordings.record_player);
  ASSERT_TRUE(app->recordings.records_notice);
  EXPECT_EQ(*app->recordings.records_notice,
            "Enregistrement chiffré : déverrouillez le coffre (et définissez le même mot de passe maître)");
  // A recording that could not be opened leaves no trace of having been consulted.
  EXPECT_FALSE(logged("Enregistrement consulté : Base — 10.0.0.5"));
}

TEST_F(RecordsDialog, SealedRecordingOpensWithTheUnlockedStoresKey) {
  start_on(tree(), std::string("maître du jeu"));
  // The key comes from the App's own unlocked store, under the name used for recordings, so the
  // dialog can obtain the same one.
  auto key = app->doc.store.recording_key("enregistrements");
  ASSERT_TRUE(key);
  const fs::path rec = make_recording(logs(), "term", "Base", {{5, out("secret\r\n")}}, &*key);
  // Another master password's recording fails at its first record.
  const SecretKey other(std::array<std::uint8_t, 32>{4});
  // Same name and same start time as the recording above, so it is made in a folder of its own and
  // then moved beside the other under a distinct name.
  const fs::path foreign = make_recording(logs() / "autre", "term", "Base", {{5, out("x")}}, &other);
  fs::rename(foreign, logs() / "2023-01-01_00-00-00_Autre.enr");
  open_dialog();
  ASSERT_TRUE(ui->click("Lire : 2023-01-01_00-00-00_Autre.enr"));
  settle();
  ASSERT_TRUE(app->recordings.records_notice);
  EXPECT_EQ(*app->recordings.records_notice,
            "Déchiffrement impossible : enregistrement fait avec un autre mot de passe maître");
  ASSERT_TRUE(ui->click("Lire : " + rec.filename().string()));
  // The one event is at 5 ms; the clock has to move before the player reaches it and its text is
  // on the screen.
  clock.advance(1s);
  settle();
  ASSERT_TRUE(app->recordings.record_player);
  // Opening a recording that can be read clears the notice the failed one left.
  EXPECT_FALSE(app->recordings.records_notice);
  EXPECT_NE(app->recordings.record_player->screen.screen_text().find("secret"), std::string::npos);
  // Locking drops the player and closes the dialog.
  app->lock_vault();
  EXPECT_FALSE(app->recordings.records_open);
  EXPECT_FALSE(app->recordings.record_player);
}

}  // namespace
}  // namespace calv::testing
