// Live and ended sessions in the counts, the rail's badge and the lists of open sessions.
#include <gtest/gtest.h>

#include "app/central/central_area.hpp"
#include "app/nav/entry_lists.hpp"
#include "app/nav/main_window_fixture.hpp"
#include "base/channel.hpp"

namespace calv::testing {
namespace {

struct QuietTransport : TermTransport {
  void send(std::string) override {}
  void resize(unsigned, unsigned) override {}
  void close() override {}
};

struct SessionRig {
  // Every session's sender stays alive: a session whose sender is gone ends at its next poll.
  std::vector<Channel<TermEvent>> channels;
  std::unique_ptr<Session> make(std::uint64_t id, std::string name, int state) {
    Channel<TermEvent>& ch = channels.emplace_back(Channel<TermEvent>::unbounded());
    auto term = std::make_unique<TermSession>(std::make_unique<QuietTransport>(), std::move(ch.rx), 80, 24,
                                              std::make_shared<Waker>(), system_clock());
    if (state == 1) {
      EXPECT_TRUE(ch.tx.send(TermEvent::status("")));
      term->poll();  // Active
    } else if (state == 2) {
      term->close();  // Ended
    }
    auto s = std::make_unique<Session>(Session{Entry{}, SessionKind{std::move(term)}, std::move(name), "", id, 0, 1'700'000'000});
    s->entry_kind = EntryKind::Ssh;
    return s;
  }
};

TEST_F(MainWindowFixture, EndedSessionsAreListedButNotCounted) {
  App& a = open(sample());
  SessionRig rig;
  a.sessions.sessions.push_back(rig.make(1, "démarrage", 0));
  a.sessions.sessions.push_back(rig.make(2, "active", 1));
  a.sessions.sessions.push_back(rig.make(3, "terminée", 2));
  ASSERT_TRUE(a.sessions.sessions[2]->ended());
  EXPECT_EQ(live_session_count(a.sessions.sessions), 2u);
  EXPECT_EQ(overview_counts_line(a.doc.entries, a.sessions.sessions),
            "4 entrées · 2 session(s) ouverte(s) · sélectionnez une entrée pour afficher sa fiche");
  shell->step();
  // The dashboard's card lists all three.
  for (const char* n : {"démarrage", "active", "terminée"}) EXPECT_TRUE(ui->find(n, "bouton")) << n;
  // The navigation section lists them too, with the button that closes the ended ones.
  ASSERT_TRUE(ui->click("Sessions ouvertes"));
  shell->step();
  EXPECT_TRUE(ui->find("Session terminée", "bouton"));
  ASSERT_TRUE(ui->click("Fermer les sessions terminées"));
  EXPECT_EQ(seen_of<act::CloseFinishedSessions>().size(), 1u);
  ASSERT_TRUE(ui->click("Session active"));
  auto shown = seen_of<act::ShowTab>();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].view, MainView::of_session(2));

  // Without an ended session the close button is gone.
  a.sessions.sessions.pop_back();
  shell->step();
  EXPECT_FALSE(ui->find("Fermer les sessions terminées"));
}

}  // namespace
}  // namespace calv::testing
