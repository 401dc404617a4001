// The aspect classes of the core. An aspect is the news a notification
// carries; observers register for an aspect class and receive its descendants too.
#pragma once

#include <cstdint>
#include <string>

#include "core/object_bases.h"
#include "core/error_records.h"

namespace XCore {

// Action numbers.
enum : int32_t {
  // Each TXAction...Aspect and TXRequestActionCancelAspect constructor fixes Action to one of
  // these, leaving only Param to the caller.
  xaCancel = -10,
  xaPrevious = -20,
  xaNext = -21,
  xaHelp = -100,
  xaAbout = -200,
};

// Root of every aspect class here except TXDeletedObserverAspect; it adds no data, so a plain
// instance carries only its class.
class TXCustomAspect : public TXObject {
  X_CLASS(TXCustomAspect, TXObject)
};

// Marks observer pairs removed during a dispatch. Not an aspect: nothing derives from it.
class TXDeletedObserverAspect : public TXObject {
  X_CLASS(TXDeletedObserverAspect, TXObject)
};

// Groups news about an object's own life; TXDestroyingAspect and TXAssembleAspect carry no fields
// and are told apart only by class.
class TXObjectStateAspect : public TXCustomAspect {
  X_CLASS(TXObjectStateAspect, TXCustomAspect)
};
class TXDestroyingAspect : public TXObjectStateAspect {
  X_CLASS(TXDestroyingAspect, TXObjectStateAspect)
};
class TXAssembleAspect : public TXObjectStateAspect {
  X_CLASS(TXAssembleAspect, TXObjectStateAspect)
};

// TXAppEngine::WindowProc turns WM_TIMECHANGE into the notification the application header calls
// TXSystemTimeChangedAspect; an observer of TXSystemAspect receives it too.
class TXSystemAspect : public TXCustomAspect {
  X_CLASS(TXSystemAspect, TXCustomAspect)
};
class TXSystemTimeChangedAspect : public TXSystemAspect {
  X_CLASS(TXSystemTimeChangedAspect, TXSystemAspect)
};

class TXTimeAspect : public TXCustomAspect {
  X_CLASS(TXTimeAspect, TXCustomAspect)
};
// The only time aspect with data: a tick count, 0 unless given.
class TXTimeElapsedTicks : public TXTimeAspect {
  X_CLASS(TXTimeElapsedTicks, TXTimeAspect)
  explicit TXTimeElapsedTicks(int32_t ticks = 0) : Ticks(ticks) {}
  int32_t Ticks;
};

// Unlike TXActionAspect it carries Refused, which observers set to veto; cancel is the only
// request subclass here.
class TXRequestActionAspect : public TXCustomAspect {
  X_CLASS(TXRequestActionAspect, TXCustomAspect)
  explicit TXRequestActionAspect(int32_t action = 0, int32_t param = 0) : Action(action), Param(param) {}
  int32_t Action;
  int32_t Param;
  bool Refused = false;  // an observer sets it to veto
};
// Action is always xaCancel (-10); the constructor takes only Param.
class TXRequestActionCancelAspect : public TXRequestActionAspect {
  X_CLASS(TXRequestActionCancelAspect, TXRequestActionAspect)
  explicit TXRequestActionCancelAspect(int32_t param = 0) : TXRequestActionAspect(xaCancel, param) {}
};

// The action form has no veto field; its five subclasses each fix Action, e.g. TXActionNextAspect
// to xaNext (-21), and an observer of TXActionAspect receives all five.
class TXActionAspect : public TXCustomAspect {
  X_CLASS(TXActionAspect, TXCustomAspect)
  explicit TXActionAspect(int32_t action = 0, int32_t param = 0) : Action(action), Param(param) {}
  int32_t Action;
  int32_t Param;
};
class TXActionCancelAspect : public TXActionAspect {
  X_CLASS(TXActionCancelAspect, TXActionAspect)
  explicit TXActionCancelAspect(int32_t param = 0) : TXActionAspect(xaCancel, param) {}
};
class TXActionPreviousAspect : public TXActionAspect {
  X_CLASS(TXActionPreviousAspect, TXActionAspect)
  explicit TXActionPreviousAspect(int32_t param = 0) : TXActionAspect(xaPrevious, param) {}
};
class TXActionNextAspect : public TXActionAspect {
  X_CLASS(TXActionNextAspect, TXActionAspect)
  explicit TXActionNextAspect(int32_t param = 0) : TXActionAspect(xaNext, param) {}
};
class TXActionHelpAspect : public TXActionAspect {
  X_CLASS(TXActionHelpAspect, TXActionAspect)
  explicit TXActionHelpAspect(int32_t param = 0) : TXActionAspect(xaHelp, param) {}
};
class TXActionAboutAspect : public TXActionAspect {
  X_CLASS(TXActionAboutAspect, TXActionAspect)
  explicit TXActionAboutAspect(int32_t param = 0) : TXActionAspect(xaAbout, param) {}
};

// Of the init aspects only TXDialogInitFolderAspect carries data, a folder string; the page
// variant is a class-only marker.
class TXDialogInitDataAspect : public TXCustomAspect {
  X_CLASS(TXDialogInitDataAspect, TXCustomAspect)
};
class TXDialogInitPageDataAspect : public TXDialogInitDataAspect {
  X_CLASS(TXDialogInitPageDataAspect, TXDialogInitDataAspect)
};
class TXDialogInitFolderAspect : public TXDialogInitDataAspect {
  X_CLASS(TXDialogInitFolderAspect, TXDialogInitDataAspect)
  explicit TXDialogInitFolderAspect(std::string folder = {}) : Folder(std::move(folder)) {}
  std::string Folder;
};
// The update counterpart of the init aspects, without fields; the page variant narrows it by class
// only.
class TXDialogUpdateDataAspect : public TXCustomAspect {
  X_CLASS(TXDialogUpdateDataAspect, TXCustomAspect)
};
class TXDialogUpdatePageDataAspect : public TXDialogUpdateDataAspect {
  X_CLASS(TXDialogUpdatePageDataAspect, TXDialogUpdateDataAspect)
};

// Size, move, show and hide changes are told apart only by class; an observer of TXChangedAspect
// receives all four.
class TXChangedAspect : public TXCustomAspect {
  X_CLASS(TXChangedAspect, TXCustomAspect)
};
class TXSizeChangedAspect : public TXChangedAspect {
  X_CLASS(TXSizeChangedAspect, TXChangedAspect)
};
class TXMovedAspect : public TXChangedAspect {
  X_CLASS(TXMovedAspect, TXChangedAspect)
};
class TXShownAspect : public TXChangedAspect {
  X_CLASS(TXShownAspect, TXChangedAspect)
};
class TXHiddenAspect : public TXChangedAspect {
  X_CLASS(TXHiddenAspect, TXChangedAspect)
};

// Parent of the termination and progress aspects, so an observer of TXOperationAspect hears both.
class TXOperationAspect : public TXCustomAspect {
  X_CLASS(TXOperationAspect, TXCustomAspect)
};
// Carries the operation's name and its error data held by value; the two subclasses inherit these
// constructors and differ only by class.
class TXCustomOperationTerminatedAspect : public TXOperationAspect {
  X_CLASS(TXCustomOperationTerminatedAspect, TXOperationAspect)
  TXCustomOperationTerminatedAspect() = default;
  TXCustomOperationTerminatedAspect(std::string operation, const TXErrorData& error)
      : Operation(std::move(operation)), Error(error) {}
  std::string Operation;
  TXErrorData Error;
};
class TXOperationTerminatedAspect : public TXCustomOperationTerminatedAspect {
  X_CLASS(TXOperationTerminatedAspect, TXCustomOperationTerminatedAspect)
  using TXCustomOperationTerminatedAspect::TXCustomOperationTerminatedAspect;
};
class TXOperationThreadTerminatedAspect : public TXCustomOperationTerminatedAspect {
  X_CLASS(TXOperationThreadTerminatedAspect, TXCustomOperationTerminatedAspect)
  using TXCustomOperationTerminatedAspect::TXCustomOperationTerminatedAspect;
};

// Progress news in three kinds, carrying a section name, a style byte or a position, each empty or
// 0 by default.
class TXProgressAspect : public TXOperationAspect {
  X_CLASS(TXProgressAspect, TXOperationAspect)
};
class TXProgressSectionChangedAspect : public TXProgressAspect {
  X_CLASS(TXProgressSectionChangedAspect, TXProgressAspect)
  explicit TXProgressSectionChangedAspect(std::string section = {}) : Section(std::move(section)) {}
  std::string Section;
};
class TXProgressStyleChangedAspect : public TXProgressAspect {
  X_CLASS(TXProgressStyleChangedAspect, TXProgressAspect)
  explicit TXProgressStyleChangedAspect(uint8_t style = 0) : Style(style) {}
  uint8_t Style;
};
class TXProgressChangedAspect : public TXProgressAspect {
  X_CLASS(TXProgressChangedAspect, TXProgressAspect)
  explicit TXProgressChangedAspect(int32_t position = 0) : Position(position) {}
  int32_t Position;
};

// Log news: a clear marker with no data, and a text line carried in Text.
class TXLogAspect : public TXCustomAspect {
  X_CLASS(TXLogAspect, TXCustomAspect)
};
class TXLogClearAspect : public TXLogAspect {
  X_CLASS(TXLogClearAspect, TXLogAspect)
};
class TXLogStringAspect : public TXLogAspect {
  X_CLASS(TXLogStringAspect, TXLogAspect)
  explicit TXLogStringAspect(std::string text = {}) : Text(std::move(text)) {}
  std::string Text;
};

}  // namespace XCore
