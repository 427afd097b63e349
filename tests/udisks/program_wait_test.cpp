// What the program lends the udisks2 client: in a window on a desktop, the
// wait for polkit pumps the window and the status line says what it waits
// for; in a terminal or a script, nothing is pumped (the terminal is the
// text agent's meanwhile).
#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/hooks/program_hooks.h"
#include "platform/linux/device_grant.h"
#include "platform/vcl/application.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "tests/udisks/test_bus.h"

namespace {

class Renderer : public TRenderer {
 public:
  explicit Renderer(bool desktop) : desktop_(desktop) {}
  void pump() override {}
  int messageBox(const std::string&, const std::string&, unsigned) override { return IDOK; }
  bool onDesktop() const override { return desktop_; }
  std::vector<bool> lent;
  void lendTerminal(bool lend) override { lent.push_back(lend); }

 private:
  bool desktop_;
};

struct WizardForm : TForm {
  WizardForm() : TForm("Mainform") {
    auto* panel = new TPanel(this, "Panel4");
    status = new TLabel(panel, "LCylinderStatus");
  }
  TLabel* status;
};

TEST(ProgramWait, OnADesktopTheWindowIsPumpedAndSaysWhatItWaitsFor) {
  TestBus bus;
  if (!bus.up()) GTEST_SKIP() << "dbus-daemon could not be started";
  const std::string disk = bus.dir().write("disk", std::string(1474560, '\0'));
  ASSERT_TRUE(bus.startUdisks("grant", {"8:16=" + disk}, 0.5));
  installProgramHooks();
  const DeviceGranter granter = linux_setdevicegranter(DeviceGranter{});
  linux_setdevicegranter(granter);
  ASSERT_TRUE(granter.knows && granter.open);

  for (const bool desktop : {true, false}) {
    SCOPED_TRACE(desktop ? "desktop" : "terminal");
    Application->Initialize();
    WizardForm* form = nullptr;
    Application->CreateForm(form);
    Renderer renderer(desktop);
    Application->SetRenderer(&renderer);
    std::vector<std::string> shown;
    Application->SetPumpHook([&] {
      if (shown.empty() || shown.back() != form->status->Caption()) shown.push_back(form->status->Caption());
    });
    const unsigned long pumpsBefore = Application->PumpCount();
    EXPECT_TRUE(granter.knows(makedev(8, 16)));
    const DeviceGrant grant = granter.open(makedev(8, 16), true, "/dev/sdb");
    Application->SetPumpHook(nullptr);
    Application->SetRenderer(nullptr);
    ASSERT_GE(grant.fd, 0) << grant.words;
    close(grant.fd);
    EXPECT_EQ(form->status->Caption(), "");
    if (desktop) {
      EXPECT_GE(Application->PumpCount() - pumpsBefore, 5u);  // 0.5 s, pumped every 50 ms
      EXPECT_EQ(shown, (std::vector<std::string>{"Waiting for permission to use /dev/sdb...", ""}));
      EXPECT_TRUE(renderer.lent.empty());
    } else {
      EXPECT_EQ(renderer.lent, (std::vector<bool>{true, false}));  // lent to the agent and taken back
      EXPECT_LE(Application->PumpCount() - pumpsBefore, 2u);       // the status line's own repaints only
    }
  }
}

}  // namespace
