// The choice of the window system from what the session says and offers.
#include "platform/session/workspace/window_system_choice.h"

#include <gtest/gtest.h>

namespace platform::session {
namespace {

using Kind = WindowSystemKind;

// One row of the table: what the session offers, and either the expected route or, with no kind, a
// text the refusal must contain.
struct Case {
  const char* what;
  SessionOffers offers;
  std::optional<Kind> kind;
  // Every string contains the empty one, so a row that expects a refusal has to set this for its
  // check to mean anything.
  const char* refusalNames = "";  // a part of the refusal the user must read
};

// With false the display is still named ":5" but does not open; the refusal must then quote that
// name.
SessionOffers x11(bool opens = true) {
  SessionOffers offers;
  offers.xDisplay = ":5";
  offers.sessionType = "x11";
  offers.xDisplayOpens = opens;
  return offers;
}

// The compositor answers in each session built here; a row that needs otherwise changes it through
// with(). XWayland's display is there and opens by default, so these rows also check that a
// working X display does not turn the choice to X11.
SessionOffers wayland(const char* desktop, bool toplevels, bool kwin, bool xwayland = true) {
  SessionOffers offers;
  offers.waylandDisplay = "wayland-1";
  offers.sessionType = "wayland";
  offers.currentDesktop = desktop;
  offers.compositorAnswers = true;
  offers.foreignToplevel = toplevels;
  offers.kwin = kwin;
  if (xwayland) {
    offers.xDisplay = ":0";
    offers.xDisplayOpens = true;
  }
  return offers;
}

// Takes the offers by value and returns them changed, so a row can alter one field inline.
template <typename Change>
SessionOffers with(SessionOffers offers, Change change) {
  change(offers);
  return offers;
}

TEST(WindowSystemChoiceTest, EachSessionGetsItsOwnRouteOrTheReasonWhyNot) {
  // Rows with several signs at once fix which one wins: "plasma:KDE" has both foreign toplevels
  // and KWin and must give KWinScript, while KWin alone is enough when the desktop name is empty.
  const Case cases[] = {
      {"an X11 session", x11(), Kind::X11},
      {"KDE on X11 is an EWMH window manager", with(x11(), [](auto& o) { o.currentDesktop = "KDE"; }), Kind::X11},
      {"an X display that does not open", x11(false), std::nullopt, "\":5\""},
      {"no display at all", SessionOffers{}, std::nullopt, "WAYLAND_DISPLAY"},
      {"sway, with XWayland's DISPLAY beside it", wayland("sway", true, false), Kind::ForeignToplevel},
      {"sway without XDG_SESSION_TYPE", with(wayland("sway", true, false), [](auto& o) { o.sessionType = ""; }),
       Kind::ForeignToplevel},
      {"a wlroots compositor no desktop name tells", wayland("", true, false, false), Kind::ForeignToplevel},
      {"KDE Plasma", wayland("KDE", false, true), Kind::KWinScript},
      {"KDE Plasma, named among others", wayland("plasma:KDE", true, true), Kind::KWinScript},
      {"KWin under no desktop name", wayland("", false, true), Kind::KWinScript},
      {"KDE without KWin on the bus", wayland("KDE", false, false), std::nullopt, "org.kde.KWin"},
      {"GNOME", wayland("GNOME", false, false), std::nullopt, "GNOME Shell 扩展"},
      {"GNOME named after its distribution", wayland("ubuntu:GNOME", false, false), std::nullopt, "GNOME Shell 扩展"},
      {"a compositor offering neither route", wayland("weston", false, false), std::nullopt,
       "wlr-foreign-toplevel-management"},
      {"a compositor that does not answer", with(wayland("sway", false, false), [](auto& o) { o.compositorAnswers = false; }),
       std::nullopt, "无法连接"},
      {"a Wayland session without WAYLAND_DISPLAY",
       with(wayland("sway", false, false), [](auto& o) { o.waylandDisplay = ""; }), std::nullopt, "WAYLAND_DISPLAY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto choice = chooseWindowSystem(c.offers);
    EXPECT_EQ(choice.kind, c.kind);
    // Route and refusal exclude each other: a chosen kind must leave the refusal empty.
    if (c.kind) {
      EXPECT_EQ(choice.refusal, "");
    } else {
      EXPECT_NE(choice.refusal.find(c.refusalNames), std::string::npos) << choice.refusal;
    }
  }
}

}  // namespace
}  // namespace platform::session
