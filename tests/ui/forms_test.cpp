/*
 * Tests TXCustomForm. Construction runs InitForm and Localize and registers the form so that
 * NotifyLocalizers calls Localize again; destruction runs DoneForm. When the user or the window
 * manager closes, minimizes, maximizes or resizes a form, the form first sends a request that
 * observers may refuse. Only if no observer refuses does it carry out the action and announce it.
 * Shown, hidden and destroying notifications are checked as well, and so is XWindowList, which
 * holds only the forms that are visible and listed.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QTest>
#include <QWindow>
#include <vector>

#include "core/gears.h"
#include "lang/language_table.h"
#include "ui/forms.h"
#include "ui_fixture.h"

using namespace XLumen;
using namespace XCore;

namespace {

// Watches a form's observable: refuses the actions it is told to and records what it saw.
class Watcher {
public:
  // Subscribes under TXObject's class and sorts each notification by its aspect. A request whose
  // action is in Refuse gets Refused set.
  explicit Watcher(TXCustomForm* form) : FForm(form) {
    form->Observable()->AddObserver(TXObject::StaticClass(), TXNotificationMethod::Bind(this, [this](IXNotification* n) {
      if (auto* r = n->AspectAs<TXRequestActionAspect>()) {
        Requests.push_back(r->Action);
        for (int a : Refuse)
          if (a == r->Action) r->Refused = true;
      } else if (auto* a = n->AspectAs<TXActionAspect>()) {
        Actions.push_back(a->Action);
      } else if (n->AspectAs<TXShownAspect>()) {
        ++Shown;
      } else if (n->AspectAs<TXHiddenAspect>()) {
        ++Hidden;
      } else if (n->AspectAs<TXDestroyingAspect>()) {
        ++Destroying;
      }
    }));
  }
  std::vector<int> Refuse, Requests, Actions;
  int Shown = 0, Hidden = 0, Destroying = 0;

private:
  TXCustomForm* FForm;
};

struct CountingForm : TXCustomForm {
  int Inits = 0, Localizes = 0;
  // A pointer, because the form is deleted before the test reads the count, so the counter must
  // live in the test.
  int* Dones = nullptr;
  void InitForm() override { ++Inits; }
  void Localize() override { ++Localizes; }
  void DoneForm() override {
    if (Dones) ++*Dones;
  }
};

}  // namespace

TEST(CustomForm, ConstructionRunsInitFormAndLocalizeAndGivesTheIcon) {
  auto* form = XNewForm<CountingForm>();
  EXPECT_EQ(form->Inits, 1);
  EXPECT_EQ(form->Localizes, 1);  // registered, and called at once
  NotifyLocalizers();
  EXPECT_EQ(form->Localizes, 2);
  EXPECT_FALSE(form->windowIcon().isNull());
  int dones = 0;
  form->Dones = &dones;
  form->deleteLater();  // as dialog objects free their forms
  XLumenTest::Flush();
  EXPECT_EQ(dones, 1);
  NotifyLocalizers();  // the destroyed form is no longer called
}

TEST(CustomForm, CloseIsRequestedAndCanBeRefused) {
  auto* form = XNewForm<TXCustomForm>();
  Watcher w(form);
  form->show();
  EXPECT_EQ(w.Shown, 1);
  w.Refuse = {xaFormClose};
  // A refused close leaves the form visible, and close() reports false.
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  form->done(1);  // a button's result asks too
  EXPECT_TRUE(form->isVisible());
  // Both attempts were requested and refused, so no action was announced.
  EXPECT_EQ(w.Requests, (std::vector<int>{xaFormClose, xaFormClose}));
  EXPECT_TRUE(w.Actions.empty());

  w.Refuse.clear();
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(w.Actions, (std::vector<int>{xaFormClose}));  // announced once
  // Close is announced once, and the form hides with result 2.
  EXPECT_EQ(form->result(), 2);                              // the title bar's close cancels
  EXPECT_EQ(w.Hidden, 1);
  delete form;
  // Deleting the form sends the destroying notification.
  EXPECT_EQ(w.Destroying, 1);
}

TEST(CustomForm, MinimizeAndMaximizeAreRequested) {
  auto* form = XNewForm<TXCustomForm>();
  Watcher w(form);
  form->show();
  w.Refuse = {xaFormMinimize};
  // The refused minimize leaves the window state as it was. The maximize that follows is not
  // refused, so it goes through.
  form->RequestMinimize();
  EXPECT_FALSE(form->windowState() & Qt::WindowMinimized);
  form->RequestMaximize();
  EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
  EXPECT_EQ(w.Requests, (std::vector<int>{xaFormMinimize, xaFormMaximize}));
  // Both were requested, but only the maximize was announced.
  EXPECT_EQ(w.Actions, (std::vector<int>{xaFormMaximize}));
  delete form;
}

TEST(CustomForm, ResizingFromOutsideIsRequestedAndARefusalKeepsTheSize) {
  auto* form = XNewForm<TXCustomForm>();
  form->resize(300, 200);
  form->show();
  // Waits until the native window exists and is exposed, so resizing its window handle comes from
  // outside the form.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  Watcher w(form);
  w.Refuse = {xaFormSize};
  form->windowHandle()->resize(400, 260);  // as the window manager would
  XLumenTest::Flush();
  // The refusal restores the form's own 300×200 size.
  EXPECT_EQ(form->size(), QSize(300, 200));
  ASSERT_FALSE(w.Requests.empty());
  EXPECT_EQ(w.Requests.front(), xaFormSize);
  w.Refuse.clear();
  form->windowHandle()->resize(400, 260);
  XLumenTest::Flush();
  EXPECT_EQ(form->size(), QSize(400, 260));
  EXPECT_EQ(w.Actions.back(), xaFormSize);
  // The program's own resizing asks nobody.
  const size_t asked = w.Requests.size();
  form->resize(350, 250);
  EXPECT_EQ(w.Requests.size(), asked);
  delete form;
}

TEST(CustomForm, TheWindowListHoldsVisibleListedForms) {
  auto* a = XNewForm<TXCustomForm>();
  auto* b = XNewForm<TXCustomForm>();
  // An unlisted form stays out of the window list even while visible.
  b->SetListed(false);
  a->show();
  b->show();
  std::vector<TXCustomForm*> list = XWindowList();
  EXPECT_EQ(std::count(list.begin(), list.end(), a), 1);
  EXPECT_EQ(std::count(list.begin(), list.end(), b), 0);
  a->hide();
  list = XWindowList();
  // A form leaves the list once it is hidden.
  EXPECT_EQ(std::count(list.begin(), list.end(), a), 0);
  delete a;
  delete b;
  // Once both forms are deleted, no visible listed forms remain.
  EXPECT_TRUE(XWindowList().empty());
}
