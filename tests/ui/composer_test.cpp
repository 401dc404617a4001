/*
 * TXComposer places controls in a parent, left to right from an origin. NewLine returns to the
 * origin's x on a lower line, and the Skip calls move the position down. The composer tracks the
 * widest right edge of its controls. Clear deletes the controls it made, while Attach starts over
 * without them. FitParent resizes an ancestor to the composed height. Link labels either open an
 * address or raise an action through the application engine. A wrapping paragraph is re-laid out
 * whenever its parent's width changes.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QWidget>

#include "core/gears.h"
#include "ui/composer.h"
#include "ui/labels.h"
#include "ui/standard_fonts.h"
#include "ui_fixture.h"

using namespace XLumen;
using namespace XCore;

TEST(Composer, PlacesItemsLineByLineFromTheOrigin) {
  QWidget parent;
  parent.resize(400, 300);
  TXComposer c;
  c.Attach(&parent, QPoint(66, 15));
  // Add returns the composer, so items chain.
  c.Add(TXComposableLabel("Title", XStdFont(sfTitle).Font)).Add(TXComposableLabel("tail"));
  const std::vector<QWidget*> first = c.Controls();
  ASSERT_EQ(first.size(), 2u);
  // With the origin at (66, 15), the label sits 5 pixels below the line top at (66, 20). Labels
  // also get a trailing space, and the title font is bold.
  EXPECT_EQ(first[0]->pos(), QPoint(66, 20));
  EXPECT_EQ(static_cast<QLabel*>(first[0])->text(), "Title ");
  EXPECT_EQ(first[0]->font().bold(), true);
  EXPECT_EQ(first[1]->x(), 66 + first[0]->width());
  // Widest is one past the right edge of the furthest control on any line.
  EXPECT_EQ(c.Widest(), first[1]->geometry().right() + 1);

  c.NewLine();
  EXPECT_EQ(c.Position().x(), 66);
  // The next line starts at least 15 pixels lower, and x returns to the origin.
  EXPECT_GE(c.Position().y(), 15 + 15);
  const int lineTop = c.Position().y();
  c.Add(TXComposableLinkLabel("mail us", std::string("help@x.example")));
  auto* link = qobject_cast<TXLinkLabel*>(c.Controls().back());
  ASSERT_NE(link, nullptr);
  // A link label sits 5 pixels below its line top, like a plain label, and keeps its address for
  // opening.
  EXPECT_EQ(link->pos(), QPoint(66, lineTop + 5));
  EXPECT_EQ(link->Address, "help@x.example");
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);

  c.Skip(7);
  EXPECT_EQ(c.Position(), QPoint(66, lineTop + 7));
  // Skip20 and Skip1 chain and together add 21 to the y reached after Skip(7).
  c.Skip20().Skip1();
  EXPECT_EQ(c.Position().y(), lineTop + 7 + 21);
}

TEST(Composer, ClearFreesItsControlsAndAttachStartsOver) {
  QWidget parent;
  TXComposer c;
  c.Attach(&parent, QPoint(10, 10));
  c.Add(TXComposableLabel("a")).NewLine().Add(TXComposableLabel("b"));
  QPointer<QWidget> a = c.Controls()[0];
  // Clear deletes the controls, so the QPointer becomes null, and it moves the position back to
  // the attach origin.
  c.Clear();
  EXPECT_TRUE(a.isNull());
  EXPECT_EQ(c.Position(), QPoint(10, 10));
  c.Add(TXComposableLabel("c"));
  // Attaching again forgets the controls added since and resets Widest to 0.
  c.Attach(&parent, QPoint(1, 2));
  EXPECT_TRUE(c.Controls().empty());
  EXPECT_EQ(c.Widest(), 0);
}

TEST(Composer, FitParentSizesTheFirstWindowThatDoesNotFillItsParent) {
  QWidget window;
  window.resize(300, 500);
  auto* frame = new QWidget(&window);
  frame->setGeometry(0, 0, 300, 500);
  auto* box = new QWidget(frame);
  box->setGeometry(0, 6, 300, 400);
  // The box is marked to fill its parent, so FitParent passes over it. The frame is the first
  // window up the chain without the mark, and it is the one resized.
  box->setProperty(kAlignClientProperty, true);
  TXComposer c;
  c.Attach(box, QPoint(66, 15));
  c.Add(TXComposableLabel("one")).NewLine().Add(TXComposableLabel("two")).NewLine();
  const int y = c.Position().y();
  c.FitParent();
  // For example, a composed height of 60 would make the frame 66 high.
  EXPECT_EQ(frame->height(), 6 + y);  // the box's top plus the composed height
  EXPECT_EQ(window.height(), 500);    // the walk stopped at the frame
}

TEST(Composer, ALinkWithAnActionRaisesItToTheApplicationEngine) {
  QWidget parent;
  TXComposer c;
  c.Attach(&parent, QPoint(0, 0));
  c.Add(TXComposableLinkLabel("About", int32_t(xaAbout)));
  auto* link = qobject_cast<TXLinkLabel*>(c.Controls().back());
  ASSERT_NE(link, nullptr);
  int seen = 0;
  IXEngine* engine = XAppEngine();
  ASSERT_NE(engine, nullptr);
  int marker = 0;
  // The marker's address identifies this observer so it can be removed after the click. It is
  // removed before the local `seen` goes out of scope.
  engine->AddObserver(TXActionAspect::StaticClass(), TXNotificationMethod::Bind(&marker, [&seen](IXNotification* n) {
    seen = n->AspectAs<TXActionAspect>()->Action;
  }));
  QTest::mouseClick(link, Qt::LeftButton);
  engine->RemoveObserverObject(&marker);
  EXPECT_EQ(seen, xaAbout);
}

// A wrapping paragraph takes the rest of its line and breaks into more lines as the parent narrows;
// the lines after it move down, and FitParent follows.
TEST(Composer, AWrappingParagraphFollowsItsParentsWidth) {
  QWidget window;
  window.resize(600, 400);
  auto* area = new QWidget(&window);
  area->setGeometry(0, 0, 600, 100);
  window.show();  // a hidden window hears of its resizes only when shown
  TXComposer c;
  c.Attach(area, QPoint(12, 6));
  c.Add(TXComposableParagraph(QString("Never save anything to the card you are recovering from. ").repeated(3), true))
      .NewLine()
      .Add(TXComposableLabel("after"));
  ASSERT_EQ(c.Controls().size(), 2u);
  QWidget* paragraph = c.Controls()[0];
  QWidget* after = c.Controls()[1];
  c.FitParent();
  int lastHeight = 0;
  // The paragraph spans the area minus the 12-pixel origin on each side, with a floor of 120. That
  // gives 576, 276 and 126 for these widths, and each narrower width must make the paragraph
  // taller.
  for (int width : {600, 300, 150}) {
    SCOPED_TRACE(width);
    area->resize(width, area->height());
    EXPECT_EQ(paragraph->width(), std::max(width - 24, 120));
    EXPECT_EQ(paragraph->height(), paragraph->heightForWidth(paragraph->width()));
    EXPECT_GT(paragraph->height(), lastHeight);
    EXPECT_GT(after->y(), paragraph->geometry().bottom()) << "the next line overlaps the paragraph";
    // Each resize runs FitParent again, so the area ends one pixel below the label after the
    // paragraph.
    EXPECT_EQ(area->height(), after->geometry().bottom() + 1) << "fitted again";
    lastHeight = paragraph->height();
  }
}

